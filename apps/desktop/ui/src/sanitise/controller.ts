// The sanitise tool of one window's shown document: looking through the file category
// by category, the selection and its previews, the removal as one history step, and
// the report of it, kept while that step is in effect.
import type { ToastOptions } from '../frame/toasts';
import type { CopyResult } from '../frame/platform';
import type { ApplyResult, EditOperation } from '../edits/session';
import type { HistoryView } from '../edits/history';
import { store, type Store } from '../state/store';
import type { ExportResult } from '../saving/export';
import {
  exportName,
  failureReason,
  presetOf,
  presetSelection,
  removedCount,
  reportJson,
  reportText,
  ticked,
  type ExportForm,
  type KeptReport,
  type Preset,
} from './model';
import { findingCount, hasWarning, inOrder, readSanitiseReport, type Category, type ReportWarning, type SanitiseReport } from './report';
import { countText, sanText } from './texts';

export type Dialog =
  | { readonly kind: 'closed' }
  | { readonly kind: 'scanning'; readonly doc: number }
  | { readonly kind: 'failed'; readonly doc: number; readonly reason: string }
  | {
      readonly kind: 'ready';
      readonly doc: number;
      readonly preview: SanitiseReport;
      readonly signatures: number;
      readonly unavailable: ReadonlyMap<Category, string>;
      readonly selection: readonly Category[];
      readonly preset: Preset;
      // The preview of the selection as it stands; none while it is asked again.
      readonly chosen: SanitiseReport | null;
      readonly busy: boolean;
      readonly error: string | null;
    };

export type Ready = Extract<Dialog, { kind: 'ready' }>;

export interface ShownReport extends KeptReport {
  // The history step whose removal it reports.
  readonly step: number;
}

export interface SanitiseState {
  readonly dialog: Dialog;
  readonly report: ShownReport | null;
  readonly reportOpen: boolean;
}

export interface SanitiseParts {
  shownDoc(): number | null;
  fileName(): string;
  preview(categories: readonly Category[]): Promise<unknown>;
  wouldViolate(ops: readonly EditOperation[]): Promise<unknown>;
  apply(ops: readonly EditOperation[], label: string): Promise<ApplyResult | null>;
  undo(): Promise<unknown>;
  history(): HistoryView;
  toast(options: ToastOptions): void;
  copyText(text: string): Promise<CopyResult>;
  saveExport(name: string, content: string): Promise<ExportResult>;
  now?: () => number;
  // Runs `run` after `ms` milliseconds unless the answer is called first.
  later?: (run: () => void, ms: number) => () => void;
}

// How long the selection rests before it is previewed again.
export const kPreviewDelay = 150;
const kCombined: readonly Category[] = ['history', 'metadata', 'attachments', 'active-content', 'annotations'];
const kAlone: readonly Category[] = ['metadata', 'attachments', 'active-content', 'annotations'];

const defaultLater = (run: () => void, ms: number) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

class Refusal extends Error {
  constructor(readonly reason: string) {
    super(reason);
  }
}

function reportOf(answer: unknown): SanitiseReport {
  const report = readSanitiseReport(answer);
  if (!report) throw new Error('the preview sent no sanitise report');
  return report;
}

// Distinct signatures the findings of `would_violate` name.
export function signatureCount(answer: unknown): number {
  if (!Array.isArray(answer)) return 0;
  const seen = new Set<string>();
  for (const finding of answer) {
    const signature = (finding as { signature?: unknown } | null)?.signature;
    if (typeof signature === 'object' && signature !== null) seen.add(JSON.stringify(signature));
  }
  return seen.size;
}

const sanitiseOp = (categories: readonly Category[]): EditOperation => ({ op: 'sanitise', args: { categories: inOrder(categories) } });
const sameSelection = (a: readonly Category[], b: readonly Category[]) => inOrder(a).join(' ') === inOrder(b).join(' ');
const mergeWarnings = (into: ReportWarning[], from: readonly ReportWarning[]) => {
  for (const warning of from) if (!into.some((known) => JSON.stringify(known) === JSON.stringify(warning))) into.push(warning);
};

export class SanitiseController {
  readonly state: Store<SanitiseState> = store<SanitiseState>({ dialog: { kind: 'closed' }, report: null, reportOpen: false });
  private ticket = 0;
  private cancelPending: (() => void) | null = null;
  private previewing = false;
  private again = false;
  private shown: number | null = null;
  // The reports of the documents not shown, by document.
  private readonly reports = new Map<number, ShownReport>();

  constructor(private readonly parts: SanitiseParts) {}

  private get now() {
    return this.parts.now?.() ?? Date.now();
  }

  private update(change: Partial<SanitiseState>): void {
    this.state.set({ ...this.state.get(), ...change });
  }

  private ready(mine: number): Ready | null {
    const { dialog } = this.state.get();
    return mine === this.ticket && dialog.kind === 'ready' ? dialog : null;
  }

  private setReady(mine: number, change: Partial<Ready>): void {
    const dialog = this.ready(mine);
    if (dialog) this.update({ dialog: { ...dialog, ...change } });
  }

  async open(): Promise<void> {
    const doc = this.parts.shownDoc();
    if (doc === null) return;
    this.stopPending();
    const mine = ++this.ticket;
    this.update({ dialog: { kind: 'scanning', doc } });
    try {
      const ready = await this.look(doc);
      if (mine !== this.ticket) return;
      this.update({ dialog: ready });
      this.schedule(mine, 0);
    } catch (thrown) {
      if (mine !== this.ticket) return;
      this.update({ dialog: { kind: 'failed', doc, reason: thrown instanceof Refusal ? thrown.reason : failureReason(thrown as Error) } });
    }
  }

  // The first look: the categories together, else one by one; hidden content alone.
  private async look(doc: number): Promise<Ready> {
    const unavailable = new Map<Category, string>();
    let preview: SanitiseReport;
    try {
      preview = reportOf(await this.parts.preview(kCombined));
    } catch {
      let history: SanitiseReport;
      try {
        history = reportOf(await this.parts.preview(['history']));
      } catch (thrown) {
        throw new Refusal(sanText('look.failed', { reason: failureReason(thrown as Error) }));
      }
      const findings = { ...history.findings };
      const warnings = [...history.warnings];
      for (const category of kAlone) {
        try {
          const alone = reportOf(await this.parts.preview([category]));
          findings[category] = alone.findings[category];
          mergeWarnings(warnings, alone.warnings);
        } catch (thrown) {
          unavailable.set(category, failureReason(thrown as Error));
        }
      }
      preview = { ...history, findings, warnings };
    }
    try {
      const hidden = reportOf(await this.parts.preview(['hidden-content']));
      if (hasWarning(hidden, 'hidden-content-kept')) unavailable.set('hidden-content', sanText('hidden.unsupported'));
      else {
        const warnings = [...preview.warnings];
        mergeWarnings(warnings, hidden.warnings);
        preview = { ...preview, findings: { ...preview.findings, 'hidden-content': hidden.findings['hidden-content'] }, hiddenKept: hidden.hiddenKept, warnings };
      }
    } catch (thrown) {
      unavailable.set('hidden-content', failureReason(thrown as Error));
    }
    const selection = presetSelection('sharing', unavailable);
    const signatures = await this.parts.wouldViolate([sanitiseOp(selection)]).then(signatureCount, () => 0);
    return { kind: 'ready', doc, preview, signatures, unavailable, selection, preset: presetOf(selection), chosen: null, busy: false, error: null };
  }

  private stopPending(): void {
    this.cancelPending?.();
    this.cancelPending = null;
  }

  private schedule(mine: number, ms = kPreviewDelay): void {
    this.stopPending();
    this.cancelPending = (this.parts.later ?? defaultLater)(() => {
      this.cancelPending = null;
      void this.previewSelection(mine);
    }, ms);
  }

  // One preview at a time; a change made meanwhile is previewed once this one ends.
  private async previewSelection(mine: number): Promise<void> {
    if (this.previewing) {
      this.again = true;
      return;
    }
    const dialog = this.ready(mine);
    if (!dialog) return;
    this.previewing = true;
    const selection = dialog.selection;
    try {
      const chosen = reportOf(await this.parts.preview(selection));
      const now = this.ready(mine);
      if (now && sameSelection(now.selection, selection)) this.setReady(mine, { chosen });
    } catch {
      // The count stays unknown until the next change.
    } finally {
      this.previewing = false;
    }
    if (this.again) {
      this.again = false;
      void this.previewSelection(mine);
    }
  }

  private select(selection: Category[], preset: Preset): void {
    const mine = this.ticket;
    const dialog = this.ready(mine);
    if (!dialog || dialog.busy) return;
    if (sameSelection(selection, dialog.selection) && preset === dialog.preset) return;
    this.setReady(mine, { selection, preset, chosen: null, error: null });
    this.schedule(mine);
  }

  choosePreset(preset: Preset): void {
    const dialog = this.ready(this.ticket);
    if (!dialog) return;
    if (preset === 'custom') return this.select([...dialog.selection], 'custom');
    this.select(presetSelection(preset, dialog.unavailable), preset);
  }

  tick(category: Category, on: boolean): void {
    const dialog = this.ready(this.ticket);
    if (!dialog) return;
    const selection = ticked(dialog.selection, category, on, dialog.unavailable);
    this.select(selection, presetOf(selection));
  }

  close(): void {
    const { dialog } = this.state.get();
    if (dialog.kind === 'ready' && dialog.busy) return;
    this.ticket++;
    this.stopPending();
    this.update({ dialog: { kind: 'closed' } });
  }

  async remove(): Promise<void> {
    const mine = this.ticket;
    const dialog = this.ready(mine);
    if (!dialog || dialog.busy) return;
    const fail = (reason: string) => this.setReady(mine, { busy: false, error: sanText('notRemoved', { reason }) });
    if (this.parts.shownDoc() !== dialog.doc) return fail(sanText('reason.document-not-shown'));
    this.stopPending();
    const categories = inOrder(dialog.selection);
    this.setReady(mine, { busy: true, error: null });
    let result: ApplyResult | null;
    try {
      result = await this.parts.apply([sanitiseOp(categories)], sanText('stepLabel'));
    } catch (thrown) {
      return fail(failureReason(thrown as Error));
    }
    const report = readSanitiseReport(result?.sanitised);
    const history = result?.history;
    const step = history?.steps[history.position - 1]?.id;
    if (!report || step === undefined) return fail(sanText('noReport'));
    const removedOnly = categories.filter((category) => category !== 'history');
    const left = await this.parts.preview(categories).then(
      (answer) => findingCount(reportOf(answer), removedOnly),
      () => null,
    );
    const kept: ShownReport = { report, preview: dialog.preview, unavailable: dialog.unavailable, left, at: this.now, signatures: dialog.signatures, step };
    const doc = dialog.doc;
    if (this.shown !== null && this.shown !== doc) {
      // Another document came to the front meanwhile: the report waits for its own.
      this.reports.set(doc, kept);
    } else {
      if (mine === this.ticket) this.ticket++;
      this.update({ dialog: { kind: 'closed' }, report: kept, reportOpen: true });
    }
    const count = removedCount(report);
    this.parts.toast({ message: countText('removed', count), action: { label: sanText('undo'), onPress: () => void this.undoRemoval(doc, step) } });
  }

  // Undoes the removal only while its document is shown and it is the last step in effect.
  private async undoRemoval(doc: number, step: number): Promise<void> {
    if (this.parts.shownDoc() !== doc) return;
    const history = this.parts.history();
    if (history.steps[history.position - 1]?.id === step) await this.parts.undo();
  }

  // The report goes once its step is undone, and so with any step that replaces it. A
  // step that leaves the history while in effect went into the file by a save (or
  // past the history's depth): what it removed stays removed, and so does its report.
  followHistory(history: HistoryView): void {
    const { report } = this.state.get();
    if (!report) return;
    const at = history.steps.findIndex((step) => step.id === report.step);
    if (at >= history.position) this.update({ report: null, reportOpen: false });
  }

  // Another document shown: its own report comes back, closed, and what was open for
  // the last one goes.
  showDocument(doc: number | null): void {
    const { report } = this.state.get();
    if (this.shown !== null) {
      if (report) this.reports.set(this.shown, report);
      else this.reports.delete(this.shown);
    }
    this.shown = doc;
    this.ticket++;
    this.stopPending();
    this.update({ dialog: { kind: 'closed' }, report: (doc !== null ? this.reports.get(doc) : undefined) ?? null, reportOpen: false });
  }

  closeReport(): void {
    this.update({ reportOpen: false });
  }

  async copyReport(): Promise<void> {
    const { report } = this.state.get();
    if (!report) return;
    const copied = await this.parts.copyText(reportText(report)).catch(() => ({ ok: false }) as const);
    this.parts.toast({ message: sanText(copied.ok ? 'report.copied' : 'report.copyFailed') });
  }

  async exportReport(form: ExportForm): Promise<void> {
    const { report } = this.state.get();
    if (!report) return;
    const content = form === 'json' ? reportJson(report) : reportText(report);
    try {
      const saved = await this.parts.saveExport(exportName(this.parts.fileName(), form), content);
      if (saved.saved) this.parts.toast({ message: sanText('report.saved') });
    } catch {
      this.parts.toast({ message: sanText('report.saveFailed') });
    }
  }
}
