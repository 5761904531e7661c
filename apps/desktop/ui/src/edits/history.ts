// The front end's own copy of a document's edit history: which steps exist, which are
// undone, which of them the file on disk holds, and how the user interface sees them.
// Pure records and functions; the session owns the one mutable history of a document.

export const kHistoryDepth = 500;

export type PartialWay = 'undo' | 'redo';

export interface EditStep {
  readonly id: number;
  readonly label: string;
  // The pages touched, as indices at the time of the step and as page ids.
  readonly pages: readonly number[];
  readonly pageIds: readonly string[];
  readonly at: number;
  // Set when the last undo or redo of the step only partly succeeded.
  readonly partial?: PartialWay;
}

export interface EditHistory {
  steps: EditStep[];
  // Steps in effect; those at and after it are the redo tail.
  position: number;
  // Older steps discarded because the history was full.
  dropped: number;
  // The absolute step count (dropped + position) that the file on disk holds; absent
  // once that point was lost.
  saved?: number;
  nextId: number;
  readonly depth: number;
}

export interface HistoryView {
  readonly steps: readonly EditStep[];
  readonly position: number;
  readonly dropped: number;
  readonly unsaved: number;
  readonly diverged: boolean;
}

export const kEmptyHistory: HistoryView = Object.freeze({ steps: [], position: 0, dropped: 0, unsaved: 0, diverged: false });

export function freshHistory(depth = kHistoryDepth): EditHistory {
  return { steps: [], position: 0, dropped: 0, saved: 0, nextId: 1, depth };
}

export function copyHistory(history: EditHistory): EditHistory {
  return { ...history, steps: [...history.steps] };
}

export function unsavedOf(history: EditHistory): number {
  const { saved, dropped, position } = history;
  return saved === undefined ? Math.max(1, position) : Math.abs(dropped + position - saved);
}

// Steps past the position go; a saved point among them is lost with them.
export function dropRedoTail(history: EditHistory): number[] {
  const removed = history.steps.splice(history.position).map((step) => step.id);
  if (history.saved !== undefined && history.saved > history.dropped + history.steps.length) delete history.saved;
  return removed;
}

// Appends a step after dropping the redo tail; gives the ids of every step that left the
// history (the redo tail's, then the oldest ones past the depth, these last marked).
export function recordStep(
  history: EditHistory,
  step: Omit<EditStep, 'id'>,
): { id: number; removed: number[]; overflowed: number[] } {
  const removed = dropRedoTail(history);
  const id = history.nextId++;
  history.steps.push({ ...step, id });
  history.position += 1;
  const overflowed: number[] = [];
  while (history.steps.length > history.depth) {
    overflowed.push(history.steps.shift()!.id);
    history.position -= 1;
    history.dropped += 1;
  }
  return { id, removed, overflowed };
}

// Takes one kept step out, as when the engine had nothing of it left to reverse: the
// steps after it, and the saved point when it lay after it, move down by one.
export function removeStep(history: EditHistory, id: number): void {
  const at = history.steps.findIndex((step) => step.id === id);
  if (at < 0) return;
  history.steps.splice(at, 1);
  if (at < history.position) history.position -= 1;
  const point = history.dropped + at + 1;
  if (history.saved === undefined) return;
  if (history.saved === point) delete history.saved;
  else if (history.saved > point) history.saved -= 1;
}

export function markPartial(history: EditHistory, id: number, partial: PartialWay | undefined): void {
  history.steps = history.steps.map((step) => {
    if (step.id !== id) return step;
    const { partial: _old, ...rest } = step;
    return partial ? { ...rest, partial } : rest;
  });
}

// A step's pages as the pages are ordered now: the ids found, at their current indices.
export function currentStep(step: EditStep, order: ReadonlyMap<string, number>): EditStep {
  const found = step.pageIds.flatMap((id) => {
    const index = order.get(id);
    return index === undefined ? [] : [index];
  });
  const same = found.length === step.pages.length && found.every((index, i) => index === step.pages[i]);
  return same ? step : { ...step, pages: found };
}

export function historyView(history: EditHistory, order: ReadonlyMap<string, number>, diverged: boolean): HistoryView {
  return {
    steps: history.steps.map((step) => currentStep(step, order)),
    position: history.position,
    dropped: history.dropped,
    unsaved: unsavedOf(history),
    diverged,
  };
}
