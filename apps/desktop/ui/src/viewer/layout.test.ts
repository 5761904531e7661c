import { describe, expect, it } from 'vitest';
import { PositionHistory, pageMoveMap, type HistoryView } from './history';
import { cappedLayout, kPixelsPerUnit, PageLayout, percentOf, placeOf, scaleForZoom, type Position } from './layout';
import { PageView, type Scroller } from './pageView';

const letter = { width: 612, height: 792 };
const pages = (n: number) => Array.from({ length: n }, () => letter);

describe('PageLayout', () => {
  it('stacks pages below gaps and finds the page at an offset', () => {
    const layout = new PageLayout(pages(3), 1);
    expect([...layout.tops]).toEqual([16, 824, 1632]);
    expect(layout.height).toBe(2440);
    expect([layout.pageAt(823), layout.pageAt(824), layout.pageAt(0), layout.pageAt(1e9)]).toEqual([0, 1, 0, 2]);
    expect(layout.rangeIn(800, 824)).toEqual({ first: 0, last: 0 });
    expect(layout.leftOf(0, 1000)).toBe(194);
    expect(layout.contentWidth(100)).toBe(644);
    expect(() => layout.offsetOf(3)).toThrow('page 3 is outside 0..2');
    expect(() => new PageLayout(pages(1), 0)).toThrow('scale must be positive, got 0');
  });

  it('lays out no pages, and pages without a usable size as Letter pages it flags', () => {
    const empty = new PageLayout([], 1);
    expect([empty.pageCount, empty.pageAt(10), empty.height]).toEqual([0, -1, 16]);
    const odd = new PageLayout([null, { width: 0, height: 5 }, { width: -1, height: 2 }, { width: 100, height: 50 }], 1, 90);
    expect([...odd.widths]).toEqual([792, 792, 792, 50]);
    expect(odd.standIns).toEqual([true, true, true, false]);
  });

  it.each<[string, { width: number; height: number }[], number, number]>([
    ['a column 20,000,000 pixels tall, gaps scaled with it', Array(10).fill({ width: 100, height: 2_000_000 - 17.6 }), 1, 0.8],
    ['a page named a million times', Array(1_000_000).fill(letter), 1, 8e6 / (1_000_000 * 792)],
    ['a page 1e30 points wide', [{ width: 1e30, height: 10 }], 1, (16e6 - 32) / 1e30],
  ])('caps %s at 16,000,000 pixels', (_, sizes, scale, factor) => {
    const layout = cappedLayout(sizes, scale);
    expect(layout.height).toBeLessThanOrEqual(16_000_000);
    expect(layout.contentWidth(0)).toBeLessThanOrEqual(16_000_000);
    expect(layout.gap * (sizes.length + 1)).toBeLessThanOrEqual(8_000_000);
    expect(layout.scale / scale).toBeCloseTo(factor, 5);
  });
});

describe('page layouts', () => {
  it('sets two pages a row, side by side and centred, and finds a page by its row and side', () => {
    // A landscape page pairs with a Letter page: the row is as tall as the taller one.
    const layout = new PageLayout([letter, { width: 792, height: 612 }, letter, letter, letter], 1, 0, 16, { columns: 2 });
    expect([...layout.rowTops]).toEqual([16, 824, 1632]);
    expect([...layout.tops]).toEqual([16, 16 + 90, 824, 824, 1632]);
    expect(layout.height).toBe(2440);
    expect(layout.maxWidth).toBe(612 + 16 + 792);
    // Across a viewport of 2000: the row of 1420 starts at 290.
    expect([layout.leftOf(0, 2000), layout.leftOf(1, 2000), layout.leftOf(4, 2000)]).toEqual([290, 290 + 628, (2000 - 612) / 2]);
    expect([layout.pageAt(823), layout.pageAt(824), layout.pageAt(1e9)]).toEqual([0, 2, 4]);
    expect([layout.pageAtPoint(290 + 600, 100, 2000), layout.pageAtPoint(290 + 630, 100, 2000), layout.pageAtPoint(5000, 900, 2000)]).toEqual([0, 1, 3]);
    expect(layout.rangeIn(800, 830)).toEqual({ first: 0, last: 3 });
    expect([layout.rowOf(3), layout.rowOf(4), layout.rowTopOf(1)]).toEqual([{ first: 2, last: 3 }, { first: 4, last: 4 }, 16]);
  });

  it('lays out one page alone, the others above the content', () => {
    const layout = new PageLayout(pages(4), 1, 0, 16, { columns: 2, only: 2 });
    expect([layout.columns, layout.only, layout.height, layout.maxWidth]).toEqual([1, 2, 824, 612]);
    expect(layout.tops[2]).toBe(16);
    expect([...layout.tops].filter((top, page) => page !== 2 && top + layout.heights[page]! > 0)).toEqual([]);
    expect([layout.pageAt(0), layout.pageAt(5000), layout.pageAtPoint(0, 0, 800)]).toEqual([2, 2, 2]);
    expect(layout.rangeIn(0, 5000)).toEqual({ first: 2, last: 2 });
    // A page that is not there lays out the column.
    expect(new PageLayout(pages(2), 1, 0, 16, { columns: 1, only: 5 }).only).toBeNull();
  });
});

describe('zoom', () => {
  const context = { viewport: { width: 0, height: 0 }, reference: letter };
  it.each<[string, Parameters<typeof scaleForZoom>[0], number]>([
    ['5 %', 5, 0.1 * kPixelsPerUnit],
    ['1000 %', 1000, 8 * kPixelsPerUnit],
    ['actual size', 'actual-size', kPixelsPerUnit],
    ['fit-width in an unsized viewport', 'fit-width', 768 / 612],
    ['fit-page in an unsized viewport', 'fit-page', 568 / 792],
  ])('%s', (_, zoom, scale) => {
    expect(scaleForZoom(zoom, context)).toBeCloseTo(scale, 10);
  });

  it('fits the width of two pages side by side', () => {
    expect(scaleForZoom('fit-width', { viewport: { width: 1272, height: 600 }, reference: letter, columns: 2 })).toBeCloseTo(1224 / 1224);
  });

  it('fits the rotated reference page and shows a scale as its percent', () => {
    expect(scaleForZoom('fit-width', { viewport: { width: 824, height: 600 }, reference: letter, rotation: 90 })).toBeCloseTo(792 / 792);
    expect(percentOf(kPixelsPerUnit * 1.5)).toBeCloseTo(150);
  });
});

describe('destinations', () => {
  const viewport = { width: 832, height: 632 };
  it.each<[string, Parameters<typeof placeOf>[0], number, object]>([
    ['at, with zoom', { page: 2, view: { kind: 'at', x: 306, y: 198, zoom: 1.5 } }, 0, { page: 2, x: 0.5, y: 0.25, zoom: 150 }],
    ['at, turned a quarter', { page: 2, view: { kind: 'at', x: 306, y: 198 } }, 90, { page: 2, x: 0.75, y: 0.5 }],
    ['at, without coordinates', { page: 1, view: { kind: 'at', x: null, y: null, zoom: null } }, 0, { page: 1 }],
    ['fit', { page: 0, view: { kind: 'fit' } }, 0, { page: 0, zoom: 'fit-page' }],
    ['fit-width', { page: 0, view: { kind: 'fit-width', y: 2000 } }, 0, { page: 0, zoom: 'fit-width', y: 1 }],
    ['fit-height', { page: 0, view: { kind: 'fit-height', x: -4 } }, 0, { page: 0, zoom: percentOf(600 / 792), x: 0 }],
    ['a zero-size fit-rect', { page: 0, view: { kind: 'fit-rect', x0: 61.2, y0: 79.2, x1: 61.2, y1: 79.2 } }, 0, { page: 0, zoom: percentOf(600), x: 0.1, y: 0.1 }],
    ['an unknown kind', { page: 0, view: { kind: 'fit-bounds' } }, 0, { page: 0 }],
  ])('%s', (_, destination, rotation, place) => {
    expect(placeOf(destination, letter, rotation, viewport)).toEqual(place);
  });
});

function scroller(width = 800, height = 600): Scroller {
  return { scrollTop: 0, scrollLeft: 0, clientWidth: width, clientHeight: height };
}

describe('PageView', () => {
  it('goes to pages, truncating and clamping, and keeps the place across zoom and resize', () => {
    const element = scroller();
    const view = new PageView(element, pages(5));
    view.setZoom(100);
    for (const [page, top] of [[2.9, view.layout.tops[2]! - 8], [99, view.layout.tops[4]! - 8], [-3, 8]] as const) {
      view.goToPage(page);
      expect(element.scrollTop).toBe(top);
    }
    for (const bad of [Number.NaN, '3']) {
      view.goToPage(bad);
      expect(element.scrollTop).toBe(8);
    }
    view.goToPage(3, 'center');
    const middle = view.layout.tops[3]! + view.layout.heights[3]! / 2;
    expect(element.scrollTop + 300).toBeCloseTo(middle - 8);
    expect(view.currentPage()).toBe(3);
    const before = view.placeNow().point;
    view.setZoom(200);
    expect(view.currentPage()).toBe(3);
    const zoomed = view.placeNow().point;
    Object.assign(element, { clientWidth: 500 });
    view.relayout();
    expect(view.placeNow().point).toMatchObject({ page: before.page, y: expect.closeTo(zoomed.y, 3) });
  });

  it('waits with a restore until it has a size, then clamps what it restores', () => {
    const element = { ...scroller(0, 0) };
    const view = new PageView(element, pages(3));
    view.restore({ point: { page: 7, x: Number.NaN, y: 2 }, zoom: 50, rotation: 90 });
    expect(view.viewPosition()).toEqual({ point: { page: 7, x: Number.NaN, y: 2 }, zoom: 50, rotation: 90 });
    Object.assign(element, { clientWidth: 800, clientHeight: 600 });
    view.relayout();
    expect(view.rotation).toBe(90);
    expect(view.zoom).toBe(50);
    expect(view.placeNow().point).toMatchObject({ page: 2, x: 0 });
    expect(view.history.getState().current?.point.page).toBe(2);
  });

  it('moves across for a destination with its own zoom only, and places no point off its page', () => {
    const element = scroller();
    const view = new PageView(element, [{ width: 612, height: 792 }]);
    view.setZoom(200);
    element.scrollLeft = 400;
    // A section's start keeps the zoom: the pages stay where the reader had them across.
    view.goToDestination({ page: 0, view: { kind: 'at', x: 72, y: 700 } });
    expect(element.scrollLeft).toBe(400);
    expect(element.scrollTop).toBeGreaterThan(0);
    view.goToDestination({ page: 0, view: { kind: 'at', x: 72, y: 700, zoom: 2 } });
    expect(element.scrollLeft).toBeCloseTo(16 + (72 / 612) * view.layout.widths[0]!, 3);
    // A page narrower than the view, centred in it: the place is its left edge.
    view.setZoom(50);
    element.scrollLeft = 0;
    expect(view.placeNow().point.x).toBe(0);
  });

  it('changes page layout at the page being read, and a page at a time shows the page a move goes to', () => {
    const element = scroller();
    const view = new PageView(element, pages(6));
    view.setZoom(100);
    view.goToPage(3);
    view.setPageLayout('two-up');
    expect([view.pageLayout, view.layout.columns, view.layout.pageAt(element.scrollTop + 8)]).toEqual(['two-up', 2, 2]);
    // Page 4 is the left page of its row: a step of a row lands on it.
    view.goToPage(4);
    expect(element.scrollTop).toBe(view.layout.rowTopOf(4) - 8);
    // The place is the page at the view's left edge: the left one of the row.
    element.scrollLeft = 0;
    view.setPageLayout('single');
    expect([view.layout.only, view.currentPage(), element.scrollTop]).toEqual([4, 4, 8]);
    view.goToPage(1);
    expect([view.layout.only, view.currentPage()]).toEqual([1, 1]);
    view.goToDestination({ page: 5, view: { kind: 'at', y: 396 } });
    expect(view.layout.only).toBe(5);
    expect(view.placeNow().point.page).toBe(5);
    view.restore({ point: { page: 0, x: 0, y: 0.5 }, zoom: 100, rotation: 0 });
    expect([view.layout.only, view.placeNow().point.page]).toEqual([0, 0]);
    view.history.back();
    expect(view.layout.only).toBe(5);
    view.setPageLayout('continuous');
    expect([view.layout.only, view.layout.columns, view.currentPage()]).toEqual([null, 1, 5]);
  });

  it('lays out a document without pages without failing', () => {
    const view = new PageView(scroller(), []);
    view.goToPage(0);
    view.goToDestination({ page: 0, view: { kind: 'fit' } });
    view.restore({ point: { page: 0, x: 0, y: 0 }, zoom: 100, rotation: 0 });
    expect(view.layout.pageCount).toBe(0);
  });
});

// A view that is only a place: jumps set it, showing an entry sets it.
function place(): HistoryView & { now: Position; shown: Position[] } {
  const view = {
    now: { point: { page: 0, x: 0, y: 0 }, zoom: 100 } as Position,
    shown: [] as Position[],
    placeNow: () => view.now,
    show: (position: Position) => void (view.shown.push(position), (view.now = position)),
  };
  return view;
}

const at = (page: number, y = 0): Position => ({ point: { page, x: 0, y }, zoom: 100 });

describe('PositionHistory', () => {
  it('records jumps, skips a jump to the same place and goes back and forward', () => {
    const view = place();
    const history = new PositionHistory(view);
    const initial: boolean[] = [];
    history.onEntry((_, first) => initial.push(first));
    history.jump(() => (view.now = at(3)));
    history.jump(() => (view.now = at(3, 0.0005)));
    history.jump(() => (view.now = at(5)));
    expect(initial).toEqual([true, false, false]);
    expect(history.getState().back.map((e) => e.point.page)).toEqual([0, 3]);
    view.now = at(5, 0.5);
    expect(history.back()).toBe(true);
    expect(view.now.point.page).toBe(3);
    expect(history.forward()).toBe(true);
    expect(view.now).toEqual(at(5, 0.5));
    expect(history.forward()).toBe(false);
    history.back();
    history.jump(() => (view.now = at(9)));
    expect(history.getState().forward).toEqual([]);
    expect(history.snapshot().entries.map((e) => e.point.page)).toEqual([0, 3, 9]);
  });

  it('keeps the newest entries within its maximum, also when restored', () => {
    const view = place();
    const history = new PositionHistory(view);
    for (let page = 1; page <= 101; page++) history.jump(() => (view.now = at(page)));
    const { entries } = history.snapshot();
    expect([entries.length, entries[0]!.point.page]).toEqual([100, 2]);
    const small = new PositionHistory(view, { max: 1.9 });
    small.restore({ entries: entries.slice(0, 5), index: 'x' as unknown as number });
    expect(small.snapshot()).toMatchObject({ index: 0, entries: [{ point: { page: 5 } }, { point: { page: 6 } }] });
    small.jump(() => (view.now = at(70)));
    expect(small.snapshot().entries.at(-1)!.id).toBe(entries[4]!.id + 1);
  });

  it('follows deleted pages to the next page, or the last one', () => {
    const map = pageMoveMap(['a', 'b', 'c', 'd', 'e'], ['a', 'b', 'd', 'e', 'f']);
    expect(map).toMatchObject({ from: [0, 1, 3, 4, null], added: [4], to: [0, 1, null, 2, 3] });
    expect(map.at[2]).toEqual({ page: 2, kept: false });
    expect(pageMoveMap(['a', 'b'], ['a']).at[1]).toEqual({ page: 0, kept: false });
    const view = place();
    const history = new PositionHistory(view);
    history.jump(() => (view.now = at(2, 0.7)));
    history.jump(() => (view.now = at(3)));
    history.remap(pageMoveMap(['a', 'b', 'c', 'd'], ['a', 'b', 'd']));
    expect(history.snapshot()).toEqual({
      entries: [
        { id: 1, point: { page: 0, x: 0, y: 0 }, zoom: 100 },
        { id: 2, point: { page: 2, x: 0, y: 0 }, zoom: 100 },
      ],
      index: 1,
    });
  });
});
