// How the split and extract dialog cuts the document into parts, by a count of pages or by
// ranges, what each part's file is called, and what the preview says of them.
import { parsePageRanges } from '../../reader/pageRanges';
import { pageNamed } from '../dialogs';
import { compactPages } from '../pageList';
import type { OrganisePage } from '../pages';
import { docText } from './texts';

export type SplitBy = 'count' | 'ranges';
export type Naming = 'number' | 'range' | 'bookmark';

export const kMaxParts = 1000;

export interface Part {
  // Page positions in the document, in page order.
  readonly pages: readonly number[];
  // The part's bookmark, when it was cut at one.
  readonly title?: string;
}

export type Parts =
  | { readonly ok: true; readonly parts: readonly Part[]; readonly shared: readonly number[] }
  | { readonly ok: false; readonly error: string };

const refused = (error: string): Parts => ({ ok: false, error });

function capped(parts: Part[], shared: readonly number[] = []): Parts {
  if (parts.length > kMaxParts) return refused(docText('split.tooMany', { max: kMaxParts }));
  return { ok: true, parts, shared };
}

// Parts of `text` consecutive pages each, the last one shorter.
export function partsByCount(text: string, total: number): Parts {
  const typed = text.trim();
  const count = /^[0-9]+$/.test(typed) ? Number(typed) : Number.NaN;
  if (!Number.isSafeInteger(count) || count < 1 || count > total) return refused(docText('split.count.invalid', { total }));
  const parts: Part[] = [];
  for (let first = 0; first < total; first += count) {
    parts.push({ pages: Array.from({ length: Math.min(count, total - first) }, (_, at) => first + at) });
  }
  return capped(parts);
}

// The distinct pages of one comma-free piece: a page, or a range between two pages with a
// hyphen or an en dash, each a label or a number.
function piecePages(piece: string, pages: readonly OrganisePage[]): number[] | null {
  const single = (text: string) => {
    const named = pageNamed(text.trim(), pages);
    return named.ok ? named.position : null;
  };
  const alone = single(piece);
  if (alone !== null) return [alone];
  for (let at = 0; at < piece.length; at++) {
    if (piece[at] !== '-' && piece[at] !== '–') continue;
    const [start, end] = [single(piece.slice(0, at)), single(piece.slice(at + 1))];
    if (start === null || end === null || start > end) continue;
    return Array.from({ length: end - start + 1 }, (_, i) => start + i);
  }
  return null;
}

// One part per piece between commas; pages that more than one part takes are told apart.
export function partsByRanges(text: string, pages: readonly OrganisePage[]): Parts {
  const pieces = text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
  if (pieces.length === 0) return refused(docText('split.ranges.empty'));
  const parts: Part[] = [];
  const seen = new Set<number>();
  const shared = new Set<number>();
  for (const piece of pieces) {
    const found = piecePages(piece, pages);
    if (!found) {
      const read = parsePageRanges(piece, pages.length);
      return refused(read.ok ? docText('split.ranges.empty') : read.error);
    }
    for (const page of found) (seen.has(page) ? shared : seen).add(page);
    parts.push({ pages: found });
  }
  return capped(parts, [...shared].sort((a, b) => a - b));
}

// The file names, without ".pdf": repeats (whatever their letter case) take " (2)", " (3)"…
// in order.
export function partNames(parts: readonly Part[], naming: Naming, stem: string, labelOf: (position: number) => string): string[] {
  const width = String(parts.length).length;
  const number = (at: number) => String(at + 1).padStart(width, '0');
  const names = parts.map((part, at) => {
    if (naming === 'number') return `${stem} ${number(at)}`;
    if (naming === 'bookmark') return `${number(at)}. ${part.title ?? stem}`;
    return `${stem} pages ${compactPages(part.pages, labelOf).replaceAll('–', '-')}`;
  });
  const counts = new Map<string, number>();
  return names.map((name) => {
    const key = name.toLowerCase();
    const seen = (counts.get(key) ?? 0) + 1;
    counts.set(key, seen);
    return seen === 1 ? name : `${name} (${seen})`;
  });
}

// The document's file name without a final ".pdf", in any letter case.
export const stemOf = (name: string) => name.replace(/\.pdf$/i, '');

export function splitButton(count: number): string {
  return count === 1 ? docText('split.button.one') : docText('split.button', { count });
}
