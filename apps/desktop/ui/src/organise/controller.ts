// What organise mode does to a document's pages. Every change goes through the same
// checks before it is applied: the file's permissions, then what the change would do to
// its signatures, asking the user where it would break one; applied, it is one step of
// the history, told with an Undo where it says something.
import type { Category } from '../edits/controller';
import type { EditOperation } from '../edits/session';
import { plural, textFor } from '../frame/texts';
import type { ToastHandle, ToastOptions } from '../frame/toasts';
import type { PlanSignature } from '../saving/flows';
import type { Violation } from '../saving/RestrictionDetails';
import { store, type Readable } from '../state/store';
import { compactPages, planMove } from './pageList';
import type { OrganisePage } from './pages';

export type OrganiseDialog = 'move' | 'blank' | 'crop' | 'resize' | 'boxes' | 'labels';
export type SignedAction = 'rotate' | 'delete';

export type Question =
  | { readonly kind: 'noPageChanges'; readonly breaks: 'certification' | 'usageRights'; readonly violations: readonly Violation[] }
  | { readonly kind: 'signed'; readonly action: SignedAction; readonly page: string };

export interface OrganiseState {
  readonly selected: ReadonlySet<string>;
  readonly scale: number;
  readonly dialog: OrganiseDialog | null;
  readonly ask: Question | null;
  // How often each page was drawn anew since the mode began following the document.
  readonly drawn: Readonly<Record<string, number>>;
  readonly announced: string;
}

export const kScaleSteps = [0.75, 1, 1.25, 1.5, 2] as const;

export type BlankSize = 'match' | 'letter' | 'a4';
export type BlankWhere = 'before' | 'after' | 'end';

// Points, width by height.
export const kBlankSizes: Readonly<Record<Exclude<BlankSize, 'match'>, { width: number; height: number }>> = {
  letter: { width: 612, height: 792 },
  a4: { width: 595.28, height: 841.89 },
};

export const kMostBlankPages = 100;

export interface OrganiseEdits {
  forbids(ops: readonly EditOperation[]): Category | null;
  // Answers whether the step was applied; a failure is the edits' own to tell.
  apply(ops: readonly EditOperation[], label: string): Promise<boolean>;
  undo(): Promise<unknown>;
}

export interface OrganiseParts {
  readonly pages: Readable<readonly OrganisePage[]>;
  readonly edits: OrganiseEdits;
  wouldViolate(ops: readonly EditOperation[]): Promise<unknown>;
  toast(options: ToastOptions): ToastHandle;
  forbiddenText(category: Category): string;
  // The save flows' copy with the change and without the signatures it breaks, when they offer one.
  readonly copies: { copyWith(ops: readonly EditOperation[], signatures: readonly PlanSignature[]): Promise<boolean>; readonly copyTitle: string } | null;
}

export interface EditRequest {
  readonly ops: readonly EditOperation[];
  readonly label: string;
  // Shown with an Undo once applied; none says nothing.
  readonly result?: string;
  // What the signed question calls the change.
  readonly action?: SignedAction;
  // The pages the change touches, by position, the first named by the signed question.
  readonly pages?: readonly number[];
}

interface Pending {
  readonly request: EditRequest;
  readonly violations: readonly Violation[];
  readonly settle: (applied: boolean) => void;
}

const isViolation = (value: unknown): value is Violation =>
  typeof value === 'object' && value !== null && typeof (value as { restriction?: unknown }).restriction === 'string';

// The signatures a copy leaves out: each one a violation names, once.
function brokenSignatures(violations: readonly Violation[]): PlanSignature[] {
  const found: PlanSignature[] = [];
  for (const violation of violations) {
    const signature = (violation as { signature?: { kind?: unknown; field?: unknown } }).signature;
    if (typeof signature?.kind !== 'string') continue;
    const entry: PlanSignature = typeof signature.field === 'string' ? { kind: signature.kind, field: signature.field } : { kind: signature.kind };
    if (!found.some((known) => known.kind === entry.kind && known.field === entry.field)) found.push(entry);
  }
  return found;
}

const kInitial: OrganiseState = Object.freeze({ selected: new Set<string>(), scale: 1, dialog: null, ask: null, drawn: {}, announced: '' });

export class OrganiseController implements Readable<OrganiseState> {
  private readonly state = store<OrganiseState>(kInitial);
  private pending: Pending | null = null;
  private lastToast: ToastHandle | null = null;

  constructor(private readonly parts: OrganiseParts) {
    // Pages that went drop out of the selection.
    parts.pages.subscribe(() => {
      const ids = new Set(parts.pages.get().map((page) => page.id));
      const { selected } = this.state.get();
      if ([...selected].some((id) => !ids.has(id))) this.update({ selected: new Set([...selected].filter((id) => ids.has(id))) });
    });
  }

  get = () => this.state.get();
  subscribe = (changed: () => void) => this.state.subscribe(changed);

  // The selected pages' positions, ascending.
  selectedPositions(): number[] {
    const { selected } = this.state.get();
    return this.parts.pages.get().flatMap((page, position) => (selected.has(page.id) ? [position] : []));
  }

  select(ids: Iterable<string>): void {
    this.update({ selected: new Set(ids) });
  }

  selectAll(): void {
    this.select(this.parts.pages.get().map((page) => page.id));
  }

  // What leaving the mode or showing another document leaves behind.
  reset(): void {
    this.settle(false);
    this.update({ selected: new Set(), dialog: null, ask: null });
  }

  setScale(scale: number): void {
    if ((kScaleSteps as readonly number[]).includes(scale)) this.update({ scale });
  }

  open(dialog: OrganiseDialog | null): void {
    this.update({ dialog });
  }

  say(message: string, action?: ToastOptions['action']): void {
    this.lastToast?.dismiss();
    this.lastToast = this.parts.toast(action ? { message, action } : { message });
  }

  drew(ids: readonly string[]): void {
    if (ids.length === 0) return;
    const drawn = { ...this.state.get().drawn };
    for (const id of ids) drawn[id] = (drawn[id] ?? 0) + 1;
    this.update({ drawn });
  }

  // Applies the operations once the checks allow them; answers whether they were applied.
  async edit(request: EditRequest): Promise<boolean> {
    const forbidden = this.parts.edits.forbids(request.ops);
    if (forbidden) {
      this.say(this.parts.forbiddenText(forbidden));
      return false;
    }
    let violations: Violation[] = [];
    try {
      const answer = await this.parts.wouldViolate(request.ops);
      // An answer that cannot be read is no reason to refuse the change.
      violations = Array.isArray(answer) ? answer.filter(isViolation) : [];
    } catch {
      violations = [];
    }
    if (violations.length === 0) return this.applied(request);
    const question = this.questionFor(request, violations);
    this.settle(false);
    return new Promise<boolean>((settle) => {
      this.pending = { request, violations, settle };
      this.update({ ask: question });
    });
  }

  // The signed question's or the banner's answer: true applies the change.
  answer(yes: boolean): void {
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    this.update({ ask: null });
    if (!yes) return pending.settle(false);
    void this.applied(pending.request).then(pending.settle);
  }

  // The banner's copy: the change saved to another file without the signatures it breaks.
  async saveCopy(): Promise<boolean> {
    const pending = this.pending;
    const copies = this.parts.copies;
    if (!pending || !copies) return false;
    return copies.copyWith(pending.request.ops, brokenSignatures(pending.violations));
  }

  rotate(by: 90 | -90): Promise<boolean> {
    const positions = this.selectedPositions();
    if (positions.length === 0) return Promise.resolve(false);
    const pages = this.parts.pages.get();
    return this.edit({
      ops: [{ op: 'rotatePages', args: { pages: positions.map((p) => pages[p]!.id), angle: by, mode: 'turn' } }],
      label: this.labelled('organise.rotate', positions),
      action: 'rotate',
      pages: positions,
    });
  }

  async delete(): Promise<boolean> {
    const positions = this.selectedPositions();
    const pages = this.parts.pages.get();
    if (positions.length === 0) return false;
    if (positions.length >= pages.length) {
      this.say(textFor('organise.keepOne'));
      return false;
    }
    const applied = await this.edit({
      ops: [{ op: 'deletePages', args: { pages: positions.map((p) => pages[p]!.id), references: 'retarget' } }],
      label: this.labelled('organise.delete', positions),
      result: plural('organise.deleted', positions.length),
      action: 'delete',
      pages: positions,
    });
    if (applied) this.update({ selected: new Set() });
    return applied;
  }

  duplicate(): Promise<boolean> {
    const positions = this.selectedPositions();
    if (positions.length === 0) return Promise.resolve(false);
    const pages = this.parts.pages.get();
    const ids = positions.map((p) => pages[p]!.id);
    return this.edit({
      ops: [{ op: 'duplicatePages', args: { pages: ids, at: { after: ids.at(-1)! } } }],
      label: this.labelled('organise.duplicate', positions),
      result: plural('organise.duplicated', positions.length),
      pages: positions,
    });
  }

  // The selection's pages in the opposite order, or the whole document's without one;
  // a single page has no order to reverse.
  reverse(): Promise<boolean> {
    const selected = this.selectedPositions();
    const pages = this.parts.pages.get();
    if (selected.length === 1) return Promise.resolve(false);
    const positions = selected.length > 0 ? selected : pages.map((_page, at) => at);
    if (positions.length < 2) return Promise.resolve(false);
    return this.edit({
      ops: [{ op: 'reversePages', args: { pages: positions.map((p) => pages[p]!.id) } }],
      label: textFor('organise.reverse', { pages: this.compact(positions) }),
      pages: positions,
    });
  }

  // Blank pages before the selection, after it or at the end (always there without
  // one), of the first selected page's size or a paper size; they become the selection.
  async insertBlank(count: number, size: BlankSize, where: BlankWhere): Promise<boolean> {
    if (!Number.isInteger(count) || count < 1 || count > kMostBlankPages) return false;
    const pages = this.parts.pages.get();
    const positions = this.selectedPositions();
    const place = positions.length === 0 ? 'end' : where;
    const at =
      place === 'before' ? { before: pages[positions[0]!]!.id } : place === 'after' ? { after: pages[positions.at(-1)!]!.id } : 'end';
    const model = pages[positions[0] ?? 0];
    const measured = size === 'match' && model && model.width > 0 && model.height > 0 ? { width: model.width, height: model.height } : null;
    const dimensions = size === 'match' ? (measured ?? kBlankSizes.letter) : kBlankSizes[size];
    const before = new Set(pages.map((page) => page.id));
    const applied = await this.edit({
      ops: [{ op: 'insertBlankPages', args: { at, count, size: dimensions, rotate: 0 } }],
      label: count === 1 ? textFor('organise.insertBlank.one') : textFor('organise.insertBlank.many', { count }),
      result: plural('organise.inserted', count),
    });
    if (applied) this.selectNew(before);
    return applied;
  }

  // The context menu's one matching page beside a page.
  insertBeside(id: string, side: 'before' | 'after'): Promise<boolean> {
    if (!this.parts.pages.get().some((page) => page.id === id)) return Promise.resolve(false);
    this.select([id]);
    return this.insertBlank(1, 'match', side);
  }

  // The pages the latest edit added become the selection, once the pages show them.
  private selectNew(before: ReadonlySet<string>): void {
    const take = () => {
      const added = this.parts.pages.get().filter((page) => !before.has(page.id));
      if (added.length === 0) return false;
      this.select(added.map((page) => page.id));
      return true;
    };
    if (take()) return;
    const stop = this.parts.pages.subscribe(() => {
      if (take()) stop();
    });
  }

  // Moves the selection as one block before the page at `target` among those that stay.
  async move(target: number): Promise<boolean> {
    const pages = this.parts.pages.get();
    const { selected } = this.state.get();
    const plan = planMove(
      pages.map((page) => page.id),
      selected,
      target,
    );
    if (!plan) return false;
    const positions = this.selectedPositions();
    const block = positions.map((p) => pages[p]!.id);
    const applied = await this.edit({ ops: [{ op: 'movePages', args: { pages: block, to: plan.to } }], label: this.labelled('organise.move', positions), pages: positions });
    if (!applied) return false;
    // Told with the labels the pages have in their new places.
    const labels = pages.map((page) => page.label);
    const landed = plan.order.flatMap((id, at) => (selected.has(id) ? [at] : []));
    const named = compactPages(landed, (at) => labels[at] ?? String(at + 1));
    const count = landed.length;
    const form = count === 1 ? 'one' : 'many';
    const announced =
      plan.to === 'start'
        ? textFor(`organise.moved.start.${form}`, { pages: named })
        : textFor(`organise.moved.after.${form}`, { pages: named, after: labels[plan.order.indexOf(plan.to.after)] ?? '' });
    this.update({ announced });
    return true;
  }

  // "Rotate page 3" or "Rotate pages 3–5", the pages by their labels.
  labelled(key: string, positions: readonly number[]): string {
    return textFor(`${key}.${positions.length === 1 ? 'one' : 'many'}`, { pages: this.compact(positions) });
  }

  compact(positions: readonly number[]): string {
    const pages = this.parts.pages.get();
    return compactPages(positions, (p) => pages[p]?.label ?? String(p + 1));
  }

  private questionFor(request: EditRequest, violations: readonly Violation[]): Question {
    if (violations.some((v) => v.restriction === 'docMdp')) return { kind: 'noPageChanges', breaks: 'certification', violations };
    if (violations.some((v) => v.restriction === 'usageRights')) return { kind: 'noPageChanges', breaks: 'usageRights', violations };
    const pages = this.parts.pages.get();
    const first = request.pages?.[0] ?? this.firstNamed(request.ops) ?? this.selectedPositions()[0] ?? 0;
    return { kind: 'signed', action: request.action ?? 'delete', page: pages[first]?.label ?? String(first + 1) };
  }

  // The position of the first page an operation names.
  private firstNamed(ops: readonly EditOperation[]): number | null {
    const pages = this.parts.pages.get();
    for (const { args } of ops) {
      const named = (args as { pages?: unknown; page?: unknown } | undefined) ?? {};
      const ids = Array.isArray(named.pages) ? named.pages : typeof named.page === 'string' ? [named.page] : [];
      for (const id of ids) {
        const at = pages.findIndex((page) => page.id === id);
        if (at >= 0) return at;
      }
    }
    return null;
  }

  private async applied(request: EditRequest): Promise<boolean> {
    const done = await this.parts.edits.apply(request.ops, request.label);
    if (done && request.result) this.say(request.result, { label: textFor('organise.undo'), onPress: () => void this.parts.edits.undo() });
    return done;
  }

  private settle(applied: boolean): void {
    const pending = this.pending;
    this.pending = null;
    pending?.settle(applied);
  }

  private update(change: Partial<OrganiseState>): void {
    this.state.set({ ...this.state.get(), ...change });
  }
}
