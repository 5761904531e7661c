// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { parsePageText, searchableText } from '../wire/pageText';
import { caretAt, lineAt, pastedText, selectableText, TextSelection, unrotated, wordAt } from './selection';

// Words as runs, on lines 20 units apart, each glyph 10 wide and 12 high, a glyph's
// width between words.
function page(lines: string[][]) {
  const runs: { text: string; glyphRange: [number, number] }[] = [];
  const quads: number[] = [];
  let glyphText = '';
  const glyphOffsets = [0];
  lines.forEach((line, row) => {
    let x = 0;
    for (const word of line) {
      const first = quads.length / 8;
      for (const glyph of word) {
        quads.push(x, row * 20, x + 10, row * 20, x + 10, row * 20 + 12, x, row * 20 + 12);
        glyphText += glyph;
        glyphOffsets.push(glyphText.length);
        x += 10;
      }
      runs.push({ text: word, glyphRange: [first, quads.length / 8] });
      x += 10;
    }
  });
  const text = parsePageText({ runs, quads, glyphText, glyphOffsets });
  return selectableText(text, searchableText(text));
}

const lines = [
  ['Hello', 'world'],
  ['Second', 'line'],
];

describe('selection', () => {
  it('reads the page with its word spaces and line ends, and finds the caret nearest a point', () => {
    const text = page(lines);
    expect(text.searchable.text).toBe('Hello world\nSecond line');
    expect.soft(caretAt(text, 2, 6)).toBe(0);
    // Past the middle of the fifth letter: after it.
    expect.soft(caretAt(text, 48, 6)).toBe(5);
    // Far right of the first line, and just below it: still that line.
    expect.soft(caretAt(text, 500, 14)).toBe(11);
    expect.soft(caretAt(text, 5, 26)).toBe(12);
    expect(caretAt(page([]), 0, 0)).toBeNull();
  });

  it.each([
    [wordAt, 7, [6, 11]],
    [wordAt, 0, [0, 5]],
    [lineAt, 14, [12, 23]],
    [lineAt, 3, [0, 11]],
    [lineAt, 12, [12, 23]],
  ] as const)('%o at %i is %o', (range, at, expected) => {
    expect(range('Hello world\nSecond line', at)).toEqual(expected);
  });

  it.each([
    ['the pack-\nage loads', 'the package\nloads'],
    ['line end-\nAnd more', 'line end-\nAnd more'],
    ['1990-\n1999', '1990-\n1999'],
    ['no break here', 'no break here'],
  ])('pastes %j as %j', (selected, pasted) => {
    expect(pastedText(selected)).toBe(pasted);
  });

  it('turns points of a turned page back onto the page', () => {
    expect(unrotated(0.25, 0.1, 0)).toEqual([0.25, 0.1]);
    expect(unrotated(0.25, 0.1, 90)).toEqual([0.1, 0.75]);
    expect(unrotated(0.25, 0.1, 180)).toEqual([0.75, 0.9]);
    expect(unrotated(0.25, 0.1, 270)).toEqual([0.9, 0.25]);
  });

  it('selects by a drag, a double click and Select all, and draws a box a run', async () => {
    const element = document.createElement('div');
    document.body.append(element);
    const text = page(lines);
    const selection = new TextSelection({
      element,
      textOf: async () => text,
      geometry: () => ({ width: 200, height: 100, laidWidth: 400, laidHeight: 200, rotation: 0 }),
      pagePointAt: (x, y) => ({ page: 0, x, y }),
    });
    const slot = document.createElement('div');
    selection.onMount(0, slot);
    const mouse = (target: EventTarget, type: string, x: number, y: number, detail = 1) =>
      target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, detail, button: 0, bubbles: true, cancelable: true }));
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

    // The drag moves before the page's text has come: it still counts.
    mouse(element, 'mousedown', 62, 6);
    mouse(window, 'mousemove', 500, 4);
    await settle();
    mouse(window, 'mousemove', 58, 26);
    mouse(window, 'mouseup', 58, 26);
    expect(selection.text()).toBe('world\nSecond');
    expect(slot.querySelectorAll('.osmira-selection')).toHaveLength(2);
    mouse(window, 'mousemove', 5, 26);
    expect(selection.text()).toBe('world\nSecond');

    mouse(element, 'mousedown', 105, 26, 2);
    await settle();
    expect(selection.text()).toBe('line');
    await selection.selectPage(0);
    expect(selection.text()).toBe('Hello world\nSecond line');
    expect(slot.querySelectorAll('.osmira-selection')).toHaveLength(4);
    // A click alone clears it.
    mouse(element, 'mousedown', 5, 6);
    mouse(window, 'mouseup', 5, 6);
    await settle();
    expect(selection.text()).toBe('');
    expect(slot.querySelectorAll('.osmira-selection')).toHaveLength(0);
    element.remove();
  });
});
