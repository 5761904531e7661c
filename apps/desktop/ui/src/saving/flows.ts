// Saving the shown document: in place, under a new name, over a file another app
// changed, as a copy with more operations, and as a plain copy of the file on disk.
// Before writing, the engine's plan is asked for and the user is asked when the save
// would remove signatures or break a standard the file claims; after it, the result
// is told and a new name followed. A file changed on disk under unsaved edits is a
// question of its own, asked once its document is shown.
import { textFor } from '../frame/texts';
import { store, type Store } from '../state/store';
import type { EditController } from '../edits/controller';
import type { EditOperation } from '../edits/session';
import type { SaveTarget, SavedFile } from '../wire/engine';
import { DesktopEngineError, toEngineError } from '../wire/errors';
import type { SaveOptions } from './options';

export interface PlanSignature {
  readonly kind: string;
  readonly field?: string;
}

export type ConflictAnswer = 'reload' | 'save-as' | 'overwrite' | 'keep';

export type Question =
  | { readonly kind: 'signatures'; readonly signatures: readonly PlanSignature[]; readonly copy?: 'save'; answer(yes: boolean): void }
  | { readonly kind: 'conformance'; readonly warnings: readonly string[]; answer(yes: boolean): void }
  | { readonly kind: 'conflict'; readonly doc: number; readonly name: string; answer(choice: ConflictAnswer): void };

export interface SavePlan {
  readonly refusal?: string;
  readonly wouldInvalidate: readonly PlanSignature[];
  readonly conformanceWarnings: readonly unknown[];
  readonly rewriteReasons: readonly unknown[];
  readonly violations: readonly unknown[];
  readonly removesEncryption: boolean;
  readonly metadata: string;
  readonly packetRewritten: boolean;
  readonly [key: string]: unknown;
}

// A plan as the engine answered it, over the defaults of what it may leave out.
export function completePlan(answer: unknown): SavePlan {
  const own = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  const list = (value: unknown) => (Array.isArray(value) ? value : []);
  return {
    rewriteReasons: [],
    violations: [],
    removesEncryption: false,
    metadata: 'none',
    packetRewritten: false,
    ...own,
    wouldInvalidate: list(own.wouldInvalidate).filter((entry): entry is PlanSignature => typeof (entry as PlanSignature)?.kind === 'string'),
    conformanceWarnings: list(own.conformanceWarnings),
    ...(typeof own.refusal === 'string' ? { refusal: own.refusal } : { refusal: undefined }),
  } as SavePlan;
}

const warningText = (warning: unknown) =>
  typeof warning === 'string' ? warning : typeof (warning as { message?: unknown })?.message === 'string' ? (warning as { message: string }).message : JSON.stringify(warning);

const kReasons: Readonly<Record<string, string>> = {
  'write-refused': 'save.reason.permission',
  'disk-full': 'save.reason.full',
  'save-refused': 'save.reason.refused',
};

export const failureText = (name: string, error: DesktopEngineError) => textFor('save.failed', { name, reason: textFor(kReasons[error.code] ?? 'save.reason.other') });

// What the flows ask of the window.
export interface SaveEngine {
  readonly current: { readonly doc: number; readonly name: string } | null;
  saveTo(edits: EditController, target: SaveTarget, options: SaveOptions): Promise<SavedFile | null>;
  copyWithTo(edits: EditController, ops: readonly EditOperation[], options: SaveOptions): Promise<string | null>;
}

export interface SaveFlowOptions {
  engine: SaveEngine;
  // The shown document's edit controller, or none when nothing is shown.
  edits(): EditController | null;
  // The desktop commands the flows call as they are: a reload and a plain copy.
  reload(doc: number): Promise<unknown>;
  saveCopy(doc: number): Promise<string | null>;
  renamed(doc: number, name: string): void;
  toast(message: string): void;
  now?: () => Date;
  uuid?: () => string;
}

export interface SaveFlows {
  readonly question: Store<Question | null>;
  readonly running: Store<boolean>;
  // Answers whether the document was saved.
  save(target?: SaveTarget, skipSignatures?: boolean): Promise<boolean>;
  copyWith(ops: readonly EditOperation[], signatures: readonly PlanSignature[], skipQuestion?: boolean): Promise<boolean>;
  saveCopy(): Promise<void>;
  // A file that changed on disk while its document has unsaved edits.
  conflicted(doc: number): void;
  // The shown document changed: a conflict waiting for it is asked now.
  shownChanged(): void;
  // What the document tools save through: a copy with their operations, and the
  // protection tool's saves, whose own dialog has asked about the signatures already.
  readonly copies: {
    copyWith(ops: readonly EditOperation[], signatures: readonly PlanSignature[], skipQuestion?: boolean): Promise<boolean>;
    readonly copyTitle: string;
  };
  readonly protect: {
    save(): Promise<boolean>;
    copyWith(ops: readonly EditOperation[]): Promise<boolean>;
  };
}

export function saveFlows({
  engine,
  edits,
  reload,
  saveCopy,
  renamed,
  toast,
  now = () => new Date(),
  uuid = () => crypto.randomUUID(),
}: SaveFlowOptions): SaveFlows {
  const question = store<Question | null>(null);
  const running = store(false);
  const conflicts = new Set<number>();

  // One question at a time: a new one answers the one it replaces with no.
  const ask = <A>(make: (answer: (value: A) => void) => Question): Promise<A> =>
    new Promise<A>((resolve) => {
      const previous = question.get();
      if (previous) {
        question.set(null);
        if (previous.kind === 'conflict') previous.answer('keep');
        else previous.answer(false);
      }
      let answered = false;
      const asked = make((value) => {
        if (answered) return;
        answered = true;
        if (question.get() === asked) question.set(null);
        resolve(value);
      });
      question.set(asked);
    });
  const askYes = (make: (answer: (yes: boolean) => void) => Question) => ask<boolean>(make);

  const freshOptions = (): SaveOptions => ({ mode: 'auto', metadataDate: now().toISOString(), instanceId: uuid() });

  async function planned(controller: EditController, options: SaveOptions, skipSignatures: boolean): Promise<SaveOptions | null> {
    let plan = completePlan(await controller.plan(options));
    let chosen = options;
    if (plan.refusal === 'would-invalidate-signatures') {
      chosen = { ...options, invalidateSignatures: true };
      const listed = plan.wouldInvalidate;
      plan = completePlan(await controller.plan(chosen));
      if (plan.refusal) throw new DesktopEngineError('save-refused', plan.refusal);
      if (!skipSignatures) {
        const yes = await askYes((answer) => ({ kind: 'signatures', signatures: listed.map(({ kind, field }) => (field ? { kind, field } : { kind })), answer }));
        if (!yes) return null;
      }
    } else if (plan.refusal) throw new DesktopEngineError('save-refused', plan.refusal);
    if (plan.conformanceWarnings.length > 0) {
      const yes = await askYes((answer) => ({ kind: 'conformance', warnings: plan.conformanceWarnings.map(warningText), answer }));
      if (!yes) return null;
    }
    return chosen;
  }

  async function save(target: SaveTarget = 'in-place', skipSignatures = false): Promise<boolean> {
    const controller = edits();
    const shown = engine.current;
    if (!controller || !shown || running.get()) return false;
    running.set(true);
    const { doc, name } = shown;
    try {
      const options = await planned(controller, freshOptions(), skipSignatures);
      if (!options) return false;
      const saved = await engine.saveTo(controller, target, options);
      if (!saved) return false;
      if (saved.name !== '' && saved.name !== name) renamed(doc, saved.name);
      toast(textFor('save.done', { name: saved.name || name }));
      if (saved.metadataNotUpdated) toast(textFor('save.metadataNotUpdated'));
      return true;
    } catch (thrown) {
      const error = toEngineError(thrown);
      if (error.code === 'file-changed') {
        running.set(false);
        void resolve(doc);
        return false;
      }
      if (error.code === 'base-changed') toast(textFor('save.baseChanged', { name }));
      else if (error.code === 'saved-reopened') {
        toast(textFor('save.reopened'));
        return true;
      } else toast(failureText(name, error));
      return false;
    } finally {
      running.set(false);
    }
  }

  async function copyWith(ops: readonly EditOperation[], signatures: readonly PlanSignature[], skipQuestion = false): Promise<boolean> {
    const controller = edits();
    const shown = engine.current;
    if (!controller || !shown) return false;
    if (!skipQuestion && !(await askYes((answer) => ({ kind: 'signatures', signatures, copy: 'save', answer })))) return false;
    try {
      const written = await engine.copyWithTo(controller, ops, { ...freshOptions(), mode: 'fullRewrite', invalidateSignatures: true });
      if (written === null) return false;
      toast(textFor('save.done', { name: written }));
      return true;
    } catch (thrown) {
      toast(failureText(shown.name, toEngineError(thrown)));
      return false;
    }
  }

  async function resolve(doc: number): Promise<void> {
    const shown = engine.current;
    if (!shown || shown.doc !== doc) return;
    const choice = await ask<ConflictAnswer>((answer) => ({ kind: 'conflict', doc, name: shown.name, answer }));
    if (choice === 'reload') await reload(doc).catch((error: unknown) => void toast(toEngineError(error).message));
    else if (choice === 'save-as') await save('new-file');
    else if (choice === 'overwrite') await save('overwrite');
  }

  const shownChanged = () => {
    const doc = engine.current?.doc;
    if (doc === undefined || !conflicts.has(doc)) return;
    conflicts.delete(doc);
    void resolve(doc);
  };

  return {
    question,
    running,
    save,
    copyWith,
    async saveCopy() {
      const doc = engine.current?.doc;
      if (doc === undefined) return;
      try {
        const name = await saveCopy(doc);
        if (name !== null) toast(textFor('save.copied', { name }));
      } catch (error) {
        toast(toEngineError(error).message);
      }
    },
    conflicted(doc) {
      conflicts.add(doc);
      shownChanged();
    },
    shownChanged,
    copies: { copyWith, copyTitle: textFor('command.file.save-copy.save') },
    protect: {
      save: () => save('in-place', true),
      copyWith: (ops) => copyWith(ops, [], true),
    },
  };
}
