import { describe, expect, it } from 'vitest';
import { currentOutlineItem, outlineItems, shownOutline, stepDestination, unrotatedY, walkOutline } from './outline';
import { labelNumber, pageFromText, pageLabels, PageLabels } from './pageLabels';
import { parsePageRanges } from './pageRanges';
import { readRail } from './railStorage';

const ids = (n: number) => Array.from({ length: n }, (_, i) => `p${i}`);
const lower = (text: string) => text.toLocaleLowerCase();
// i, ii, iii, iv, then 1, 2, … from the fifth page.
const roman = pageLabels(
  [
    { page: 'p0', style: 'lowerRoman' },
    { page: 'p4', style: 'decimal' },
  ],
  ids(20),
)!;

describe('page labels', () => {
  it('numbers pages in every style, decimal past 10,000', () => {
    expect(['decimal', 'lowerRoman', 'upperRoman', 'lowerLetters', 'upperLetters'].map((style) => labelNumber(1994, style as never))).toEqual([
      '1994',
      'mcmxciv',
      'MCMXCIV',
      'r'.repeat(77),
      'R'.repeat(77),
    ]);
    expect(labelNumber(27, 'lowerLetters')).toBe('aa');
    expect(labelNumber(10_001, 'upperRoman')).toBe('10001');
  });

  it('computes a label only when asked, from the ranges, prefix and start included', () => {
    const labels = pageLabels(
      [
        { page: 'p2', style: 'upperLetters', prefix: 'A-', first: 3 },
        { page: 'p5', prefix: 'Cover' },
        { page: 'gone', style: 'decimal' },
      ],
      ids(8),
    )!;
    expect(Array.from({ length: 8 }, (_, i) => labels.labelOf(i))).toEqual(['1', '2', 'A-C', 'A-D', 'A-E', 'Cover', 'Cover', 'Cover']);
    expect(pageLabels([], ids(3))).toBeNull();
    expect(pageLabels({ not: 'a list' }, ids(3))).toBeNull();
    // A prefix as long as a string may be costs one label, not one per page.
    const long = new PageLabels([{ from: 0, style: 'decimal', prefix: 'x'.repeat(1 << 20), start: 1 }], 1_000_000);
    expect(long.labelOf(999_999).length).toBe((1 << 20) + 7);
    expect(long.find(`${'X'.repeat(1 << 20)}1000000`, lower)).toBe(999_999);
  });

  it.each([
    ['iv', 3],
    ['IV', 3],
    ['1', 4],
    ['16', 19],
    ['3', 6],
    ['iiii', null],
    ['17', 16],
    ['21', null],
    ['0', null],
    ['v', null],
  ])('the page field takes %s as page %s', (entry, page) => {
    expect(pageFromText(entry, 20, roman, lower)).toBe(page);
  });

  it('finds labels in letter styles and pages before the first range by number', () => {
    const labels = pageLabels([{ page: 'p3', style: 'lowerLetters' }], ids(40))!;
    expect(labels.labelOf(29)).toBe('aa');
    expect(labels.find('aa')).toBe(29);
    expect(labels.find('AA', lower)).toBe(29);
    expect(labels.find('AA')).toBeNull();
    expect(labels.find('2')).toBe(1);
    expect(labels.find('4')).toBeNull();
  });
});

describe('page ranges', () => {
  it.each([
    ['2–4, 4', 10, [1, 2, 3, 3]],
    ['1 - 3,7', 10, [0, 1, 2, 6]],
    ['5', 10, [4]],
  ])('%s in %i pages gives %j', (text, count, pages) => {
    expect(parsePageRanges(text, count)).toEqual({ ok: true, pages });
  });

  it.each([
    [' , ,', 10, 'Enter the pages to print, for example 1–5, 11.'],
    ['3-1', 10, 'The range 3-1 runs backwards. Write it lowest page first.'],
    ['1-x', 10, "There's no page x. This file has 10 pages."],
    ['12', 10, "There's no page 12. This file has 10 pages."],
    ['2', 1, "There's no page 2. This file has 1 page."],
  ])('%s in %i pages: %s', (text, count, error) => {
    expect(parsePageRanges(text, count)).toEqual({ ok: false, error });
  });

  it('reads labels exactly, case included, and names the labels when a page is missing', () => {
    expect(parsePageRanges('ii-2', 20, roman)).toEqual({ ok: true, pages: [1, 2, 3, 4, 5] });
    expect(parsePageRanges('II', 20, roman)).toEqual({ ok: false, error: "There's no page II. This file has 20 pages (i–16)." });
  });
});

describe('outline', () => {
  const pages = [{ height: 800 }, { height: 800 }, { height: 0 }];
  const raw = [
    { id: 'a', title: 'A', open: true, target: { page: 0, view: { kind: 'at', y: 400 } }, children: [
      { id: 'a1', title: 'A.1', open: false, target: { page: 1, view: { kind: 'fit-rect', y0: 200 } }, children: [
        { id: 'a1x', title: 'deep', open: false, target: { page: 1, view: { kind: 'fit-width', y: 600 } }, children: [] },
      ] },
    ] },
    { id: 'b', title: 'B', open: false, target: { page: 1, view: { kind: 'fit-width', y: 200 } }, children: [] },
    { id: 'c', title: 'C', open: false, target: { page: 2, view: { kind: 'at', y: 50 } }, children: [] },
    { id: 'n', title: 'No target', open: false, children: [] },
  ];

  it('converts items with their page and place, and maps targets by id', () => {
    const { items, targets } = outlineItems(raw, pages);
    expect(items.map((item) => [item.id, item.page, item.at])).toEqual([
      ['a', '1', { page: 0, y: 0.5 }],
      ['b', '2', { page: 1, y: 0.25 }],
      ['c', '3', { page: 2, y: 0 }],
      ['n', undefined, undefined],
    ]);
    expect(items[0]!.children[0]!.children[0]!.at).toEqual({ page: 1, y: 0.75 });
    expect([...targets.keys()]).toEqual(['a', 'b', 'c', 'a1', 'a1x']);
    expect(() => outlineItems('broken', pages)).toThrow();
  });

  it('keeps the page steps of named actions, and where a step from a page leads', () => {
    const named = [
      { id: 'next', title: 'Next', open: false, otherAction: 'Named', namedAction: 'NextPage', children: [] },
      { id: 'prev', title: 'Back', open: false, otherAction: 'Named', namedAction: 'PrevPage', children: [
        { id: 'print', title: 'Print', open: false, otherAction: 'Named', children: [] },
      ] },
      { id: 'first', title: 'First', open: false, namedAction: 'FirstPage', target: { page: 0, view: { kind: 'at' } }, children: [] },
      { id: 'odd', title: 'Odd', open: false, namedAction: 'toString', children: [] },
    ];
    const outline = outlineItems(named, pages);
    expect([...outline.steps]).toEqual([['next', 1], ['prev', -1]]);
    expect([...outline.targets.keys()]).toEqual(['first']);
    expect(outline.pageCount).toBe(3);
    expect([
      stepDestination(1, 0, 3),
      stepDestination(1, 2, 3),
      stepDestination(-1, 2, 3),
      stepDestination(-1, 0, 3),
    ]).toEqual([{ page: 1 }, null, { page: 1 }, null]);
  });

  it('marks the latest place not after the reading point, the later of two equal ones', () => {
    const { items } = outlineItems(raw, pages);
    expect(currentOutlineItem(items, { page: 0, y: 0.1 })).toBeNull();
    expect(currentOutlineItem(items, { page: 0, y: 0.5 })).toBe('a');
    // a1 and b share a place; b comes later in the outline.
    expect(currentOutlineItem(items, { page: 1, y: 0.3 })).toBe('b');
    expect(currentOutlineItem(items, { page: 1, y: 0.9 })).toBe('a1x');
    expect([0, 90, 180, 270].map((rotation) => unrotatedY(0.2, 0.3, rotation))).toEqual([0.3, 0.8, 0.7, 0.2]);
  });

  it('lists items below the deepest level shown under their ancestor there, in outline order', () => {
    let deep: Record<string, unknown>[] = [];
    for (let level = 6; level > 0; level--) deep = [{ id: `d${level}`, title: 'x', open: false, children: deep }];
    let item = shownOutline(outlineItems(deep, pages).items, 3)[0]!;
    const levels = [item.id];
    while (item.children.length === 1 && item.children[0]!.children.length > 0) levels.push((item = item.children[0]!).id);
    expect(levels).toEqual(['d1', 'd2', 'd3']);
    expect(item.children.map((child) => [child.id, child.children.length])).toEqual([['d4', 0], ['d5', 0], ['d6', 0]]);
  });

  it('takes outlines 10,000 deep and 200,000 wide without recursing', () => {
    let deep: Record<string, unknown>[] = [];
    for (let level = 10_000; level > 0; level--) deep = [{ id: `d${level}`, title: 'x', open: true, target: { page: 0 }, children: deep }];
    const converted = outlineItems(deep, pages);
    expect([...walkOutline(converted.items)].length).toBe(10_000);
    const wide = Array.from({ length: 200_000 }, (_, i) => ({ id: `w${i}`, title: 't', open: false, target: { page: i % 2, view: { kind: 'at', y: i % 800 } }, children: [] }));
    const { items } = outlineItems(wide, pages);
    expect(currentOutlineItem(items, { page: 1, y: 1 })).toBe('w199999');
  }, 60_000);
});

describe('rail storage', () => {
  it.each([
    ['{"open":true,"width":1000,"tab":"outline"}', { open: true, width: 560, tab: 'outline' }],
    ['{"open":false,"width":100}', { open: false, width: 196, tab: null }],
    ['{"open":"yes","width":1e9}', null],
    ['not json', null],
    ['[1]', null],
    [null, null],
  ])('reads %s', (stored, state) => {
    expect(readRail(stored)).toEqual(state);
  });
});
