// The shown document's edits as the tools reach them: one queue for every edit and
// save, the states that refuse them (no document, a history that diverged from the
// engine's), the permission category a protected document would refuse, the history
// the engine reports, and whether a save must rewrite the file so that metadata taken
// out of it stays out.
import { DesktopEngineError } from '../wire/errors';
import { kEmptyHistory, type HistoryView } from './history';
import type { ApplyResult, EditOperation, MoveResult, Reverted } from './session';
import type { SaveMode, SaveOptions } from '../saving/options';

export type Blocked = 'no-document' | 'diverged';
export type Category = 'organise' | 'edit' | 'comment' | 'fill';
export type EditCall = 'apply' | 'undo' | 'redo' | 'goTo';

export interface ControllerState {
  readonly history: HistoryView;
  readonly busy: boolean;
  readonly blocked: Blocked | null;
  readonly forbidden: readonly Category[];
  // What the last edit has to tell besides its result.
  readonly notice: EditNotice | null;
  readonly lastMs: number | null;
  readonly saving: boolean;
}

export interface EditNotice {
  // The last step an undo or redo could not carry out as it was.
  readonly reverted: Reverted | null;
  // The warnings of what the edit did, or of the steps a redo did again, in their own
  // words; an undo takes what its steps did away with them.
  readonly warnings: readonly string[];
}

export type { SaveMode, SaveOptions };

// What the controller asks of the engine client; the first four redraw what they touch.
export interface EditEngine {
  applyEdit(ops: readonly EditOperation[], options: { label?: string }): Promise<ApplyResult>;
  undoEdit(): Promise<MoveResult>;
  redoEdit(): Promise<MoveResult>;
  goToStep(position: number): Promise<MoveResult>;
  editHistory(): Promise<HistoryView>;
  planSave(options: SaveOptions): Promise<unknown>;
  // A save: the edits written with these options, answered by a token that is then
  // adopted as the file the document now is.
  copyEdits(options: SaveOptions): Promise<number>;
  adoptEdits(token: number): Promise<void>;
  // A copy with more operations applied; answers the copy's name.
  copyWithEdit(ops: readonly EditOperation[], options: SaveOptions): Promise<string>;
}

export interface Failure {
  call: EditCall;
  label: string;
  error: unknown;
}

const kNoCategory = new Set(['setEncryption', 'removeEncryption', 'updateSaveMetadata']);
const kComment = new Set(['addAnnot', 'updateAnnot', 'deleteAnnot', 'addReply', 'setReviewState', 'markRedaction', 'addLink', 'updateLink', 'deleteLink']);
const kOrganise = new Set([
  'rotatePage',
  'rotatePages',
  'insertBlankPages',
  'deletePages',
  'movePages',
  'reversePages',
  'duplicatePages',
  'insertPagesFrom',
  'replacePages',
  'mergeDocuments',
  'addOutlineItem',
  'updateOutlineItem',
  'moveOutlineItem',
  'deleteOutlineItem',
]);
const kRemovesMetadata = new Set(['removeMetadata', 'removeXmpProperty', 'replaceXmpPacket']);

export function categoriesOf(op: EditOperation): readonly Category[] {
  if (kNoCategory.has(op.op)) return [];
  if (kComment.has(op.op)) return ['comment'];
  if (op.op === 'setFieldValue') return ['fill'];
  if (kOrganise.has(op.op)) return ['organise'];
  if (op.op === 'sign') {
    const target = (op.args as { target?: { kind?: unknown } } | undefined)?.target;
    return target?.kind === 'field' ? ['fill'] : ['edit', 'comment'];
  }
  return ['edit'];
}

export const removesMetadata = (ops: readonly EditOperation[]) => ops.some((op) => kRemovesMetadata.has(op.op));

const kInitial: ControllerState = Object.freeze({
  history: kEmptyHistory,
  busy: false,
  blocked: 'no-document',
  forbidden: [],
  notice: null,
  lastMs: null,
  saving: false,
});

// Operations given as a function are built when their turn comes, from the pages the
// edits before them left; one that builds none is dropped.
export type Ops = readonly EditOperation[] | (() => readonly EditOperation[] | null);

export class EditController {
  private state: ControllerState = kInitial;
  private generation = 0;
  private tail: Promise<unknown> = Promise.resolve();
  private pending = 0;
  // Steps that took metadata out, and whether one of them has left the history since.
  private removals = new Set<number>();
  private removalLeft = false;
  private readonly watchers = new Set<(state: ControllerState) => void>();
  private readonly revertedListeners = new Set<(reverted: readonly Reverted[]) => void>();
  private readonly failedListeners = new Set<(failure: Failure) => void>();

  constructor(
    private readonly engine: EditEngine,
    private readonly clock: () => number = () => performance.now(),
  ) {}

  getState(): ControllerState {
    return this.state;
  }

  subscribe(listener: (state: ControllerState) => void): () => void {
    this.watchers.add(listener);
    return () => void this.watchers.delete(listener);
  }

  onReverted(listener: (reverted: readonly Reverted[]) => void): () => void {
    this.revertedListeners.add(listener);
    return () => void this.revertedListeners.delete(listener);
  }

  onFailed(listener: (failure: Failure) => void): () => void {
    this.failedListeners.add(listener);
    return () => void this.failedListeners.delete(listener);
  }

  reset(document: unknown | null, forbidden: readonly Category[] = []): void {
    this.generation++;
    this.removals = new Set();
    this.removalLeft = false;
    this.set({ ...kInitial, busy: this.pending > 0, blocked: document ? null : 'no-document', forbidden: document ? [...forbidden] : [] });
  }

  permit(categories: readonly Category[]): void {
    const same = categories.length === this.state.forbidden.length && categories.every((c, i) => c === this.state.forbidden[i]);
    if (!same) this.set({ ...this.state, forbidden: [...categories] });
  }

  forbids(ops: readonly EditOperation[]): Category | null {
    for (const op of ops) for (const category of categoriesOf(op)) if (this.state.forbidden.includes(category)) return category;
    return null;
  }

  follow(history: HistoryView): void {
    const ids = new Set(history.steps.map((step) => step.id));
    if ([...this.removals].some((id) => !ids.has(id))) this.removalLeft = true;
    this.set({ ...this.state, history, ...(history.diverged ? { blocked: 'diverged' as const } : {}) });
  }

  apply(ops: Ops, label: string): Promise<ApplyResult | null> {
    return this.edit('apply', label, async () => {
      const built = typeof ops === 'function' ? ops() : ops;
      if (!built || built.length === 0) return null;
      const result = await this.engine.applyEdit(built, { label });
      return { result, removes: removesMetadata(built) };
    });
  }

  undo(): Promise<MoveResult | null> {
    return this.move('undo', () => (this.state.history.position > 0 ? this.engine.undoEdit() : null));
  }

  redo(): Promise<MoveResult | null> {
    return this.move('redo', () => (this.state.history.position < this.state.history.steps.length ? this.engine.redoEdit() : null));
  }

  goTo(position: number): Promise<MoveResult | null> {
    return this.move('goTo', () => (position === this.state.history.position ? null : this.engine.goToStep(position)));
  }

  // Writes the edits with the decided mode, hands the token to `write`, adopts the
  // saved file and takes the history it leaves; answers what `write` answered.
  save<T>(options: SaveOptions, write: (token: number) => Promise<T>): Promise<T> {
    return this.queue('save', async (generation) => {
      const decided = this.saveOptions(options);
      this.set({ ...this.state, saving: true });
      try {
        const token = await this.engine.copyEdits(decided);
        const written = await write(token);
        await this.engine.adoptEdits(token);
        if (generation === this.generation) {
          if (decided.mode === 'fullRewrite') this.rewritten();
          this.follow(await this.engine.editHistory());
        }
        return written;
      } finally {
        if (generation === this.generation) this.set({ ...this.state, saving: false });
      }
    });
  }

  copyWith(ops: readonly EditOperation[], options: SaveOptions): Promise<string> {
    return this.queue('save', () => this.engine.copyWithEdit(ops, this.saveOptions(options, ops)));
  }

  // A full rewrite took every removal into the file: none is owed any more but those
  // of steps still undone, which a redo would bring back.
  private rewritten(): void {
    const { steps, position } = this.state.history;
    const applied = new Set(steps.slice(0, position).map((step) => step.id));
    const first = steps[0]?.id ?? Number.POSITIVE_INFINITY;
    this.removalLeft = false;
    this.removals = new Set([...this.removals].filter((id) => !applied.has(id) && id >= first));
  }

  // The save plan for these options, once the edits asked before it are in.
  async plan(options: SaveOptions = {}): Promise<unknown> {
    await this.tail;
    return this.engine.planSave(this.saveOptions(options));
  }

  // Options whose mode is left to the program rewrite the file whole while metadata that
  // was taken out must not stay in an older revision of it.
  saveOptions(options: SaveOptions, copying?: readonly EditOperation[]): SaveOptions {
    if (options.mode !== undefined && options.mode !== 'auto') return options;
    const rewrite = copying ? removesMetadata(copying) : this.mustRewrite();
    return rewrite ? { ...options, mode: 'fullRewrite' } : options;
  }

  private mustRewrite(): boolean {
    if (this.removalLeft) return true;
    const { steps, position } = this.state.history;
    const applied = new Set(steps.slice(0, position).map((step) => step.id));
    const first = steps[0]?.id ?? Number.POSITIVE_INFINITY;
    return [...this.removals].some((id) => applied.has(id) || id < first);
  }

  private move(call: Exclude<EditCall, 'apply'>, run: () => Promise<MoveResult> | null): Promise<MoveResult | null> {
    const label = call === 'undo' ? (this.state.history.steps[this.state.history.position - 1]?.label ?? '') : '';
    return this.edit(call, label, async () => {
      const asked = run();
      return asked ? { result: await asked, removes: false } : null;
    });
  }

  // Runs one edit in its turn of the queue, and takes what the engine answered.
  private edit<T extends ApplyResult | MoveResult>(
    call: EditCall,
    label: string,
    work: () => Promise<{ result: T; removes: boolean } | null>,
  ): Promise<T | null> {
    return this.queue('edit', async (generation) => {
      const started = this.clock();
      try {
        const done = await work();
        if (!done || generation !== this.generation) return done?.result ?? null;
        this.took(call, done.result, done.removes, this.clock() - started);
        return done.result;
      } catch (error) {
        if (generation === this.generation) {
          try {
            const history = await this.engine.editHistory();
            if (generation === this.generation) this.follow(history);
          } catch {
            // The edit's own failure is what the caller hears of.
          }
        }
        for (const listener of [...this.failedListeners]) listener({ call, label, error });
        throw error;
      }
    });
  }

  // One turn of the queue for every edit and save, refused when its turn comes if the
  // document changed or cannot be edited meanwhile.
  private queue<T>(kind: 'edit' | 'save', work: (generation: number) => Promise<T>): Promise<T> {
    const generation = this.generation;
    this.pending++;
    if (this.pending === 1) this.set({ ...this.state, busy: true });
    const run = this.tail.then(async () => {
      if (generation !== this.generation) throw new DesktopEngineError('closed', 'the document was closed');
      if (this.state.blocked) {
        const what = kind === 'edit' ? 'edited' : 'saved';
        throw new DesktopEngineError('blocked', `the document can't be ${what}: ${this.state.blocked}`);
      }
      return work(generation);
    });
    this.tail = run.then(
      () => this.finished(),
      () => this.finished(),
    );
    return run;
  }

  private took(call: EditCall, result: ApplyResult | MoveResult, removes: boolean, ms: number): void {
    const { history } = result;
    if (removes && call === 'apply') {
      const id = history.steps[history.position - 1]?.id;
      if (id !== undefined) this.removals.add(id);
    }
    const reverted: readonly Reverted[] = 'reverted' in result ? result.reverted : [];
    const notice = noticeOf(call, result, reverted);
    this.follow(history);
    this.set({ ...this.state, lastMs: ms, notice });
    if (reverted.length > 0) for (const listener of [...this.revertedListeners]) listener(reverted);
  }

  private finished(): void {
    this.pending--;
    if (this.pending === 0) this.set({ ...this.state, busy: false });
  }

  private set(next: ControllerState): void {
    this.state = next;
    for (const watcher of [...this.watchers]) watcher(next);
  }
}

function noticeOf(call: EditCall, result: ApplyResult | MoveResult, reverted: readonly Reverted[]): EditNotice | null {
  const warnings =
    call === 'apply'
      ? ('warnings' in result ? result.warnings : [])
      : reverted.filter((record) => record.way === 'redo' && record.outcome !== 'skipped').flatMap((record) => record.warnings);
  const unlike = call === 'apply' ? null : ([...reverted].reverse().find((record) => record.outcome !== 'applied') ?? null);
  if (!unlike && warnings.length === 0) return null;
  return { reverted: unlike, warnings: [...new Set(warnings)] };
}
