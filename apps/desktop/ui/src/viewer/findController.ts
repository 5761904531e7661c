// Find across the document: pages searched in batches from the current page on,
// wrapping, so that the first matches show at once; a count, a current match and steps
// through the matches in page order; results kept right when pages are edited or moved.
import type { PageResult, SearchOptions, Snippet } from './find';
import type { PageMoveMap } from './history';
import { isAbort } from '../wire/errors';

export interface FindState {
  readonly query: string;
  readonly options: SearchOptions;
  readonly total: number;
  // The ordinal of the current match, counted in page order.
  readonly current: number | null;
  readonly searched: number;
  readonly pageCount: number;
  readonly done: boolean;
  readonly pagesWithoutText: number;
  // Identifies the running search.
  readonly search: number;
}

export type EngineFind = (query: string, options: SearchOptions, pages: readonly number[], init: { signal?: AbortSignal }) => Promise<PageResult[]>;

export interface FindControllerOptions {
  find: EngineFind;
  pageCount: () => number;
  currentPage: () => number;
  reveal: (page: number, quads: readonly number[]) => void;
  redraw: (pages: readonly number[]) => void;
  reportError?: (error: unknown) => void;
}

interface Match {
  page: number;
  index: number;
}

export const kFindBatch = 4;

const kInitial: FindState = Object.freeze({
  query: '',
  options: {},
  total: 0,
  current: null,
  searched: 0,
  pageCount: 0,
  done: true,
  pagesWithoutText: 0,
  search: 0,
});

export class FindController {
  private state: FindState = kInitial;
  private readonly matches = new Map<number, number[][]>();
  private readonly snippets = new Map<number, Snippet[]>();
  private readonly noText = new Set<number>();
  private readonly queued = new Set<number>();
  private currentMatch: Match | null = null;
  private controller: AbortController | null = null;
  private readonly watchers = new Set<(state: FindState) => void>();
  private readonly reportError: (error: unknown) => void;

  constructor(private readonly engine: FindControllerOptions) {
    this.reportError = engine.reportError ?? ((error) => globalThis.reportError(error));
  }

  getState(): FindState {
    return this.state;
  }

  subscribe(listener: (state: FindState) => void): () => void {
    this.watchers.add(listener);
    return () => void this.watchers.delete(listener);
  }

  find(query: string, options: SearchOptions = {}): void {
    const [search, had] = this.clear();
    const pageCount = Math.max(0, this.engine.pageCount());
    const start = Math.min(Math.max(0, Math.trunc(this.engine.currentPage()) || 0), Math.max(0, pageCount - 1));
    const runs = query.trim() !== '' && pageCount > 0;
    this.set({ ...kInitial, query, options: { ...options }, pageCount, done: !runs, search });
    if (had.length > 0) this.engine.redraw(had);
    if (!runs) return;
    const order = Array.from({ length: pageCount }, (_, i) => (start + i) % pageCount);
    const controller = new AbortController();
    this.controller = controller;
    void this.run(search, order, controller.signal);
  }

  close(): void {
    this.find('');
  }

  // Aborts and forgets everything.
  reset(): void {
    const [search, had] = this.clear();
    this.set({ ...kInitial, search });
    if (had.length > 0) this.engine.redraw(had);
  }

  next(): void {
    this.step(1);
  }

  previous(): void {
    this.step(-1);
  }

  goTo(ordinal: number): void {
    if (!Number.isInteger(ordinal) || ordinal < 0 || ordinal >= this.state.total) return;
    const match = this.matchAt(ordinal);
    if (!match) return;
    const old = this.currentMatch;
    this.currentMatch = match;
    this.publish();
    this.engine.redraw(old && old.page !== match.page ? [old.page, match.page] : [match.page]);
    this.revealCurrent();
  }

  matchesOn(page: number): { matches: readonly number[][]; current: number | null } {
    const current = this.currentMatch;
    return { matches: this.matches.get(page) ?? [], current: current?.page === page ? current.index : null };
  }

  snippetsOn(page: number): readonly Snippet[] {
    return this.snippets.get(page) ?? [];
  }

  // After an edit: those pages are searched again, at once when no search runs.
  refresh(pages: readonly number[]): void {
    if (this.state.query.trim() === '') return;
    if (!this.state.done) {
      for (const page of pages) this.queued.add(page);
      return;
    }
    const search = this.state.search;
    const wanted = [...new Set(pages)].filter((page) => Number.isInteger(page) && page >= 0 && page < this.state.pageCount);
    if (wanted.length === 0) return;
    this.engine.find(this.state.query, this.state.options, wanted, {}).then(
      (results) => {
        if (search !== this.state.search) return;
        for (const page of wanted) {
          this.matches.delete(page);
          this.snippets.delete(page);
          this.noText.delete(page);
        }
        this.take(results);
        this.makeCurrentValid();
        this.publish();
        const current = this.currentMatch?.page;
        this.engine.redraw(current === undefined || wanted.includes(current) ? wanted : [...wanted, current]);
      },
      (error: unknown) => {
        if (!isAbort(error) && search === this.state.search) this.reportError(error);
      },
    );
  }

  // After pages moved, were added or removed.
  remap(map: PageMoveMap): void {
    const pageCount = map.from.length;
    if (this.state.query.trim() === '') {
      this.set({ ...this.state, pageCount });
      return;
    }
    if (!this.state.done) {
      this.find(this.state.query, this.state.options);
      return;
    }
    const moved = <T>(from: Map<number, T>) => {
      const entries = [...from].flatMap(([page, value]) => {
        const to = map.to[page];
        return to === null || to === undefined ? [] : [[to, value] as const];
      });
      from.clear();
      for (const [page, value] of entries) from.set(page, value);
    };
    moved(this.matches);
    moved(this.snippets);
    const noText = [...this.noText].flatMap((page) => {
      const to = map.to[page];
      return to === null || to === undefined ? [] : [to];
    });
    this.noText.clear();
    for (const page of noText) this.noText.add(page);
    const current = this.currentMatch;
    if (current) {
      const where = map.at[current.page];
      this.currentMatch = where ? { page: where.page, index: where.kept ? current.index : 0 } : null;
    }
    this.state = { ...this.state, pageCount, searched: pageCount - map.added.length };
    this.makeCurrentValid();
    this.publish();
    this.engine.redraw([...this.matches.keys()]);
    if (map.added.length === 0) return;
    const search = this.state.search;
    this.engine.find(this.state.query, this.state.options, map.added, {}).then(
      (results) => {
        if (search !== this.state.search) return;
        this.take(results);
        this.state = { ...this.state, searched: this.state.searched + results.length };
        this.makeCurrentValid();
        this.publish();
        this.engine.redraw(results.map((result) => result.page));
      },
      (error: unknown) => {
        if (!isAbort(error) && search === this.state.search) this.reportError(error);
      },
    );
  }

  // Ends the running search and forgets its results; gives the next search's number and
  // the pages whose highlights are now stale.
  private clear(): [number, number[]] {
    this.controller?.abort();
    this.controller = null;
    this.queued.clear();
    const hadMatches = [...this.matches.keys()];
    this.matches.clear();
    this.snippets.clear();
    this.noText.clear();
    this.currentMatch = null;
    return [this.state.search + 1, hadMatches];
  }

  private async run(search: number, order: readonly number[], signal: AbortSignal): Promise<void> {
    const { query, options } = this.state;
    const ask = (at: number) => {
      const asked = this.engine.find(query, options, order.slice(at, at + kFindBatch), { signal });
      // A batch asked ahead may fail or be aborted before it is awaited: that is
      // handled when its turn comes, or not at all once the search has ended.
      asked.catch(() => {});
      return asked;
    };
    // The next batch is always asked before this one is taken in, so that the engine
    // works on it while this window counts, marks and draws.
    let next = ask(0);
    for (let at = 0; at < order.length; at += kFindBatch) {
      const batch = order.slice(at, at + kFindBatch);
      const asked = next;
      if (at + kFindBatch < order.length) next = ask(at + kFindBatch);
      let results: PageResult[];
      try {
        results = await asked;
      } catch (error) {
        if (search !== this.state.search || isAbort(error)) return;
        // The batch asked ahead is of no use now.
        this.controller?.abort();
        this.controller = null;
        this.set({ ...this.state, done: true });
        this.reportError(error);
        return;
      }
      if (search !== this.state.search) return;
      this.take(results);
      let revealed = false;
      if (!this.currentMatch) {
        const first = batch.find((page) => (this.matches.get(page)?.length ?? 0) > 0);
        if (first !== undefined) {
          this.currentMatch = { page: first, index: 0 };
          revealed = true;
        }
      }
      this.state = { ...this.state, searched: this.state.searched + batch.length };
      this.publish();
      if (revealed) this.revealCurrent();
      const drawn = batch.filter((page) => this.matches.has(page));
      if (drawn.length > 0) this.engine.redraw(drawn);
    }
    if (search !== this.state.search) return;
    this.controller = null;
    this.set({ ...this.state, done: true });
    const again = [...this.queued];
    this.queued.clear();
    if (again.length > 0) this.refresh(again);
  }

  // Stores a batch's results; pages without matches keep none.
  private take(results: readonly PageResult[]): void {
    for (const result of results) {
      if (result.noText) this.noText.add(result.page);
      if (result.matches.length > 0) {
        this.matches.set(result.page, result.matches);
        this.snippets.set(result.page, result.snippets);
      }
    }
  }

  private sortedPages(): number[] {
    return [...this.matches.keys()].sort((a, b) => a - b);
  }

  private matchAt(ordinal: number): Match | null {
    let left = ordinal;
    for (const page of this.sortedPages()) {
      const count = this.matches.get(page)!.length;
      if (left < count) return { page, index: left };
      left -= count;
    }
    return null;
  }

  private ordinalOf(match: Match): number {
    let ordinal = match.index;
    for (const [page, found] of this.matches) if (page < match.page) ordinal += found.length;
    return ordinal;
  }

  private step(by: 1 | -1): void {
    const { total, current } = this.state;
    if (total === 0) return;
    this.goTo(current === null ? 0 : (current + by + total) % total);
  }

  private makeCurrentValid(): void {
    const current = this.currentMatch;
    if (!current) return;
    const count = this.matches.get(current.page)?.length ?? 0;
    if (current.index < count) return;
    if (count > 0) {
      this.currentMatch = { page: current.page, index: count - 1 };
      return;
    }
    const pages = this.sortedPages();
    const next = pages.find((page) => page > current.page) ?? pages[0];
    this.currentMatch = next === undefined ? null : { page: next, index: 0 };
  }

  private revealCurrent(): void {
    const match = this.currentMatch;
    const quads = match && this.matches.get(match.page)?.[match.index];
    if (match && quads) this.engine.reveal(match.page, quads);
  }

  // The counts follow the stored results.
  private publish(): void {
    let total = 0;
    for (const found of this.matches.values()) total += found.length;
    const current = this.currentMatch ? this.ordinalOf(this.currentMatch) : null;
    this.set({ ...this.state, total, current, pagesWithoutText: this.noText.size });
  }

  private set(next: FindState): void {
    this.state = next;
    for (const watcher of [...this.watchers]) watcher(next);
  }
}
