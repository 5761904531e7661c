import { describe, expect, it } from 'vitest';
import { Folder, findHits, snippetOf, TextSearch, type SearchOptions } from './find';
import { parsePageText, searchableText } from './pageText';

// A page answer whose runs sit on lines 20 units apart, each glyph 10 wide and 12 high;
// a run starting with "+" follows the one before it on the same line without a gap.
function answer(lines: string[][]) {
  const runs: { text: string; glyphRange: [number, number] }[] = [];
  const quads: number[] = [];
  let glyphText = '';
  const glyphOffsets = [0];
  lines.forEach((line, row) => {
    let x = 0;
    for (const piece of line) {
      const joined = piece.startsWith('+');
      const text = joined ? piece.slice(1) : piece;
      if (!joined && x > 0) x += 10;
      const first = quads.length / 8;
      for (const glyph of text) {
        const y = row * 20;
        quads.push(x, y, x + 10, y, x + 10, y + 12, x, y + 12);
        glyphText += glyph;
        glyphOffsets.push(glyphText.length);
        x += 10;
      }
      runs.push({ text, glyphRange: [first, quads.length / 8] });
    }
  });
  return { runs, quads, glyphText, glyphOffsets };
}

async function find(lines: string[][], query: string, options: SearchOptions = {}) {
  const search = new TextSearch(async () => answer(lines));
  const [result] = await search.find(query, options, [0]);
  return result!;
}

describe('searchable text', () => {
  it('joins runs with a space across a gap, nothing when they touch, and a line break between lines', () => {
    const text = searchableText(parsePageText(answer([['one', 'two', '+three'], ['four']])));
    expect(text.text).toBe('one twothree\nfour');
    expect([...text.lo.slice(0, 5)]).toEqual([0, 1, 2, 0, 3]);
    expect([...text.runOf]).toEqual([0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3]);
  });

  it('maps a run glyph by glyph, its word spaces to no glyph, backwards too, and any other run as a whole', () => {
    const spaced = answer([['abcd']]);
    spaced.runs[0]!.text = 'ab  cd ';
    const words = searchableText(parsePageText(spaced));
    expect([[...words.lo], [...words.hi]]).toEqual([[0, 1, 2, 2, 2, 3, 4], [1, 2, 2, 2, 3, 4, 4]]);
    const page = answer([['abc']]);
    page.runs[0]!.text = 'cba';
    expect([...searchableText(parsePageText(page)).lo]).toEqual([2, 1, 0]);
    page.runs[0]!.text = 'xyz';
    const whole = searchableText(parsePageText(page));
    expect([[...whole.lo], [...whole.hi]]).toEqual([[0, 0, 0], [3, 3, 3]]);
  });

  it('clamps ranges, quads and offsets that disagree instead of failing', () => {
    const broken = { runs: [{ text: 'abc', glyphRange: [2, 99] }, { text: 5 }, null], quads: [0, 0, 1, 0, 1, 1, 0, 1, 'x'], glyphText: 'ab', glyphOffsets: [0, 7] };
    const page = parsePageText(broken);
    expect(page.runs.map((r) => r.glyphRange)).toEqual([[1, 1], [0, 0]]);
    expect(searchableText(page).text).toBe('');
    expect(() => searchableText(parsePageText('not a record'))).not.toThrow();
  });
});

describe('folding and matching', () => {
  it.each<[string, string, SearchOptions, number]>([
    ['co-\noperate', 'cooperate', {}, 1],
    ['\uFB01le', 'file', {}, 1],
    ['Café', 'cafe', {}, 1],
    ['Café', 'cafe', { matchDiacritics: true }, 0],
    ['Word', 'word', { matchCase: true }, 0],
    ['soft\u00ADware', 'software', {}, 1],
    ['a   lot\tof', 'a lot of', {}, 1],
    ['a cat.', 'cat', { wholeWords: true }, 1],
    ['concat', 'cat', { wholeWords: true }, 0],
    ['cat_s', 'cat', { wholeWords: true }, 0],
    ['concat cat', 'cat', { wholeWords: true }, 1],
    ['𝒜cat', 'cat', { wholeWords: true }, 0],
    ['aaa', 'aa', {}, 1],
    ['anything', '   ', {}, 0],
  ])('%j for %j %j: %i', (text, query, options, count) => {
    const folder = new Folder(options);
    expect(findHits(folder.fold(text).text, folder.query(query), options.wholeWords)).toHaveLength(count);
  });

  it('maps folded units back to the characters they came from', () => {
    const folded = new Folder().fold('ﬁ Ä-\nb');
    expect(folded.text).toBe('fi ab');
    expect([...folded.from]).toEqual([0, 0, 1, 2, 5]);
  });
});

describe('snippets', () => {
  const long = 'alpha beta gamma delta epsilon zeta eta theta iota kappa';

  it.each<[string, number, number, string, string, string]>([
    ['x at the start', 0, 1, '', 'x', ' at the start'],
    [long, 46, 50, '…beta gamma delta epsilon zeta eta theta ', 'iota', ' kappa'],
    [long.replace('theta', 'thetas'), 47, 51, '…gamma delta epsilon zeta eta thetas ', 'iota', ' kappa'],
    [long, 0, 5, '', 'alpha', ' beta gamma delta epsilon zeta eta theta…'],
    ['e\u0301tude', 0, 1, '', 'e\u0301', 'tude'],
  ])('%j at %i–%i', (text, start, end, before, match, after) => {
    expect(snippetOf(text, start, end)).toEqual({ before, match, after });
  });
});

describe('find', () => {
  it('gives one quad per run a match touches, from the first glyph to the last', async () => {
    const result = await find([['the', 'quick'], ['fox']], 'quick fox');
    expect(result.matches).toEqual([[40, 0, 90, 0, 90, 12, 40, 12, 0, 20, 30, 20, 30, 32, 0, 32]]);
    expect(result.snippets).toEqual([{ before: 'the ', match: 'quick\nfox'.replace('\n', ' '), after: '' }]);
  });

  it('reports a blank page as having no text', async () => {
    expect(await find([[' ', '\t']], 'a')).toEqual({ page: 0, matches: [], snippets: [], noText: true });
  });

  // One page's searchable text of "word" costs 2 × 4 + 3 × 16 bytes. Each find is a
  // search of its own unless its query is given, as a whole-document search's batches are.
  it.each<[string, number, (number[] | [string, number[]])[], number[]]>([
    ['keeps what fits', 1000, [[0], [1], [0]], [0, 1]],
    ['evicts the least recently used beyond its budget', 112, [[0], [1], [0], [2], [0], [1]], [0, 1, 2, 1]],
    ['uses but does not keep a text over its budget', 55, [[0], [1], [0], [0]], [0, 1, 0]],
    // Two searches over four pages with room for two: the second reuses the two the first
    // kept (and page 3 from the slot), where evicting the oldest for each new page would
    // have fetched 0, 1 and 2 again.
    ['keeps what a search stored for the next', 112, [['a', [0, 1]], ['a', [2, 3]], ['b', [0, 1]], ['b', [2, 3]]], [0, 1, 2, 3, 2]],
    ['refetches only the one page text its slot does not hold', 0, [[0], [0], [1], [1]], [0, 1]],
  ])('%s', async (_, budget, finds, expected) => {
    const fetched: number[] = [];
    const search = new TextSearch(async (index) => (fetched.push(index), answer([['word']])), budget);
    // A query without matches needs no quads, so only the searchable texts count.
    for (const [n, find] of finds.entries()) {
      const [query, pages] = typeof find[0] === 'string' ? (find as [string, number[]]) : [`z${n}`, find as number[]];
      await search.find(budget === 0 ? 'word' : query, {}, pages);
    }
    expect(fetched).toEqual(expected);
  });

  it('stores nothing computed before a forget', async () => {
    const fetched: number[] = [];
    const search: TextSearch = new TextSearch(async (index) => (fetched.push(index), search.forget(), answer([['word']])));
    await search.find('word', {}, [0]);
    await search.find('word', {}, [0]);
    expect(fetched).toEqual([0, 0]);
  });

  it('stops at an aborted signal', async () => {
    const controller = new AbortController();
    controller.abort(new DOMException('stop', 'AbortError'));
    const search = new TextSearch(async () => answer([['word']]));
    await expect(search.find('word', {}, [0], controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});
