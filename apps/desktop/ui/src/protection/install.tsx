// Protecting the shown document: its three commands, the lock in the status bar with
// its panel, the protect and password dialogs, and the security state asked again
// whenever protection may have changed, its forbidden categories handed to the edits.
import { useEffect } from 'react';
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { CommandDescriptor } from '../frame/commands';
import type { Frame } from '../frame/frame';
import { StatusPopover } from '../frame/statusbar';
import { textFor } from '../frame/texts';
import { Button, IconButton } from '../widgets';
import { completePlan, type SaveFlows } from '../saving/flows';
import { store, useStore, type Store } from '../state/store';
import type { DocumentViewer } from '../viewer/viewer';
import type { DesktopEngineClient } from '../wire/engine';
import { toEngineError } from '../wire/errors';
import type { EditOperation } from '../edits/session';
import { PasswordDialog, ProtectDialog, type Purpose } from './dialogs';
import {
  cipherText,
  failureReason,
  limitedForUser,
  limitsText,
  protectOperations,
  readSecurity,
  startingChoices,
  statusText,
  type Choices,
  type SecurityState,
  type SignatureName,
  type Typed,
} from './protection';
import { protectText } from './texts';
import './protection.css';

type Dialog =
  | { kind: 'closed' }
  | { kind: 'protect'; doc: number; change: boolean; choices: Choices; signatures: readonly SignatureName[]; pdfa: boolean; busy: 'protect' | 'copy' | null; error: string | null }
  | { kind: 'password'; doc: number; purpose: Purpose; explanation: string; field: boolean; wrong: 'empty' | 'wrong' | null; busy: boolean; error: string | null };

interface Tool {
  dialog: Dialog;
  now: SecurityState | null;
  given: boolean;
}

export interface ProtectionParts {
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
  flows: SaveFlows;
}

const notShown = () => Object.assign(new Error(protectText('notShown')), { code: 'document-not-shown' });

function explanationOf(purpose: Purpose, state: SecurityState, given: boolean, field: boolean): string {
  if (purpose === 'permit') return protectText('explain.permit');
  if (field) return protectText(`explain.${purpose}.${state.needsPassword ? 'open' : 'noOpen'}`);
  if (given) return protectText('explain.given');
  if (state.info?.openedWith === 'owner') return protectText('explain.owner');
  return protectText('explain.noLimits');
}

function Facts({ rows }: { rows: [string, string][] }) {
  return (
    <dl className="osmira-protection-facts">
      {rows.map(([label, value]) => (
        <div key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

function Panel({ tool, onOpen, run, close }: { tool: Tool; onOpen(): void; run(id: string): void; close(): void }) {
  // Asked again each time the panel opens.
  useEffect(() => onOpen(), []);
  const { now, given } = tool;
  if (!now) return null;
  const info = now.info;
  const pending = now.pending;
  const choices = now.pendingChoices;
  const limited = limitedForUser(info, given);
  const press = (id: string) => () => {
    close();
    run(id);
  };
  return (
    <div className="osmira-protection-panel">
      <header className="osmira-protection-head">
        <h3>{protectText('panel.title')}</h3>
        <IconButton icon="close" label={protectText('panel.close')} onPress={close} />
      </header>
      {pending && <p>{protectText(pending === 'set' ? 'panel.pendingSet' : 'panel.pendingRemove')}</p>}
      {pending === 'set' && choices && (
        <>
          <h4>{protectText('panel.whenSaved')}</h4>
          <Facts
            rows={[
              [protectText('fact.encryption'), protectText('fact.encryption.value', { cipher: 'AES-256', revision: 6 })],
              [protectText('fact.open'), protectText(choices.requireOpen ? 'fact.open.required' : 'fact.open.none')],
              [
                protectText('fact.limits'),
                choices.limit
                  ? limitsText({
                      print: choices.printing !== 'none',
                      printHighQuality: choices.printing === 'highResolution',
                      copy: choices.copy,
                      modify: false,
                      annotate: choices.comment,
                      fillForms: choices.fillForms,
                      assemble: choices.assemble,
                    })
                  : protectText('limit.none'),
              ],
              [protectText('fact.information'), protectText(choices.encryptMetadata ? 'fact.information.encrypted' : 'fact.information.plain')],
            ]}
          />
        </>
      )}
      {info && (
        <>
          <h4>{protectText('panel.now')}</h4>
          <Facts
            rows={[
              [protectText('fact.security'), info.handler === 'Standard' ? protectText('fact.security.standard') : info.handler],
              [protectText('fact.revision'), protectText('fact.revision.value', { revision: info.revision, version: info.version })],
              [
                protectText('fact.cipher'),
                info.streamCipher === info.stringCipher
                  ? cipherText(info)
                  : protectText('fact.cipher.two', { streams: cipherText({ ...info, stringCipher: info.streamCipher }), strings: cipherText({ ...info, streamCipher: info.stringCipher }) }),
              ],
              [protectText('fact.keyLength'), protectText('fact.keyLength.value', { bits: info.keyBits })],
              [protectText('fact.limits'), limitsText(info.permissions)],
              [protectText('fact.information'), protectText(info.encryptMetadata ? 'fact.information.encrypted' : 'fact.information.plain')],
              [
                protectText('fact.openedWith'),
                protectText(info.openedWith === 'owner' ? 'openedWith.owner' : given ? 'openedWith.given' : now.needsPassword ? 'openedWith.user' : 'openedWith.none'),
              ],
            ]}
          />
        </>
      )}
      <div className="osmira-protection-actions">
        {limited && <Button onPress={press('security.enter-permissions-password')}>{protectText('panel.enter')}</Button>}
        <Button onPress={press('security.protect')}>{protectText('panel.change')}</Button>
        {info && <Button onPress={press('security.remove-protection')}>{protectText('panel.remove')}</Button>}
      </div>
    </div>
  );
}

function ProtectionDialogs({ tool, controller }: { tool: Store<Tool>; controller: ReturnType<typeof protectionController> }) {
  const { dialog } = useStore(tool);
  if (dialog.kind === 'protect') {
    return (
      <ProtectDialog
        change={dialog.change}
        choices={dialog.choices}
        signatures={dialog.signatures}
        pdfa={dialog.pdfa}
        busy={dialog.busy}
        error={dialog.error}
        onProtect={(choices, typed, copy) => void controller.protect(choices, typed, copy)}
        onClose={controller.close}
      />
    );
  }
  if (dialog.kind === 'password') {
    return (
      <PasswordDialog
        purpose={dialog.purpose}
        explanation={dialog.explanation}
        field={dialog.field}
        wrong={dialog.wrong}
        busy={dialog.busy}
        error={dialog.error}
        onSubmit={(password) => void controller.enter(password)}
        onChange={() => void controller.openPassword('change')}
        onClose={controller.close}
      />
    );
  }
  return null;
}

function protectionController({ frame, viewer, engine, flows }: ProtectionParts, tool: Store<Tool>, protectionSteps: Set<number>) {
  let ticket = 0;
  // Applies a protection step and notes its id, so that undoing or redoing it is seen.
  const applyProtection = async (ops: readonly EditOperation[], label: string) => {
    const result = await viewer.edits.apply(ops, label);
    const id = result?.history.steps[result.history.position - 1]?.id;
    if (id !== undefined) protectionSteps.add(id);
  };
  const shownDoc = () => (frame.reader.getState().phase === 'open' ? (engine.current?.doc ?? null) : null);
  const update = (change: Partial<Tool>) => tool.set({ ...tool.get(), ...change });
  const dialogUpdate = (mine: number, change: Partial<Dialog>) => {
    if (mine !== ticket) return;
    const dialog = tool.get().dialog;
    if (dialog.kind !== 'closed') update({ dialog: { ...dialog, ...change } as Dialog });
  };
  const security = async () => {
    const state = readSecurity(await engine.documentSecurity());
    viewer.edits.permit(state.forbidden);
    return state;
  };
  const refresh = async () => {
    const doc = shownDoc();
    if (doc === null) return update({ now: null });
    try {
      const state = await security();
      if (shownDoc() === doc) update({ now: state });
    } catch {
      // The lock keeps what it last knew.
    }
  };
  const busy = () => {
    const { dialog } = tool.get();
    return (dialog.kind === 'protect' && dialog.busy !== null) || (dialog.kind === 'password' && dialog.busy);
  };
  const close = () => {
    if (!busy()) {
      ticket++;
      update({ dialog: { kind: 'closed' } });
    }
  };
  const openProtect = async (change = false, known?: SecurityState) => {
    const mine = ++ticket;
    const doc = shownDoc();
    if (doc === null) return;
    let state: SecurityState;
    try {
      state = known ?? (await security());
    } catch {
      if (mine === ticket) void frame.toast(protectText('failed', { reason: protectText('reason.other') }));
      return;
    }
    if (mine !== ticket) return;
    update({ now: state });
    if (!known && state.info && limitedForUser(state.info, tool.get().given)) return openPassword('change', state);
    const [signatures, pdfa] = await Promise.all([
      viewer.edits
        .plan({ mode: 'fullRewrite', invalidateSignatures: true })
        .then((plan) => completePlan(plan).wouldInvalidate.map((signature) => ({ field: signature.field ?? null })))
        .catch(() => []),
      engine
        .properties()
        .then((answer) => typeof (answer as { metadata?: { pdfa?: unknown } } | null)?.metadata?.pdfa === 'string')
        .catch(() => false),
    ]);
    if (mine !== ticket || shownDoc() !== doc) return;
    update({ dialog: { kind: 'protect', doc, change: change || state.info !== null, choices: startingChoices(state), signatures, pdfa, busy: null, error: null } });
  };
  const openPassword = async (purpose: Purpose, known?: SecurityState) => {
    const mine = known ? ticket : ++ticket;
    const doc = shownDoc();
    if (doc === null) return;
    let state: SecurityState;
    try {
      state = known ?? (await security());
    } catch {
      return;
    }
    if (mine !== ticket) return;
    const { given } = tool.get();
    const limited = limitedForUser(state.info, given);
    // Nothing to remove, or no limits to lift: the dialog closes at once.
    if ((purpose === 'remove' && !state.info) || (purpose === 'permit' && !limited)) return update({ now: state, dialog: { kind: 'closed' } });
    update({
      now: state,
      dialog: { kind: 'password', doc, purpose, explanation: explanationOf(purpose, state, given, limited), field: limited, wrong: null, busy: false, error: null },
    });
  };
  const removeNow = async (mine: number) => {
    try {
      await applyProtection([{ op: 'removeEncryption', args: {} }], 'Remove protection');
      void frame.toast(protectText('removed'));
      if (mine === ticket) update({ dialog: { kind: 'closed' } });
      void refresh();
    } catch (thrown) {
      const error = toEngineError(thrown);
      if (error.code === 'owner-password-required' || error.message === 'owner-password-required') return dialogUpdate(mine, { busy: false, field: true });
      dialogUpdate(mine, { busy: false, error: protectText('notRemoved', { reason: failureReason(error) }) });
    }
  };
  return {
    refresh,
    close,
    openProtect,
    openPassword,
    async enter(password: string) {
      const dialog = tool.get().dialog;
      if (dialog.kind !== 'password') return;
      const mine = ticket;
      if (shownDoc() !== dialog.doc) return dialogUpdate(mine, { error: protectText('notShown') });
      if (dialog.field && password === '') return dialogUpdate(mine, { wrong: 'empty' });
      dialogUpdate(mine, { busy: true, wrong: null, error: null });
      if (dialog.field) {
        try {
          const state = readSecurity(await engine.authenticateOwner(password));
          viewer.edits.permit(state.forbidden);
          update({ given: true, now: state });
        } catch (thrown) {
          const error = toEngineError(thrown);
          const wrong = /password/.test(error.code) || /password/.test(error.message);
          return dialogUpdate(mine, wrong ? { busy: false, wrong: 'wrong' } : { busy: false, error: protectText('notRemoved', { reason: failureReason(error) }) });
        }
      }
      if (mine !== ticket) return;
      if (dialog.purpose === 'remove') return removeNow(mine);
      if (dialog.purpose === 'change') {
        update({ dialog: { kind: 'closed' } });
        return openProtect(true, tool.get().now ?? undefined);
      }
      update({ dialog: { kind: 'closed' } });
    },
    async protect(choices: Choices, typed: Typed, copy: boolean) {
      const dialog = tool.get().dialog;
      if (dialog.kind !== 'protect') return;
      const mine = ticket;
      if (shownDoc() !== dialog.doc) return dialogUpdate(mine, { error: protectText('failed', { reason: protectText('notShown') }) });
      dialogUpdate(mine, { busy: copy ? 'copy' : 'protect', error: null });
      const steps = protectOperations(choices, typed, dialog.pdfa);
      try {
        let done: boolean;
        if (copy) done = await flows.protect.copyWith(steps.flatMap((step) => step.ops));
        else {
          for (const step of steps) await applyProtection(step.ops, step.label);
          done = await flows.protect.save();
        }
        if (mine === ticket) update({ dialog: done ? { kind: 'closed' } : { ...dialog, busy: null } });
        void refresh();
      } catch (thrown) {
        const error = toEngineError(thrown);
        dialogUpdate(mine, { busy: null, error: protectText('failed', { reason: failureReason(error) }), ...(error.code === 'encryption-pdfa-conflict' ? { pdfa: true } : {}) });
        void refresh();
      }
    },
  };
}

export function installProtection(parts: ProtectionParts): void {
  const { frame, viewer, engine } = parts;
  const tool = store<Tool>({ dialog: { kind: 'closed' }, now: null, given: false });
  const protectionSteps = new Set<number>();
  const controller = protectionController(parts, tool, protectionSteps);
  const blockedText = () => {
    const { blocked } = viewer.edits.getState();
    if (frame.reader.getState().phase !== 'open' || blocked === 'no-document') return textFor('edit.noDocument');
    if (blocked === 'diverged') return textFor('edit.diverged');
    return null;
  };
  const register = (id: string, own: Partial<CommandDescriptor>) => {
    const known = kCatalogue.find((entry) => entry.id === id);
    frame.registry.register({ ...(known ? catalogueCommand(known) : { id, title: id }), ...own });
  };
  register('security.protect', {
    delegated: false,
    icon: 'lock',
    home: ['content-toolbar', 'edit-menu'],
    enabled: () => blockedText() ?? true,
    run: () => controller.openProtect(),
  });
  // Offered only while they apply: otherwise hidden.
  register('security.remove-protection', { delegated: true, icon: 'lock', home: ['status-bar'], enabled: () => blockedText() ?? true });
  register('security.enter-permissions-password', { delegated: true, icon: 'lock', home: ['status-bar'] });
  let withdraw: (() => void) | null = null;
  let offered = '';
  const offer = () => {
    const { now, given } = tool.get();
    const protectedNow = now?.info !== null && now?.info !== undefined;
    const limited = limitedForUser(now?.info ?? null, given);
    const key = `${protectedNow} ${limited}`;
    if (key === offered) return;
    offered = key;
    withdraw?.();
    withdraw = frame.registry.provideActions({
      ...(protectedNow ? { 'security.remove-protection': () => controller.openPassword('remove') } : {}),
      ...(limited ? { 'security.enter-permissions-password': () => controller.openPassword('permit') } : {}),
    });
  };
  // Asked again when the document shown changes, when the protection steps in effect
  // change, on every change while a protection is pending or present, and after a save.
  let lastDoc: number | null = null;
  let lastHistory: unknown = null;
  let lastInEffect = '';
  let lastSaving = false;
  const follow = () => {
    const doc = frame.reader.getState().phase === 'open' ? (engine.current?.doc ?? null) : null;
    const { history, saving } = viewer.edits.getState();
    const inEffect = history.steps
      .slice(0, history.position)
      .filter((step) => protectionSteps.has(step.id))
      .map((step) => step.id)
      .join(' ');
    const shown = doc !== lastDoc;
    const moved = history !== lastHistory;
    const saved = lastSaving && !saving;
    const stepsChanged = inEffect !== lastInEffect;
    if (shown) {
      lastDoc = doc;
      protectionSteps.clear();
      tool.set({ dialog: { kind: 'closed' }, now: null, given: false });
    }
    lastHistory = history;
    lastInEffect = inEffect;
    lastSaving = saving;
    const now = tool.get().now;
    const guarded = now !== null && (now.pending !== null || now.info !== null);
    if (doc !== null && (shown || saved || stepsChanged || (moved && guarded))) void controller.refresh();
    frame.registry.refresh();
  };
  viewer.edits.subscribe(follow);
  frame.reader.subscribe(follow);
  tool.subscribe(offer);
  const run = (id: string) => void frame.registry.run(id, undefined, 'button').catch(() => {});
  function Lock() {
    const state = useStore(tool);
    const text = state.now ? statusText(state.now, state.given) : null;
    if (!text) return null;
    return (
      <StatusPopover icon="lock" text={text} label={protectText('panel.title')}>
        {(close) => <Panel tool={state} onOpen={() => void controller.refresh()} run={run} close={close} />}
      </StatusPopover>
    );
  }
  frame.statusBar.add({ id: 'protection', node: <Lock /> });
  frame.addDialogs(<ProtectionDialogs tool={tool} controller={controller} />);
}
