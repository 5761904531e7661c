// Lists of pages as people type them ("1–5, 11", "iv-2"), read into page indexes in the
// order written, repeats kept.
import { textFor } from '../frame/texts';
import { pageFromText, type PageLabels } from './pageLabels';

export type PageRanges = { ok: true; pages: number[] } | { ok: false; error: string };

const isDash = (character: string) => character === '-' || character === '–';

function pagesText(pageCount: number, labels: PageLabels | null): string {
  if (labels) return textFor('ranges.labelled', { total: pageCount, first: labels.labelOf(0), last: labels.labelOf(pageCount - 1) });
  return pageCount === 1 ? textFor('ranges.pages.one') : textFor('ranges.pages', { count: pageCount });
}

export function parsePageRanges(text: string, pageCount: number, labels: PageLabels | null = null): PageRanges {
  const pieces = text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
  if (pieces.length === 0) return { ok: false, error: textFor('ranges.empty') };
  const single = (piece: string) => pageFromText(piece, pageCount, labels);
  const pages: number[] = [];
  for (const piece of pieces) {
    const page = single(piece);
    if (page !== null) {
      pages.push(page);
      continue;
    }
    let range: [number, number] | null = null;
    for (let at = 0; at < piece.length && !range; at++) {
      if (!isDash(piece[at]!)) continue;
      const [start, end] = [single(piece.slice(0, at).trim()), single(piece.slice(at + 1).trim())];
      if (start !== null && end !== null) range = [start, end];
    }
    if (!range) {
      const missing = /^[0-9]+$/.test(piece)
        ? piece
        : (piece
            .split(/[-–]/)
            .map((part) => part.trim())
            .find((part) => single(part) === null) ?? piece);
      return { ok: false, error: textFor('ranges.missing', { page: missing, pages: pagesText(pageCount, labels) }) };
    }
    const [start, end] = range;
    if (end < start) return { ok: false, error: textFor('ranges.backwards', { range: piece }) };
    for (let page = start; page <= end; page++) pages.push(page);
  }
  return { ok: true, pages };
}
