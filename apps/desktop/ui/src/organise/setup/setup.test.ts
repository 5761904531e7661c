import { describe, expect, it } from 'vitest';
import type { OrganisePage } from '../pages';
import { checkCrop, toTurn } from './crop';
import { newSize, openingChoice, paperOf, resizeOps } from './resize';
import { parseLength, shownLength, steppedLength, toPoints, unitFor } from './units';

const page = (width: number, height: number, id = `${width}x${height}`): OrganisePage => ({ id, width, height, rotation: 0, label: id });
const all = (value: string) => ({ top: value, bottom: value, left: value, right: value });

describe('page setup', () => {
  it.each([
    ['en-US', 'in'],
    ['en_US.UTF-8', 'in'],
    ['my-MM', 'in'],
    ['en-LR', 'in'],
    ['en-GB', 'mm'],
    ['de-DE', 'mm'],
    ['en', 'mm'],
    ['', 'mm'],
  ] as const)('measures %j in %s', (language, unit) => {
    expect(unitFor(language)).toBe(unit);
  });

  it.each([
    ['1,5', 1.5],
    ['.5', 0.5],
    ['10', 10],
    [' 2. ', 2],
    ['1.2.3', null],
    ['-1', null],
    ['1e3', null],
    ['∞', null],
    ['', null],
  ])('reads %j as %s', (text, value) => {
    expect(parseLength(text)).toBe(value);
  });

  it('shows whole millimetres or inches to two decimals, and steps never below 0', () => {
    expect(shownLength(612, 'mm')).toBe('216');
    expect(shownLength(612, 'in')).toBe('8.5');
    expect(toPoints(0.5, 'in')).toBe(36);
    expect(toPoints(10, 'mm')).toBeCloseTo(28.3465, 4);
    expect([steppedLength('0', 'mm', -1, false), steppedLength('3', 'mm', 1, true), steppedLength('0.05', 'in', -1, false), steppedLength('x', 'in', 1, true)]).toEqual(['0', '13', '0', '1']);
  });

  it('crops within every target page, or says nothing stays visible', () => {
    const letter = page(612, 792);
    const ten = checkCrop(all('10'), 'mm', [letter, page(613, 791, 'b')]);
    expect(ten).toMatchObject({ kind: 'ok', line: 'area', area: '196 × 259 mm', page: '216 × 279 mm' });
    if (ten.kind === 'ok') expect(ten.margins.top).toBeCloseTo(28.3465, 4);
    expect(checkCrop(all('10'), 'mm', [letter, page(595.28, 841.89)])).toMatchObject({ kind: 'ok', line: 'differ' });
    // 300 mm from the top of an A4 page.
    expect(checkCrop({ ...all('0'), top: '300' }, 'mm', [page(595.28, 841.89)])).toEqual({ kind: 'none-visible' });
    expect(checkCrop({ ...all('0'), left: '1e3', right: '-1' }, 'mm', [letter])).toEqual({ kind: 'typo', edges: ['left', 'right'] });
  });

  it('turns only the pages not yet of the orientation', () => {
    const pages = [page(612, 792), page(792, 612), page(500, 500)];
    expect(toTurn(pages, 'landscape').map((p) => p.id)).toEqual(['612x792']);
    expect(toTurn(pages, 'portrait').map((p) => p.id)).toEqual(['792x612']);
  });
});

describe('resizing', () => {
  it('names papers within 2 points either way round', () => {
    expect([paperOf(612, 792), paperOf(792, 612), paperOf(596, 843), paperOf(598, 842), paperOf(420, 595)]).toEqual(['letter', 'letter', 'a4', null, 'a5']);
  });

  it('opens with Letter for an A4 first page, else A4, turned as the first page is', () => {
    expect(openingChoice(page(595.28, 841.89))).toEqual({ paper: 'letter', landscape: false, scale: true, anchor: 'center' });
    expect(openingChoice(page(792, 612))).toMatchObject({ paper: 'a4', landscape: true });
  });

  it('sends the turned pages with the sides swapped, and no empty group', () => {
    const upright = page(612, 792, 'u');
    const turned = { ...page(792, 612, 't'), rotation: 270 };
    const a4 = newSize({ paper: 'a4', landscape: false, scale: true, anchor: 'center' }, null)!;
    expect(resizeOps([upright, turned], a4, { paper: 'a4', landscape: false, scale: true, anchor: 'center' })).toEqual([
      { op: 'resizePages', args: { pages: ['u'], size: { width: 595.28, height: 841.89 }, mode: 'scale' } },
      { op: 'resizePages', args: { pages: ['t'], size: { width: 841.89, height: 595.28 }, mode: 'scale' } },
    ]);
    expect(resizeOps([turned], a4, { paper: 'a4', landscape: false, scale: false, anchor: 'topLeft' })).toEqual([
      { op: 'resizePages', args: { pages: ['t'], size: { width: 841.89, height: 595.28 }, mode: { extend: { anchor: 'topLeft' } } } },
    ]);
    expect(newSize({ paper: 'custom', landscape: false, scale: true, anchor: 'center' }, { width: 0, height: 5 })).toBeNull();
  });
});
