// Back and forward through the places the reader jumped from, and how those places
// follow pages that were moved, inserted or removed.
import type { PagePoint, Position, Zoom } from './layout';

export interface HistoryEntry {
  id: number;
  point: PagePoint;
  zoom: Zoom;
}

export interface HistoryState {
  current: HistoryEntry | null;
  back: HistoryEntry[];
  forward: HistoryEntry[];
}

export interface HistorySnapshot {
  entries: HistoryEntry[];
  index: number;
}

// What the history needs of the view: the place now, and showing a place.
export interface HistoryView {
  placeNow(): Position;
  show(position: Position): void;
}

// Built from the old and the new page ids.
export interface PageMoveMap {
  from: (number | null)[];
  added: number[];
  to: (number | null)[];
  at: { page: number; kept: boolean }[];
}

export function pageMoveMap(before: readonly string[], after: readonly string[]): PageMoveMap {
  const oldIndex = new Map<string, number>();
  before.forEach((id, index) => oldIndex.has(id) || oldIndex.set(id, index));
  const to: (number | null)[] = before.map(() => null);
  const from = after.map((id, index) => {
    const old = oldIndex.get(id);
    if (old === undefined || to[old] !== null) return null;
    to[old] = index;
    return old;
  });
  const added = from.flatMap((old, index) => (old === null ? [index] : []));
  const at = to.map((page, old) => {
    if (page !== null) return { page, kept: true };
    for (let next = old + 1; next < to.length; next++) if (to[next] !== null) return { page: to[next]!, kept: false };
    for (let previous = old - 1; previous >= 0; previous--) if (to[previous] !== null) return { page: to[previous]!, kept: false };
    return { page: 0, kept: false };
  });
  return { from, added, to, at };
}

const samePlace = (a: Position, b: HistoryEntry) =>
  a.point.page === b.point.page && Math.abs(a.point.x - b.point.x) <= 0.001 && Math.abs(a.point.y - b.point.y) <= 0.001 && a.zoom === b.zoom;

export interface HistoryOptions {
  max?: number;
}

type EntryListener = (entry: HistoryEntry, initial: boolean) => void;

export class PositionHistory {
  private entries: HistoryEntry[] = [];
  private index = -1;
  private nextId = 1;
  private readonly max: number;
  private readonly entryListeners = new Set<EntryListener>();
  private readonly listeners = new Set<(state: HistoryState) => void>();

  constructor(
    private readonly view: HistoryView,
    { max = 100 }: HistoryOptions = {},
  ) {
    this.max = Math.max(2, Math.trunc(Number.isFinite(max) ? max : 100));
  }

  jump(action: () => void): void {
    const before = this.view.placeNow();
    if (this.index < 0) {
      const first = this.entry(before);
      this.entries = [first];
      this.index = 0;
      for (const listener of this.entryListeners) listener(first, true);
    } else {
      this.overwrite(before);
    }
    action();
    const after = this.view.placeNow();
    if (samePlace(after, this.entries[this.index]!)) return this.changed();
    const entry = this.entry(after);
    this.entries = [...this.entries.slice(0, this.index + 1), entry].slice(-this.max);
    this.index = this.entries.length - 1;
    for (const listener of this.entryListeners) listener(entry, false);
    this.changed();
  }

  back(): boolean {
    return this.index > 0 && this.goTo(this.entries[this.index - 1]!.id);
  }

  forward(): boolean {
    return this.index >= 0 && this.index < this.entries.length - 1 && this.goTo(this.entries[this.index + 1]!.id);
  }

  goTo(id: number): boolean {
    const target = this.entries.findIndex((entry) => entry.id === id);
    if (target < 0) return false;
    if (this.index >= 0) this.overwrite(this.view.placeNow());
    this.index = target;
    const { point, zoom } = this.entries[target]!;
    this.view.show({ point, zoom });
    this.changed();
    return true;
  }

  getState(): HistoryState {
    return {
      current: this.entries[this.index] ?? null,
      back: this.entries.slice(0, Math.max(0, this.index)),
      forward: this.entries.slice(this.index + 1),
    };
  }

  subscribe(listener: (state: HistoryState) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  onEntry(listener: EntryListener): () => void {
    this.entryListeners.add(listener);
    return () => void this.entryListeners.delete(listener);
  }

  snapshot(): HistorySnapshot {
    return { entries: this.entries.map((entry) => ({ ...entry, point: { ...entry.point } })), index: this.index };
  }

  restore({ entries, index }: HistorySnapshot): void {
    const all = Array.isArray(entries) ? entries : [];
    const kept = all.slice(-this.max);
    const moved = (typeof index === 'number' && Number.isFinite(index) ? Math.trunc(index) : 0) - (all.length - kept.length);
    this.entries = kept.map((entry) => ({ ...entry, point: { ...entry.point } }));
    this.index = this.entries.length === 0 ? -1 : Math.min(Math.max(moved, 0), this.entries.length - 1);
    this.nextId = Math.max(0, ...this.entries.map((entry) => entry.id)) + 1;
    this.changed();
  }

  remap(map: PageMoveMap): void {
    const current = this.entries[this.index];
    const moved: HistoryEntry[] = [];
    let index = -1;
    for (const entry of this.entries) {
      const where = map.at[entry.point.page];
      const point = !where ? { page: 0, x: 0, y: 0 } : where.kept ? { ...entry.point, page: where.page } : { page: where.page, x: 0, y: 0 };
      const next = { ...entry, point };
      const last = moved.at(-1);
      if (last && samePlace(next, last)) {
        if (entry === current) index = moved.length - 1;
        continue;
      }
      moved.push(next);
      if (entry === current) index = moved.length - 1;
    }
    this.entries = moved;
    this.index = index;
    this.changed();
  }

  reset(): void {
    this.entries = [];
    this.index = -1;
    this.changed();
  }

  private entry(place: Position): HistoryEntry {
    return { id: this.nextId++, point: { ...place.point }, zoom: place.zoom };
  }

  private overwrite(place: Position): void {
    const current = this.entries[this.index];
    if (current) this.entries[this.index] = { id: current.id, point: { ...place.point }, zoom: place.zoom };
  }

  private changed(): void {
    const state = this.getState();
    for (const listener of this.listeners) listener(state);
  }
}
