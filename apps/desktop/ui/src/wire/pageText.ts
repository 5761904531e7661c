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

function runsOf(value: unknown, glyphs: number): TextRun[] {
  const runs: TextRun[] = [];
  // A page has runs by the hundred: each end is read in place, without arrays of its own.
  const clamped = (n: unknown) => Math.min(Math.max(0, Math.trunc(typeof n === 'number' ? n : 0)), glyphs);
  for (const raw of Array.isArray(value) ? value : []) {
    if (typeof raw !== 'object' || raw === null) continue;
    const run = raw as Record<string, unknown>;
    const range: unknown[] = Array.isArray(run.glyphRange) ? run.glyphRange : [];
    const first = range.length > 0 ? clamped(range[0]) : 0;
    const end = range.length > 1 ? clamped(range[1]) : 0;
    const entry: TextRun = { text: typeof run.text === 'string' ? run.text : '', glyphRange: [first, Math.max(first, end)] };
    if (run.vertical === true) entry.vertical = true;
    if (typeof run.mcid === 'number') entry.mcid = run.mcid;
    runs.push(entry);
  }
  return runs;
}

// The engine's answer, read so that ranges, quads and offsets that disagree are clamped
// to what is there rather than trusted.
export function parsePageText(answer: unknown): PageText {
  const record = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>;
  const quads = floats(record.quads);
  const glyphText = typeof record.glyphText === 'string' ? record.glyphText : '';
  const runs = runsOf(record.runs, Math.floor(quads.length / 8));
  return { runs, quads, glyphText, glyphOffsets: offsets(record.glyphOffsets, glyphText.length) };
}

// The answer's text, read as parsePageText reads its JSON. The engine lays it out one
// way: {"runs":[…],"quads":[…],"glyphText":"…","glyphOffsets":[…]}, compact. Its
// numbers, eight a glyph, are most of it, and parsing them into a JSON array first cost
// more than the rest of a search; in that layout they are read straight into their
// arrays. Any other text goes through JSON.parse, so one that is not JSON fails as such.
export function readPageText(answer: string): PageText {
  return (typeof answer === 'string' ? scannedPageText(answer) : null) ?? parsePageText(JSON.parse(answer));
}

const kRunsHead = '{"runs":[';
const kQuadsKey = '],"quads":[';
const kGlyphTextKey = ',"glyphText":"';
const kOffsetsKey = ',"glyphOffsets":[';

// A JSON value that is the whole of text[from, to), or undefined when it is not one.
function jsonAt(text: string, from: number, to: number): unknown {
  try {
    return JSON.parse(text.slice(from, to));
  } catch {
    return undefined;
  }
}

// The page text of an answer in the engine's layout, or null for any other text.
function scannedPageText(text: string): PageText | null {
  if (!text.startsWith(kRunsHead)) return null;
  // No string of the answer holds this with its quote unescaped; and the array before
  // it parses alone only if its bracket closes "runs".
  const runsEnd = text.indexOf(kQuadsKey, kRunsHead.length - 1);
  if (runsEnd < 0) return null;
  const rawRuns = jsonAt(text, kRunsHead.length - 1, runsEnd + 1);
  if (rawRuns === undefined) return null;
  const quadsStart = runsEnd + kQuadsKey.length;
  const quadsEnd = text.indexOf(']', quadsStart);
  if (quadsEnd < 0 || !text.startsWith(kGlyphTextKey, quadsEnd + 1)) return null;
  const open = quadsEnd + kGlyphTextKey.length;
  const close = stringEnd(text, open);
  if (close < 0) return null;
  const glyphText = jsonAt(text, open, close + 1);
  if (typeof glyphText !== 'string' || !text.startsWith(kOffsetsKey, close + 1)) return null;
  const offsetsStart = close + 1 + kOffsetsKey.length;
  const offsetsEnd = text.length - 2;
  if (offsetsEnd < offsetsStart || text.charCodeAt(offsetsEnd) !== 0x5d || text.charCodeAt(offsetsEnd + 1) !== 0x7d) return null;
  const glyphOffsets = offsetsIn(text, offsetsStart, offsetsEnd, glyphText.length);
  if (!glyphOffsets) return null;
  // The offsets, read first, tell how many quads to expect: one past the glyphs.
  const quads = numbersIn(text, quadsStart, quadsEnd, 8 * Math.max(0, glyphOffsets.length - 1));
  if (!quads) return null;
  return { runs: runsOf(rawRuns, Math.floor(quads.length / 8)), quads, glyphText, glyphOffsets };
}

// The index of the quote closing the JSON string whose opening quote is at `open`.
function stringEnd(text: string, open: number): number {
  for (let at = text.indexOf('"', open + 1); at >= 0; at = text.indexOf('"', at + 1)) {
    let escapes = 0;
    while (text.charCodeAt(at - 1 - escapes) === 0x5c) escapes++;
    if (escapes % 2 === 0) return at;
  }
  return -1;
}

const isDigit = (code: number) => code >= 0x30 && code <= 0x39;

// A float's shortest text has at most nine digits: read as a 32-bit integer, divided by
// a power of ten (exact up to 10^22), it gives the correctly rounded double, the very
// value JSON.parse gives. Longer numbers and exponents go through Number, which reads
// as JSON.parse does.
const kExactDigits = 9;
const kTens = Array.from({ length: 23 }, (_, k) => 10 ** k);

// The JSON numbers of text[from, to), separated by commas, as 32-bit floats (rounded
// from the double JSON.parse would give), room made for `expected` of them; null when
// anything else is there.
function numbersIn(text: string, from: number, to: number, expected: number): Float32Array | null {
  let out = new Float32Array(expected);
  let count = 0;
  for (let at = from; at < to; ) {
    const start = at;
    let code = text.charCodeAt(at);
    const negative = code === 0x2d;
    if (negative) code = text.charCodeAt(++at);
    let mantissa = 0;
    let digits = 0;
    let fraction = 0;
    if (code === 0x30) {
      code = text.charCodeAt(++at);
      if (isDigit(code)) return null;
    } else if (code >= 0x31 && code <= 0x39) {
      do {
        mantissa = (mantissa * 10 + (code - 0x30)) | 0;
        digits++;
        code = text.charCodeAt(++at);
      } while (code >= 0x30 && code <= 0x39 && digits < kExactDigits);
    } else {
      return null;
    }
    if (code === 0x2e && digits < kExactDigits) {
      code = text.charCodeAt(++at);
      if (!(code >= 0x30 && code <= 0x39)) return null;
      do {
        mantissa = (mantissa * 10 + (code - 0x30)) | 0;
        fraction++;
        code = text.charCodeAt(++at);
      } while (code >= 0x30 && code <= 0x39 && digits + fraction < kExactDigits);
    }
    let value: number;
    if ((code >= 0x30 && code <= 0x39) || code === 0x2e || code === 0x65 || code === 0x45) {
      at = numberEnd(text, at, fraction > 0);
      if (at < 0) return null;
      value = Number(text.slice(start, at));
      code = text.charCodeAt(at);
    } else {
      value = mantissa / kTens[fraction]!;
      if (negative) value = -value;
    }
    if (count === out.length) {
      // More than expected: room for as many as the text can hold.
      const grown = new Float32Array((to - from + 1) >> 1);
      grown.set(out);
      out = grown;
    }
    out[count++] = value;
    if (at === to) break;
    if (code !== 0x2c || ++at === to) return null;
  }
  return count === out.length ? out : out.slice(0, count);
}

// Where the JSON number read up to `at` ends (its integer part begun, its fraction too
// when `inFraction`); −1 when it is not one.
function numberEnd(text: string, at: number, inFraction: boolean): number {
  let code = text.charCodeAt(at);
  while (isDigit(code)) code = text.charCodeAt(++at);
  if (code === 0x2e && !inFraction) {
    code = text.charCodeAt(++at);
    if (!isDigit(code)) return -1;
    while (isDigit(code)) code = text.charCodeAt(++at);
  }
  if (code === 0x65 || code === 0x45) {
    code = text.charCodeAt(++at);
    if (code === 0x2b || code === 0x2d) code = text.charCodeAt(++at);
    if (!isDigit(code)) return -1;
    while (isDigit(code)) code = text.charCodeAt(++at);
  }
  return at;
}

// Offsets are at most 2^32 − 1: ten digits, exact as doubles.
const kOffsetDigits = 10;

// The offsets of text[from, to): JSON's plain integers, separated by commas, clamped as
// parsePageText clamps them; null for anything else.
function offsetsIn(text: string, from: number, to: number, limit: number): Uint32Array | null {
  const out = new Uint32Array((to - from + 1) >> 1);
  let count = 0;
  for (let at = from; at < to; ) {
    let code = text.charCodeAt(at);
    let value = 0;
    let digits = 0;
    if (code === 0x30) {
      code = text.charCodeAt(++at);
    } else {
      while (isDigit(code)) {
        value = value * 10 + (code - 0x30);
        digits++;
        code = text.charCodeAt(++at);
      }
      if (digits === 0 || digits > kOffsetDigits) return null;
    }
    out[count++] = Math.min(value, limit);
    if (at === to) break;
    if (code !== 0x2c || ++at === to) return null;
  }
  return count === out.length ? out : out.slice(0, count);
}

export function glyphTextOf(page: PageText, glyph: number): string {
  const from = page.glyphOffsets[glyph];
  const to = page.glyphOffsets[glyph + 1];
  return from === undefined || to === undefined || to < from ? '' : page.glyphText.slice(from, to);
}

// Laid out per run of every page a search reads: its corners and directions are read
// in place, without the small arrays of a point each.
const kRightToLeft = /^\s*[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;

// The centre of a glyph's quad, its corners summed in order, a quarter each.
function centreOf(quads: Float32Array, glyph: number, axis: 0 | 1): number {
  let sum = 0;
  for (let p = 0; p < 4; p++) sum += (quads[glyph * 8 + p * 2 + axis] ?? 0) / 4;
  return sum;
}

function spanOf(page: PageText, index: number): Span | null {
  const run = page.runs[index]!;
  const [first, end] = run.glyphRange;
  if (end <= first || run.text === '') return null;
  const last = end - 1;
  const quads = page.quads;
  // The run's direction, a unit vector; along its writing's axis when its glyphs give
  // none.
  let x: number;
  let y: number;
  if (run.vertical) {
    x = centreOf(quads, last, 0) - centreOf(quads, first, 0);
    y = centreOf(quads, last, 1) - centreOf(quads, first, 1);
  } else {
    x = (quads[first * 8 + 2] ?? 0) - (quads[first * 8] ?? 0);
    y = (quads[first * 8 + 3] ?? 0) - (quads[first * 8 + 1] ?? 0);
  }
  const length = Math.hypot(x, y);
  const none = length < 0.000001;
  const dx = none ? (run.vertical ? 0 : 1) : x / length;
  const dy = none ? (run.vertical ? 1 : 0) : y / length;
  const nx = dy;
  const ny = -dx;
  let [minA, maxA, minB, maxB] = [Infinity, -Infinity, Infinity, -Infinity];
  for (let at = first * 8; at < end * 8; at += 2) {
    const qx = quads[at]!;
    const qy = quads[at + 1]!;
    const a = qx * dx + qy * dy;
    const b = qx * nx + qy * ny;
    if (a < minA) minA = a;
    if (a > maxA) maxA = a;
    if (b < minB) minB = b;
    if (b > maxB) maxB = b;
  }
  const span: Span = {
    run: index,
    text: run.text,
    left: dx * minA + nx * maxB,
    top: dy * minA + ny * maxB,
    width: maxA - minA,
    height: maxB - minB,
    angle: Math.atan2(dy, dx),
    rtl: !run.vertical && kRightToLeft.test(run.text),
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
  // Along a's direction (u) and across it (v).
  const ux = Math.cos(a.angle);
  const uy = Math.sin(a.angle);
  const vx = uy;
  const vy = -ux;
  const baselineA = a.left * vx + a.top * vy - a.height;
  const baselineB = b.left * vx + b.top * vy - b.height;
  if (Math.abs(baselineA - baselineB) > Math.max(a.height, b.height) / 2) return '\n';
  const startA = a.left * ux + a.top * uy;
  const startB = b.left * ux + b.top * uy;
  const gap = Math.max(startB - (startA + a.width), startA - (startB + b.width));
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
      // Mostly one unit a glyph: set in place, cheaper than a fill call each.
      for (let u = at + k; u < at + k + length; u++) {
        lo[u] = g;
        hi[u] = g + 1;
      }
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
