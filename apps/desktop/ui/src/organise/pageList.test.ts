import { describe, expect, it } from 'vitest';
import { compactPages, dropTarget, planMove, rowLength, steppedTarget } from './pageList';

const order = ['a', 'b', 'c', 'd', 'e', 'f'];
const labels = ['i', 'ii', 'iii', '1', '2', '3'];

describe('page lists', () => {
  it.each([
    [[0], 'i'],
    [[0, 1, 2, 4], 'i–iii, 2'],
    [[5, 3, 4, 3], '1–3'],
    [[0, 2, 4], 'i, iii, 2'],
  ])('names %j briefly as %s', (positions, text) => {
    expect(compactPages(positions, (p) => labels[p]!)).toBe(text);
  });

  it.each([
    // moved, target among the remaining pages, order after, to
    [['e'], 1, 'aebcdf', { after: 'a' }],
    [['b', 'c'], 0, 'bcadef', 'start'],
    [['a', 'f'], 4, 'bcdeaf', { after: 'e' }],
    [['c', 'a'], 9, 'bdefac', { after: 'f' }],
  ])('moves %j to %i as one block in page order', (moved, target, after, to) => {
    expect(planMove(order, new Set(moved), target)).toEqual({ order: [...after], to });
  });

  it('changes nothing when the block lands where it is, or nothing is moved', () => {
    // Pages 2 and 3 after page 3, and a drop on a tile's own place.
    expect(planMove(order, new Set(['b', 'c']), dropTarget(order, new Set(['b', 'c']), 2, 'after'))).toBeNull();
    expect(planMove(order, new Set(['d']), dropTarget(order, new Set(['d']), 3, 'before'))).toBeNull();
    expect(planMove(order, new Set(['d']), dropTarget(order, new Set(['d']), 2, 'after'))).toBeNull();
    expect(planMove(order, new Set(), 0)).toBeNull();
  });

  it.each([
    // drop before or after a tile, the block's new order
    [['e'], 1, 'before', 'aebcdf'],
    [['e'], 1, 'after', 'abecdf'],
    [['a'], 5, 'after', 'bcdefa'],
    [['b', 'd'], 4, 'before', 'acbdef'],
  ] as const)('drops %j %s the tile at %i', (moved, position, side, after) => {
    const set = new Set(moved);
    expect(planMove(order, set, dropTarget(order, set, position, side === 'before' ? 'before' : 'after'))?.order.join('')).toBe(after);
  });

  it.each([
    [['c', 'd'], -1, 'acdbef'],
    [['c', 'd'], 1, 'abecdf'],
    [['c', 'd'], -5, 'cdabef'],
    [['c', 'd'], 3, 'abefcd'],
    [['a'], 3, 'bcdaef'],
  ])('steps %j by %i', (moved, by, after) => {
    const set = new Set(moved);
    expect(planMove(order, set, steppedTarget(order, set, by)!)?.order.join('')).toBe(after);
  });

  it('counts a row as the tiles on the first tile’s top edge', () => {
    expect(rowLength([16, 16, 16, 227, 227])).toBe(3);
    expect(rowLength([16])).toBe(1);
    expect(rowLength([])).toBe(1);
  });
});
