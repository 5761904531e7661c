// One open document's edits: every change becomes one history step that is undone,
// redone and gone to in step with the engine's own undo stack, including the changes
// the engine holds until saving (protection and sanitising), and that is replayed into
// an engine that restarted. Calls run one at a time in the order asked.
import { DesktopEngineError, toEngineError } from '../wire/errors';
import {
  copyHistory,
  dropRedoTail,
  freshHistory,
  historyView,
  markPartial,
  recordStep,
  removeStep,
  unsavedOf,
  type EditHistory,
  type EditStep,
  type HistoryView,
} from './history';
import { readReport, type EditPage, type Outcome, type EditReport } from './report';

export { readPages, type EditPage, type Outcome } from './report';

export interface EditOperation {
  readonly op: string;
  readonly args?: unknown;
}

export type EditRequest =
  | { kind: 'apply'; log: string }
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'cancelRewrite' }
  | { kind: 'cancelEncryption' }
  | { kind: 'redoProtection' }
  | { kind: 'previewSanitise'; categories: string }
  | { kind: 'security' }
  | { kind: 'authenticateOwner'; password: string };

// What a step's operations read from other open files, handed back to `prepare` so that
// a restarted engine has them again before the step is replayed.
export type EditSource = unknown;

export interface ApplyResult {
  pages: EditPage[];
  history: HistoryView;
  order?: EditPage[];
  createdOutlineItems: string[];
  createdAnnotations: string[];
  outlineRepaired: boolean;
  sanitised?: unknown;
  // What the edit did besides what it was asked, each in the engine's own words.
  warnings: string[];
}

export type Way = 'undo' | 'redo';

export interface Reverted {
  step: EditStep;
  way: Way;
  outcome: Outcome;
  // The warnings of the step's own edit: a redo does again what it did.
  warnings: string[];
}

export interface MoveResult {
  pages: EditPage[];
  history: HistoryView;
  order?: EditPage[];
  reverted: Reverted[];
}

export interface ReplayResult {
  pages: EditPage[];
  history: HistoryView;
  order?: EditPage[];
}

export interface SessionOptions {
  send: (request: EditRequest) => Promise<unknown>;
  pages: readonly Omit<EditPage, 'index'>[];
  prepare?: (sources: readonly EditSource[]) => Promise<void>;
  now?: () => number;
  depth?: number;
}

export const kDivergedMessage = 'an edit failed and couldn\'t be undone: the document and the pages drawn may differ; open it again';

export function divergedError(cause?: unknown): DesktopEngineError {
  const error = new DesktopEngineError('edit-diverged', kDivergedMessage);
  if (cause !== undefined) (error as Error & { cause?: unknown }).cause = cause;
  return error;
}

const kEmptyLog = '{"v":1,"ops":[]}';
const kProtection = new Set(['setEncryption', 'removeEncryption']);
const kOrderOnly = new Set(['movePages', 'reversePages']);

// Steps whose changes the engine holds until saving, and how many of them fell out of a
// full history.
class Registry {
  readonly ids = new Set<number>();
  dropped = 0;

  forget(id: number, dropped: boolean): void {
    if (this.ids.delete(id) && dropped) this.dropped += 1;
  }

  clear(): void {
    this.ids.clear();
    this.dropped = 0;
  }
}

interface Taken {
  step: EditStep;
  way: Way;
  outcome: Outcome;
  sent: boolean;
  warnings: string[];
}

export class EditSession {
  private record: EditHistory;
  private readonly logs = new Map<number, string>();
  private readonly sources = new Map<number, readonly EditSource[]>();
  private readonly orderOnly = new Map<number, boolean>();
  private readonly warnings = new Map<number, string[]>();
  private readonly rewrites = new Registry();
  private readonly protections = new Registry();
  private order = new Map<string, number>();
  private latest: EditPage[];
  private diverged = false;
  private tail: Promise<unknown> = Promise.resolve();
  private readonly sendRequest: SessionOptions['send'];
  private readonly prepare: NonNullable<SessionOptions['prepare']>;
  private readonly now: () => number;

  constructor({ send, pages, prepare = async () => {}, now = () => Date.now(), depth }: SessionOptions) {
    this.sendRequest = send;
    this.prepare = prepare;
    this.now = now;
    this.record = freshHistory(depth);
    this.latest = pages.map((page, index) => ({ ...page, index }));
    this.order = orderOf(this.latest);
  }

  // The page list of the latest answer (or the one the session began with).
  get pages(): readonly EditPage[] {
    return this.latest;
  }

  get isDiverged(): boolean {
    return this.diverged;
  }

  get unsaved(): number {
    return unsavedOf(this.record);
  }

  view(): HistoryView {
    return historyView(this.record, this.order, this.diverged);
  }

  history(): Promise<HistoryView> {
    return this.queued(async () => this.view());
  }

  apply(ops: readonly EditOperation[], label: string, sources: readonly EditSource[] = []): Promise<ApplyResult> {
    return this.queued(() => this.applyNow(ops, label, sources));
  }

  step(by: number): Promise<MoveResult> {
    return this.queued(async () => {
      const { position, steps } = this.record;
      if (by < 0 && position === 0) throw new DesktopEngineError('no-step', 'there is no step to undo');
      if (by > 0 && position >= steps.length) throw new DesktopEngineError('no-step', 'there is no step to redo');
      return this.move(position + Math.trunc(by));
    });
  }

  goTo(target: number): Promise<MoveResult> {
    return this.queued(() => this.move(target));
  }

  previewSanitise(categories: unknown): Promise<unknown> {
    return this.queued(async () => {
      const report = await this.request({ kind: 'previewSanitise', categories: JSON.stringify(categories) });
      if (report.sanitised === undefined) throw new DesktopEngineError('protocol', 'the engine sent no sanitise report');
      return report.sanitised;
    });
  }

  security(): Promise<unknown> {
    return this.queued(async () => (await this.request({ kind: 'security' })).security ?? null);
  }

  authenticateOwner(password: string): Promise<unknown> {
    return this.queued(async () => (await this.request({ kind: 'authenticateOwner', password })).security ?? null);
  }

  undoneCleared(): Promise<HistoryView> {
    return this.queued(async () => {
      this.forget(dropRedoTail(this.record), false);
      return this.view();
    });
  }

  saved(fullRewrite: boolean): Promise<HistoryView> {
    return this.queued(async () => {
      if (fullRewrite) {
        this.record = { ...freshHistory(this.record.depth), nextId: this.record.nextId };
        this.logs.clear();
        this.sources.clear();
        this.orderOnly.clear();
        this.warnings.clear();
        this.rewrites.clear();
        this.protections.clear();
      } else {
        this.record.saved = this.record.dropped + this.record.position;
      }
      return this.view();
    });
  }

  replay(): Promise<ReplayResult | null> {
    return this.queued(async () => {
      try {
        return await this.replayNow();
      } catch (failure) {
        this.diverged = true;
        throw divergedError(failure);
      }
    });
  }

  // --- the queue and the engine ---------------------------------------------------

  private queued<T>(work: () => Promise<T>): Promise<T> {
    const run = this.tail.then(work);
    this.tail = run.catch(() => undefined);
    return run;
  }

  private async request(request: EditRequest): Promise<EditReport> {
    let answer: unknown;
    try {
      answer = await this.sendRequest(request);
    } catch (thrown) {
      const error = toEngineError(thrown);
      if (error.code === 'edit-diverged') this.diverged = true;
      throw error;
    }
    return readReport(answer);
  }

  private refuseDiverged(): void {
    if (this.diverged) throw divergedError();
  }

  // --- applying -----------------------------------------------------------------

  private async applyNow(ops: readonly EditOperation[], label: string, sources: readonly EditSource[]): Promise<ApplyResult> {
    this.refuseDiverged();
    const log = JSON.stringify({ v: 1, ops });
    const keepsLog = !ops.some((op) => op.op === 'setEncryption');
    let report: EditReport;
    try {
      report = await this.request({ kind: 'apply', log });
    } catch (failure) {
      // A refusal by the document's permissions changed nothing: what can be redone stays.
      if (toEngineError(failure).code !== 'edit-refused') this.forget(dropRedoTail(this.record), false);
      throw failure;
    }
    const extras = {
      createdOutlineItems: report.createdOutlineItems,
      createdAnnotations: report.createdAnnotations,
      outlineRepaired: report.outlineRepaired,
      ...(report.sanitised !== undefined ? { sanitised: report.sanitised } : {}),
      warnings: report.warnings,
    };
    if (!report.changed) {
      const held = report.sanitised !== undefined ? this.rewrites : ops.length > 0 && ops.every((op) => kProtection.has(op.op)) ? this.protections : null;
      if (held) {
        const id = this.recordNew(label, [], []);
        if (keepsLog) this.logs.set(id, log);
        this.keepWarnings(id, report.warnings);
        held.ids.add(id);
      }
      return { pages: [], history: this.view(), ...extras };
    }
    const before = this.latest;
    const pages = report.pages ?? before;
    const changedOrder = orderChanged(this.order, pages);
    this.take(pages);
    const touched = pages.filter((page) => report.touched.includes(page.id));
    const id = this.recordNew(
      label,
      touched.map((page) => page.index),
      touched.map((page) => page.id),
    );
    if (keepsLog) this.logs.set(id, log);
    this.keepWarnings(id, report.warnings);
    if (sources.length > 0) this.sources.set(id, [...sources]);
    const onlyOrder = changedOrder && ops.length > 0 && ops.every((op) => kOrderOnly.has(op.op));
    if (changedOrder) this.orderOnly.set(id, onlyOrder);
    return {
      pages: onlyOrder ? [] : touched,
      history: this.view(),
      ...(changedOrder ? { order: pages } : {}),
      ...extras,
    };
  }

  private recordNew(label: string, pages: number[], pageIds: string[]): number {
    const { id, removed, overflowed } = recordStep(this.record, { label, pages, pageIds, at: this.now() });
    this.forget(removed, false);
    this.forget(overflowed, true);
    return id;
  }

  private keepWarnings(id: number, warnings: readonly string[]): void {
    if (warnings.length > 0) this.warnings.set(id, [...warnings]);
  }

  // Steps that left the history take what was kept for them along.
  private forget(ids: readonly number[], dropped: boolean): void {
    for (const id of ids) {
      this.logs.delete(id);
      this.warnings.delete(id);
      this.sources.delete(id);
      this.orderOnly.delete(id);
      this.rewrites.forget(id, dropped);
      this.protections.forget(id, dropped);
    }
  }

  private take(pages: EditPage[]): void {
    this.latest = pages;
    this.order = orderOf(pages);
  }

  // --- moving through the history ---------------------------------------------------

  // Whether undoing this rewrite step may ask the engine to drop what it holds: not
  // while an older rewrite is still in effect, nor once one fell out of the history.
  private cancelsRewrite(step: EditStep): boolean {
    if (this.rewrites.dropped > 0) return false;
    const at = this.record.steps.indexOf(step);
    return !this.record.steps.slice(0, Math.max(0, at)).some((older) => this.rewrites.ids.has(older.id));
  }

  private async reverse(step: EditStep, way: Way): Promise<{ outcome: Outcome; sent: boolean; report: EditReport | null }> {
    if (this.rewrites.ids.has(step.id)) {
      if (way === 'redo') {
        return { outcome: 'applied', sent: true, report: await this.request({ kind: 'apply', log: this.logs.get(step.id) ?? kEmptyLog }) };
      }
      if (!this.cancelsRewrite(step)) return { outcome: 'applied', sent: false, report: null };
      return { outcome: 'applied', sent: true, report: await this.request({ kind: 'cancelRewrite' }) };
    }
    if (this.protections.ids.has(step.id)) {
      const report = await this.request({ kind: way === 'undo' ? 'cancelEncryption' : 'redoProtection' });
      return { outcome: 'applied', sent: true, report };
    }
    const report = await this.request({ kind: way });
    if (report.reversal === null) throw new DesktopEngineError('nothing-to-reverse', `the document has nothing to ${way}`);
    return { outcome: report.reversal, sent: true, report };
  }

  private async move(target: number): Promise<MoveResult> {
    this.refuseDiverged();
    const snapshot = copyHistory(this.record);
    let goal = Number.isFinite(target) ? Math.min(Math.max(Math.trunc(target), 0), this.record.steps.length) : this.record.position;
    const taken: Taken[] = [];
    const touched = new Set<string>();
    let last: EditPage[] | null = null;
    try {
      while (this.record.position !== goal) {
        const way: Way = this.record.position > goal ? 'undo' : 'redo';
        const step = this.record.steps[way === 'undo' ? this.record.position - 1 : this.record.position]!;
        const { outcome, sent, report } = await this.reverse(step, way);
        // The engine tells its warnings only after an operation log: a step it undoes or
        // redoes from its own stack carries those its edit had.
        const warnings = report?.warnings.length ? report.warnings : [...(this.warnings.get(step.id) ?? [])];
        taken.push({ step, way, outcome, sent, warnings });
        if (report?.pages) last = report.pages;
        for (const id of report?.touched ?? []) touched.add(id);
        if (outcome === 'skipped') {
          removeStep(this.record, step.id);
          this.forget([step.id], false);
          if (way === 'redo') goal -= 1;
          continue;
        }
        this.record.position += way === 'undo' ? -1 : 1;
        markPartial(this.record, step.id, outcome === 'partial' ? way : undefined);
      }
    } catch (failure) {
      await this.rollBack(taken, snapshot);
      throw failure;
    }
    let order: EditPage[] | undefined;
    if (last) {
      if (orderChanged(this.order, last)) order = last;
      this.take(last);
    }
    const allOrderOnly = taken.length > 0 && taken.every((move) => this.orderOnly.get(move.step.id) === true);
    const pages = order && allOrderOnly ? [] : this.latest.filter((page) => touched.has(page.id));
    const view = this.view();
    const reverted = taken.map(({ step, way, outcome, warnings }) => ({
      step: view.steps.find((kept) => kept.id === step.id) ?? step,
      way,
      outcome,
      warnings,
    }));
    return { pages: taken.length === 0 ? [] : pages, history: view, ...(order ? { order } : {}), reverted };
  }

  // Puts back what a failed move had done, newest first; when the engine cannot follow,
  // the session no longer knows what the document holds.
  private async rollBack(taken: readonly Taken[], snapshot: EditHistory): Promise<void> {
    const skipped = taken.filter((move) => move.outcome === 'skipped').map((move) => move.step.id);
    try {
      for (const move of [...taken].reverse()) {
        if (move.outcome === 'skipped' || !move.sent) continue;
        const { outcome, report } = await this.reverse(move.step, move.way === 'undo' ? 'redo' : 'undo');
        if (outcome === 'skipped') throw new DesktopEngineError('nothing-to-reverse', 'the engine skipped a step it had just reversed');
        if (report?.pages) this.take(report.pages);
      }
    } catch (failure) {
      this.diverged = true;
      throw divergedError(failure);
    }
    this.record = snapshot;
    for (const id of skipped) removeStep(this.record, id);
  }

  // --- after a restart -------------------------------------------------------------

  private async replayNow(): Promise<ReplayResult | null> {
    const { saved, dropped, position } = this.record;
    const point = saved === undefined ? -1 : saved - dropped;
    if (point < 0) throw new DesktopEngineError('edit-replay', 'the file holds no point the history can go on from');
    if (position < point) throw new DesktopEngineError('edit-replay', 'edits the file holds were undone');
    const steps = this.record.steps;
    if (steps.length === point && position === point) {
      this.forgetHeld(point);
      return null;
    }
    let last: EditPage[] | null = null;
    for (const step of steps.slice(point)) {
      const log = this.logs.get(step.id);
      if (log === undefined) throw new DesktopEngineError('edit-replay', 'a step has no op log');
      const sources = this.sources.get(step.id);
      if (sources) await this.prepare(sources);
      const report = await this.request({ kind: 'apply', log });
      if (report.pages) last = report.pages;
    }
    for (let at = steps.length - 1; at >= position; at--) {
      const step = steps[at]!;
      let request: EditRequest | null = { kind: 'undo' };
      if (this.protections.ids.has(step.id)) request = { kind: 'cancelEncryption' };
      else if (this.rewrites.ids.has(step.id)) request = this.cancelsRewrite(step) ? { kind: 'cancelRewrite' } : null;
      if (!request) continue;
      const report = await this.request(request);
      if (report.pages) last = report.pages;
    }
    this.forgetHeld(point);
    const pages = last ?? this.latest;
    const order = orderChanged(this.order, pages) ? pages : undefined;
    this.take(pages);
    return { pages, history: this.view(), ...(order ? { order } : {}) };
  }

  // The steps the reopened file holds are no longer steps of the history.
  private forgetHeld(count: number): void {
    const held = this.record.steps.splice(0, count).map((step) => step.id);
    this.record.dropped += count;
    this.record.position -= count;
    this.forget(held, true);
  }
}

function orderOf(pages: readonly EditPage[]): Map<string, number> {
  return new Map(pages.map((page) => [page.id, page.index]));
}

function orderChanged(order: ReadonlyMap<string, number>, pages: readonly EditPage[]): boolean {
  return pages.length !== order.size || pages.some((page) => order.get(page.id) !== page.index);
}
