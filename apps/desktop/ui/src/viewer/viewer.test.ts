// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { fakeClient, fakeHost, sized } from '../test/fakeHost';
import { BitmapCache, CanvasPool, deviceProfile } from './budgets';
import { DesktopEngineError } from '../wire/errors';
import { wholePageClip, type RenderRequest } from './tiles';
import { DocumentViewer } from './viewer';

const letter = { width: 612, height: 792 };
const pagesOf = (n: number, size = letter) => Array.from({ length: n }, () => ({ ...size }));

async function start(pages: { width: number; height: number }[], options: Partial<ConstructorParameters<typeof DocumentViewer>[0]> = {}, fail?: (request: RenderRequest) => Error | null) {
  const host = fakeHost(document);
  const client = fakeClient(pages, fail ? { fail } : {});
  const viewer = new DocumentViewer({ client, host, ...options });
  sized(viewer.element, 1000, 800);
  viewer.mount(document.body);
  viewer.open(client.document);
  await host.advance(200);
  return { host, client, viewer };
}

const renders = (viewer: DocumentViewer) =>
  [...viewer.element.querySelectorAll<HTMLElement>('.osmira-page')].map((shell) => [Number(shell.dataset.pageIndex), shell.dataset.render]);

describe('budgets', () => {
  it('evicts the farthest page first, keeps what was just added and refuses a bitmap over the budget', () => {
    const cache = new BitmapCache(3 * 400);
    const bitmap = () => ({ width: 10, height: 10, closed: false, close() { this.closed = true; } });
    const far = bitmap();
    cache.set('a', 9, far, 0);
    cache.set('b', 1, bitmap(), 0);
    cache.set('c', 2, bitmap(), 0);
    const added = bitmap();
    cache.set('d', 40, added, 0);
    expect(far.closed).toBe(true);
    expect(cache.get('d')).toBe(added);
    expect(cache.bytes).toBe(1200);
    expect(cache.set('huge', 0, { width: 100, height: 100, close() {} }, 0)).toBe(false);
  });

  it('keeps the encoded form of an evicted bitmap within its own budget, farthest page out first', () => {
    const cache = new BitmapCache(2 * 400, 25);
    const bitmap = () => ({ width: 10, height: 10, closed: false, close() { this.closed = true; } });
    const encoded = (bytes: number) => ({ bytes, decode: async () => bitmap() });
    const keptBytes = () => ['a', 'b', 'c', 'd', 'e', 'f'].map((key) => cache.encoded(key)?.bytes ?? 0);
    cache.set('a', 1, bitmap(), 0, encoded(10));
    const b = bitmap();
    cache.set('b', 5, b, 0, encoded(10));
    cache.set('c', 2, bitmap(), 0, encoded(10));
    // b, the farthest, left the decoded bitmaps for the kept ones.
    expect([b.closed, cache.get('b'), ...keptBytes()]).toEqual([true, undefined, 0, 10, 0, 0, 0, 0]);
    cache.set('d', 3, bitmap(), 0); // c goes out
    cache.set('e', 9, bitmap(), 0, encoded(10)); // d goes out, with nothing to keep
    cache.set('f', 0, bitmap(), 0, encoded(10)); // e goes out; over the kept budget b goes, never e
    expect(keptBytes()).toEqual([0, 0, 10, 0, 10, 0]);
    expect(cache.bytes).toBe(2 * 400 + 20);
    // Decoded again, an entry is counted once; a page's prune reaches the kept ones.
    cache.set('c', 2, bitmap(), 2, encoded(10));
    cache.prune(9, () => false);
    expect(keptBytes().slice(2, 5)).toEqual([0, 0, 0]);
    // A bitmap over the decoded budget is refused; its encoded form is kept all the same.
    expect(cache.set('d', 3, { width: 20, height: 20, close() {} }, 2, encoded(5))).toBe(false);
    expect(cache.encoded('d')?.bytes).toBe(5);
    cache.clear();
    expect(cache.bytes).toBe(0);
  });

  it('fits a canvas into the pixels the pool has left, both sides alike', () => {
    const pool = new CanvasPool(() => ({ width: 1, height: 1 }), 2, 10_000);
    const a = pool.acquire()!;
    [a.width, a.height] = [60, 100];
    const b = pool.acquire()!;
    expect(pool.acquire()).toBeNull();
    expect(pool.fit(b, 40, 100)).toEqual({ width: 40, height: 100 });
    expect(pool.fit(b, 80, 100)).toEqual({ width: 56, height: 70 });
    pool.release(a);
    expect(pool.count).toBe(1);
    expect(pool.peak).toBe(2);
  });

  it.each([
    [{ coarse: false }, 12, 268_435_456],
    [{ coarse: true, memoryGb: 2 }, 6, 48 * 1_048_576],
    [{ coarse: true, memoryGb: 8 }, 10, 128 * 1_048_576],
    [{ coarse: true }, 8, 64 * 1_048_576],
  ])('sizes the budgets for %o', (device, canvases, bytes) => {
    const profile = deviceProfile(device);
    expect(profile.pages.max).toBe(canvases);
    expect(profile.cacheBytes).toBe(bytes);
  });
});

describe('document viewer', () => {
  it('mounts the pages around the viewport, and draws the visible ones sharp from the 512-pixel grid', async () => {
    const { client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' });
    const shells = renders(viewer);
    expect(shells.map(([page]) => page)).toEqual([0, 1, 2]);
    expect(shells[0]).toEqual([0, 'sharp']);
    const first = viewer.element.querySelector('.osmira-page')!;
    expect(first.getAttribute('aria-label')).toBe('Page 1 of 50');
    const tiles = client.calls.filter((call) => call.request.page === 0 && call.request.clip);
    // 816 × 1056 device pixels at 96 dpi, 784 of them in view: rows in order, cut at
    // the page's right edge.
    expect(tiles.map((call) => call.request.clip)).toEqual([
      { x: 0, y: 0, width: 512, height: 512 },
      { x: 512, y: 0, width: 304, height: 512 },
      { x: 0, y: 512, width: 512, height: 512 },
      { x: 512, y: 512, width: 304, height: 512 },
    ]);
    expect(tiles.every((call) => call.priority === 'visible')).toBe(true);
    expect(client.calls.filter((call) => call.request.page >= 2).every((call) => !call.request.clip)).toBe(true);
    expect(viewer.stats()).toMatchObject({ drawsOnUnmounted: 0, canvases: 3 });
  });

  it("asks for a page's visible tiles at once, and prefetches only once the pages in view are sharp", async () => {
    const host = fakeHost(document);
    const client = fakeClient(pagesOf(50));
    const render = client.render.bind(client);
    let inFlight = 0;
    let peak = 0;
    client.render = async (request, options) => {
      if (request.clip) peak = Math.max(peak, ++inFlight);
      try {
        return await render(request, options);
      } finally {
        if (request.clip) inFlight--;
      }
    };
    const viewer = new DocumentViewer({ client, host, zoom: 'actual-size' });
    sized(viewer.element, 1000, 800);
    viewer.mount(document.body);
    viewer.open(client.document);
    await host.flush();
    expect(peak).toBe(4);
    const priorities = client.calls.map((call) => call.priority);
    expect(priorities.indexOf('prefetch')).toBeGreaterThan(priorities.lastIndexOf('visible'));
    expect(viewer.stats().pages).toMatchObject({ 0: 'sharp', 1: 'low', 2: 'low' });
  });

  it.each([['actual-size' as const], ['fit-width' as const]])(
    "at %s, asks for a page's sharp tiles with its backdrop, once each, and paints them only after it",
    async (zoom) => {
      const host = fakeHost(document);
      const client = fakeClient(pagesOf(50));
      const render = client.render.bind(client);
      let release: () => void = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      const asked: RenderRequest[] = [];
      client.render = async (request, options) => {
        asked.push(request);
        if (!request.clip) await held;
        return render(request, options);
      };
      const viewer = new DocumentViewer({ client, host, zoom });
      sized(viewer.element, 1000, 800);
      viewer.mount(document.body);
      viewer.open(client.document);
      await host.advance(20);
      const first = asked.filter((request) => request.page === 0);
      expect(first[0]?.clip).toBeUndefined();
      expect(first.length).toBeGreaterThan(1);
      expect(first.slice(1).every((request) => request.clip)).toBe(true);
      expect(host.draws).toHaveLength(0);
      release();
      await host.flush();
      expect(viewer.stats().pages[0]).toBe('sharp');
      const tiles = client.calls.filter((call) => call.request.page === 0 && call.request.clip);
      const keys = tiles.map((call) => JSON.stringify([call.request.scale, call.request.clip]));
      expect(new Set(keys).size).toBe(keys.length);
      // Asked for at the scale the page took: none of them rendered for nothing.
      expect(new Set(tiles.map((call) => call.request.scale)).size).toBe(1);
      expect(viewer.stats()).toMatchObject({ dropped: 0 });
    },
  );

  it('asks for the pages of a document shown in its place once the view is restored, without waiting for a frame', async () => {
    const { client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' });
    const before = client.calls.length;
    viewer.open({ ...client.document, id: 2 });
    viewer.restore({ point: { page: 30, x: 0, y: 0 }, zoom: 'actual-size', rotation: 0 }, { recordHistory: false });
    await Promise.resolve();
    const asked = client.calls.slice(before).map((call) => call.request.page);
    expect(asked).toContain(30);
    expect(asked.filter((page) => page < 29 || page > 31)).toEqual([]);
  });


  it('asks for each tile once when the view takes a new layout of the same geometry while they are on their way', async () => {
    const host = fakeHost(document);
    const client = fakeClient(pagesOf(50));
    const render = client.render.bind(client);
    // The backdrops come back first; the sharp tiles only once the second run has begun.
    let releaseBackdrops: () => void = () => {};
    let releaseTiles: () => void = () => {};
    const backdrops = new Promise<void>((resolve) => (releaseBackdrops = resolve));
    const tiles = new Promise<void>((resolve) => (releaseTiles = resolve));
    client.render = async (request, options) => {
      await (request.clip ? tiles : backdrops);
      return render(request, options);
    };
    const viewer = new DocumentViewer({ client, host, zoom: 'fit-width' });
    sized(viewer.element, 1000, 800);
    viewer.mount(document.body);
    viewer.open(client.document);
    await host.advance(20);
    const scale = viewer.getState().percent;
    // A bar below the reader appears: the height changes, the fitted width does not.
    sized(viewer.element, 1000, 700);
    viewer.resized();
    expect(viewer.getState().percent).toBe(scale);
    releaseBackdrops();
    await host.advance(50);
    releaseTiles();
    await host.flush();
    const asked = client.calls.map((call) => JSON.stringify([call.request.page, call.request.scale, call.request.clip ?? null]));
    expect(asked.length).toBeGreaterThan(0);
    expect(new Set(asked).size).toBe(asked.length);
    const { first, last } = viewer.getState().visibleRange;
    for (let page = first; page <= last; page++) expect(viewer.stats().pages[page]).toBe('sharp');
  });

  it('asks for the page at the middle of the view before the end of the one above it', async () => {
    const { host, client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' });
    const before = client.calls.length;
    viewer.open({ ...client.document, id: 2 });
    viewer.restore({ point: { page: 30, x: 0, y: 0 }, zoom: 'actual-size', rotation: 0 }, { recordHistory: false });
    await host.flush();
    const visible = client.calls.slice(before).filter((call) => call.priority === 'visible');
    const { first, last } = viewer.getState().visibleRange;
    expect(first).toBeLessThan(viewer.getState().currentPage);
    const pages = visible.map((call) => call.request.page);
    const reading = viewer.getState().currentPage;
    // Every request for the page being read comes before those for the page above it.
    expect(pages.lastIndexOf(reading)).toBeLessThan(pages.indexOf(first));
    expect(new Set(pages)).toEqual(new Set(Array.from({ length: last - first + 1 }, (_, i) => first + i)));
  });

  it('asks for the pages of a jump far away at once, its backdrop and tiles together, and for a second jump at the next frame', async () => {
    const { host, client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' });
    let before = client.calls.length;
    viewer.goToPage(49);
    const asked = client.calls.slice(before).filter((call) => call.request.page === 49);
    expect(asked.every((call) => call.priority === 'visible')).toBe(true);
    expect(asked.map((call) => Boolean(call.request.clip))).toEqual([false, true, true, true, true]);
    before = client.calls.length;
    viewer.goToPage(20);
    expect(client.calls.length).toBe(before);
    await host.flush();
    expect(client.calls.slice(before).some((call) => call.request.page === 20 && call.request.clip)).toBe(true);
    // A move among the pages already there waits for the frame.
    before = client.calls.length;
    viewer.goToPage(21);
    expect(client.calls.length).toBe(before);
  });
  it('asks for nothing while it has no size, and for the restored place once it has one again', async () => {
    const { host, client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' });
    const before = client.calls.length;
    // The reader is hidden as the next document opens.
    sized(viewer.element, 0, 0);
    viewer.resized();
    viewer.open({ ...client.document, id: 2 });
    viewer.restore({ point: { page: 30, x: 0, y: 0 }, zoom: 'actual-size', rotation: 0 }, { recordHistory: false });
    await host.advance(200);
    expect(client.calls.length).toBe(before);
    sized(viewer.element, 1000, 800);
    viewer.resized();
    await host.advance(200);
    const asked = client.calls.slice(before).filter((call) => call.priority === 'visible').map((call) => call.request.page);
    expect(asked).toContain(30);
    expect(asked.filter((page) => page < 29 || page > 31)).toEqual([]);
  });

  it('holds nothing back for a page in the visible range with none of its pixels in view', async () => {
    // At 400 % with small canvases every page is sharpened through a detail canvas; the
    // narrow page is scrolled out of view sideways while its row is in view.
    const { host, viewer } = await start([{ width: 1224, height: 100 }, { width: 200, height: 100 }, { width: 1224, height: 100 }], {
      zoom: 400,
      backdropMaxPixels: 100_000,
    });
    viewer.element.scrollLeft = 7800;
    viewer.scheduleUpdate();
    await host.advance(200);
    expect(viewer.getState().visibleRange).toEqual({ first: 0, last: 1 });
    expect(viewer.stats().pages).toMatchObject({ 0: 'sharp', 1: 'low' });
    expect(viewer.visibleDrawn).toBe(true);
  });

  it('draws the first layout of a document at once, and waits for a later zoom to settle', async () => {
    const host = fakeHost(document);
    const client = fakeClient(pagesOf(5));
    const viewer = new DocumentViewer({ client, host });
    sized(viewer.element, 1000, 800);
    viewer.mount(document.body);
    viewer.open(client.document);
    // The window takes its size before anything is drawn.
    sized(viewer.element, 700, 800);
    viewer.resized();
    await host.flush();
    expect(viewer.stats().pages[0]).toBe('sharp');
    const before = client.calls.length;
    sized(viewer.element, 900, 800);
    viewer.resized();
    await host.flush();
    expect(client.calls.length).toBe(before);
  });

  it('requests nothing while a zoom settles, and turns sharp pages low', async () => {
    const { host, client, viewer } = await start(pagesOf(5), { zoom: 'actual-size' });
    const before = client.calls.length;
    viewer.setZoom(200);
    await host.flush();
    expect(renders(viewer)[0]![1]).toBe('low');
    await host.advance(149);
    expect(client.calls.length).toBe(before);
    await host.advance(1);
    expect(client.calls.length).toBeGreaterThan(before);
    expect(viewer.getState().percent).toBeCloseTo(200);
  });

  it('turns sharp pages low on a change of appearance, and sharp again in it', async () => {
    const { host, client, viewer } = await start(pagesOf(2), { zoom: 'actual-size' });
    expect(renders(viewer)[0]![1]).toBe('sharp');
    viewer.setAppearance('dark');
    expect(renders(viewer)[0]![1]).toBe('low');
    await host.advance(50);
    expect(renders(viewer)[0]![1]).toBe('sharp');
    expect(client.calls.at(-1)!.request.appearance).toBe('dark');
  });

  it.each([[1000], [1001], [997]])(
    'at fit-width in a %i-pixel view, draws the tiles into the page canvas: no detail canvas, no second whole page',
    async (width) => {
      const host = fakeHost(document);
      const client = fakeClient(pagesOf(50));
      const viewer = new DocumentViewer({ client, host, zoom: 'fit-width' });
      sized(viewer.element, width, 800);
      viewer.mount(document.body);
      viewer.open(client.document);
      await host.flush();
      expect(renders(viewer)[0]).toEqual([0, 'sharp']);
      expect(viewer.stats().detailCanvases).toBe(0);
      const page = viewer.element.querySelector('.osmira-page')!;
      expect(page.querySelector('.osmira-page-detail')).toBeNull();
      const calls = client.calls.filter((call) => call.request.page === 0);
      const tiles = calls.filter((call) => call.request.clip);
      expect(calls.filter((call) => !call.request.clip)).toHaveLength(1);
      const canvas = page.querySelector<HTMLCanvasElement>('.osmira-page-canvas')!;
      const scale = tiles[0]!.request.scale;
      expect(tiles.every((call) => call.request.scale === scale)).toBe(true);
      expect(Math.fround(scale)).toBe(Math.fround(viewer.layout.scale));
      expect(canvas.width).toBe(Math.floor(Math.fround(612) * Math.fround(scale)));
    },
  );

  it('gives a page too large for its pool a detail canvas over its visible part and a reduced page canvas', async () => {
    const { client, viewer } = await start(pagesOf(3), { zoom: 400, backdropMaxPixels: 4_000_000 });
    const page = viewer.element.querySelector('.osmira-page')!;
    const detail = page.querySelector<HTMLCanvasElement>('.osmira-page-detail');
    expect(detail).not.toBeNull();
    expect(detail!.width * detail!.height).toBeLessThanOrEqual(1536 * 1024);
    const canvas = page.querySelector<HTMLCanvasElement>('.osmira-page-canvas')!;
    expect(canvas.width * canvas.height).toBeLessThanOrEqual(4_000_000);
    expect(page.getAttribute('data-render')).toBe('sharp');
    expect(viewer.stats().detailCanvases).toBe(1);
    const whole = client.calls.filter((call) => call.request.page === 0 && !call.request.clip).map((call) => call.request.scale);
    expect(whole.length).toBe(2);
  });

  it('takes the canvas of the farthest invisible page when the pool is spent', async () => {
    const pool = new CanvasPool(() => document.createElement('canvas'), 3, 1e9, (c) => c.remove());
    const { host, viewer } = await start(pagesOf(20, { width: 612, height: 200 }), { zoom: 'actual-size', pool, margin: 0 });
    expect(pool.count).toBe(3);
    expect(viewer.getState().visibleRange).toEqual({ first: 0, last: 2 });
    viewer.element.scrollTop = 300;
    viewer.scheduleUpdate();
    await host.flush();
    const { first, last } = viewer.getState().visibleRange;
    for (let page = first; page <= last; page++) expect(viewer.stats().pages[page]).toBe('sharp');
  });

  it('draws the pages it comes back to from their kept tiles, without asking the engine again', async () => {
    const { host, client, viewer } = await start(pagesOf(40), { zoom: 'actual-size', cacheBytes: 8_000_000 });
    expect(viewer.stats().pages[0]).toBe('sharp');
    viewer.goToPage(30);
    await host.flush();
    expect(viewer.stats().cacheBytes).toBeLessThanOrEqual(8_000_000);
    const before = client.calls.length;
    viewer.goToPage(0);
    await host.flush();
    expect(viewer.stats().pages[0]).toBe('sharp');
    expect(client.calls.slice(before).filter((call) => call.request.page === 0)).toEqual([]);
    expect(client.decodes.some((request) => request.page === 0)).toBe(true);
  });

  it('reloads a file of the same page sizes in place: the pages, their pixels and the place stay, the tiles in view come first', async () => {
    let failing = true;
    const { host, client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' }, (request) =>
      failing && request.page === 5 ? new DesktopEngineError('render-failed', 'a bad page') : null,
    );
    viewer.goToPage(4);
    await host.flush();
    const top = viewer.element.scrollTop;
    const shell = viewer.element.querySelector('.osmira-page[data-page-index="4"]')!;
    const canvas = shell.querySelector('canvas');
    expect(shell.getAttribute('data-render')).toBe('sharp');
    expect(viewer.stats().pages[5]).toBe('error');
    failing = false;
    const before = client.calls.length;
    viewer.reload({ ...client.document, id: 2 });
    // At once, not a frame later, and with the old pixels as the backdrop.
    expect(shell.getAttribute('data-render')).toBe('low');
    const asked = client.calls.slice(before);
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.filter((call) => call.request.page === 4).every((call) => call.request.clip && call.priority === 'visible')).toBe(true);
    await host.flush();
    expect(viewer.element.querySelector('.osmira-page[data-page-index="4"]')).toBe(shell);
    expect(shell.querySelector('canvas')).toBe(canvas);
    expect(viewer.element.scrollTop).toBe(top);
    expect(viewer.stats().pages).toMatchObject({ 4: 'sharp', 5: 'low' });
  });

  it.each([
    ['another page count', pagesOf(49)],
    ['a page of another size', [...pagesOf(49), { width: 600, height: 792 }]],
  ])('reloads a file with %s as an open, from the top', async (_, pages) => {
    const { host, client, viewer } = await start(pagesOf(50), { zoom: 'actual-size' });
    viewer.goToPage(4);
    await host.flush();
    const shell = viewer.element.querySelector('.osmira-page[data-page-index="4"]');
    const other = fakeClient(pages).document;
    viewer.reload({ ...other, id: 2 });
    await host.flush();
    expect(viewer.element.scrollTop).toBe(0);
    expect(viewer.getState().pageCount).toBe(pages.length);
    expect(viewer.element.querySelector('.osmira-page[data-page-index="4"]')).not.toBe(shell);
    expect(client.calls.at(-1)).toBeDefined();
  });

  it('fits every whole page of a long receipt into the render limits, and caps the tile scale', async () => {
    const { client, viewer } = await start([{ width: 216, height: 14_400 }], { zoom: 800 });
    expect(viewer.stats().pages[0]).toBe('sharp');
    for (const call of client.calls) {
      const page = client.document.pages[0]!;
      if (!call.request.clip) expect(() => wholePageClip(page, call.request)).not.toThrow();
    }
    const { host, viewer: huge, client: hugeClient } = await start([{ width: 1e30, height: 1e30 }], { zoom: 800 });
    host.ratio = 2;
    await host.flush();
    expect(hugeClient.calls.every((call) => call.request.scale <= 64)).toBe(true);
    expect(huge.getState().percent).toBeGreaterThan(0);
  });

  it('shows "error" for a failed draw until the next zoom, and after a restart draws it again', async () => {
    let failing = true;
    const fail = () => (failing ? new DesktopEngineError('engine-restarted', 'the document process restarted') : null);
    const { host, client, viewer } = await start(pagesOf(2), {}, fail);
    expect(viewer.stats().pages[0]).toBe('error');
    const calls = client.calls.length;
    viewer.scheduleUpdate();
    await host.flush();
    expect(client.calls.length).toBe(calls);
    failing = false;
    client.restart();
    await host.flush();
    expect(viewer.stats().pages[0]).toBe('sharp');
  });

  it('marks a page without a drawable size as "error" and asks nothing for it', async () => {
    const { client, viewer } = await start([{ width: 0, height: 0 }, letter]);
    expect(viewer.stats().pages[0]).toBe('error');
    expect(client.calls.some((call) => call.request.page === 0)).toBe(false);
  });

  it('keeps the zoom finite within 10–800 % whatever it is given', async () => {
    const { viewer } = await start(pagesOf(2));
    for (const zoom of [Number.NaN, Number.POSITIVE_INFINITY, 0, -5, 1e308]) {
      viewer.setZoom(zoom);
      const { percent } = viewer.getState();
      expect(Number.isFinite(percent) && percent >= 10 - 1e-9 && percent <= 800 + 1e-9).toBe(true);
    }
    expect(() => viewer.rotate(45)).toThrow('rotate() takes a multiple of 90, got 45');
  });

  it('does nothing at 0 pages', async () => {
    const { viewer, client } = await start([]);
    expect(viewer.getState()).toMatchObject({ pageCount: 0, visibleRange: { first: 0, last: -1 } });
    expect(client.calls).toEqual([]);
  });

  it("follows an edit's new page order and redraws the pages it touched", async () => {
    const { viewer, client, host } = await start(pagesOf(5));
    viewer.goToPage(3);
    await host.advance(200);
    const moves: unknown[] = [];
    viewer.on('reorder', (event) => moves.push(event.moves));
    const invalidated: unknown[] = [];
    viewer.on('invalidate', (event) => invalidated.push(event.pages));
    const [p0, p1, , p3, p4] = client.document.pages;
    const history = { steps: [], position: 1, dropped: 0, unsaved: 1, diverged: false };
    // Page 2 deleted, page 3 turned: the reader stays on the page it was reading.
    const turned = { ...p3!, index: 2, width: 792, height: 612, rotation: 90 };
    client.edited({ pages: [turned], history, order: [p0!, p1!, turned, { ...p4!, index: 3 }] });
    expect(viewer.getState()).toMatchObject({ pageCount: 4, currentPage: 2 });
    expect(viewer.layout.widths[2]).toBeGreaterThan(viewer.layout.widths[1]!);
    expect(moves).toEqual([expect.objectContaining({ to: [0, 1, null, 2, 3] })]);
    expect(invalidated).toEqual([[{ index: 2, width: 792, height: 612 }]]);
    expect(viewer.edits.getState().history.position).toBe(1);
  });
});
