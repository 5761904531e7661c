// The drawing of the pages in the page: a job per page, first its quick backdrop into
// the page canvas, then the tiles of its part in view at device resolution into that
// canvas or into a detail canvas over it; bitmaps come from the cache when they can.
// The viewer decides when a page's job starts; a job stops once the page or the
// geometry it was for is gone.
import type { ViewerDocument, ViewerPage } from '../wire/engine';
import { isAbort } from '../wire/errors';
import type { Bitmap, BitmapCache } from './budgets';
import { abortError, type Host, type Paint } from './host';
import type { PageLayout, Scroll } from './layout';
import type { PageSlot, PageSlots } from './pageSlots';
import { appearanceKey, atDeviceScale, deviceScaleOf, kQuickWidth, pixelsAt, renderKey, tilesFor, visibleRect } from './tilePlan';
import { fitWholePage, type Clip, type PageAppearance, type RenderPriority, type RenderRequest, type Rendered } from './tiles';
import type { ViewerClient, ViewerState } from './viewerTypes';

interface Fetched {
  bitmap: Bitmap;
  owned: boolean;
}

// A job's tiles asked for before the page's canvas was sized, by cache key.
type EarlyTiles = Map<string, Promise<Fetched>>;

// What the jobs read of the viewer, as it is when they read it.
export interface JobView {
  readonly client: ViewerClient;
  readonly document: ViewerDocument | null;
  // Each page's version, raised by every edit of it.
  readonly versions: readonly number[];
  readonly look: PageAppearance;
  readonly layout: PageLayout;
  readonly rotation: number;
  readonly scroll: Scroll;
  readonly state: ViewerState;
  readonly destroyed: boolean;
  scheduleUpdate(): void;
}

export interface JobCounters {
  drawsOnUnmounted: number;
  dropped: number;
  aborted: number;
}

export interface JobBudgets {
  readonly backdropMaxPixels: number;
  readonly canvasMaxPixels: number;
}

export class PageJobs {
  constructor(
    private readonly at: JobView,
    private readonly slots: PageSlots,
    private readonly host: Host,
    private readonly cache: BitmapCache,
    private readonly budgets: JobBudgets,
    private readonly counters: JobCounters,
  ) {}

  // The renders on their way, by key, until each is answered or fails.
  private readonly rendering = new Map<string, Promise<Rendered>>();

  get geometry(): string {
    return `${this.at.layout.scale}:${this.at.rotation}`;
  }

  // Layout scale × dpr, within the tile service's cap (the pixels are stretched past it).
  private get deviceScale(): number {
    return deviceScaleOf(this.at.layout.scale, this.host.dpr());
  }

  // The tiles of a render scale's grid over the page's part in view.
  private tilesFor(page: ViewerPage, scale: number): Clip[] {
    const layout = this.at.layout;
    return tilesFor(layout, this.at.rotation, page, scale, visibleRect(layout, this.at.scroll, page.index));
  }

  private key(page: number, scale: number, clip: Clip | null): string {
    return renderKey(this.at.document!.id, page, scale, clip, this.at.rotation, appearanceKey(this.at.look), this.at.versions[page] ?? 0);
  }

  // Whether the visible part of a page is drawn at device scale: it is sharp.
  private visibleComplete(page: PageSlot, info: ViewerPage): boolean {
    const device = this.deviceScale;
    if (atDeviceScale(page.scale, this.deviceScale)) return this.tilesFor(info, page.scale).every((clip) => page.tiles.has(this.key(page.index, page.scale, clip)));
    const detail = page.detail;
    if (!detail || detail.geometry !== this.geometry || detail.scale !== device) return false;
    return this.tilesFor(info, device).every((clip) => detail.tiles.has(this.key(page.index, device, clip)));
  }

  // Whether everything a visible page needs at this geometry is drawn: under a detail
  // canvas, the page canvas too, whole at its own scale, for what scrolls into view.
  private complete(page: PageSlot, info: ViewerPage): boolean {
    return this.visibleComplete(page, info) && (atDeviceScale(page.scale, this.deviceScale) || page.whole === this.geometry);
  }

  start(page: PageSlot, kind: RenderPriority): void {
    const info = this.at.document?.pages[page.index];
    if (!info) return;
    if (kind === 'prefetch') this.slots.dropDetail(page);
    if (page.busy || page.state === 'error') return;
    if (page.waiting === 'visible' || (page.waiting === 'prefetch' && kind === 'prefetch')) return;
    page.waiting = null;
    if (this.at.layout.standIns[page.index]) return this.slots.setState(page, 'error');
    const look = appearanceKey(this.at.look);
    if (page.appearance !== look && page.painted !== '') {
      if (kind === 'prefetch') return;
      page.painted = '';
      page.paintedRotation = null;
    }
    page.appearance = look;
    if (page.painted === this.geometry) {
      if (kind === 'prefetch') return;
      if (this.complete(page, info)) return this.slots.setState(page, 'sharp');
      if (page.state === 'sharp' && !this.visibleComplete(page, info)) this.slots.setState(page, 'low');
    }
    void this.run(page, info, kind);
  }

  private async run(page: PageSlot, info: ViewerPage, kind: RenderPriority): Promise<void> {
    page.busy = true;
    const controller = new AbortController();
    page.controller = controller;
    const pass = page.pass;
    const layout = this.at.layout;
    const live = () => page.pass === pass && this.slots.mounted.get(page.index) === page && this.at.layout === layout && !this.at.destroyed;
    const early: EarlyTiles = new Map();
    try {
      if (page.painted !== this.geometry) {
        // The backdrop's request goes first; the sharp tiles follow it at once rather
        // than a round trip later, and are painted only once the backdrop is.
        const backdrop = this.backdrop(page, info, kind, controller.signal, live);
        if (kind === 'visible') this.askEarly(page, info, early, controller.signal);
        await backdrop;
      }
      if (live() && kind === 'visible' && page.painted === this.geometry) await this.sharpen(page, info, controller.signal, live, early);
    } catch (error) {
      if (isAbort(error)) this.counters.aborted++;
      else if (live()) this.slots.setState(page, 'error');
      // The page's other tiles in flight are of no use now.
      controller.abort();
    } finally {
      // Tiles asked for early at a scale the page's canvas did not take.
      for (const left of early.values()) left.then((fetched) => this.drop(fetched), () => {});
      if (page.pass === pass) {
        page.busy = false;
        page.controller = null;
        this.at.scheduleUpdate();
      }
    }
  }

  // The sharp tiles of a page's visible part, at the scale its canvas will have unless
  // canvases run short, asked for while its backdrop is on its way.
  private askEarly(page: PageSlot, info: ViewerPage, early: EarlyTiles, signal: AbortSignal): void {
    let scale: number;
    try {
      const device = this.deviceScale;
      const canvasScale = this.canvasScale(page.index, info, (wanted) => wanted.width);
      scale = atDeviceScale(canvasScale, this.deviceScale) ? canvasScale : device;
    } catch {
      return; // the backdrop meets the same limit and reports it
    }
    const rotation = this.at.rotation;
    for (const clip of this.tilesFor(info, scale)) {
      const key = this.key(page.index, scale, clip);
      const pending = this.fetchBitmap(page.index, key, { page: page.index, scale, rotation, clip }, 'visible', signal);
      // Its failure reaches the sharpening that waits for it, or no one.
      pending.catch(() => {});
      early.set(key, pending);
    }
  }

  // The page canvas's scale: the device's pixels within the backdrop's budget and what
  // the pool grants of them (`grant` answers the granted width).
  private canvasScale(index: number, info: ViewerPage, grant: (wanted: { width: number; height: number }) => number): number {
    const layout = this.at.layout;
    const rotation = this.at.rotation;
    const w = layout.widths[index]!;
    const h = layout.heights[index]!;
    let ratio = this.host.dpr();
    if (w * h * ratio * ratio > this.budgets.backdropMaxPixels) ratio = Math.sqrt(this.budgets.backdropMaxPixels / (w * h));
    const wanted = pixelsAt(info, layout.scale * ratio, rotation);
    const granted = grant(wanted);
    // The whole size granted is the page at that very scale: its sides were floored to
    // pixels, which says nothing of its scale.
    const fitted = granted >= wanted.width ? ratio : Math.min(ratio, granted / w);
    return fitWholePage(info, rotation, fitted * layout.scale, undefined, this.at.client.transport);
  }

  private async fetchBitmap(
    index: number,
    key: string,
    request: RenderRequest,
    priority: RenderPriority,
    signal: AbortSignal,
  ): Promise<Fetched> {
    const hit = this.cache.get(key);
    if (hit && hit.width > 0 && hit.height > 0) return { bitmap: hit, owned: false };
    const version = this.at.versions[index];
    const kept = this.cache.encoded(key);
    // Decoding what was kept costs a few milliseconds where the engine's round trip costs tens.
    const again = kept ? await kept.decode().catch(() => null) : null;
    if (again && signal.aborted) {
      again.close();
      throw abortError('the tile is no longer wanted');
    }
    if (!again) {
      // The same tile already on its way for a run that has ended (the view took a new
      // layout of the same geometry, as a window does when its bars settle) is waited
      // for rather than asked again: the engine would draw it twice.
      const pending = this.rendering.get(key);
      if (pending) {
        await pending.catch(() => {});
        if (signal.aborted) throw abortError('the tile is no longer wanted');
        const came = this.cache.get(key);
        if (came && came.width > 0 && came.height > 0) return { bitmap: came, owned: false };
      }
    }
    const { bitmap, encoded } = again ? { bitmap: again, encoded: kept } : await this.render(key, request, priority, signal);
    if (this.at.versions[index] !== version) {
      bitmap.close();
      throw abortError('the page changed while it rendered');
    }
    const stored = this.cache.set(key, index, bitmap, this.at.state.currentPage, encoded);
    return { bitmap, owned: !stored };
  }

  private render(key: string, request: RenderRequest, priority: RenderPriority, signal: AbortSignal): Promise<Rendered> {
    const asked = this.at.client.render({ ...request, appearance: this.at.look }, { priority, signal });
    this.rendering.set(key, asked);
    const done = () => {
      if (this.rendering.get(key) === asked) this.rendering.delete(key);
    };
    asked.then(done, done);
    return asked;
  }

  private draw(page: PageSlot, paint: Paint, bitmap: Bitmap | HTMLCanvasElement, x: number, y: number, w: number, h: number): void {
    if (bitmap.width === 0 || bitmap.height === 0) return;
    if (!page.shell.isConnected) this.counters.drawsOnUnmounted++;
    paint.drawImage(bitmap, x, y, w, h);
  }

  // A bitmap fetched for a job that no longer counts.
  private drop(bitmap: Fetched): void {
    this.counters.dropped++;
    if (bitmap.owned) bitmap.bitmap.close();
  }


  private async backdrop(page: PageSlot, info: ViewerPage, kind: RenderPriority, signal: AbortSignal, live: () => boolean): Promise<void> {
    const layout = this.at.layout;
    const rotation = this.at.rotation;
    const dpr = this.host.dpr();
    const turned = rotation === 90 || rotation === 270;
    const unitWidth = turned ? info.height : info.width;
    const transport = this.at.client.transport;
    // Every whole-page request is fitted to the limits and stretched: a long receipt's
    // quick bitmap is bounded by its height as well as its width.
    const quick = fitWholePage(info, rotation, Math.min(layout.scale * dpr * 0.5, kQuickWidth / unitWidth), undefined, transport);
    const quickKey = this.key(page.index, quick, null);
    const fetched = await this.fetchBitmap(page.index, quickKey, { page: page.index, scale: quick, rotation }, kind, signal);
    if (!live()) return this.drop(fetched);
    const canvas = this.slots.takeCanvas(page, kind, this.at.state.visibleRange, this.at.state.currentPage);
    if (!canvas) {
      page.waiting = kind;
      if (fetched.owned) fetched.bitmap.close();
      return;
    }
    const w = layout.widths[page.index]!;
    const h = layout.heights[page.index]!;
    const canvasScale = this.canvasScale(page.index, info, (wanted) => this.slots.pool.fit(canvas, wanted.width, wanted.height).width);
    const size = pixelsAt(info, canvasScale, rotation);
    const paint = this.host.paint(canvas);
    let previous: HTMLCanvasElement | null = null;
    if (paint && page.paintedRotation === rotation && canvas.width > 1) {
      previous = this.host.createCanvas();
      previous.width = canvas.width;
      previous.height = canvas.height;
      this.host.paint(previous)?.drawImage(canvas, 0, 0, canvas.width, canvas.height);
    }
    canvas.width = size.width;
    canvas.height = size.height;
    // Its pixels at their own scale, in percent of the shell so that a zoom stretches them.
    const unit = layout.scale / canvasScale;
    Object.assign(canvas.style, { width: `${((size.width * unit) / w) * 100}%`, height: `${((size.height * unit) / h) * 100}%` });
    if (paint) this.draw(page, paint, previous ?? fetched.bitmap, 0, 0, size.width, size.height);
    if (previous) previous.width = previous.height = 0;
    if (fetched.owned) fetched.bitmap.close();
    page.scale = canvasScale;
    page.painted = this.geometry;
    page.paintedRotation = rotation;
    page.tiles.clear();
    page.whole = '';
    this.slots.setState(page, 'low');
    const device = this.deviceScale;
    this.cache.prune(page.index, (key) => {
      const [, , scale, , turn] = JSON.parse(key) as [number, number, number, unknown, number];
      return turn === rotation && (scale === quick || scale === canvasScale || scale === device);
    });
  }

  private async sharpen(page: PageSlot, info: ViewerPage, signal: AbortSignal, live: () => boolean, early: EarlyTiles): Promise<void> {
    const device = this.deviceScale;
    const canvas = page.canvas;
    if (!canvas) return;
    if (atDeviceScale(page.scale, this.deviceScale)) {
      this.slots.dropDetail(page);
      const paint = this.host.paint(canvas);
      await this.fetchTiles(page, this.tilesFor(info, page.scale), page.scale, page.tiles, signal, early, (clip, bitmap) => {
        if (!live()) return false;
        if (paint) this.draw(page, paint, bitmap, clip.x, clip.y, clip.width, clip.height);
        return true;
      });
    } else {
      const clips = this.tilesFor(info, device);
      if (clips.length === 0) return;
      const detail = this.slots.detailFor(page, clips, device, this.geometry, this.at.layout, this.budgets.canvasMaxPixels);
      if (!detail) {
        page.waiting = 'visible';
        return;
      }
      const paint = this.host.paint(detail.canvas);
      await this.fetchTiles(page, clips, device, detail.tiles, signal, early, (clip, bitmap) => {
        if (!live() || page.detail !== detail) return false;
        if (paint) this.draw(page, paint, bitmap, clip.x - detail.rect.x, clip.y - detail.rect.y, clip.width, clip.height);
        return true;
      });
      // Sharp where the reader looks; the page canvas under the detail follows.
      if (live() && this.visibleComplete(page, info)) this.slots.setState(page, 'sharp');
      if (live() && page.whole !== this.geometry) await this.refreshWhole(page, canvas, signal, live);
    }
    if (live() && this.complete(page, info)) this.slots.setState(page, 'sharp');
  }

  // The missing tiles, asked for all at once so that the engine draws the next while
  // the last one travels and is decoded; each is painted as it comes, unless `paint`
  // finds the job over.
  private async fetchTiles(
    page: PageSlot,
    clips: readonly Clip[],
    scale: number,
    done: Set<string>,
    signal: AbortSignal,
    early: EarlyTiles,
    paint: (clip: Clip, bitmap: Bitmap) => boolean,
  ): Promise<void> {
    const rotation = this.at.rotation;
    await Promise.all(
      clips.map(async (clip) => {
        const key = this.key(page.index, scale, clip);
        if (done.has(key)) return;
        const asked = early.get(key);
        early.delete(key);
        const fetched = await (asked ?? this.fetchBitmap(page.index, key, { page: page.index, scale, rotation, clip }, 'visible', signal));
        if (!paint(clip, fetched.bitmap)) return this.drop(fetched);
        if (fetched.owned) fetched.bitmap.close();
        done.add(key);
      }),
    );
  }

  // Under a detail canvas, the page canvas drawn whole again at its own scale.
  private async refreshWhole(page: PageSlot, canvas: HTMLCanvasElement, signal: AbortSignal, live: () => boolean): Promise<void> {
    const geometry = this.geometry;
    const key = this.key(page.index, page.scale, null);
    const fetched = await this.fetchBitmap(page.index, key, { page: page.index, scale: page.scale, rotation: this.at.rotation }, 'visible', signal);
    if (!live()) return this.drop(fetched);
    const paint = this.host.paint(canvas);
    if (paint) this.draw(page, paint, fetched.bitmap, 0, 0, canvas.width, canvas.height);
    if (fetched.owned) fetched.bitmap.close();
    page.whole = geometry;
  }

  // The detail canvas covering these tiles at device scale: kept when it already does,
}
