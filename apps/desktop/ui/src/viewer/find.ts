// Text search over pages: folding for matching, hits (whole words optional), their
// quads for highlighting, snippets of context, and the per-document caches.
import { searchableText, type PageText, type SearchableText } from '../wire/pageText';

export interface SearchOptions {
  matchCase?: boolean;
  matchDiacritics?: boolean;
  wholeWords?: boolean;
}

export interface Folded {
  text: string;
  // Per folded unit: the index in the searchable text of the character it came from.
  from: Int32Array;
}

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

export interface PageResult {
  page: number;
  matches: number[][];
  snippets: Snippet[];
  noText: boolean;
}

const kSpace = /\s/u;
const kLetter = /\p{L}/u;
const kMark = /\p{M}/u;
const kMarks = /\p{M}+/gu;
const kWordChar = /[\p{L}\p{N}\p{M}_]/u;
// A leading U+FEFF stays: the map counts it.
const kUtf16 = new TextDecoder('utf-16le', { ignoreBOM: true });

// Folds text code point by code point; ASCII, nearly all of most pages, takes a table
// instead of the normalisers, and other characters are folded once per folder.
export class Folder {
  private readonly memo = new Map<number, string>();

  constructor(private readonly options: SearchOptions = {}) {}

  fold(text: string): Folded {
    let units = new Uint16Array(text.length + 8);
    let from = new Int32Array(text.length + 8);
    let size = 0;
    let afterLetter = false;
    let afterSpace = true;
    const lower = !this.options.matchCase;
    const push = (unit: number, source: number) => {
      if (size === units.length) {
        const [u, f] = [new Uint16Array(size * 2), new Int32Array(size * 2)];
        u.set(units);
        f.set(from);
        [units, from] = [u, f];
      }
      units[size] = unit;
      from[size++] = source;
    };
    for (let i = 0; i < text.length; ) {
      const code = text.charCodeAt(i);
      if (code < 0x80) {
        if (code === 0x20 || (code >= 0x09 && code <= 0x0d)) {
          if (!afterSpace) push(0x20, i);
          afterSpace = true;
          afterLetter = false;
        } else if (code === 0x2d && afterLetter && text.charCodeAt(i + 1) === 0x0a) {
          i += 2;
          continue;
        } else {
          const upper = code >= 0x41 && code <= 0x5a;
          push(lower && upper ? code + 32 : code, i);
          afterSpace = false;
          afterLetter = upper || (code >= 0x61 && code <= 0x7a);
        }
        i += 1;
        continue;
      }
      const point = text.codePointAt(i)!;
      const width = point > 0xffff ? 2 : 1;
      const character = text.slice(i, i + width);
      if (point === 0xad) {
        // A soft hyphen is invisible and never part of what is searched for.
      } else if (kSpace.test(character)) {
        if (!afterSpace) push(0x20, i);
        afterSpace = true;
        afterLetter = false;
      } else {
        const folded = this.foldOne(point, character);
        for (let u = 0; u < folded.length; u++) push(folded.charCodeAt(u), i);
        if (folded.length > 0) {
          afterSpace = false;
          afterLetter = kLetter.test(String.fromCodePoint(folded.codePointAt(lastCodePointStart(folded))!));
        }
      }
      i += width;
    }
    return { text: kUtf16.decode(units.subarray(0, size)), from: from.subarray(0, size) };
  }

  private foldOne(code: number, character: string): string {
    const known = this.memo.get(code);
    if (known !== undefined) return known;
    let folded = character.normalize('NFKC');
    if (!this.options.matchDiacritics) folded = folded.normalize('NFD').replace(kMarks, '');
    if (!this.options.matchCase) folded = folded.toLowerCase();
    this.memo.set(code, folded);
    return folded;
  }

  query(text: string): string {
    return this.fold(text).text.trim();
  }
}

function lastCodePointStart(text: string): number {
  const last = text.length - 1;
  const unit = text.charCodeAt(last);
  return last > 0 && unit >= 0xdc00 && unit <= 0xdfff ? last - 1 : last;
}

function codePointBefore(text: string, end: number): string {
  if (end <= 0) return '';
  const unit = text.charCodeAt(end - 1);
  const start = end >= 2 && unit >= 0xdc00 && unit <= 0xdfff ? end - 2 : end - 1;
  return text.slice(start, end);
}

function codePointAt(text: string, start: number): string {
  if (start >= text.length) return '';
  return String.fromCodePoint(text.codePointAt(start)!);
}

const isWord = (character: string) => character !== '' && kWordChar.test(character);

// Hits [start, end) of the folded query in the folded text, without overlaps.
export function findHits(text: string, query: string, wholeWords = false): [number, number][] {
  const hits: [number, number][] = [];
  if (query === '') return hits;
  for (let at = text.indexOf(query); at !== -1; ) {
    const end = at + query.length;
    const edge = (outside: string, inside: string) => !(isWord(outside) && isWord(inside));
    if (
      !wholeWords ||
      (edge(codePointBefore(text, at), codePointAt(text, at)) && edge(codePointAt(text, end), codePointBefore(text, end)))
    ) {
      hits.push([at, end]);
      at = text.indexOf(query, end);
    } else {
      at = text.indexOf(query, at + 1);
    }
  }
  return hits;
}

// One quad per run the range [start, end) of the searchable text touches: its first
// glyph's left edge to its last glyph's right edge.
export function quadsOf(page: PageText, searchable: SearchableText, start: number, end: number): number[] {
  const runs = new Map<number, [number, number]>();
  for (let c = start; c < end; c++) {
    const [lo, hi] = [searchable.lo[c]!, searchable.hi[c]!];
    for (let g = lo; g < hi; g++) {
      const run = searchable.runOf[g] ?? -1;
      if (run < 0) continue;
      const seen = runs.get(run);
      if (!seen) runs.set(run, [g, g]);
      else runs.set(run, [Math.min(seen[0], g), Math.max(seen[1], g)]);
    }
  }
  const quads: number[] = [];
  const point = (glyph: number, p: number) => [page.quads[glyph * 8 + p * 2] ?? 0, page.quads[glyph * 8 + p * 2 + 1] ?? 0];
  for (const [first, last] of runs.values()) {
    quads.push(...point(first, 0), ...point(last, 1), ...point(last, 2), ...point(first, 3));
  }
  return quads;
}

const kContext = 40;
const isSpaceAt = (text: string, i: number) => i >= 0 && i < text.length && kSpace.test(text[i]!);
const isTrailing = (text: string, i: number) => {
  if (i >= text.length) return false;
  const unit = text.charCodeAt(i);
  return (unit >= 0xdc00 && unit <= 0xdfff) || kMark.test(codePointAt(text, i));
};
const squeezed = (text: string) => text.replace(/\s+/gu, ' ');

export function snippetOf(text: string, start: number, end: number): Snippet {
  while (isTrailing(text, end)) end++;
  let from = start - kContext;
  let cutBefore = from > 0;
  if (!cutBefore) from = 0;
  else if (!isSpaceAt(text, from) && !isSpaceAt(text, from - 1) && /\s\S/u.test(text.slice(from, start))) {
    from += text.slice(from, start).search(/\s\S/u) + 1;
  } else {
    while (from < start && isTrailing(text, from)) from++;
  }
  let to = end + kContext;
  const cutAfter = to < text.length;
  if (!cutAfter) to = text.length;
  else if (!isSpaceAt(text, to - 1) && !isSpaceAt(text, to)) {
    const context = text.slice(end, to);
    const space = context.search(/\s\S*$/u);
    if (space > 0 && /\S/u.test(context.slice(0, space))) to = end + space;
    else while (isTrailing(text, to)) to++;
  }
  cutBefore = from > 0;
  const before = squeezed(text.slice(from, start)).trimStart();
  const after = squeezed(text.slice(end, to)).trimEnd();
  return {
    before: cutBefore ? `…${before}` : before,
    match: squeezed(text.slice(start, end)),
    after: to < text.length ? `${after}…` : after,
  };
}

export const kSearchableBudget = 33_554_432;
// Batches asked for ahead of a whole-document search. A page's text takes about three
// times as long to reach the page as the engine takes to extract it, so with only the
// batch in hand on its way the engine's one worker waits; three more keep it busy.
const kBatchesAhead = 3;

const costOf = (s: SearchableText) => 2 * s.text.length + s.lo.byteLength + s.hi.byteLength + s.runOf.byteLength;

// One document's text for search: the last fetched page text in a single slot (a page
// whose matches need quads is fetched once), and the searchable texts within a budget,
// the least recently used out first. A result computed before `forget` is not stored.
export class TextSearch {
  private slot: { page: number; text: PageText } | null = null;
  // In the order of their last use; each with the search that used it last.
  private readonly searchables = new Map<number, { searchable: SearchableText; search: number }>();
  private used = 0;
  private epoch = 0;
  // Calls with one query and options make one search (a find over the whole document
  // comes a few pages at a time).
  private search = 0;
  private asked = '';
  // A search going through the document batch after batch: where it began and the last
  // page it asked for. The texts of its next batches are asked for while it reads this
  // one, so that the engine works while the page reads; each is taken once, by the call
  // that needs it, and nothing but a search's coming pages is asked for ahead.
  private run: { search: number; first: number; last: number } | null = null;
  private readonly ahead = new Map<number, Promise<PageText>>();

  constructor(
    private readonly fetchText: (page: number) => Promise<PageText>,
    private readonly budget = kSearchableBudget,
    // The document's page count; 0 (not known) asks for nothing ahead.
    private readonly pageCount: () => number = () => 0,
  ) {}

  forget(): void {
    this.epoch++;
    this.slot = null;
    this.searchables.clear();
    this.used = 0;
    this.run = null;
    this.ahead.clear();
  }

  async find(query: string, options: SearchOptions, pages: readonly number[], signal?: AbortSignal): Promise<PageResult[]> {
    const folder = new Folder(options);
    const folded = folder.query(query);
    const asked = JSON.stringify([folded, !!options.matchCase, !!options.matchDiacritics, !!options.wholeWords]);
    if (asked !== this.asked) {
      this.asked = asked;
      this.search++;
    }
    const search = this.search;
    const results = Promise.all(
      pages.map(async (page) => {
        signal?.throwIfAborted();
        const { searchable, text: fetched } = await this.searchable(page, search);
        signal?.throwIfAborted();
        const result: PageResult = { page, matches: [], snippets: [], noText: searchable.text.trim() === '' };
        if (result.noText || folded === '') return result;
        const hits = folder.fold(searchable.text);
        const ranges = findHits(hits.text, folded, options.wholeWords).map(([start, end]) => [hits.from[start]!, hits.from[end - 1]! + 1] as const);
        if (ranges.length === 0) return result;
        const text = fetched ?? (await this.pageText(page));
        signal?.throwIfAborted();
        for (const [start, end] of ranges) {
          result.matches.push(quadsOf(text, searchable, start, end));
          result.snippets.push(snippetOf(searchable.text, start, end));
        }
        return result;
      }),
    );
    // After the call's own pages, so that the engine answers those first.
    if (!signal?.aborted) this.fetchAhead(pages, search);
    return results;
  }

  // A call that takes up where the search's last call ended (in page order, wrapping
  // at the last page) asks for as many pages again after its own, up to the page the
  // search began with; any other call drops what was asked for ahead of it.
  private fetchAhead(pages: readonly number[], search: number): void {
    const count = this.pageCount();
    if (pages.length === 0 || !(count > 0)) return;
    const run = this.run;
    const follows = run !== null && run.search === search && pages[0] === (run.last + 1) % count;
    const last = pages[pages.length - 1]!;
    this.run = { search, first: follows ? run.first : pages[0]!, last };
    if (!follows) {
      for (const page of this.ahead.keys()) if (!pages.includes(page)) this.ahead.delete(page);
      return;
    }
    for (let n = 1; n <= kBatchesAhead * pages.length; n++) {
      const page = (last + n) % count;
      if (page === this.run.first) break;
      if (pages.includes(page) || this.ahead.has(page) || this.searchables.has(page) || this.slot?.page === page) continue;
      const text = this.fetchText(page);
      // A failure is met again when the page is asked for itself.
      text.catch(() => {});
      this.ahead.set(page, text);
    }
  }

  // A page's text and its searchable form, as a search reads them.
  async text(page: number): Promise<{ text: PageText; searchable: SearchableText }> {
    const text = await this.pageText(page);
    return { text, searchable: this.searchables.get(page)?.searchable ?? searchableText(text) };
  }

  private async pageText(page: number): Promise<PageText> {
    if (this.slot?.page === page) return this.slot.text;
    const epoch = this.epoch;
    const early = this.ahead.get(page);
    this.ahead.delete(page);
    const text = await (early ? early.catch(() => this.fetchText(page)) : this.fetchText(page));
    if (epoch === this.epoch) this.slot = { page, text };
    return text;
  }

  // The page's searchable text, with the page text when it had to be fetched for it.
  private async searchable(page: number, search: number): Promise<{ searchable: SearchableText; text?: PageText }> {
    const cached = this.searchables.get(page);
    if (cached) {
      this.searchables.delete(page);
      this.searchables.set(page, { searchable: cached.searchable, search });
      return { searchable: cached.searchable };
    }
    const epoch = this.epoch;
    const text = await this.pageText(page);
    const searchable = searchableText(text);
    if (epoch === this.epoch) this.store(page, searchable, search);
    return { searchable, text };
  }

  // Never evicts a text for the search that used it: a document whose texts outgrow the
  // budget would otherwise lose each text just before the next search over it comes
  // back to it, and reuse none. That search keeps what it stored first.
  private store(page: number, searchable: SearchableText, search: number): void {
    const cost = costOf(searchable);
    if (cost > this.budget || this.searchables.has(page)) return;
    for (const [oldest, old] of this.searchables) {
      if (this.used + cost <= this.budget || old.search === search) break;
      this.searchables.delete(oldest);
      this.used -= costOf(old.searchable);
    }
    if (this.used + cost > this.budget) return;
    this.searchables.set(page, { searchable, search });
    this.used += cost;
  }
}
