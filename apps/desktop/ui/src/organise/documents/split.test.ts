import { describe, expect, it } from 'vitest';
import type { OrganisePage } from '../pages';
import { claimsWarning, mergeButton, unsharedClaims } from './merge';
import { partNames, partsByCount, partsByRanges, stemOf, type Part } from './split';

const ten: OrganisePage[] = Array.from({ length: 10 }, (_, at) => ({ id: `p${at}`, width: 612, height: 792, rotation: 0, label: String(at + 1) }));
const labelled: OrganisePage[] = ['i', 'ii', '1', '2', '3'].map((label, at) => ({ id: `p${at}`, width: 612, height: 792, rotation: 0, label }));
const number = (position: number) => String(position + 1);
const pagesOf = (made: ReturnType<typeof partsByCount>) => (made.ok ? made.parts.map((part) => part.pages.map(number).join(' ')) : made.error);

describe('the parts of a split', () => {
  it('cuts every 3 pages of 10 into 3, 3, 3 and 1, named after the stem with their numbers', () => {
    const made = partsByCount('3', 10);
    expect(pagesOf(made)).toEqual(['1 2 3', '4 5 6', '7 8 9', '10']);
    expect(made.ok && partNames(made.parts, 'number', 'ten', number)).toEqual(['ten 1', 'ten 2', 'ten 3', 'ten 4']);
    const twelve = Array.from({ length: 12 }, (_, at): Part => ({ pages: [at] }));
    expect(partNames(twelve, 'number', 'x', number).slice(0, 2)).toEqual(['x 01', 'x 02']);
    expect(partNames(twelve, 'bookmark', 'x', number)[11]).toBe('12. x');
  });

  it.each(['0', '11', '', 'x', '2.5', '-1'])('refuses a count of %j pages of 10', (text) => {
    expect(partsByCount(text, 10)).toEqual({ ok: false, error: 'A number from 1 to 10.' });
  });

  it('reads ranges of labels or numbers, one part a piece, and tells the pages they share', () => {
    const made = partsByRanges('1-3, 2–4', ten);
    expect(pagesOf(made)).toEqual(['1 2 3', '2 3 4']);
    expect(made.ok && made.shared).toEqual([1, 2]);
    expect(pagesOf(partsByRanges('ii-2, 5', labelled))).toEqual(['2 3 4', '5']);
    expect(partsByRanges(' , ', ten)).toEqual({ ok: false, error: 'Enter the pages for each file, for example 1–6, 7–15.' });
    expect(partsByRanges('5-2', ten)).toMatchObject({ ok: false });
    expect(partsByRanges('x', ten)).toMatchObject({ ok: false });
  });

  it('refuses more than 1,000 parts', () => {
    const many = Array.from({ length: 1001 }, (_, at): OrganisePage => ({ id: `p${at}`, width: 1, height: 1, rotation: 0, label: String(at + 1) }));
    expect(partsByCount('1', 1001)).toEqual({ ok: false, error: 'That makes more than 1000 files. Choose fewer.' });
    expect(partsByCount('1', 1000)).toMatchObject({ ok: true });
    expect(partsByRanges(many.map((page) => page.label).join(','), many)).toMatchObject({ ok: false });
  });

  it('names parts by their pages with hyphens, and numbers repeats whatever their case', () => {
    const made = partsByRanges('1–3, 7, 7, 1-3', ten);
    expect(made.ok && partNames(made.parts, 'range', 'ten', number)).toEqual(['ten pages 1-3', 'ten pages 7', 'ten pages 7 (2)', 'ten pages 1-3 (2)']);
    expect(partNames([{ pages: [0] }, { pages: [1], title: 'INTRO' }, { pages: [2], title: 'intro' }], 'bookmark', 's', number)).toEqual(['1. s', '2. INTRO', '3. intro']);
    expect([stemOf('Report.PDF'), stemOf('a.pdf.pdf'), stemOf('notes')]).toEqual(['Report', 'a.pdf', 'notes']);
  });
});

describe('the merge dialog', () => {
  it('warns of the claims only some documents make, sorted', () => {
    expect(unsharedClaims([['PDF/A-2b'], ['PDF/A-2b']])).toEqual([]);
    expect(unsharedClaims([['PDF/UA-1', 'PDF/A-2b'], ['PDF/A-2b'], []])).toEqual(['PDF/A-2b', 'PDF/UA-1']);
    expect(claimsWarning([['PDF/A-2b'], []])).toBe('Only some of the files claim PDF/A-2b, so the merged pages may not meet that standard.');
    expect(claimsWarning([['PDF/A-2b', 'PDF/UA-1'], []])).toBe('Only some of the files claim PDF/A-2b, PDF/UA-1, so the merged pages may not meet those standards.');
    expect(claimsWarning([[], []])).toBeNull();
  });

  it('merges with every added file ready and two documents at least', () => {
    const ready = { shown: { status: 'ready' } };
    expect(mergeButton([])).toEqual({ text: 'Merge 1 files', runnable: false });
    expect(mergeButton([ready, ready])).toEqual({ text: 'Merge 3 files', runnable: true });
    expect(mergeButton([ready, { shown: { status: 'password' } }]).runnable).toBe(false);
  });
});
