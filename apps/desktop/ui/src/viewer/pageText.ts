// A page's searchable text, built from the glyphs the engine answers, with the map from
// every character back to its glyphs; the matching itself lives in find.ts.

export interface TextRun {
  text: string;
  glyphRange: [number, number];
  vertical?: boolean;
  mcid?: number;
}

export interface PageText {
  runs: TextRun[];
  quads: Float32Array;
  glyphText: string;
  glyphOffsets: Uint32Array;
}

export interface Span {
  run: number;
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  angle: number;
  rtl: boolean;
  mcid?: number;
}

export interface SearchableText {
  text: string;
  // Per character: the glyph range [lo, hi) it came from; separators have 0 and 0.
  lo: Int32Array;
  hi: Int32Array;
  // Per glyph: its run, −1 for none.
  runOf: Int32Array;
}

const numbers = (value: unknown): number[] => (Array.isArray(value) ? value.map((n) => (typeof n === 'number' ? n : 0)) : []);

// Quads come by the thousand a page: copied straight into their array, a value that is
// not a number counting as 0.
function floats(value: unknown): Float32Array {
  if (!Array.isArray(value)) return new Float32Array(0);
  const out = new Float32Array(value.length);
  for (let i = 0; i < value.length; i++) {
    const n = value[i];
    out[i] = typeof n === 'number' ? n : 0;
  }
  return out;
}

function offsets(value: unknown, limit: number): Uint32Array {
  if (!Array.isArray(value)) return new Uint32Array(0);
  const out = new Uint32Array(value.length);
  for (let i = 0; i < value.length; i++) {
    const n = value[i];
    out[i] = typeof n === 'number' && n > 0 ? Math.min(Math.trunc(n), limit) : 0;
  }
  return out;
}

// The engine's answer, read so that ranges, quads and offsets that disagree are clamped
// to what is there rather than trusted.
export function parsePageText(answer: unknown): PageText {
  const record = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const quads = floats(record.quads);
  const glyphText = typeof record.glyphText === 'string' ? record.glyphText : '';
  const glyphs = Math.floor(quads.length / 8);
  const runs: TextRun[] = [];
  for (const raw of Array.isArray(record.runs) ? record.runs : []) {
    if (typeof raw !== 'object' || raw === null) continue;
    const run = raw as Record<string, unknown>;
    const [first = 0, end = 0] = numbers(run.glyphRange).map((n) => Math.min(Math.max(0, Math.trunc(n)), glyphs));
    const entry: TextRun = { text: typeof run.text === 'string' ? run.text : '', glyphRange: [first, Math.max(first, end)] };
    if (run.vertical === true) entry.vertical = true;
    if (typeof run.mcid === 'number') entry.mcid = run.mcid;
    runs.push(entry);
  }
  return { runs, quads, glyphText, glyphOffsets: offsets(record.glyphOffsets, glyphText.length) };
}

export function glyphTextOf(page: PageText, glyph: number): string {
  const from = page.glyphOffsets[glyph];
  const to = page.glyphOffsets[glyph + 1];
  return from === undefined || to === undefined || to < from ? '' : page.glyphText.slice(from, to);
}

type Point = [number, number];

function corner(quads: Float32Array, glyph: number, point: number): Point {
  const at = glyph * 8 + point * 2;
  return [quads[at] ?? 0, quads[at + 1] ?? 0];
}

function unit([x, y]: Point, fallback: Point): Point {
  const length = Math.hypot(x, y);
  return length < 0.000001 ? fallback : [x / length, y / length];
}

function centre(quads: Float32Array, glyph: number): Point {
  let [x, y] = [0, 0];
  for (let p = 0; p < 4; p++) {
    const [px, py] = corner(quads, glyph, p);
    x += px / 4;
    y += py / 4;
  }
  return [x, y];
}

const kRightToLeft = /^[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;

function spanOf(page: PageText, index: number): Span | null {
  const run = page.runs[index]!;
  const [first, end] = run.glyphRange;
  if (end <= first || run.text === '') return null;
  const last = end - 1;
  let direction: Point;
  if (run.vertical) {
    const [a, b] = [centre(page.quads, first), centre(page.quads, last)];
    direction = unit([b[0] - a[0], b[1] - a[1]], [0, 1]);
  } else {
    const [a, b] = [corner(page.quads, first, 0), corner(page.quads, first, 1)];
    direction = unit([b[0] - a[0], b[1] - a[1]], [1, 0]);
  }
  const normal: Point = [direction[1], -direction[0]];
  let [minA, maxA, minB, maxB] = [Infinity, -Infinity, Infinity, -Infinity];
  const [dx, dy] = direction;
  const [nx, ny] = normal;
  const quads = page.quads;
  for (let at = first * 8; at < end * 8; at += 2) {
    const x = quads[at]!;
    const y = quads[at + 1]!;
    const a = x * dx + y * dy;
    const b = x * nx + y * ny;
    if (a < minA) minA = a;
    if (a > maxA) maxA = a;
    if (b < minB) minB = b;
    if (b > maxB) maxB = b;
  }
  const span: Span = {
    run: index,
    text: run.text,
    left: direction[0] * minA + normal[0] * maxB,
    top: direction[1] * minA + normal[1] * maxB,
    width: maxA - minA,
    height: maxB - minB,
    angle: Math.atan2(direction[1], direction[0]),
    rtl: !run.vertical && kRightToLeft.test(run.text.trimStart()),
  };
  if (run.mcid !== undefined) span.mcid = run.mcid;
  return span;
}

export function spansOf(page: PageText): Span[] {
  const spans: Span[] = [];
  for (let i = 0; i < page.runs.length; i++) {
    const span = spanOf(page, i);
    if (span) spans.push(span);
  }
  return spans;
}

const kWhiteSpace = /\s/;

export function separatorBetween(a: Span, b: Span): string {
  const u: Point = [Math.cos(a.angle), Math.sin(a.angle)];
  const v: Point = [u[1], -u[0]];
  const baseline = (s: Span) => s.left * v[0] + s.top * v[1] - s.height;
  if (Math.abs(baseline(a) - baseline(b)) > Math.max(a.height, b.height) / 2) return '\n';
  const start = (s: Span) => s.left * u[0] + s.top * u[1];
  const gap = Math.max(start(b) - (start(a) + a.width), start(a) - (start(b) + b.width));
  const spaced = kWhiteSpace.test(a.text.at(-1) ?? '') || kWhiteSpace.test(b.text[0] ?? '');
  return !spaced && gap > 0.15 * a.height ? ' ' : '';
}

// Character k of a run maps to one glyph when the glyphs' texts spell the run, in
// reading order or reversed (right-to-left runs); else to the whole run. The engine
// writes the spaces between words into a run's text without a glyph of their own:
// such a space maps to no glyph, so a match's quads end at the letters.
function mapRun(page: PageText, run: TextRun, lo: Int32Array, hi: Int32Array, at: number): void {
  const [first, end] = run.glyphRange;
  const { glyphText, glyphOffsets } = page;
  const text = run.text;
  const spaceAt = (k: number) => k < text.length && kWhiteSpace.test(text[k]!);
  // The length of glyph g's text when the run's text has it at k, else −1.
  const spelled = (g: number, k: number): number => {
    const from = glyphOffsets[g] ?? 0;
    const to = glyphOffsets[g + 1] ?? from;
    if (to < from || k + (to - from) > text.length) return -1;
    for (let u = 0; u < to - from; u++) if (text.charCodeAt(k + u) !== glyphText.charCodeAt(from + u)) return -1;
    return to - from;
  };
  const attempt = (reversed: boolean): boolean => {
    let k = 0;
    for (let i = first; i < end; i++) {
      const g = reversed ? end - 1 - (i - first) : i;
      let length = spelled(g, k);
      while (length < 0 && spaceAt(k)) {
        lo[at + k] = g;
        hi[at + k] = g;
        length = spelled(g, ++k);
      }
      if (length < 0) {
        if (glyphTextOf(page, g).trim() === '') continue;
        return false;
      }
      lo.fill(g, at + k, at + k + length);
      hi.fill(g + 1, at + k, at + k + length);
      k += length;
    }
    const after = reversed ? first : end;
    for (; spaceAt(k); k++) lo[at + k] = hi[at + k] = after;
    return k === text.length;
  };
  if (attempt(false) || attempt(true)) return;
  lo.fill(first, at, at + text.length);
  hi.fill(end, at, at + text.length);
}

export function searchableText(page: PageText): SearchableText {
  const spans = spansOf(page);
  const pieces: string[] = [];
  let length = 0;
  for (let i = 0; i < spans.length; i++) {
    if (i > 0) {
      const separator = separatorBetween(spans[i - 1]!, spans[i]!);
      pieces.push(separator);
      length += separator.length;
    }
    pieces.push(spans[i]!.text);
    length += spans[i]!.text.length;
  }
  const lo = new Int32Array(length);
  const hi = new Int32Array(length);
  const runOf = new Int32Array(Math.floor(page.quads.length / 8)).fill(-1);
  let at = 0;
  for (let i = 0; i < spans.length; i++) {
    if (i > 0) at += pieces[2 * i - 1]!.length;
    const run = page.runs[spans[i]!.run]!;
    mapRun(page, run, lo, hi, at);
    runOf.fill(spans[i]!.run, run.glyphRange[0], run.glyphRange[1]);
    at += run.text.length;
  }
  return { text: pieces.join(''), lo, hi, runOf };
}
