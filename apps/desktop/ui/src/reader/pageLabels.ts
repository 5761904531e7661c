// Page labels, the names pages carry beside their numbers. They are kept as the
// document's ranges and worked out for one page when asked: a range's prefix may be as
// long as a string can be, so a text per page could take gigabytes.

export const kLabelStyles = ['decimal', 'lowerRoman', 'upperRoman', 'lowerLetters', 'upperLetters'] as const;
export type LabelStyle = (typeof kLabelStyles)[number];

// A range as the engine reads and writes it: from the page with this id on.
export interface LabelRange {
  readonly page: string;
  readonly style?: LabelStyle;
  readonly prefix?: string;
  readonly first?: number;
}

// A range placed on the document's pages: from the page at index `from`, numbered from
// `start`; no style gives the prefix alone.
export interface LabelRow {
  readonly from: number;
  readonly style: LabelStyle | null;
  readonly prefix: string;
  readonly start: number;
}

// Past this, every style counts in decimal.
const kLargestStyled = 10_000;
const kRoman: readonly [number, string][] = [
  [1000, 'M'],
  [900, 'CM'],
  [500, 'D'],
  [400, 'CD'],
  [100, 'C'],
  [90, 'XC'],
  [50, 'L'],
  [40, 'XL'],
  [10, 'X'],
  [9, 'IX'],
  [5, 'V'],
  [4, 'IV'],
  [1, 'I'],
];
const kRomanValue: Readonly<Record<string, number>> = { M: 1000, D: 500, C: 100, L: 50, X: 10, V: 5, I: 1 };

export function labelNumber(n: number, style: LabelStyle): string {
  if (style === 'decimal' || n > kLargestStyled || n < 1) return String(n);
  if (style === 'lowerRoman' || style === 'upperRoman') {
    let left = n;
    let out = '';
    for (const [value, letters] of kRoman) {
      for (; left >= value; left -= value) out += letters;
    }
    return style === 'lowerRoman' ? out.toLowerCase() : out;
  }
  const letter = String.fromCharCode(65 + ((n - 1) % 26)).repeat(Math.floor((n - 1) / 26) + 1);
  return style === 'lowerLetters' ? letter.toLowerCase() : letter;
}

// The number a label's number part may stand for in a style, checked by writing it back.
function numberOf(text: string, style: LabelStyle, fold: (text: string) => string): number | null {
  let n: number | null = null;
  if (/^[0-9]+$/.test(text)) n = Number(text);
  else if (text.length > 400) return null;
  else if (style === 'lowerRoman' || style === 'upperRoman') {
    const upper = text.toUpperCase();
    n = 0;
    for (let i = 0; i < upper.length; i++) {
      const value = kRomanValue[upper[i]!];
      if (value === undefined) return null;
      const next = kRomanValue[upper[i + 1] ?? ''] ?? 0;
      n += value < next ? -value : value;
    }
  } else if (style === 'lowerLetters' || style === 'upperLetters') {
    const upper = text.toUpperCase();
    const code = upper.charCodeAt(0);
    if (!(code >= 65 && code <= 90) || upper !== upper[0]!.repeat(upper.length)) return null;
    n = (upper.length - 1) * 26 + (code - 64);
  }
  return n !== null && Number.isSafeInteger(n) && fold(labelNumber(n, style)) === text ? n : null;
}

const same = (text: string) => text;

export class PageLabels {
  private readonly rows: readonly LabelRow[];

  constructor(
    rows: readonly LabelRow[],
    readonly pageCount: number,
  ) {
    // In page order; of two rows on one page the later counts.
    this.rows = rows
      .map((row, order) => ({ row, order }))
      .filter(({ row }) => Number.isInteger(row.from) && row.from >= 0 && row.from < pageCount)
      .sort((a, b) => a.row.from - b.row.from || a.order - b.order)
      .map(({ row }) => row);
  }

  private rowAt(page: number): number {
    let [low, high] = [0, this.rows.length - 1];
    let found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (this.rows[middle]!.from <= page) {
        found = middle;
        low = middle + 1;
      } else high = middle - 1;
    }
    return found;
  }

  // The label of the page at `index`; a page before every range shows its number.
  labelOf(index: number): string {
    const row = this.rows[this.rowAt(index)];
    if (!row) return String(index + 1);
    return row.style === null ? row.prefix : row.prefix + labelNumber(row.start + (index - row.from), row.style);
  }

  // The first page whose label equals the text once both are folded, without writing
  // out every label.
  find(text: string, fold: (text: string) => string = same): number | null {
    const wanted = fold(text);
    let best: number | null = null;
    const take = (page: number) => {
      if (best === null || page < best) best = page;
    };
    const before = this.rows[0]?.from ?? this.pageCount;
    if (/^[0-9]+$/.test(wanted) && String(Number(wanted)) === wanted && Number(wanted) >= 1 && Number(wanted) <= before) take(Number(wanted) - 1);
    this.rows.forEach((row, at) => {
      const end = Math.min(this.rows[at + 1]?.from ?? this.pageCount, this.pageCount);
      if (row.from >= end) return;
      const prefix = fold(row.prefix);
      if (!wanted.startsWith(prefix)) return;
      const rest = wanted.slice(prefix.length);
      if (row.style === null) {
        if (rest === '') take(row.from);
        return;
      }
      const n = numberOf(rest, row.style, fold);
      if (n === null || n < row.start) return;
      const page = row.from + (n - row.start);
      if (page < end) take(page);
    });
    return best;
  }
}

// The rows of the engine's `label_ranges` answer on the document's pages; ranges whose
// page is not among them are left out. No ranges: no labels.
export function pageLabels(answer: unknown, pageIds: readonly string[]): PageLabels | null {
  if (!Array.isArray(answer)) return null;
  const index = new Map<string, number>();
  pageIds.forEach((id, at) => index.has(id) || index.set(id, at));
  const rows: LabelRow[] = [];
  for (const range of answer as Partial<LabelRange>[]) {
    const from = typeof range?.page === 'string' ? index.get(range.page) : undefined;
    if (from === undefined) continue;
    const style = (kLabelStyles as readonly unknown[]).includes(range.style) ? (range.style as LabelStyle) : null;
    const first = typeof range.first === 'number' && Number.isSafeInteger(range.first) && range.first >= 1 ? range.first : 1;
    rows.push({ from, style, prefix: typeof range.prefix === 'string' ? range.prefix : '', start: first });
  }
  return rows.length === 0 ? null : new PageLabels(rows, pageIds.length);
}

// The page a typed entry names: a label equal to it once folded, else its number.
export function pageFromText(text: string, pageCount: number, labels: PageLabels | null, fold: (text: string) => string = same): number | null {
  const labelled = labels?.find(text, fold);
  if (labelled !== null && labelled !== undefined && labelled < pageCount) return labelled;
  if (!/^[0-9]+$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= pageCount ? n - 1 : null;
}
