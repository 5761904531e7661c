import { describe, expect, it } from 'vitest';
import { boxesValid, changedBoxes, fieldsOf, readBoxes, type Fields } from './boxes';

const answer = {
  media: [0, 0, 612, 792],
  crop: [0, 0, 612, 792],
  bleed: [0, 0, 612, 792],
  trim: [10, 10, 602, 782],
  art: [0, 0, 612, 792],
  own: { bleed: false, trim: true, art: false },
};
const read = readBoxes(answer)!;
const edit = (fields: Fields, box: keyof Fields, side: number, value: string): Fields => {
  const next = [...fields[box]] as [string, string, string, string];
  next[side] = value;
  return { ...fields, [box]: next };
};
const same = { bleed: true, trim: false, art: true };

describe('page boxes', () => {
  it('reads only a whole answer', () => {
    expect(readBoxes({ ...answer, art: [0, 0, 1] })).toBeNull();
    expect(readBoxes('error')).toBeNull();
    expect(fieldsOf(readBoxes({ ...answer, crop: [0.004, 1.005, 611.996, 792] })!).crop).toEqual(['0', '1', '612', '792']);
  });

  it('sends nothing unchanged, a changed box, and null for a box going back to the crop box', () => {
    const fields = fieldsOf(read);
    expect(changedBoxes(read, fields, same)).toEqual({});
    expect(changedBoxes(read, edit(fields, 'crop', 0, '20'), same)).toEqual({ crop: [20, 0, 612, 792] });
    expect(changedBoxes(read, fields, { ...same, trim: true })).toEqual({ trim: null });
    // A box the page does not set, switched to its own values.
    expect(changedBoxes(read, fields, { ...same, art: false })).toEqual({ art: [0, 0, 612, 792] });
  });

  it.each([
    ['right below left', 'trim', 2, '5', false],
    ['outside the media box', 'trim', 3, '800', false],
    ['within the tolerance', 'trim', 3, '792.0000001', true],
    ['not a number', 'crop', 1, '1e3', false],
    ['negative and in order', 'media', 0, '-10', true],
  ] as const)('checks a box %s', (_what, box, side, value, valid) => {
    expect(boxesValid(edit(fieldsOf(read), box, side, value), same)).toBe(valid);
  });
});
