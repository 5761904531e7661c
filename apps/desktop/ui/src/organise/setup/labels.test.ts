import { describe, expect, it } from 'vitest';
import { labelNumber } from '../../reader/pageLabels';
import { draftRows, labelOps, labelsOf, previewLines, rowProblems, sameLabel, type LabelRowDraft } from './labels';

const ids = Array.from({ length: 30 }, (_v, i) => `p${i + 1}`);
const row = (page: string, style: LabelRowDraft['style'] = 'decimal', prefix = '', start = '1'): LabelRowDraft => ({ page, style, prefix, start });

describe('the page labels editor', () => {
  it('reads the ranges on the pages, first a decimal row from page 1 when none starts there', () => {
    expect(draftRows([{ page: 'p5', style: 'decimal', prefix: 'A-' }, { page: 'gone', style: 'lowerRoman' }, { page: 'p3', first: 4 }], ids)).toEqual([
      row('1'),
      row('3', 'none', '', '4'),
      row('5', 'decimal', 'A-'),
    ]);
    expect(draftRows([{ page: 'p1', style: 'lowerRoman' }], ids)).toEqual([row('1', 'lowerRoman')]);
    expect(draftRows({ error: 'x' }, ids)).toBeNull();
  });

  it('tells each row its problems, a clash on both rows', () => {
    expect(rowProblems([row('1'), row('0'), row('31'), row('4', 'decimal', '', '0'), row('4')], 30)).toEqual([
      {},
      { page: 'Pick a page from 1 to 30' },
      { page: 'Pick a page from 1 to 30' },
      { page: 'Two ranges can’t start on page 4', start: 'Start at 1 or more' },
      { page: 'Two ranges can’t start on page 4' },
    ]);
  });

  it.each([
    [27, 'lowerLetters', 'aa'],
    [52, 'upperLetters', 'ZZ'],
    [3999, 'upperRoman', 'MMMCMXCIX'],
    [4, 'lowerRoman', 'iv'],
    [10_001, 'upperRoman', '10001'],
  ] as const)('numbers %i in %s as %s', (n, style, text) => {
    expect(labelNumber(n, style)).toBe(text);
  });

  it('previews the ends and each row with its neighbours, and notes a label given twice', () => {
    const rows = [row('1', 'lowerRoman'), row('5', 'decimal', 'A-')];
    const labels = labelsOf(rows, 30);
    expect(previewLines(rows, labels, 30).map((line) => (line.kind === 'page' ? `${line.page} → ${line.label}` : line.text))).toEqual([
      '1 → i',
      '2 → ii',
      '3 → iii',
      '4 → iv',
      '5 → A-1',
      '6 → A-2',
      'Pages 7–28 continue A-3–A-24',
      '29 → A-25',
      '30 → A-26',
    ]);
    expect(sameLabel(labels, 30)).toBeNull();
    expect(sameLabel(labelsOf([row('1'), row('3', 'none', 'X')], 30), 30)).toEqual({ first: 3, second: 4, label: 'X' });
  });

  it('writes the ranges in page order with the defaults left out', () => {
    expect(labelOps([row('5', 'decimal', 'A-'), row('1', 'lowerRoman'), row('9', 'none', 'B', '3')], ids)).toEqual([
      { op: 'setPageLabels', args: { ranges: [{ page: 'p1', style: 'lowerRoman' }, { page: 'p5', style: 'decimal', prefix: 'A-' }, { page: 'p9', prefix: 'B', first: 3 }] } },
    ]);
  });
});
