import { describe, expect, it, vi } from 'vitest';
import { Folder, findHits, snippetOf, TextSearch, type SearchOptions } from './find';
import { parsePageText, readPageText, searchableText } from '../wire/pageText';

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
  const search = new TextSearch(async () => parsePageText(answer(lines)));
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

describe('reading the answer text', () => {
  const engine = (runs: string, quads: string, glyphText: string, offsets: string) =>
    `{"runs":[${runs}],"quads":[${quads}],"glyphText":${glyphText},"glyphOffsets":[${offsets}]}`;
  const run = '{"text":"a\\"],\\"quads\\":[b","size":9.96,"vertical":false,"glyphRange":[0,1],"mcid":3}';
  const bits = (page: { quads: Float32Array }) => [...new Uint32Array(page.quads.buffer, page.quads.byteOffset, page.quads.length)];
  // Whether the text was read as a whole by JSON.parse (not in the engine's layout).
  const same = (text: string, whole: boolean) => {
    const parse = vi.spyOn(JSON, 'parse');
    const read = readPageText(text);
    expect(parse.mock.calls.some(([argument]) => argument === text)).toBe(whole);
    parse.mockRestore();
    const parsed = parsePageText(JSON.parse(text));
    expect(read).toEqual(parsed);
    expect(bits(read)).toEqual(bits(parsed));
  };

  it.each<[string, string, boolean]>([
    ['the engine\'s layout', engine(run, '0,-0,12.5,-3.25,612,0.1,1e-7,3.4028235e+38', '"a\\u00e9\\"\\\\"', '0,1,4,9'), false],
    ['no glyphs', engine('', '', '""', '0'), false],
    ['numbers past the exact digits', engine('', '0.12345678901234567,123456789012345678,1234567890.5,-0.000000001,1E5,-2.5e-3,7e+0', '""', '0,2,99'), false],
    ['offsets past the text', engine('', '1', '"ab"', '0,7,1'), false],
    ['too few quads for the runs', engine('{"text":"ab","glyphRange":[0,9]}', '1,2,3', '"ab"', '0,1,2'), false],
    ['more quads than glyphs', engine('', '1,2,3,4,5,6,7,8,9,10', '"a"', '0,1'), false],
    ['spaces between its tokens', '{ "runs":[],"quads":[1],"glyphText":"","glyphOffsets":[0]}', true],
    ['another key order', '{"quads":[1,2],"runs":[],"glyphText":"x","glyphOffsets":[0,1]}', true],
    ['values of other kinds', engine('', '1,null,"2",[3]', '"x"', '0,-1,1.5,1,99999999999999999'), true],
    ['a run holding the quads key', '{"runs":[{"glyphRange":[0,1],"quads":[5]}],"quads":[1,2,3,4,5,6,7,8],"glyphText":"x","glyphOffsets":[0,1]}', true],
    ['a key given twice', engine('', '1', '"x"', '0,1').replace(/}$/, ',"quads":[2]}'), true],
  ])('reads %s as the JSON it is', (_, text, whole) => same(text, whole));

  it('reads every decimal as the float the double JSON.parse gives rounds to', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const values: string[] = [];
    for (let i = 0; i < 20000; i++) {
      const digits = String(Math.floor(random() * 10 ** (1 + Math.floor(random() * 12))));
      const point = Math.floor(random() * (digits.length + 1));
      const text = point === 0 ? digits : `${digits.slice(0, point).replace(/^0+(?=\d)/, '')}.${digits.slice(point)}`;
      values.push(text.endsWith('.') ? `${text}5` : random() < 0.5 ? `-${text}` : text);
    }
    same(engine('', values.join(','), '""', '0'), false);
  });

  it.each([
    engine('', '1,', '""', '0'),
    engine('', '01', '""', '0'),
    engine('', '-00.5', '""', '0'),
    engine('', '1234567890.', '""', '0'),
    engine('', '0.1234567891.', '""', '0'),
    engine('', '1e', '""', '0'),
    engine('', '1.', '""', '0'),
    engine('', '-', '""', '0'),
    engine('', '1', '"x', '0'),
    engine('', '1', '""', '0,'),
    engine('', '1', '""', '0') + 'x',
    '{"runs":[',
  ])('fails on %j as JSON.parse does', (text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    expect(() => readPageText(text)).toThrow(SyntaxError);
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
    const search = new TextSearch(async (index) => (fetched.push(index), parsePageText(answer([['word']]))), budget);
    // A query without matches needs no quads, so only the searchable texts count.
    for (const [n, find] of finds.entries()) {
      const [query, pages] = typeof find[0] === 'string' ? (find as [string, number[]]) : [`z${n}`, find as number[]];
      await search.find(budget === 0 ? 'word' : query, {}, pages);
    }
    expect(fetched).toEqual(expected);
  });

  // Ten pages from page 6 in batches of four, as a whole-document search asks for them:
  // each batch that follows on from the one before asks for the next pages up to the
  // search's first page.
  it.each<[string, (number[] | 'forget' | 'new')[], number[]]>([
    ['asks for the coming pages once, never past where the search began', [[6, 7, 8, 9], [0, 1, 2, 3], [4, 5]], [6, 7, 8, 9, 0, 1, 2, 3, 4, 5]],
    ['drops what it asked for ahead at a forget', [[6, 7, 8, 9], [0, 1, 2, 3], 'forget', [4, 5]], [6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 4, 5]],
    ['asks nothing ahead for a call that does not follow on, or of another search', [[6, 7], [2, 3], 'new', [4, 5]], [6, 7, 2, 3, 4, 5]],
  ])('%s', async (_, calls, expected) => {
    const fetched: number[] = [];
    const search = new TextSearch(async (index) => (fetched.push(index), parsePageText(answer([['word']]))), undefined, () => 10);
    let query = 'a';
    for (const call of calls) {
      if (call === 'forget') search.forget();
      else if (call === 'new') query = 'b';
      else await search.find(query, {}, call);
    }
    expect(fetched).toEqual(expected);
  });

  it('stores nothing computed before a forget', async () => {
    const fetched: number[] = [];
    const search: TextSearch = new TextSearch(async (index) => (fetched.push(index), search.forget(), parsePageText(answer([['word']]))));
    await search.find('word', {}, [0]);
    await search.find('word', {}, [0]);
    expect(fetched).toEqual([0, 0]);
  });

  it('stops at an aborted signal', async () => {
    const controller = new AbortController();
    controller.abort(new DOMException('stop', 'AbortError'));
    const search = new TextSearch(async () => parsePageText(answer([['word']])));
    await expect(search.find('word', {}, [0], controller.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});
