import { describe, expect, it } from 'vitest';
import { blankCount, moveTarget, pageNamed } from './dialogs';
import { planMove } from './pageList';
import type { OrganisePage } from './pages';

// Labelled as a manual is: two pages without, four roman, then numbers from 1.
const labels = ['1', '2', 'i', 'ii', 'iii', 'iv', '1', '2', '3', '4'];
const pages: OrganisePage[] = labels.map((label, i) => ({ id: `p${i + 1}`, width: 612, height: 792, rotation: 0, label }));

describe('organise dialogs', () => {
  it.each([
    ['iv', 5],
    ['ii', 3],
    // A label first, then a number.
    ['3', 8],
    ['10', 9],
    [' 7 ', 6],
  ])('names page %j at position %i', (text, position) => {
    expect(pageNamed(text, pages)).toEqual({ ok: true, position });
  });

  it.each(['0', '11', 'IV', 'v', '1e1', '-1', '٣'])('has no page %j', (text) => {
    expect(pageNamed(text, pages)).toEqual({ ok: false, error: `There’s no page ${text.trim()}.` });
  });

  it('moves page 1 after the page labelled iv, and keeps Move off where nothing changes', () => {
    const order = pages.map((page) => page.id);
    const first = new Set(['p1']);
    const placed = moveTarget(pages, first, 'after', 'iv');
    expect(placed.ok && planMove(order, first, placed.target)?.order.slice(0, 6)).toEqual(['p2', 'p3', 'p4', 'p5', 'p6', 'p1']);
    const pair = new Set(['p2', 'p3']);
    const after3 = moveTarget(pages, pair, 'after', 'i');
    expect(after3.ok && planMove(order, pair, after3.target)).toBeNull();
    expect(moveTarget(pages, pair, 'start', '')).toEqual({ ok: true, target: 0 });
    expect(moveTarget(pages, pair, 'end', 'ignored')).toEqual({ ok: true, target: 8 });
    expect(moveTarget(pages, pair, 'before', '')).toEqual({ ok: false });
  });

  it.each([
    ['1', 1],
    ['100', 100],
    ['007', 7],
    ['101', null],
    ['1e2', null],
    ['-1', null],
    ['', null],
    ['0', null],
    [' 3', null],
    ['3.0', null],
  ])('takes %j blank pages as %s', (text, count) => {
    expect(blankCount(text)).toBe(count);
  });
});
