import { describe, expect, it } from 'vitest';
import { cellOrigin, gridGeometry, pointAt, positionsNear, tileSize } from './gridLayout';

describe('the page grid', () => {
  it.each([
    // width, height, scale → tile
    [612, 792, 1, { width: 132, height: 171 }],
    [792, 612, 1, { width: 171, height: 132 }],
    [595, 842, 2, { width: 242, height: 342 }],
    [216, 14400, 1, { width: 3, height: 171 }],
    [14400, 216, 0.75, { width: 128, height: 2 }],
    [100, 100, 1, { width: 132, height: 132 }],
  ])('fits a %i × %i page at %d into its box', (width, height, scale, tile) => {
    expect(tileSize(width, height, scale)).toMatchObject(tile);
  });

  it('gives a page without an area the upright box and nothing to draw', () => {
    expect(tileSize(0, 0, 1)).toEqual({ width: 132, height: 171, scale: 0 });
    expect(tileSize(Number.NaN, 10, 1.5)).toEqual({ width: 198, height: 257, scale: 0 });
  });

  it('lays cells in rows of one size with at least 16 pixels between them', () => {
    const grid = gridGeometry(311, 1000, 1);
    expect(grid).toMatchObject({ cellWidth: 191, cellHeight: 211, columns: 4, rows: 78 });
    expect(grid.gapX).toBeGreaterThanOrEqual(16);
    expect(cellOrigin(grid, 5)).toEqual({ left: 16 + 191 + grid.gapX, top: 16 + 211 + 16 });
    // A view narrower than one cell still has one column.
    expect(gridGeometry(3, 50, 2).columns).toBe(1);
  });

  it('keeps only the rows near the view', () => {
    const grid = gridGeometry(1000, 1000, 1);
    expect(positionsNear(grid, 1000, 0, 600, 300)).toEqual({ first: 0, last: 15 });
    expect(positionsNear(grid, 1000, 227 * 100, 600, 0)).toEqual({ first: 396, last: 411 });
    expect(positionsNear(grid, 0, 0, 600, 300)).toBeNull();
  });

  it('finds the tile and its half under a point', () => {
    const grid = gridGeometry(6, 1000, 1);
    const second = cellOrigin(grid, 1);
    expect(pointAt(grid, 6, second.left + 10, second.top + 10)).toEqual({ position: 1, side: 'before' });
    expect(pointAt(grid, 6, second.left + 180, second.top + 10)).toEqual({ position: 1, side: 'after' });
    // Past the last tile of a short last row: after the last page.
    expect(pointAt(grid, 6, 990, cellOrigin(grid, 5).top + 20)).toEqual({ position: 5, side: 'after' });
    expect(pointAt(grid, 6, 100, 5000)).toBeNull();
  });
});
