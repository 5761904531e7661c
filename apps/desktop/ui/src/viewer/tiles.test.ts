import { describe, expect, it } from 'vitest';
import type { Shell } from '../shell';
import { DesktopEngineError } from '../wire/errors';
import { fitWholePage, kRenderLimits, RenderError, wholePageClip, type RenderRequest } from './tiles';
import { TileLoader, tileAddress } from '../wire/tiles';

const letter = { width: 612, height: 792 };

interface Fetched {
  url: string;
  signal?: AbortSignal | null;
}

function shell(answer: (url: string) => Response | Promise<Response> = () => new Response(new Uint8Array(4 * 4 * 4))) {
  const fetched: Fetched[] = [];
  const invoked: [string, unknown][] = [];
  const closed: number[] = [];
  const bitmap = (width: number, height: number) => ({ width, height, close: () => void closed.push(width) }) as unknown as ImageBitmap;
  const value: Shell = {
    invoke: async <T,>(command: string, args?: unknown) => {
      invoked.push([command, args]);
      return undefined as T;
    },
    listen: async () => () => {},
    tileBase: 'osmira://localhost',
    fetch: async (url, init) => {
      fetched.push({ url, signal: init?.signal ?? null });
      return answer(url);
    },
    decode: async () => bitmap(7, 9),
    fromPixels: async (width, height) => bitmap(width, height),
  };
  return { value, fetched, invoked, closed };
}

describe('whole-page requests', () => {
  it.each<[string, Partial<RenderRequest>, { width: number; height: number }, string]>([
    ['a zero scale', { scale: 0 }, letter, 'invalid render request: scale must be finite and positive'],
    ['a scale that rounds to zero', { scale: 1e-50 }, letter, 'invalid render request: scale must be finite and positive'],
    ['a page without size', { scale: 1 }, { width: 0, height: 792 }, 'invalid render request: the page has no drawable area'],
    ['a null size', { scale: 1 }, { width: null as unknown as number, height: 792 }, 'invalid render request: the page has no drawable area'],
    ['an unknown appearance', { scale: 1, appearance: 'neon' as never }, letter, 'invalid render request: unknown page appearance'],
    [
      'a channel out of range',
      { scale: 1, appearance: { kind: 'high-contrast', ink: { r: 0, g: 0, b: 0, a: 256 }, paper: { r: 0, g: 0, b: 0, a: 0 } } },
      letter,
      'invalid render request: colour channels must be integers 0–255',
    ],
    ['a slanted rotation', { scale: 1, rotation: 45 }, letter, 'invalid render request: rotation must be 0, 90, 180 or 270'],
    ['an unaddressable page', { scale: 1e10 }, letter, 'invalid render request: the page is too large to address at this scale'],
    ['a side over the limit', { scale: 1 }, { width: 20_000, height: 100 }, 'a 20000×100 pixel tile exceeds the render limit of 16384 pixels per side'],
    ['too many pixels', { scale: 8 }, letter, 'a 4896×6336 pixel tile exceeds the render limit of 16777216 pixels'],
  ])('refuses %s', (_, request, page, message) => {
    expect(() => wholePageClip(page, { page: 0, ...request } as RenderRequest)).toThrow(message);
  });

  it('measures at 32-bit floats and swaps sides for a quarter turn', () => {
    expect(wholePageClip({ width: 400.5, height: 600 }, { page: 0, scale: 1.37, rotation: 90 })).toEqual({ x: 0, y: 0, width: 822, height: 548 });
    const error = (() => {
      try {
        wholePageClip({ width: 20_000, height: 100 }, { page: 0, scale: 1 });
      } catch (e) {
        return e as RenderError;
      }
    })();
    expect([error?.name, error?.code, error?.kind]).toEqual(['RenderError', 'render-too-large', 'limit']);
  });
});

describe('fitWholePage', () => {
  const nextUp = (value: number) => {
    const float = new Float32Array([value]);
    new Uint32Array(float.buffer)[0]! += 1;
    return float[0]!;
  };
  const passes = (page: { width: number; height: number }, scale: number, rotation: number, side: number) => {
    try {
      const clip = wholePageClip(page, { page: 0, scale, rotation });
      return clip.width <= side && clip.height <= side;
    } catch {
      return false;
    }
  };

  it.each<[string, { width: number; height: number }, number, number, 'webp' | 'raw', number | null]>([
    ['keeps a scale that fits', letter, 1.25, 0, 'webp', 1.25],
    ['caps at the service scale', { width: 10, height: 10 }, 100, 0, 'raw', 64],
    ['fits the pixel budget', letter, 8, 0, 'raw', null],
    ['fits a raw side to the limit', { width: 16_383, height: 10 }, 2, 90, 'raw', null],
    ['keeps a WebP side one under it', { width: 16_383, height: 10 }, 2, 0, 'webp', null],
  ])('%s, as the largest float that passes', (_, page, scale, rotation, transport, expected) => {
    const fitted = fitWholePage(page, rotation, scale, kRenderLimits, transport);
    const side = transport === 'webp' ? 16_383 : 16_384;
    if (expected !== null) expect(fitted).toBe(expected);
    expect(passes(page, fitted, rotation, side)).toBe(true);
    if (fitted < Math.min(scale, 64)) expect(passes(page, nextUp(fitted), rotation, side)).toBe(false);
  });

  it('fits a page that is enormous at any scale down to a side of one pixel', () => {
    const fitted = fitWholePage({ width: 1e30, height: 1e30 }, 90, 1);
    expect(wholePageClip({ width: 1e30, height: 1e30 }, { page: 0, scale: fitted })).toMatchObject({ width: 4096, height: 4096 });
  });
});

describe('tile addresses', () => {
  it('writes the scale as its 32-bit float and a high-contrast appearance in hex', () => {
    const url = tileAddress(
      'osmira://localhost',
      3,
      { page: 2, scale: 0.1, rotation: 90, appearance: { kind: 'high-contrast', ink: { r: 0, g: 0, b: 0, a: 255 }, paper: { r: 255, g: 255, b: 255, a: 255 } } },
      { x: 1, y: 2, width: 30, height: 40 },
      'prefetch',
      9,
      'webp',
    );
    expect(url).toBe('osmira://localhost/tile/3/2?s=0.10000000149011612&r=90&a=hc-000000ff-ffffffff&x=1&y=2&w=30&h=40&p=p&t=9&fmt=webp');
  });
});

describe('fetching tiles', () => {
  const load = (loader: TileLoader, over: Partial<Parameters<TileLoader['load']>[0]> = {}) =>
    loader.load({ doc: 1, page: letter, request: { page: 0, scale: 1, clip: { x: 0, y: 0, width: 4, height: 4 } }, options: {}, current: () => true, ...over });

  it('decodes raw pixels by their headers and refuses a body of the wrong size', async () => {
    const headers = { 'x-tile-width': '8', 'x-tile-height': '8' };
    const good = shell(() => new Response(new Uint8Array(256), { headers }));
    await expect(load(new TileLoader(good.value, 'raw'))).resolves.toMatchObject({ width: 8, height: 8 });
    for (const [body, header] of [[255, '8'], [256, 'abc']] as const) {
      const bad = shell(() => new Response(new Uint8Array(body), { headers: { 'x-tile-width': header, 'x-tile-height': '8' } }));
      await expect(load(new TileLoader(bad.value, 'raw'))).rejects.toThrow(new DesktopEngineError('protocol', 'a tile came back the wrong size'));
    }
    const webp = shell(() => new Response('webp'));
    await expect(load(new TileLoader(webp.value, 'webp'))).resolves.toMatchObject({ width: 7, height: 9 });
  });

  it('maps failed answers to engine errors, and a cancelled one to an abort', async () => {
    const cases: [Response, string, string][] = [
      [Response.json({ kind: 'too-large', message: 'big' }, { status: 413 }), 'DesktopEngineError', 'too-large'],
      [new Response('<html>', { status: 502, statusText: 'Bad Gateway' }), 'DesktopEngineError', 'http-502'],
      [Response.json({ kind: 'cancelled', message: 'gone' }, { status: 409 }), 'AbortError', ''],
    ];
    for (const [answer, name, code] of cases) {
      const error = (await load(new TileLoader(shell(() => answer).value, 'raw')).then(
        () => ({ name: 'none' }),
        (e: unknown) => e,
      )) as { name: string; code?: string };
      expect([error.name, name === 'AbortError' ? '' : error.code]).toEqual([name, code]);
    }
  });

  it('drops a tile whose document changed and closes its bitmap', async () => {
    let current = true;
    const made = shell(() => ((current = false), new Response(new Uint8Array(64))));
    await expect(load(new TileLoader(made.value, 'raw'), { current: () => current })).rejects.toMatchObject({ name: 'AbortError' });
    let decoded = true;
    const late = shell(() => new Response(new Uint8Array(64)));
    late.value.fromPixels = async (w, h) => ((decoded = false), { width: w, height: h, close: () => late.closed.push(w) } as unknown as ImageBitmap);
    await expect(load(new TileLoader(late.value, 'raw'), { current: () => decoded })).rejects.toMatchObject({ name: 'AbortError' });
    expect(late.closed).toEqual([4]);
  });

  it('cancels a burst of aborted tiles in one command', async () => {
    const made = shell((url) => new Promise<Response>((_, reject) => made.fetched.find((f) => f.url === url)!.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    const loader = new TileLoader(made.value, 'raw');
    const controllers = [0, 1, 2].map(() => new AbortController());
    const renders = controllers.map((c) => load(loader, { options: { signal: c.signal } }).catch((e: Error) => e.message));
    await Promise.resolve();
    for (const c of controllers) c.abort();
    expect(await Promise.all(renders)).toEqual(Array(3).fill('the render was cancelled'));
    expect(made.invoked).toEqual([['cancel_tiles', { tickets: [1, 2, 3] }]]);
    const aborted = new AbortController();
    aborted.abort();
    await expect(load(loader, { options: { signal: aborted.signal } })).rejects.toMatchObject({ name: 'AbortError' });
    expect(made.fetched).toHaveLength(3);
  });
});
