// Text a reader selects on a page: a range of the page's searchable text (the engine's
// runs in reading order, with the word spaces and line ends find reads), made by a drag,
// a double click (a word), a triple click (a line) or Select all (the page), drawn over
// the page in page units and copied with its spaces and line ends.
import { store } from '../state/store';
import type { PageText, SearchableText } from '../wire/pageText';
import { quadsOf } from './find';
import { layerTransform, type LayerGeometry } from './highlights';
import type { Layer } from './layers';

// A page's text as selection reads it: per glyph, the characters it spells.
export interface SelectableText {
  readonly text: PageText;
  readonly searchable: SearchableText;
  // Per glyph, the first character it gives and the one after its last; −1 for none.
  readonly charFrom: Int32Array;
  readonly charTo: Int32Array;
}

export function selectableText(text: PageText, searchable: SearchableText): SelectableText {
  const glyphs = Math.floor(text.quads.length / 8);
  const charFrom = new Int32Array(glyphs).fill(-1);
  const charTo = new Int32Array(glyphs).fill(-1);
  for (let c = 0; c < searchable.text.length; c++) {
    for (let g = searchable.lo[c]!; g < searchable.hi[c]! && g < glyphs; g++) {
      if (charFrom[g]! < 0) charFrom[g] = c;
      charTo[g] = c + 1;
    }
  }
  return { text, searchable, charFrom, charTo };
}

// The caret nearest a point in page units: before or after the nearest glyph's
// characters, by the side of its middle the point is on. A line counts four times as
// much across as along, so that a point past a line's end stays on that line.
export function caretAt(page: SelectableText, x: number, y: number): number | null {
  const { quads } = page.text;
  let best = -1;
  let bestDistance = Infinity;
  let after = false;
  for (let g = 0; g < page.charFrom.length; g++) {
    if (page.charFrom[g]! < 0) continue;
    let [left, right, top, bottom] = [Infinity, -Infinity, Infinity, -Infinity];
    for (let p = 0; p < 4; p++) {
      const qx = quads[g * 8 + p * 2]!;
      const qy = quads[g * 8 + p * 2 + 1]!;
      if (qx < left) left = qx;
      if (qx > right) right = qx;
      if (qy < top) top = qy;
      if (qy > bottom) bottom = qy;
    }
    const across = Math.max(0, top - y, y - bottom);
    const along = Math.max(0, left - x, x - right);
    const distance = across * 4 + along;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = g;
      after = x > (left + right) / 2;
    }
  }
  if (best < 0) return null;
  return after ? page.charTo[best]! : page.charFrom[best]!;
}

const kSpace = /\s/;

// The word around a character: the characters up to the spaces on either side.
export function wordAt(text: string, at: number): [number, number] {
  let [start, end] = [at, at];
  while (start > 0 && !kSpace.test(text[start - 1]!)) start--;
  while (end < text.length && !kSpace.test(text[end]!)) end++;
  return end > start ? [start, end] : [at, Math.min(text.length, at + 1)];
}

// The line around a character: between the line ends on either side.
export function lineAt(text: string, at: number): [number, number] {
  const start = text.lastIndexOf('\n', Math.max(0, at - 1)) + 1;
  const found = text.indexOf('\n', at);
  return [at > 0 && text[at - 1] === '\n' ? at : start, found < 0 ? text.length : found];
}

export interface Selected {
  readonly page: number;
  readonly start: number;
  readonly end: number;
}

// What a selection reads from: the pages' texts, their geometry and the points under
// the pointer.
export interface SelectionHost {
  readonly element: HTMLElement;
  textOf(page: number): Promise<SelectableText>;
  geometry(page: number): LayerGeometry | null;
  // The page and the point in page units under a point of the window.
  pagePointAt(clientX: number, clientY: number): { page: number; x: number; y: number } | null;
}

// Turns a point of the displayed page, in fractions of it, into the unrotated page's
// fractions.
export function unrotated(fx: number, fy: number, rotation: number): [number, number] {
  if (rotation === 90) return [fy, 1 - fx];
  if (rotation === 180) return [1 - fx, 1 - fy];
  if (rotation === 270) return [1 - fy, fx];
  return [fx, fy];
}

export class TextSelection implements Layer {
  readonly name = 'text';
  private current: Selected | null = null;
  private readonly drawn = new Map<number, HTMLDivElement>();
  private readonly texts = new Map<number, SelectableText>();
  // Counts the changes of the selection, which is drawn before its watchers are told.
  private readonly changes = store(0);
  private drag: { page: number; anchor: number } | null = null;
  private pending = 0;

  constructor(private readonly host: SelectionHost) {
    // Mouse events, not pointer events: their press carries the click count, and the
    // drag goes on over the whole window.
    host.element.addEventListener('mousedown', (event) => this.down(event));
  }

  get selected(): Selected | null {
    return this.current;
  }

  // The selected text, with its word spaces and line ends; empty without a selection.
  text(): string {
    const at = this.current;
    const page = at ? this.texts.get(at.page) : undefined;
    return at && page ? pastedText(page.searchable.text.slice(at.start, at.end)) : '';
  }

  subscribe(changed: () => void): () => void {
    return this.changes.subscribe(changed);
  }

  // Every character of the page.
  async selectPage(page: number): Promise<void> {
    const mine = ++this.pending;
    const text = await this.load(page);
    if (mine !== this.pending) return;
    this.set(text.searchable.text.length > 0 ? { page, start: 0, end: text.searchable.text.length } : null);
  }

  // Reads a page's text ahead of a selection on it, failures left to the selection.
  prefetch(page: number): void {
    void this.load(page).catch(() => {});
  }

  clear(): void {
    this.pending++;
    this.drag = null;
    this.set(null);
  }

  // A new document: its pages are others.
  reset(): void {
    this.texts.clear();
    this.clear();
  }

  onMount(page: number, slot: HTMLElement): void {
    const doc = slot.ownerDocument;
    const layer = doc.createElement('div');
    layer.className = 'osmira-selection-layer';
    Object.assign(layer.style, { position: 'absolute', left: '0', top: '0', pointerEvents: 'none', transformOrigin: '0 0' });
    slot.append(layer);
    this.drawn.set(page, layer);
    this.place(page);
    this.draw(page);
  }

  onUnmount(page: number): void {
    this.drawn.get(page)?.remove();
    this.drawn.delete(page);
    // A page far from the view gives its text back, unless it holds the selection.
    if (this.current?.page !== page && this.drag?.page !== page) this.texts.delete(page);
  }

  onZoom(page: number): void {
    this.place(page);
  }

  relayout(): void {
    for (const page of this.drawn.keys()) this.place(page);
  }

  private async load(page: number): Promise<SelectableText> {
    const known = this.texts.get(page);
    if (known) return known;
    const text = await this.host.textOf(page);
    this.texts.set(page, text);
    return text;
  }

  private set(next: Selected | null): void {
    const before = this.current;
    if (before === next || (before && next && before.page === next.page && before.start === next.start && before.end === next.end)) return;
    this.current = next;
    if (before) this.draw(before.page);
    if (next && next.page !== before?.page) this.draw(next.page);
    this.changes.notify();
  }

  private place(page: number): void {
    const layer = this.drawn.get(page);
    const geometry = this.host.geometry(page);
    if (!layer || !geometry) return;
    Object.assign(layer.style, { width: `${geometry.width}px`, height: `${geometry.height}px`, transform: layerTransform(geometry) });
  }

  private draw(page: number): void {
    const layer = this.drawn.get(page);
    if (!layer) return;
    const at = this.current;
    const text = at?.page === page ? this.texts.get(page) : undefined;
    if (!at || !text || at.end <= at.start) {
      layer.replaceChildren();
      return;
    }
    const doc = layer.ownerDocument;
    const marks = doc.createDocumentFragment();
    // One box a run of the selection, not one a glyph.
    for (const line of runBoxes(text, at.start, at.end)) {
      const mark = doc.createElement('div');
      mark.className = 'osmira-selection';
      Object.assign(mark.style, {
        position: 'absolute',
        left: `${line.left}px`,
        top: `${line.top}px`,
        width: `${line.width}px`,
        height: `${line.height}px`,
        background: 'var(--osmira-selection, rgba(0, 110, 220, 0.3))',
      });
      marks.append(mark);
    }
    layer.replaceChildren(marks);
  }

  private pointOf(event: MouseEvent): { page: number; x: number; y: number } | null {
    return this.host.pagePointAt(event.clientX, event.clientY);
  }

  private down(event: MouseEvent): void {
    if (event.button !== 0 || event.defaultPrevented) return;
    const point = this.pointOf(event);
    if (!point) return;
    // The web view's own selection and dragging have nothing to take here; the pages keep
    // the focus for the keys.
    event.preventDefault();
    this.host.element.focus({ preventScroll: true });
    const clicks = event.detail;
    const mine = ++this.pending;
    const scope = this.host.element.ownerDocument.defaultView;
    // What the mouse did while the page's text was still coming.
    const early: { last: MouseEvent | null; released: boolean } = { last: null, released: false };
    if (clicks < 2 && scope) {
      const move = (next: MouseEvent) => {
        if (mine !== this.pending) return;
        if (this.drag) this.move(next);
        else early.last = next;
      };
      const up = (next: MouseEvent) => {
        move(next);
        early.released = true;
        this.drag = null;
        scope.removeEventListener('mousemove', move);
        scope.removeEventListener('mouseup', up);
      };
      scope.addEventListener('mousemove', move);
      scope.addEventListener('mouseup', up);
    }
    void this.load(point.page).then(
      (text) => {
        if (mine !== this.pending) return;
        const caret = caretAt(text, point.x, point.y);
        if (caret === null) return this.set(null);
        const all = text.searchable.text;
        if (clicks >= 2) {
          // A double click takes the word, a triple click the line.
          const at = Math.min(caret, all.length - 1);
          const [start, end] = clicks === 2 ? wordAt(all, at) : lineAt(all, at);
          this.drag = null;
          return this.set({ page: point.page, start, end });
        }
        this.drag = { page: point.page, anchor: caret };
        this.set(null);
        if (early.last) this.move(early.last);
        if (early.released) this.drag = null;
      },
      () => {},
    );
  }

  private move(event: MouseEvent): void {
    const drag = this.drag;
    if (!drag) return;
    const text = this.texts.get(drag.page);
    const point = this.pointOf(event);
    if (!text || !point) return;
    // Beyond the page the caret goes to the page's start or end.
    const caret = point.page < drag.page ? 0 : point.page > drag.page ? text.searchable.text.length : caretAt(text, point.x, point.y);
    if (caret === null) return;
    this.set(caret === drag.anchor ? null : { page: drag.page, start: Math.min(caret, drag.anchor), end: Math.max(caret, drag.anchor) });
  }
}

// A word the typesetter broke at a line's end with a hyphen is pasted whole, on the line
// it began: "pack-" then "age" on the next line is "package", as text tools read it.
export function pastedText(text: string): string {
  return text.replace(/(\p{L})-\n(\p{Ll}+) ?/gu, '$1$2\n');
}

// The boxes of a range, one a run, in page units.
export function runBoxes(text: SelectableText, start: number, end: number): { left: number; top: number; width: number; height: number }[] {
  const quads = quadsOf(text.text, text.searchable, start, end);
  const boxes: { left: number; top: number; width: number; height: number }[] = [];
  for (let at = 0; at + 8 <= quads.length; at += 8) {
    const xs = [quads[at]!, quads[at + 2]!, quads[at + 4]!, quads[at + 6]!];
    const ys = [quads[at + 1]!, quads[at + 3]!, quads[at + 5]!, quads[at + 7]!];
    const [left, top] = [Math.min(...xs), Math.min(...ys)];
    boxes.push({ left, top, width: Math.max(...xs) - left, height: Math.max(...ys) - top });
  }
  return boxes;
}
