import { describe, expect, it } from 'vitest';
import type { PageResult } from './find';
import { FindController, type FindControllerOptions } from './findController';
import { pageMoveMap } from './history';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const quad = (x: number) => [x, 0, x + 1, 0, x + 1, 1, x, 1];

// A document whose pages hold the given number of matches each.
function controller(counts: number[], { current = 0, fail }: { current?: number; fail?: (pages: readonly number[]) => Error | null } = {}) {
  const batches: number[][] = [];
  const reveals: [number, readonly number[]][] = [];
  const redraws: number[][] = [];
  const errors: unknown[] = [];
  const pages = { counts };
  const options: FindControllerOptions = {
    async find(_query, _options, asked, { signal }) {
      batches.push([...asked]);
      await Promise.resolve();
      signal?.throwIfAborted();
      const failure = fail?.(asked);
      if (failure) throw failure;
      return asked.map(
        (page): PageResult => ({
          page,
          matches: Array.from({ length: pages.counts[page] ?? 0 }, (_, i) => quad(i)),
          snippets: [],
          noText: pages.counts[page] === -1,
        }),
      );
    },
    pageCount: () => pages.counts.length,
    currentPage: () => current,
    reveal: (page, quads) => reveals.push([page, quads]),
    redraw: (drawn) => redraws.push([...drawn]),
    reportError: (error) => errors.push(error),
  };
  return { find: new FindController(options), batches, reveals, redraws, errors, pages };
}

describe('find', () => {
  it('searches from the current page in batches of four, wrapping, and counts in page order', async () => {
    const { find, batches, reveals } = controller([1, 0, 2, 0, 0, 0, 0, 3, 0, 0], { current: 6 });
    find.find('word');
    // The next batch is asked for while the first is still out.
    expect(batches).toEqual([
      [6, 7, 8, 9],
      [0, 1, 2, 3],
    ]);
    await settle();
    expect(batches).toEqual([
      [6, 7, 8, 9],
      [0, 1, 2, 3],
      [4, 5],
    ]);
    // The first match found is page 8's, which is the fourth in page order.
    expect(reveals[0]).toEqual([7, quad(0)]);
    expect(find.getState()).toMatchObject({ total: 6, current: 3, searched: 10, done: true, pageCount: 10 });
  });

  it('steps through the matches in page order and wraps both ways', async () => {
    const { find, reveals } = controller([2, 0, 1]);
    find.find('word');
    await settle();
    expect(find.getState().current).toBe(0);
    const visited = [];
    for (let i = 0; i < 3; i++) {
      find.next();
      visited.push(find.getState().current);
    }
    expect(visited).toEqual([1, 2, 0]);
    find.previous();
    expect(find.getState().current).toBe(2);
    expect(find.matchesOn(2)).toEqual({ matches: [quad(0)], current: 0 });
    expect(reveals.at(-1)).toEqual([2, quad(0)]);
    find.goTo(7);
    find.goTo(1.5);
    expect(find.getState().current).toBe(2);
  });

  it('finishes at once for a query of spaces, and steps do nothing without matches', () => {
    const { find, batches } = controller([1, 1]);
    find.find('   ');
    expect(find.getState()).toMatchObject({ query: '   ', total: 0, current: null, done: true, search: 1 });
    find.next();
    expect(find.getState().current).toBeNull();
    expect(batches).toEqual([]);
  });

  it('moves the current match to the next page with matches when its page loses them', async () => {
    const { find, pages, redraws } = controller([0, 2, 0, 1, 1]);
    find.find('word');
    await settle();
    find.next();
    expect(find.getState().current).toBe(1);
    pages.counts = [0, 0, 0, 1, 1];
    find.refresh([1]);
    await settle();
    expect(find.getState()).toMatchObject({ total: 2, current: 0 });
    expect(find.matchesOn(3).current).toBe(0);
    expect(redraws.at(-1)).toEqual([1, 3]);
    pages.counts = [0, 0, 0, 1, 0];
    find.goTo(1);
    find.refresh([4]);
    await settle();
    // Wrapping to the lowest page with matches.
    expect(find.matchesOn(3).current).toBe(0);
  });

  it('queues refreshes during a search and runs them when it ends', async () => {
    const { find, batches } = controller([1, 1, 1, 1, 1, 1]);
    find.find('word');
    find.refresh([0]);
    await settle();
    expect(batches).toEqual([[0, 1, 2, 3], [4, 5], [0]]);
  });

  it('ends a failed search as done, reports it once, and forgets an aborted one silently', async () => {
    const failure = new Error('the engine failed');
    const { find, errors } = controller([1, 1, 1, 1, 1, 1], { fail: (pages) => (pages.includes(4) ? failure : null) });
    find.find('word');
    await settle();
    expect(find.getState()).toMatchObject({ done: true, total: 4, searched: 4 });
    expect(errors).toEqual([failure]);
    find.find('other');
    find.find('third');
    await settle();
    expect(errors).toHaveLength(2);
    expect(find.getState()).toMatchObject({ query: 'third', search: 3 });
  });

  it('counts pages without text and clears the highlights of the last search', async () => {
    const { find, redraws } = controller([-1, 2, -1]);
    find.find('word');
    await settle();
    expect(find.getState().pagesWithoutText).toBe(2);
    find.close();
    expect(redraws.at(-1)).toEqual([1]);
    expect(find.getState()).toMatchObject({ query: '', total: 0, done: true });
  });

  it('follows pages that moved and searches the added ones', async () => {
    const { find, pages, batches } = controller([1, 0, 2]);
    find.find('word');
    await settle();
    find.goTo(2);
    // Page c moves to the front, page b goes and a new page arrives at the end.
    pages.counts = [2, 1, 5];
    find.remap(pageMoveMap(['a', 'b', 'c'], ['c', 'a', 'n']));
    expect(find.getState()).toMatchObject({ pageCount: 3, searched: 2, total: 3 });
    expect(find.matchesOn(0).current).toBe(1);
    await settle();
    expect(batches.at(-1)).toEqual([2]);
    expect(find.getState()).toMatchObject({ total: 8, current: 1, searched: 3 });
  });
});
