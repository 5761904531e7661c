// The list of small page pictures in the window's rail. It follows the viewer, draws
// only the pictures near its own scroll position at background priority, from a canvas
// pool and a cache of its own, and jumps the viewer to a page on a click or a key.
import { BitmapCache, CanvasPool, type Bitmap } from './budgets';
import type { ViewerDocument, ViewerPage } from '../wire/engine';
import { isAbort } from '../wire/errors';
import { pageHost, type Host } from './host';
import { PageLayout } from './layout';
import { fitWholePage, type PageAppearance, type RenderOptions, type RenderRequest, type Rendered } from './tiles';
import { appearanceKey, type PageChange, type ViewerEvents, type ViewerState } from './viewer';

export interface StripViewer {
  getState(): ViewerState;
  subscribe(listener: (state: ViewerState) => void): () => void;
  on<E extends 'invalidate' | 'reorder' | 'visibledrawn'>(event: E, listener: (payload: ViewerEvents[E]) => void): () => void;
  // Whether the pages in view are drawn: the strip waits for them, sharing their engine.
  readonly visibleDrawn: boolean;
  jumpToPage(page: number): void;
  pageSizes(documentId: number): ViewerPage[] | null;
}

export interface StripClient {
  render(request: RenderRequest, options?: RenderOptions): Promise<Rendered>;
  readonly transport: 'raw' | 'webp';
}

export interface StripOptions {
  client: StripClient;
  viewer: StripViewer;
  host?: Host;
  width?: number;
  margin?: number;
  label?: (page: number) => { caption: string; name: string };
  cacheBytes?: number;
  name?: string;
}

interface Item {
  root: HTMLDivElement;
  frame: HTMLDivElement;
  canvas: HTMLCanvasElement | null;
  controller: AbortController | null;
  done: boolean;
}

const kGap = 32;

export class ThumbnailStrip {
  readonly element: HTMLDivElement;
  private readonly inner: HTMLDivElement;
  private readonly host: Host;
  private readonly client: StripClient;
  private readonly viewer: StripViewer;
  private readonly width: number;
  private readonly margin: number;
  private readonly label: (page: number) => { caption: string; name: string };
  private readonly pool: CanvasPool<HTMLCanvasElement>;
  private readonly cache: BitmapCache;
  private readonly items = new Map<number, Item>();
  private readonly stops: (() => void)[] = [];
  private document: ViewerDocument | null = null;
  private pages: ViewerPage[] = [];
  private layout = new PageLayout([], 1, 0, kGap);
  private focused = 0;
  private revealOnShow = false;
  private current = 0;
  private rotation = 0;
  private look = 'original';
  private appearance: PageAppearance = 'original';
  private frameId: number | null = null;

  constructor({ client, viewer, host = pageHost(window), width = 120, margin = 4, label, cacheBytes = 33_554_432, name = 'Pages' }: StripOptions) {
    this.client = client;
    this.viewer = viewer;
    this.host = host;
    this.width = width;
    this.margin = margin;
    this.label = label ?? ((page) => defaultLabel(page, this.layout.pageCount));
    this.pool = new CanvasPool(() => host.createCanvas(), 32, 8_388_608, (canvas) => canvas.remove());
    this.cache = new BitmapCache(cacheBytes);
    const doc = host.document;
    this.element = doc.createElement('div');
    this.element.className = 'osmira-thumbnails';
    this.element.setAttribute('role', 'listbox');
    this.element.setAttribute('aria-label', name);
    Object.assign(this.element.style, { overflowY: 'auto', overflowX: 'hidden', position: 'relative', height: '100%' });
    this.inner = doc.createElement('div');
    this.inner.style.position = 'relative';
    this.element.append(this.inner);
    this.element.addEventListener('scroll', () => this.schedule(), { passive: true });
    this.element.addEventListener('click', (event) => this.clicked(event));
    this.element.addEventListener('keydown', (event) => this.key(event));
    this.stops.push(
      viewer.subscribe((state) => this.follow(state)),
      viewer.on('invalidate', ({ pages }) => this.invalidated(pages)),
      viewer.on('reorder', () => this.rebuild()),
      viewer.on('visibledrawn', () => this.schedule()),
    );
  }

  // The strip shown again (the rail opened, its panel chosen) opens at the page being
  // read: while it was out of the page it could not follow the viewer.
  mount(parent: HTMLElement): void {
    parent.append(this.element);
    this.revealOnShow = true;
    this.schedule();
  }

  open(document: ViewerDocument): void {
    this.dropItems();
    this.cache.clear();
    this.document = document;
    const state = this.viewer.getState();
    this.focused = 0;
    this.current = 0;
    this.rotation = state.rotation;
    this.appearance = state.appearance;
    this.look = appearanceKey(state.appearance);
    this.element.scrollTop = 0;
    this.relayout();
  }

  destroy(): void {
    if (this.frameId !== null) this.host.cancelFrame(this.frameId);
    for (const stop of this.stops) stop();
    this.dropItems();
    this.cache.clear();
    this.element.remove();
  }

  // Pages by their index, for checks of what was drawn.
  renderedPages(): number[] {
    return [...this.items].filter(([, item]) => item.done && item.canvas).map(([page]) => page);
  }

  private relayout(): void {
    const document = this.document;
    if (!document) return;
    const viewerSizes = this.viewer.pageSizes(document.id);
    this.pages = viewerSizes && viewerSizes.length === document.pages.length ? viewerSizes : document.pages;
    const turned = this.rotation === 90 || this.rotation === 270;
    const widest = Math.max(1, ...this.pages.map((page) => {
      const side = turned ? page.height : page.width;
      return Number.isFinite(side) && side > 0 ? side : 0;
    }));
    this.layout = new PageLayout(this.pages, this.width / widest, this.rotation, kGap);
    this.inner.style.height = `${this.layout.height}px`;
    this.dropItems();
    this.schedule();
  }

  private schedule(): void {
    if (this.frameId !== null) return;
    this.frameId = this.host.frame(() => {
      this.frameId = null;
      this.update();
    });
  }

  update(): void {
    const height = this.element.clientHeight;
    if (!this.element.isConnected || height <= 0 || this.layout.pageCount === 0) return;
    if (this.revealOnShow) {
      this.revealOnShow = false;
      if (this.current < this.layout.pageCount) this.reveal(this.current);
    }
    if (!this.viewer.visibleDrawn) return;
    const top = this.element.scrollTop;
    const range = this.layout.rangeIn(top, top + height);
    const first = Math.max(0, range.first - this.margin);
    const last = Math.min(this.layout.pageCount - 1, range.last + this.margin);
    for (const page of [...this.items.keys()]) if (page < first || page > last) this.dropItem(page);
    for (let page = first; page <= last; page++) {
      const item = this.items.get(page) ?? this.createItem(page);
      this.placeItem(page, item);
      if (!item.done && !item.controller) void this.render(page, item);
    }
  }

  private createItem(page: number): Item {
    const doc = this.host.document;
    const root = doc.createElement('div');
    root.className = 'osmira-thumbnail';
    root.setAttribute('role', 'option');
    root.dataset.pageIndex = String(page);
    const frame = doc.createElement('div');
    frame.className = 'osmira-thumbnail-page';
    frame.style.position = 'relative';
    frame.style.margin = '0 auto';
    const caption = doc.createElement('div');
    caption.className = 'osmira-thumbnail-label';
    caption.setAttribute('aria-hidden', 'true');
    root.append(frame, caption);
    Object.assign(root.style, { position: 'absolute', left: '0', right: '0' });
    this.inner.append(root);
    const item: Item = { root, frame, canvas: null, controller: null, done: false };
    this.items.set(page, item);
    return item;
  }

  private placeItem(page: number, item: Item): void {
    const { caption, name } = this.label(page);
    const root = item.root;
    root.setAttribute('aria-label', name);
    root.setAttribute('aria-posinset', String(page + 1));
    root.setAttribute('aria-setsize', String(this.layout.pageCount));
    root.setAttribute('aria-selected', String(page === this.current));
    root.tabIndex = page === this.focused ? 0 : -1;
    root.style.top = `${this.layout.tops[page]! - 6}px`;
    root.style.height = `${this.layout.heights[page]! + kGap}px`;
    item.frame.style.width = `${this.layout.widths[page]}px`;
    item.frame.style.height = `${this.layout.heights[page]}px`;
    (root.lastChild as HTMLElement).textContent = caption;
  }

  private dropItem(page: number): void {
    const item = this.items.get(page);
    if (!item) return;
    item.controller?.abort();
    if (item.canvas) this.pool.release(item.canvas);
    item.root.remove();
    this.items.delete(page);
  }

  private dropItems(): void {
    for (const page of [...this.items.keys()]) this.dropItem(page);
  }

  private async render(page: number, item: Item): Promise<void> {
    const document = this.document;
    const info = this.pages[page];
    if (!document || !info) return;
    const layout = this.layout;
    const controller = new AbortController();
    item.controller = controller;
    let bitmap: Bitmap | null = null;
    try {
      // Fitted to the render limits like every whole page, and stretched into the frame.
      const scale = fitWholePage(info, this.rotation, layout.scale * this.host.dpr(), undefined, this.client.transport);
      const key = [document.id, page, this.rotation, scale.toFixed(4), this.look].join(':');
      bitmap = this.cache.get(key) ?? null;
      if (!bitmap) {
        const rendered = await this.client.render(
          { page, scale, rotation: this.rotation, appearance: this.appearance },
          { priority: 'background', signal: controller.signal },
        );
        if (controller.signal.aborted || this.items.get(page) !== item || this.layout !== layout) {
          rendered.bitmap.close();
          return;
        }
        bitmap = rendered.bitmap;
        if (!this.cache.set(key, page, bitmap, this.current)) {
          this.drawInto(page, item, bitmap);
          bitmap.close();
          return;
        }
      }
      this.drawInto(page, item, bitmap);
    } catch (error) {
      if (isAbort(error)) return;
      item.done = true;
      this.host.reportError(error);
    } finally {
      if (item.controller === controller) item.controller = null;
    }
  }

  private drawInto(page: number, item: Item, bitmap: Bitmap): void {
    const canvas = item.canvas ?? this.pool.acquire();
    if (!canvas) return;
    const w = this.layout.widths[page]! * this.host.dpr();
    const h = this.layout.heights[page]! * this.host.dpr();
    const size = this.pool.fit(canvas, w, h);
    canvas.width = size.width;
    canvas.height = size.height;
    Object.assign(canvas.style, { width: '100%', height: '100%', display: 'block' });
    if (!item.canvas) {
      item.canvas = canvas;
      item.frame.append(canvas);
    }
    this.host.paint(canvas)?.drawImage(bitmap, 0, 0, size.width, size.height);
    item.done = true;
  }

  private follow(state: ViewerState): void {
    if (!this.document) return;
    if (state.rotation !== this.rotation) {
      this.rotation = state.rotation;
      this.relayout();
    }
    const look = appearanceKey(state.appearance);
    if (look !== this.look) {
      this.look = look;
      this.appearance = state.appearance;
      this.dropItems();
      this.schedule();
    }
    if (state.currentPage !== this.current && state.currentPage < this.layout.pageCount) {
      this.current = state.currentPage;
      if (!this.element.contains(this.host.document.activeElement)) this.focused = this.current;
      this.reveal(this.current);
      this.schedule();
    }
  }

  private reveal(page: number): void {
    const top = this.layout.tops[page]! - 12;
    const bottom = this.layout.tops[page]! + this.layout.heights[page]! + kGap;
    const el = this.element;
    if (top < el.scrollTop) el.scrollTop = Math.max(0, top);
    else if (bottom > el.scrollTop + el.clientHeight) el.scrollTop = bottom - el.clientHeight;
  }

  private invalidated(pages: readonly PageChange[]): void {
    let resized = false;
    for (const { index, width, height } of pages) {
      this.cache.prune(index, () => false);
      this.dropItem(index);
      const page = this.pages[index];
      if (page && (page.width !== width || page.height !== height)) resized = true;
    }
    if (resized) this.relayout();
    else this.schedule();
  }

  // Page moves come with the editor; until then a new order starts the strip afresh.
  private rebuild(): void {
    this.cache.clear();
    this.focused = Math.min(this.focused, Math.max(0, this.layout.pageCount - 1));
    this.relayout();
  }

  private clicked(event: MouseEvent): void {
    const option = (event.target as HTMLElement | null)?.closest?.('.osmira-thumbnail') as HTMLElement | null;
    if (!option) return;
    const page = Number(option.dataset.pageIndex);
    if (!Number.isInteger(page)) return;
    this.focused = page;
    this.viewer.jumpToPage(page);
  }

  private key(event: KeyboardEvent): void {
    const count = this.layout.pageCount;
    if (count === 0) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      this.viewer.jumpToPage(this.focused);
      return;
    }
    const next =
      event.key === 'ArrowDown' ? this.focused + 1 : event.key === 'ArrowUp' ? this.focused - 1 : event.key === 'Home' ? 0 : event.key === 'End' ? count - 1 : null;
    if (next === null) return;
    event.preventDefault();
    this.focused = Math.min(count - 1, Math.max(0, next));
    this.reveal(this.focused);
    this.update();
    const item = this.items.get(this.focused);
    if (item) {
      for (const [page, other] of this.items) other.root.tabIndex = page === this.focused ? 0 : -1;
      item.root.focus();
    }
  }
}

export function defaultLabel(page: number, total: number, label?: string): { caption: string; name: string } {
  const number = String(page + 1);
  const caption = label ?? number;
  const name = label !== undefined && label !== number ? `Page ${label} (${number} of ${total})` : `Page ${number} of ${total}`;
  return { caption, name };
}
