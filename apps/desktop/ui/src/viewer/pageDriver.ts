// The viewer's drive of the page: the scrolling element and its content, the pages
// mounted near the viewport (their slots) and drawn by their jobs, the one update an
// animation frame that follows the scroll, the settling after a change of scale, and
// the state and events the viewer's watchers get. What a shown document does with it
// is the viewer's.
import type { ViewerDocument } from '../wire/engine';
import { BitmapCache, CanvasPool, deviceProfile } from './budgets';
import { pageHost, type Host } from './host';
import type { Layer } from './layers';
import { currentPage, percentOf, type Scroll } from './layout';
import { PageJobs, type JobView } from './pageJobs';
import { PageSlots } from './pageSlots';
import { PageView } from './pageView';
import { appearanceKey, visibleRect } from './tilePlan';
import type { PageAppearance } from './tiles';
import type { RenderState, ViewerClient, ViewerEvents, ViewerOptions, ViewerState, ViewerStats } from './viewerTypes';

type Listener<T> = (payload: T) => void;

export class PageDriver {
  readonly element: HTMLDivElement;
  private readonly content: HTMLDivElement;
  protected readonly host: Host;
  protected readonly client: ViewerClient;
  protected readonly view: PageView;
  private readonly margin: number;
  private readonly settleMs: number;
  protected readonly cache: BitmapCache;
  protected readonly slots: PageSlots;
  private readonly jobs: PageJobs;
  private readonly listeners = new Map<keyof ViewerEvents, Set<Listener<never>>>();
  private readonly watchers = new Set<(state: ViewerState) => void>();
  protected document: ViewerDocument | null = null;
  protected versions: number[] = [];
  protected look: PageAppearance = 'original';
  protected frameId: number | null = null;
  protected settleTimer: number | null = null;
  protected state: ViewerState;
  private readonly counters = { peakMounted: 0, drawsOnUnmounted: 0, dropped: 0, aborted: 0 };
  protected destroyed = false;
  protected drawn = false;
  // The scrolling element's offsets and size as an update read them at its start: the
  // update writes to the page, and every read after a write would lay it out again.
  private frameScroll: Scroll | null = null;
  // An update ran for a jump since the last frame: the coming frame has had its update.
  private leapt = false;
  // Stops a running fling; the input layer sets it.
  stopMomentum: () => void = () => {};

  constructor({
    client,
    host = pageHost(window),
    margin = 2,
    gap = 16,
    settleMs = 150,
    device = host.device,
    pool,
    detailPool,
    cacheBytes,
    backdropMaxPixels,
    canvasMaxPixels,
    zoom = 'fit-width',
    history,
  }: ViewerOptions) {
    this.client = client;
    this.host = host;
    this.margin = margin;
    this.settleMs = settleMs;
    const profile = deviceProfile(device);
    const detach = (canvas: HTMLCanvasElement) => canvas.remove();
    const make = () => {
      const canvas = host.createCanvas();
      canvas.setAttribute('aria-hidden', 'true');
      canvas.style.userSelect = 'none';
      return canvas;
    };
    // Of the cache's bytes an eighth holds decoded bitmaps, about what the mounted pages
    // show; the rest keeps the encoded tiles of pages left behind, hundreds of them, so
    // that going back decodes rather than renders.
    const bytes = cacheBytes ?? profile.cacheBytes;
    const decoded = Math.floor(bytes / 8);
    this.cache = new BitmapCache(decoded, bytes - decoded);

    const doc = host.document;
    this.element = doc.createElement('div');
    this.element.className = 'osmira-viewer';
    this.element.tabIndex = 0;
    Object.assign(this.element.style, { position: 'relative', overflow: 'auto', width: '100%', height: '100%', touchAction: 'none' });
    this.content = doc.createElement('div');
    this.content.className = 'osmira-viewer-content';
    this.content.style.position = 'relative';
    this.element.append(this.content);
    this.slots = new PageSlots(
      this.element,
      this.content,
      host,
      pool ?? new CanvasPool(make, profile.pages.max, profile.pages.maxPixels, detach),
      detailPool ?? new CanvasPool(make, profile.details.max, profile.details.maxPixels, detach),
      { failed: (page) => this.emit('pagefailed', { page }), freed: () => this.scheduleUpdate() },
    );
    this.jobs = new PageJobs(
      this.jobView(),
      this.slots,
      host,
      this.cache,
      { backdropMaxPixels: backdropMaxPixels ?? profile.backdropMaxPixels, canvasMaxPixels: canvasMaxPixels ?? profile.canvasMaxPixels },
      this.counters,
    );
    this.view = new PageView(this.element, [], gap, history, () => this.sizeContent());
    this.view.setZoom(zoom);
    this.state = {
      pageCount: 0,
      currentPage: 0,
      zoom,
      percent: 100,
      rotation: 0,
      pageLayout: 'continuous',
      appearance: 'original',
      scrollTop: 0,
      visibleRange: { first: 0, last: -1 },
    };
  }

  protected updateNow(): void {
    if (this.destroyed) return;
    if (this.frameId !== null) this.host.cancelFrame(this.frameId);
    this.frameId = null;
    this.update();
  }

  getState(): ViewerState {
    return this.state;
  }

  subscribe(listener: (state: ViewerState) => void): () => void {
    this.watchers.add(listener);
    return () => void this.watchers.delete(listener);
  }

  on<E extends keyof ViewerEvents>(event: E, listener: Listener<ViewerEvents[E]>): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener as Listener<never>);
    return () => void set.delete(listener as Listener<never>);
  }

  addLayer(layer: Layer): void {
    this.slots.addLayer(layer);
  }

  // A jump to pages not in the page asks for them at once rather than at the next
  // animation frame, which a busy compositor can hold back for a few hundred
  // milliseconds. The jump's update stands for the coming frame's: that frame skips
  // its own and leaves what came after the jump to the frame after it, so pages still
  // update at most once a frame.
  protected leap(): void {
    const layout = this.view.layout;
    const scroll = this.readScroll();
    const visible = layout.rangeIn(scroll.top, scroll.top + scroll.height);
    const far = !this.slots.mounted.has(visible.first) || !this.slots.mounted.has(visible.last);
    if (far && !this.leapt && layout.pageCount > 0 && scroll.height > 0 && this.element.isConnected && !this.destroyed) {
      this.updateNow();
      this.leapt = true;
    }
    this.scheduleUpdate();
  }

  stats(): ViewerStats {
    const pages: Record<number, RenderState> = {};
    for (const [index, page] of this.slots.mounted) pages[index] = page.state;
    return {
      mounted: this.slots.mounted.size,
      peakMounted: this.counters.peakMounted,
      canvases: this.slots.pool.count,
      peakCanvases: this.slots.pool.peak,
      maxCanvases: this.slots.pool.max,
      detailCanvases: this.slots.detailPool.count,
      drawsOnUnmounted: this.counters.drawsOnUnmounted,
      dropped: this.counters.dropped,
      aborted: this.counters.aborted,
      cacheBytes: this.cache.bytes,
      previewBitmaps: 0,
      pages,
    };
  }

  scheduleUpdate(): void {
    if (this.frameId !== null || this.destroyed) return;
    this.frameId = this.host.frame(() => {
      this.frameId = null;
      if (this.leapt) {
        this.leapt = false;
        this.scheduleUpdate();
        return;
      }
      this.update();
    });
  }

  // --- the per-frame update ---------------------------------------------------

  update(): void {
    if (this.view.layout.pageCount === 0) {
      this.slots.unmountAll();
      this.publish();
      return;
    }
    const scroll = this.readScroll();
    this.frameScroll = scroll;
    try {
      this.updateIn(scroll);
    } finally {
      this.frameScroll = null;
    }
  }

  private updateIn(scroll: Scroll): void {
    const layout = this.view.layout;
    const count = layout.pageCount;
    const { top, height } = scroll;
    const visible = layout.rangeIn(top, top + height);
    // A page at a time: the others are not in the page, nor drawn ahead.
    const alone = layout.only !== null;
    const first = alone ? visible.first : Math.max(0, Math.min(visible.first - this.margin, layout.pageAt(top - height)));
    const last = alone ? visible.last : Math.min(count - 1, Math.max(visible.last + this.margin, layout.pageAt(top + 2 * height)));
    for (const index of [...this.slots.mounted.keys()]) if (index < first || index > last) this.slots.unmount(index);
    for (let index = first; index <= last; index++) this.slots.place(this.slots.mounted.get(index) ?? this.slots.create(index, count, appearanceKey(this.look)), layout, scroll.width);
    this.counters.peakMounted = Math.max(this.counters.peakMounted, this.slots.mounted.size);
    this.publish(visible);
    // Nothing is asked for while a zoom settles, or while the element has no size (the
    // reader hidden as the next document opens) or waits for one to put a restored
    // place in view: what is "in view" then is not what will be shown.
    if (this.settleTimer !== null || this.view.placing || height === 0) return;
    // The page at the middle of the view, the one being read, is asked for before the
    // others in view: the engine draws in the order it is asked, and a restored place
    // shows the end of the page before it above the one it names.
    const reading = Math.min(visible.last, Math.max(visible.first, currentPage(layout, scroll)));
    if (visible.first <= visible.last) this.jobs.start(this.slots.mounted.get(reading)!, 'visible');
    for (let index = visible.first; index <= visible.last; index++) {
      if (index !== reading) this.jobs.start(this.slots.mounted.get(index)!, 'visible');
    }
    // The engine draws one thing at a time: what is in view goes first, alone.
    const drawn = this.visibleDrawn;
    if (drawn) {
      for (let index = first; index < visible.first; index++) this.jobs.start(this.slots.mounted.get(index)!, 'prefetch');
      for (let index = visible.last + 1; index <= last; index++) this.jobs.start(this.slots.mounted.get(index)!, 'prefetch');
    }
    if (drawn && !this.drawn) {
      this.drawn = true;
      this.emit('visibledrawn', {});
    } else if (!drawn) {
      this.drawn = false;
    }
  }

  // Whether every page in view is sharp, failed, or waiting for a canvas it cannot have;
  // a page in the range with none of its pixels in view (at its very edge) asks nothing.
  get visibleDrawn(): boolean {
    const { first, last } = this.state.visibleRange;
    for (let index = first; index <= last; index++) {
      const page = this.slots.mounted.get(index);
      if (!page || page.state === 'sharp' || page.state === 'error' || page.waiting !== null) continue;
      const rect = visibleRect(this.view.layout, this.scroll, index);
      if (rect.width > 0 && rect.height > 0) return false;
    }
    return true;
  }

  protected publish(visible = this.state.visibleRange): void {
    const layout = this.view.layout;
    const before = this.state.currentPage;
    const scroll = this.scroll;
    const current = layout.pageCount === 0 ? 0 : Math.max(0, currentPage(layout, scroll));
    this.state = {
      pageCount: layout.pageCount,
      currentPage: current,
      zoom: this.view.zoom,
      percent: percentOf(layout.scale),
      rotation: this.view.rotation,
      pageLayout: this.view.pageLayout,
      appearance: this.look,
      scrollTop: scroll.top,
      visibleRange: layout.pageCount === 0 ? { first: 0, last: -1 } : visible,
    };
    for (const watcher of [...this.watchers]) watcher(this.state);
    if (current !== before) this.emit('pagechange', { page: current });
  }

  private get scroll(): Scroll {
    return this.frameScroll ?? this.readScroll();
  }

  private readScroll(): Scroll {
    const el = this.element;
    return { top: el.scrollTop, left: el.scrollLeft, width: el.clientWidth, height: el.clientHeight };
  }

  // Every change of scale goes through here: jobs stop, and nothing is drawn again
  // until the new scale has settled.
  protected moved(action: () => void): void {
    const before = this.view.layout;
    action();
    const after = this.view.layout;
    if (after.scale !== before.scale || after.rotation !== before.rotation || after.gap !== before.gap) {
      for (const page of this.slots.mounted.values()) {
        this.slots.abortJob(page);
        if (page.state === 'sharp') this.slots.setState(page, 'low');
        else if (page.state === 'error') this.slots.setState(page, 'placeholder');
      }
      this.sizeContent();
      this.slots.relayoutLayers();
      if (this.settleTimer !== null) this.host.clearTimer(this.settleTimer);
      this.settleTimer = null;
      // A first layout (the window taking its size as a document opens) has nothing
      // drawn to keep: waiting would only delay the first page.
      const painted = [...this.slots.mounted.values()].some((page) => page.painted !== '');
      if (painted) {
        this.settleTimer = this.host.setTimer(() => {
          this.settleTimer = null;
          this.scheduleUpdate();
        }, this.settleMs);
      }
      this.emit('zoomchange', { zoom: this.view.zoom, percent: percentOf(after.scale) });
    }
    this.publish();
    this.scheduleUpdate();
  }

  protected sizeContent(): void {
    const layout = this.view.layout;
    this.content.style.height = `${layout.height}px`;
    this.content.style.width = `${layout.contentWidth(this.element.clientWidth)}px`;
  }

  // What the page jobs read of the viewer, as it is when they read it.
  private jobView(): JobView {
    const viewer = this;
    return {
      client: this.client,
      get document() {
        return viewer.document;
      },
      get versions() {
        return viewer.versions;
      },
      get look() {
        return viewer.look;
      },
      get layout() {
        return viewer.view.layout;
      },
      get rotation() {
        return viewer.view.rotation;
      },
      get scroll() {
        return viewer.scroll;
      },
      get state() {
        return viewer.state;
      },
      get destroyed() {
        return viewer.destroyed;
      },
      scheduleUpdate: () => this.scheduleUpdate(),
    };
  }

  protected emit<E extends keyof ViewerEvents>(event: E, payload: ViewerEvents[E]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) (listener as Listener<ViewerEvents[E]>)(payload);
  }
}
