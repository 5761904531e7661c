// The document as a scrolling column of pages, kept sharp where the reader looks and
// within the device's budgets: only pages near the viewport are in the page, each
// painted first as a quick backdrop of the whole page, then in tiles at device
// resolution over its visible part, into its own canvas or, when that would be too
// large at this zoom, into a detail canvas laid over it.
import type { Transport } from '../transport';
import { BitmapCache, CanvasPool, deviceProfile, type Bitmap, type Device, type DeviceProfile } from './budgets';
import type { EditEvent, ViewerDocument, ViewerPage } from '../wire/engine';
import { DesktopEngineError, isAbort } from '../wire/errors';
import { EditController, type Category, type EditEngine } from '../edits/controller';
import type { ApplyResult, EditOperation } from '../edits/session';
import { pageMoveMap, type HistoryOptions, type PageMoveMap } from './history';
import type { PageResult, SearchOptions } from './find';
import { FindController } from './findController';
import { HighlightLayer, type LayerGeometry } from './highlights';
import type { Layer } from './layers';
import { abortError, pageHost, type Host, type Paint } from './host';
import {
  contentPoint,
  currentPage,
  kPageArrangements,
  layoutSize,
  percentOf,
  turnFractions,
  type Destination,
  type PageArrangement,
  type PagePoint,
  type Scroll,
  type Zoom,
} from './layout';
import { PageView, type ViewPosition } from './pageView';
import { fitWholePage, type Clip, type PageAppearance, type RenderOptions, type RenderPriority, type RenderRequest, type Rendered } from './tiles';

// The layers' interface is theirs; the viewer's users still find it here.
export type { Layer };

// What the viewer asks of the engine client. A client that edits also answers what the
// shown document's protection forbids, and tells each edit's outcome.
export interface ViewerClient extends Partial<EditEngine> {
  render(request: RenderRequest, options?: RenderOptions): Promise<Rendered>;
  readonly document: ViewerDocument | null;
  readonly transport: Transport;
  find(query: string, options: SearchOptions, pages: readonly number[], init: { signal?: AbortSignal }): Promise<PageResult[]>;
  on<E extends keyof ViewerClientEvents>(event: E, listener: (payload: ViewerClientEvents[E]) => void): () => void;
  documentSecurity?(): Promise<unknown>;
}

export interface ViewerClientEvents {
  restarted: { reopened: boolean };
  edit: EditEvent;
}

const kCategories: readonly Category[] = ['organise', 'edit', 'comment', 'fill'];

// The categories a protection summary says the document forbids.
export function forbiddenOf(security: unknown): Category[] {
  const listed = (security as { forbidden?: unknown } | null)?.forbidden;
  return Array.isArray(listed) ? kCategories.filter((category) => listed.includes(category)) : [];
}

function editEngine(client: ViewerClient): EditEngine {
  const refused = () => Promise.reject(new DesktopEngineError('unsupported', "this viewer's client doesn't edit"));
  return {
    applyEdit: (ops, options) => client.applyEdit?.(ops, options) ?? refused(),
    undoEdit: () => client.undoEdit?.() ?? refused(),
    redoEdit: () => client.redoEdit?.() ?? refused(),
    goToStep: (position) => client.goToStep?.(position) ?? refused(),
    editHistory: () => client.editHistory?.() ?? refused(),
    planSave: (options) => client.planSave?.(options) ?? refused(),
    copyEdits: (options) => client.copyEdits?.(options) ?? refused(),
    adoptEdits: (token) => client.adoptEdits?.(token) ?? refused(),
    copyWithEdit: (ops, options) => client.copyWithEdit?.(ops, options) ?? refused(),
  };
}

export type RenderState = 'placeholder' | 'low' | 'sharp' | 'error';

export interface ViewerState {
  pageCount: number;
  currentPage: number;
  zoom: Zoom;
  percent: number;
  rotation: number;
  pageLayout: PageArrangement;
  appearance: PageAppearance;
  scrollTop: number;
  visibleRange: { first: number; last: number };
}

export interface ViewerStats {
  mounted: number;
  peakMounted: number;
  canvases: number;
  peakCanvases: number;
  maxCanvases: number;
  detailCanvases: number;
  drawsOnUnmounted: number;
  dropped: number;
  aborted: number;
  cacheBytes: number;
  previewBitmaps: number;
  pages: Record<number, RenderState>;
}

export interface PageChange {
  index: number;
  width: number;
  height: number;
}

export interface ViewerEvents {
  zoomchange: { zoom: Zoom; percent: number };
  pagechange: { page: number };
  invalidate: { pages: PageChange[] };
  reorder: { moves: unknown };
  renderstats: ViewerStats;
  // Every page in view is drawn as far as it can be, after it was not.
  visibledrawn: Record<string, never>;
  // A page could not be drawn.
  pagefailed: { page: number };
}

export interface ViewerOptions {
  client: ViewerClient;
  host?: Host;
  margin?: number;
  gap?: number;
  settleMs?: number;
  device?: Device;
  pool?: CanvasPool<HTMLCanvasElement>;
  detailPool?: CanvasPool<HTMLCanvasElement>;
  cacheBytes?: number;
  backdropMaxPixels?: number;
  canvasMaxPixels?: number;
  zoom?: Zoom;
  history?: HistoryOptions;
}

const kTileSide = 512;
const kQuickWidth = 256;
const kLargestTileScale = 64;
const kSlots = ['text', 'annot', 'highlight'] as const;
const kRenderFlags = { annotations: true, formWidgets: true, print: false, grayscale: false };

export function appearanceKey(appearance: PageAppearance): string {
  if (typeof appearance === 'string') return appearance;
  const channels = ({ r, g, b, a }: { r: number; g: number; b: number; a: number }) => [r, g, b, a].join(',');
  return `high-contrast:${channels(appearance.ink)}:${channels(appearance.paper)}`;
}

export function renderKey(doc: number, page: number, scale: number, clip: Clip | null, rotation: number, appearance: string, version: number): string {
  return JSON.stringify([doc, page, scale, clip, rotation, kRenderFlags, 'white', appearance, version]);
}

// The page's size in pixels at a render scale, as the tile service counts it.
function pixelsAt(page: ViewerPage, scale: number, rotation: number): { width: number; height: number } {
  const side = (length: number) => Math.max(1, Math.floor(Math.fround(length) * Math.fround(scale)));
  const [w, h] = [side(page.width), side(page.height)];
  return rotation === 90 || rotation === 270 ? { width: h, height: w } : { width: w, height: h };
}

function sameSizes(a: readonly ViewerPage[], b: readonly ViewerPage[]): boolean {
  return a.length === b.length && a.every((page, i) => page.width === b[i]!.width && page.height === b[i]!.height && page.rotation === b[i]!.rotation);
}

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Detail {
  canvas: HTMLCanvasElement;
  rect: Rect;
  scale: number;
  geometry: string;
  tiles: Set<string>;
}

interface PageSlot {
  index: number;
  shell: HTMLDivElement;
  slots: Map<string, HTMLElement>;
  canvas: HTMLCanvasElement | null;
  controller: AbortController | null;
  state: RenderState;
  painted: string;
  paintedRotation: number | null;
  appearance: string;
  scale: number;
  tiles: Set<string>;
  // The geometry whose whole page at the canvas scale is in the page canvas.
  whole: string;
  detail: Detail | null;
  busy: boolean;
  // No canvas could be had, for a job of this kind; a visible job may still take one over.
  waiting: RenderPriority | null;
  pass: number;
  width: number;
  // Where the shell was last put, so that an update leaves a page in place untouched.
  placed: string;
}

type Listener<T> = (payload: T) => void;

interface Fetched {
  bitmap: Bitmap;
  owned: boolean;
}

// A job's tiles asked for before the page's canvas was sized, by cache key.
type EarlyTiles = Map<string, Promise<Fetched>>;

export class DocumentViewer {
  readonly element: HTMLDivElement;
  readonly find: FindController;
  readonly edits: EditController;
  private readonly highlights: HighlightLayer;
  private readonly content: HTMLDivElement;
  private readonly host: Host;
  private readonly client: ViewerClient;
  private readonly view: PageView;
  private readonly margin: number;
  private readonly settleMs: number;
  private readonly profile: DeviceProfile;
  private readonly pool: CanvasPool<HTMLCanvasElement>;
  private readonly detailPool: CanvasPool<HTMLCanvasElement>;
  private readonly cache: BitmapCache;
  private readonly backdropMaxPixels: number;
  private readonly canvasMaxPixels: number;
  private readonly mounted = new Map<number, PageSlot>();
  private readonly layers: Layer[] = [];
  private readonly listeners = new Map<keyof ViewerEvents, Set<Listener<never>>>();
  private readonly watchers = new Set<(state: ViewerState) => void>();
  private readonly invalidated = new Set<number>();
  private readonly stopRestart: () => void;
  private document: ViewerDocument | null = null;
  private versions: number[] = [];
  private look: PageAppearance = 'original';
  private frameId: number | null = null;
  private settleTimer: number | null = null;
  private state: ViewerState;
  private counters = { peakMounted: 0, drawsOnUnmounted: 0, dropped: 0, aborted: 0 };
  private destroyed = false;
  private drawn = false;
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
    this.profile = deviceProfile(device);
    const detach = (canvas: HTMLCanvasElement) => canvas.remove();
    const make = () => {
      const canvas = host.createCanvas();
      canvas.setAttribute('aria-hidden', 'true');
      canvas.style.userSelect = 'none';
      return canvas;
    };
    this.pool = pool ?? new CanvasPool(make, this.profile.pages.max, this.profile.pages.maxPixels, detach);
    this.detailPool = detailPool ?? new CanvasPool(make, this.profile.details.max, this.profile.details.maxPixels, detach);
    this.cache = new BitmapCache(cacheBytes ?? this.profile.cacheBytes);
    this.backdropMaxPixels = backdropMaxPixels ?? this.profile.backdropMaxPixels;
    this.canvasMaxPixels = canvasMaxPixels ?? this.profile.canvasMaxPixels;

    const doc = host.document;
    this.element = doc.createElement('div');
    this.element.className = 'osmira-viewer';
    this.element.tabIndex = 0;
    Object.assign(this.element.style, { position: 'relative', overflow: 'auto', width: '100%', height: '100%', touchAction: 'none' });
    this.content = doc.createElement('div');
    this.content.className = 'osmira-viewer-content';
    this.content.style.position = 'relative';
    this.element.append(this.content);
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
    const stopRestart = client.on('restarted', ({ reopened }) => {
      if (reopened) this.restarted();
    });
    const stopEdits = client.on('edit', (event) => this.followEdit(event));
    this.stopRestart = () => {
      stopRestart();
      stopEdits();
    };
    this.edits = new EditController(editEngine(client));
    this.highlights = new HighlightLayer({ matchesOn: (page) => this.find.matchesOn(page) }, (page) => this.layerGeometry(page));
    this.find = new FindController({
      find: (query, options, pages, init) => client.find(query, options, pages, init),
      pageCount: () => this.view.layout.pageCount,
      currentPage: () => this.state.currentPage,
      reveal: (page, quads) => this.reveal(page, quads),
      redraw: (pages) => this.highlights.refresh(pages),
      reportError: (error) => host.reportError(error),
    });
    this.addLayer(this.highlights);
  }

  get history() {
    return this.view.history;
  }

  get layout() {
    return this.view.layout;
  }

  get documentId(): number | null {
    return this.document?.id ?? null;
  }

  get appearance(): PageAppearance {
    return this.look;
  }

  mount(parent: HTMLElement): void {
    parent.append(this.element);
    this.scheduleUpdate();
  }

  open(document: ViewerDocument): void {
    // Another document in a viewer on screen (a tab chosen) keeps its size: its pages
    // are asked for once the caller has put the view in place, not a frame later.
    const onScreen = this.document !== null && this.element.isConnected && this.element.clientHeight > 0;
    this.stopMomentum();
    for (const index of [...this.mounted.keys()]) this.unmount(index);
    this.takeDocument(document);
    this.element.scrollTop = 0;
    this.element.scrollLeft = 0;
    this.view.relayout(document.pages);
    this.sizeContent();
    this.scheduleUpdate();
    if (onScreen) queueMicrotask(() => this.updateNow());
  }

  // The shown file read again after it changed on disk. With the same pages in the same
  // sizes the layout, the place and the pixels on screen stay, each page's old pixels
  // standing as its backdrop until the new file's tiles cover them: the pages in view
  // are asked for at once, with no quick backdrop first. Other pages are an open.
  reload(document: ViewerDocument): void {
    const old = this.document;
    if (!old || !sameSizes(old.pages, document.pages)) return this.open(document);
    this.stopMomentum();
    this.takeDocument(document);
    for (const page of this.mounted.values()) {
      this.abortJob(page);
      page.tiles.clear();
      page.whole = '';
      page.waiting = null;
      if (page.detail) page.detail.tiles.clear();
      if (page.state === 'error') {
        this.releaseCanvas(page);
        this.setState(page, 'placeholder');
      } else if (page.state === 'sharp') this.setState(page, 'low');
      this.remountLayers(page);
    }
    this.emit('renderstats', this.stats());
    // Now rather than a frame later: the engine has nothing else to do.
    this.updateNow();
  }

  private updateNow(): void {
    if (this.destroyed) return;
    if (this.frameId !== null) this.host.cancelFrame(this.frameId);
    this.frameId = null;
    this.update();
  }

  // What every newly shown document starts from: no cached pixels, no page versions,
  // no history and no matches of the last one.
  private takeDocument(document: ViewerDocument): void {
    this.cache.clear();
    this.document = document;
    this.versions = document.pages.map(() => 0);
    this.invalidated.clear();
    this.drawn = false;
    this.view.history.reset();
    this.find.reset();
    this.edits.reset(document);
    const { id } = document;
    this.client.documentSecurity?.().then(
      (security) => {
        if (this.document?.id === id) this.edits.permit(forbiddenOf(security));
      },
      () => {},
    );
  }

  // Runs an edit through the client; the pages it touched are drawn again as the
  // client tells its outcome, for the document shown then.
  applyEdit(ops: readonly EditOperation[], options: { label?: string } = {}): Promise<ApplyResult> {
    return editEngine(this.client).applyEdit(ops, options);
  }

  // An edit's outcome: the history, the new page order, then the pages to draw again.
  private followEdit({ pages, history, order }: EditEvent): void {
    const document = this.document;
    if (!document || this.client.document?.id !== document.id) return;
    this.edits.follow(history);
    if (order) this.movePages(order);
    if (pages.length > 0) this.invalidate(pages.map(({ index, width, height }) => ({ index, width, height })));
  }

  // The pages moved, came or went: what was drawn, cached, remembered and found
  // follows its page, and the place in view stays on the page it was on.
  movePages(pages: readonly ViewerPage[]): void {
    const document = this.document;
    if (!document) return;
    const map = pageMoveMap(
      document.pages.map((page) => page.id),
      pages.map((page) => page.id),
    );
    const place = this.view.viewPosition();
    const where = map.at[place.point.page];
    this.stopMomentum();
    for (const index of [...this.mounted.keys()]) this.unmount(index);
    this.cache.remap(map.to, (key, page) => {
      const parts = JSON.parse(key) as unknown[];
      parts[1] = page;
      return JSON.stringify(parts);
    });
    this.versions = map.from.map((old) => (old === null ? 0 : (this.versions[old] ?? 0)));
    const invalidated = [...this.invalidated].flatMap((index) => {
      const to = map.to[index];
      return to === null || to === undefined ? [] : [to];
    });
    this.invalidated.clear();
    for (const index of [...invalidated, ...map.added]) this.invalidated.add(index);
    this.document = { ...document, pageCount: pages.length, pages: pages.map((page) => ({ ...page })) };
    this.view.history.remap(map);
    this.find.remap(map);
    this.view.relayout(this.document.pages, () => this.sizeContent());
    if (where && pages.length > 0) {
      const point = where.kept ? { ...place.point, page: where.page } : { page: where.page, x: 0, y: 0 };
      this.view.restore({ ...place, point }, { recordHistory: false });
    }
    this.publish();
    this.emit('reorder', { moves: map satisfies PageMoveMap });
    this.emit('renderstats', this.stats());
    this.scheduleUpdate();
  }

  destroy(): void {
    this.destroyed = true;
    if (this.frameId !== null) this.host.cancelFrame(this.frameId);
    if (this.settleTimer !== null) this.host.clearTimer(this.settleTimer);
    this.stopMomentum();
    for (const index of [...this.mounted.keys()]) this.unmount(index);
    this.cache.clear();
    this.stopRestart();
    this.element.remove();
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
    this.layers.push(layer);
    for (const page of this.mounted.values()) {
      const slot = page.slots.get(layer.name);
      if (slot) layer.onMount?.(page.index, slot);
    }
  }

  // --- navigation -------------------------------------------------------------

  goToPage(page: unknown, anchor?: 'center'): void {
    this.stopMomentum();
    this.view.goToPage(page, anchor);
    this.leap();
  }

  jumpToPage(page: unknown): void {
    this.stopMomentum();
    this.view.history.jump(() => this.view.goToPage(page));
    this.leap();
  }

  goToDestination(destination: Destination): void {
    this.stopMomentum();
    this.moved(() => this.view.goToDestination(destination));
    this.leap();
  }

  jumpToDestination(destination: Destination): void {
    this.stopMomentum();
    this.moved(() => this.view.history.jump(() => this.view.goToDestination(destination)));
    this.leap();
  }

  scrollView(top: number, left: number): void {
    this.stopMomentum();
    this.element.scrollTop = Math.max(0, top);
    this.element.scrollLeft = Math.max(0, left);
    this.leap();
  }

  // A jump to pages not in the page asks for them at once rather than at the next
  // animation frame, which a busy compositor can hold back for a few hundred
  // milliseconds. The jump's update stands for the coming frame's: that frame skips
  // its own and leaves what came after the jump to the frame after it, so pages still
  // update at most once a frame.
  private leap(): void {
    const layout = this.view.layout;
    const scroll = this.readScroll();
    const visible = layout.rangeIn(scroll.top, scroll.top + scroll.height);
    const far = !this.mounted.has(visible.first) || !this.mounted.has(visible.last);
    if (far && !this.leapt && layout.pageCount > 0 && scroll.height > 0 && this.element.isConnected && !this.destroyed) {
      this.updateNow();
      this.leapt = true;
    }
    this.scheduleUpdate();
  }

  setZoom(zoom: Zoom, { anchor }: { anchor?: { x: number; y: number } } = {}): void {
    let setting = zoom;
    if (typeof setting === 'number') {
      if (Number.isNaN(setting)) return;
      setting = Math.min(800, Math.max(10, setting));
    }
    this.moved(() => this.view.setZoom(setting, anchor));
  }

  rotate(delta: number): void {
    if (!Number.isInteger(delta) || delta % 90 !== 0) throw new RangeError(`rotate() takes a multiple of 90, got ${delta}`);
    if (delta % 360 === 0) return;
    this.moved(() => this.view.setRotation((((this.view.rotation + delta) % 360) + 360) % 360));
  }

  setPageLayout(arrangement: PageArrangement): void {
    if (!kPageArrangements.includes(arrangement)) throw new RangeError(`no page layout ${String(arrangement)}`);
    this.stopMomentum();
    this.moved(() => this.view.setPageLayout(arrangement));
    this.leap();
  }

  // A page at a time, a reading step that cannot move the view goes on to the next
  // page, or back to the end of the one before.
  turnPage(by: 1 | -1): boolean {
    if (this.view.pageLayout !== 'single') return false;
    const target = this.view.currentPage() + by;
    if (target < 0 || target >= this.view.layout.pageCount) return false;
    this.goToPage(target);
    if (by < 0) this.scrollView(this.view.layout.height, this.element.scrollLeft);
    return true;
  }

  viewPosition(): ViewPosition {
    return this.view.viewPosition();
  }

  restore(position: ViewPosition, options?: { recordHistory?: boolean }): void {
    this.stopMomentum();
    this.moved(() => this.view.restore(position, options));
  }

  pointAt(x: number, y: number): PagePoint | null {
    const rect = this.element.getBoundingClientRect();
    return this.view.layout.pageCount === 0 ? null : this.view.pointAtView(x - rect.left, y - rect.top);
  }

  positionOf(point: PagePoint): { x: number; y: number } {
    return this.view.viewPointOf(point);
  }

  // The element changed size.
  resized(): void {
    if (!this.document) return;
    this.moved(() => this.view.resized());
  }

  setAppearance(appearance: PageAppearance): void {
    if (appearanceKey(appearance) === appearanceKey(this.look)) return;
    this.look = appearance;
    const { first, last } = this.state.visibleRange;
    for (const page of this.mounted.values()) {
      this.abortJob(page);
      page.tiles.clear();
      page.whole = '';
      if (page.detail) page.detail.tiles.clear();
      if (page.index < first || page.index > last) this.releaseCanvas(page);
      // Sharp no more until it is drawn again in the new appearance.
      else if (page.state === 'sharp') this.setState(page, 'low');
    }
    this.publish();
    this.scheduleUpdate();
  }

  // After an edit: the pages touched and their new sizes.
  invalidate(pages: readonly PageChange[]): void {
    const document = this.document;
    if (!document) return;
    let resized = false;
    const touched: PageChange[] = [];
    for (const change of pages) {
      const page = document.pages[change.index];
      if (!page) continue;
      touched.push(change);
      this.invalidated.add(change.index);
      this.versions[change.index] = (this.versions[change.index] ?? 0) + 1;
      this.cache.prune(change.index, () => false);
      if (page.width !== change.width || page.height !== change.height) {
        document.pages[change.index] = { ...page, width: change.width, height: change.height };
        resized = true;
      }
    }
    if (resized) this.view.relayout(document.pages, () => this.sizeContent());
    const { first, last } = this.state.visibleRange;
    for (const change of touched) {
      const page = this.mounted.get(change.index);
      if (!page) continue;
      this.abortJob(page);
      const sizeChanged = resized && this.view.layout.widths[page.index] !== page.width;
      if (sizeChanged || page.index < first || page.index > last) this.releaseCanvas(page);
      else this.setState(page, 'low');
      page.tiles.clear();
      page.whole = '';
      page.painted = '';
      if (page.detail) page.detail.tiles.clear();
      this.remountLayers(page);
    }
    this.sizeContent();
    this.find.refresh(touched.map((change) => change.index));
    this.emit('invalidate', { pages: touched });
    this.emit('renderstats', this.stats());
    this.scheduleUpdate();
  }

  // Brings a match into view through the history, scrolling only along the axes on
  // which it is not wholly in view.
  reveal(page: number, quads: readonly number[]): void {
    const info = this.document?.pages[page];
    const layout = this.view.layout;
    if (!info || page >= layout.pageCount) return;
    const size = layoutSize(info);
    const el = this.element;
    let [x0, y0, x1, y1] = [Infinity, Infinity, -Infinity, -Infinity];
    for (let at = 0; at + 1 < quads.length; at += 2) {
      const [x, y] = turnFractions(quads[at]! / size.width, quads[at + 1]! / size.height, this.view.rotation, (f) => 1 - f);
      const point = contentPoint(layout, { page, x, y }, el.clientWidth);
      [x0, y0, x1, y1] = [Math.min(x0, point.x), Math.min(y0, point.y), Math.max(x1, point.x), Math.max(y1, point.y)];
    }
    if (!Number.isFinite(x0 + y0 + x1 + y1)) return;
    this.stopMomentum();
    this.view.history.jump(() => {
      if (y0 < el.scrollTop || y1 > el.scrollTop + el.clientHeight) el.scrollTop = Math.max(0, (y0 + y1) / 2 - el.clientHeight / 2);
      if (x0 < el.scrollLeft || x1 > el.scrollLeft + el.clientWidth) el.scrollLeft = Math.max(0, (x0 + x1) / 2 - el.clientWidth / 2);
    });
    this.publish();
    this.scheduleUpdate();
  }

  // A page's size in page units and as laid out, for the layers drawn over it.
  layerGeometry(page: number): LayerGeometry | null {
    const info = this.document?.pages[page];
    const layout = this.view.layout;
    if (!info || page >= layout.pageCount) return null;
    const size = layoutSize(info);
    return { width: size.width, height: size.height, laidWidth: layout.widths[page]!, laidHeight: layout.heights[page]!, rotation: this.view.rotation };
  }

  pageSizes(documentId: number): ViewerPage[] | null {
    return this.document && this.document.id === documentId ? this.document.pages : null;
  }

  stats(): ViewerStats {
    const pages: Record<number, RenderState> = {};
    for (const [index, page] of this.mounted) pages[index] = page.state;
    return {
      mounted: this.mounted.size,
      peakMounted: this.counters.peakMounted,
      canvases: this.pool.count,
      peakCanvases: this.pool.peak,
      maxCanvases: this.pool.max,
      detailCanvases: this.detailPool.count,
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
      for (const index of [...this.mounted.keys()]) this.unmount(index);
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
    for (const index of [...this.mounted.keys()]) if (index < first || index > last) this.unmount(index);
    for (let index = first; index <= last; index++) this.place(this.mounted.get(index) ?? this.create(index));
    this.counters.peakMounted = Math.max(this.counters.peakMounted, this.mounted.size);
    this.publish(visible);
    // Nothing is asked for while a zoom settles, or while the element has no size (the
    // reader hidden as the next document opens) or waits for one to put a restored
    // place in view: what is "in view" then is not what will be shown.
    if (this.settleTimer !== null || this.view.placing || height === 0) return;
    for (let index = visible.first; index <= visible.last; index++) this.startJob(this.mounted.get(index)!, 'visible');
    // The engine draws one thing at a time: what is in view goes first, alone.
    const drawn = this.visibleDrawn;
    if (drawn) {
      for (let index = first; index < visible.first; index++) this.startJob(this.mounted.get(index)!, 'prefetch');
      for (let index = visible.last + 1; index <= last; index++) this.startJob(this.mounted.get(index)!, 'prefetch');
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
      const page = this.mounted.get(index);
      if (!page || page.state === 'sharp' || page.state === 'error' || page.waiting !== null) continue;
      const rect = this.visibleRect(index);
      if (rect.width > 0 && rect.height > 0) return false;
    }
    return true;
  }

  private publish(visible = this.state.visibleRange): void {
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
  private moved(action: () => void): void {
    const before = this.view.layout;
    action();
    const after = this.view.layout;
    if (after.scale !== before.scale || after.rotation !== before.rotation || after.gap !== before.gap) {
      for (const page of this.mounted.values()) {
        this.abortJob(page);
        if (page.state === 'sharp') this.setState(page, 'low');
        else if (page.state === 'error') this.setState(page, 'placeholder');
      }
      this.sizeContent();
      for (const layer of this.layers) layer.relayout?.();
      if (this.settleTimer !== null) this.host.clearTimer(this.settleTimer);
      this.settleTimer = null;
      // A first layout (the window taking its size as a document opens) has nothing
      // drawn to keep: waiting would only delay the first page.
      const painted = [...this.mounted.values()].some((page) => page.painted !== '');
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

  private sizeContent(): void {
    const layout = this.view.layout;
    this.content.style.height = `${layout.height}px`;
    this.content.style.width = `${layout.contentWidth(this.element.clientWidth)}px`;
  }

  private create(index: number): PageSlot {
    const doc = this.host.document;
    const shell = doc.createElement('div');
    shell.className = 'osmira-page';
    shell.dataset.pageIndex = String(index);
    shell.setAttribute('role', 'region');
    shell.setAttribute('aria-roledescription', 'page');
    shell.setAttribute('aria-label', `Page ${index + 1} of ${this.view.layout.pageCount}`);
    shell.tabIndex = -1;
    Object.assign(shell.style, { position: 'absolute', contain: 'strict', background: 'var(--osmira-page-paper, #fff)' });
    const slots = new Map<string, HTMLElement>();
    for (const name of kSlots) {
      const slot = doc.createElement('div');
      slot.className = `osmira-layer-${name}`;
      Object.assign(slot.style, { position: 'absolute', inset: '0' });
      if (name !== 'text') Object.assign(slot.style, { pointerEvents: 'none', userSelect: 'none' });
      slots.set(name, slot);
      shell.append(slot);
    }
    const page: PageSlot = {
      index,
      shell,
      slots,
      canvas: null,
      controller: null,
      state: 'placeholder',
      painted: '',
      paintedRotation: null,
      appearance: appearanceKey(this.look),
      scale: 0,
      tiles: new Set(),
      whole: '',
      detail: null,
      busy: false,
      waiting: null,
      pass: 0,
      width: -1,
      placed: '',
    };
    shell.dataset.render = 'placeholder';
    this.content.append(shell);
    this.mounted.set(index, page);
    for (const layer of this.layers) layer.onMount?.(index, slots.get(layer.name) ?? shell);
    return page;
  }

  private place(page: PageSlot): void {
    const layout = this.view.layout;
    const { style } = page.shell;
    const width = layout.widths[page.index]!;
    // On whole device pixels, so that the canvas's pixels land on the screen's.
    const dpr = this.host.dpr();
    const snap = (value: number) => Math.round(value * dpr) / dpr;
    const [top, left, height] = [snap(layout.tops[page.index]!), snap(layout.leftOf(page.index, this.scroll.width)), layout.heights[page.index]!];
    const placed = `${top} ${left} ${width} ${height}`;
    if (page.placed !== placed) {
      page.placed = placed;
      Object.assign(style, { top: `${top}px`, left: `${left}px`, width: `${width}px`, height: `${height}px` });
    }
    if (page.width !== width) {
      const zoomed = page.width >= 0;
      page.width = width;
      if (zoomed) {
        for (const layer of this.layers) {
          const slot = page.slots.get(layer.name);
          if (slot) layer.onZoom?.(page.index, slot, { width, height: layout.heights[page.index]! });
        }
      }
    }
  }

  private unmount(index: number): void {
    const page = this.mounted.get(index);
    if (!page) return;
    this.abortJob(page);
    for (const layer of this.layers) {
      const slot = page.slots.get(layer.name);
      if (slot) layer.onUnmount?.(index, slot);
    }
    this.mounted.delete(index);
    this.releaseCanvas(page);
    // A page clicked keeps the focus until it scrolls away; the focus then stays with
    // the pages rather than falling to the window, where no key reaches them.
    const focused = page.shell.contains(this.host.document.activeElement);
    page.shell.remove();
    if (focused && this.element.isConnected) this.element.focus({ preventScroll: true });
  }

  // The page's content changed under its layers: each takes it again.
  private remountLayers(page: PageSlot): void {
    for (const layer of this.layers) {
      const slot = page.slots.get(layer.name);
      if (!slot) continue;
      layer.onUnmount?.(page.index, slot);
      layer.onMount?.(page.index, slot);
    }
  }

  private setState(page: PageSlot, state: RenderState): void {
    const failed = state === 'error' && page.state !== 'error';
    page.state = state;
    page.shell.dataset.render = state;
    if (failed) this.emit('pagefailed', { page: page.index });
  }

  private abortJob(page: PageSlot): void {
    page.pass++;
    page.busy = false;
    if (page.controller) {
      page.controller.abort();
      page.controller = null;
    }
  }

  private dropDetail(page: PageSlot): void {
    if (!page.detail) return;
    this.detailPool.release(page.detail.canvas);
    page.detail = null;
    this.retryWaiting();
  }

  private releaseCanvas(page: PageSlot): void {
    this.dropDetail(page);
    if (page.canvas) {
      this.pool.release(page.canvas);
      page.canvas = null;
      this.retryWaiting();
    }
    page.painted = '';
    page.paintedRotation = null;
    page.tiles.clear();
    page.whole = '';
    if (page.state !== 'error') this.setState(page, 'placeholder');
  }

  private retryWaiting(): void {
    let any = false;
    for (const page of this.mounted.values()) {
      if (page.waiting) {
        page.waiting = null;
        any = true;
      }
    }
    if (any) this.scheduleUpdate();
  }

  private get geometry(): string {
    return `${this.view.layout.scale}:${this.view.rotation}`;
  }

  // Layout scale × dpr, within the tile service's cap (the pixels are stretched past it).
  private get deviceScale(): number {
    return Math.min(this.view.layout.scale * this.host.dpr(), kLargestTileScale);
  }

  // Whether a canvas at this scale holds device pixels, compared as the 32-bit floats a
  // tile's address carries: a page canvas drawn at the device scale, rounded so, needs
  // no detail canvas over it.
  private atDeviceScale(scale: number): boolean {
    return Math.fround(scale) >= Math.fround(this.deviceScale);
  }

  // The part of the page in the viewport, in the page's laid-out pixels.
  private visibleRect(index: number): Rect {
    const layout = this.view.layout;
    const scroll = this.scroll;
    const left = layout.leftOf(index, scroll.width);
    const top = layout.tops[index]!;
    const w = layout.widths[index]!;
    const h = layout.heights[index]!;
    const x0 = Math.min(w, Math.max(0, scroll.left - left));
    const x1 = Math.min(w, Math.max(0, scroll.left + (scroll.width || w) - left));
    const y0 = Math.min(h, Math.max(0, scroll.top - top));
    const y1 = Math.min(h, Math.max(0, scroll.top + (scroll.height || h) - top));
    return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  }

  // The tiles of a render scale's 512-pixel grid that cover the visible rectangle.
  private tilesFor(page: ViewerPage, scale: number): Clip[] {
    const layout = this.view.layout;
    const factor = scale / layout.scale;
    const side = Math.max(1, Math.round(kTileSide * factor));
    const size = pixelsAt(page, scale, this.view.rotation);
    const rect = this.visibleRect(page.index);
    if (rect.width <= 0 || rect.height <= 0) return [];
    const cols = Math.ceil(size.width / side);
    const rows = Math.ceil(size.height / side);
    const c0 = Math.min(cols - 1, Math.floor((rect.x * factor) / side));
    const c1 = Math.min(cols - 1, Math.floor(((rect.x + rect.width) * factor - 1e-6) / side));
    const r0 = Math.min(rows - 1, Math.floor((rect.y * factor) / side));
    const r1 = Math.min(rows - 1, Math.floor(((rect.y + rect.height) * factor - 1e-6) / side));
    const clips: Clip[] = [];
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        const x = c * side;
        const y = r * side;
        clips.push({ x, y, width: Math.min(side, size.width - x), height: Math.min(side, size.height - y) });
      }
    }
    return clips;
  }

  private key(page: number, scale: number, clip: Clip | null): string {
    return renderKey(this.document!.id, page, scale, clip, this.view.rotation, appearanceKey(this.look), this.versions[page] ?? 0);
  }

  // Whether the visible part of a page is drawn at device scale: it is sharp.
  private visibleComplete(page: PageSlot, info: ViewerPage): boolean {
    const device = this.deviceScale;
    if (this.atDeviceScale(page.scale)) return this.tilesFor(info, page.scale).every((clip) => page.tiles.has(this.key(page.index, page.scale, clip)));
    const detail = page.detail;
    if (!detail || detail.geometry !== this.geometry || detail.scale !== device) return false;
    return this.tilesFor(info, device).every((clip) => detail.tiles.has(this.key(page.index, device, clip)));
  }

  // Whether everything a visible page needs at this geometry is drawn: under a detail
  // canvas, the page canvas too, whole at its own scale, for what scrolls into view.
  private complete(page: PageSlot, info: ViewerPage): boolean {
    return this.visibleComplete(page, info) && (this.atDeviceScale(page.scale) || page.whole === this.geometry);
  }

  private startJob(page: PageSlot, kind: RenderPriority): void {
    const info = this.document?.pages[page.index];
    if (!info) return;
    if (kind === 'prefetch') this.dropDetail(page);
    if (page.busy || page.state === 'error') return;
    if (page.waiting === 'visible' || (page.waiting === 'prefetch' && kind === 'prefetch')) return;
    page.waiting = null;
    if (this.view.layout.standIns[page.index]) return this.setState(page, 'error');
    const look = appearanceKey(this.look);
    if (page.appearance !== look && page.painted !== '') {
      if (kind === 'prefetch') return;
      page.painted = '';
      page.paintedRotation = null;
    }
    page.appearance = look;
    if (page.painted === this.geometry) {
      if (kind === 'prefetch') return;
      if (this.complete(page, info)) return this.setState(page, 'sharp');
      if (page.state === 'sharp' && !this.visibleComplete(page, info)) this.setState(page, 'low');
    }
    void this.run(page, info, kind);
  }

  private async run(page: PageSlot, info: ViewerPage, kind: RenderPriority): Promise<void> {
    page.busy = true;
    const controller = new AbortController();
    page.controller = controller;
    const pass = page.pass;
    const layout = this.view.layout;
    const live = () => page.pass === pass && this.mounted.get(page.index) === page && this.view.layout === layout && !this.destroyed;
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
      else if (live()) this.setState(page, 'error');
      // The page's other tiles in flight are of no use now.
      controller.abort();
    } finally {
      // Tiles asked for early at a scale the page's canvas did not take.
      for (const left of early.values()) left.then((fetched) => this.drop(fetched), () => {});
      if (page.pass === pass) {
        page.busy = false;
        page.controller = null;
        this.scheduleUpdate();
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
      scale = this.atDeviceScale(canvasScale) ? canvasScale : device;
    } catch {
      return; // the backdrop meets the same limit and reports it
    }
    const rotation = this.view.rotation;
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
    const layout = this.view.layout;
    const rotation = this.view.rotation;
    const w = layout.widths[index]!;
    const h = layout.heights[index]!;
    let ratio = this.host.dpr();
    if (w * h * ratio * ratio > this.backdropMaxPixels) ratio = Math.sqrt(this.backdropMaxPixels / (w * h));
    const wanted = pixelsAt(info, layout.scale * ratio, rotation);
    const granted = grant(wanted);
    // The whole size granted is the page at that very scale: its sides were floored to
    // pixels, which says nothing of its scale.
    const fitted = granted >= wanted.width ? ratio : Math.min(ratio, granted / w);
    return fitWholePage(info, rotation, fitted * layout.scale, undefined, this.client.transport);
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
    const version = this.versions[index];
    const { bitmap } = await this.client.render({ ...request, appearance: this.look }, { priority, signal });
    if (this.versions[index] !== version) {
      bitmap.close();
      throw abortError('the page changed while it rendered');
    }
    const stored = this.cache.set(key, index, bitmap, this.state.currentPage);
    return { bitmap, owned: !stored };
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

  private takeCanvas(page: PageSlot, kind: RenderPriority): HTMLCanvasElement | null {
    if (page.canvas) return page.canvas;
    let canvas = this.pool.acquire();
    if (!canvas && kind === 'visible') {
      const { first, last } = this.state.visibleRange;
      let victim: PageSlot | null = null;
      for (const other of this.mounted.values()) {
        if (!other.canvas || (other.index >= first && other.index <= last)) continue;
        const far = Math.abs(other.index - this.state.currentPage);
        if (!victim || far > Math.abs(victim.index - this.state.currentPage)) victim = other;
      }
      if (victim) {
        this.abortJob(victim);
        canvas = victim.canvas;
        victim.canvas = null;
        this.releaseCanvasContents(victim);
      }
    }
    if (!canvas) return null;
    canvas.className = 'osmira-page-canvas';
    Object.assign(canvas.style, { position: 'absolute', left: '0', top: '0' });
    page.shell.prepend(canvas);
    page.canvas = canvas;
    return canvas;
  }

  // A page whose canvas was taken over.
  private releaseCanvasContents(page: PageSlot): void {
    this.dropDetail(page);
    page.painted = '';
    page.paintedRotation = null;
    page.tiles.clear();
    page.whole = '';
    this.setState(page, 'placeholder');
  }

  private async backdrop(page: PageSlot, info: ViewerPage, kind: RenderPriority, signal: AbortSignal, live: () => boolean): Promise<void> {
    const layout = this.view.layout;
    const rotation = this.view.rotation;
    const dpr = this.host.dpr();
    const turned = rotation === 90 || rotation === 270;
    const unitWidth = turned ? info.height : info.width;
    const transport = this.client.transport;
    // Every whole-page request is fitted to the limits and stretched: a long receipt's
    // quick bitmap is bounded by its height as well as its width.
    const quick = fitWholePage(info, rotation, Math.min(layout.scale * dpr * 0.5, kQuickWidth / unitWidth), undefined, transport);
    const quickKey = this.key(page.index, quick, null);
    const fetched = await this.fetchBitmap(page.index, quickKey, { page: page.index, scale: quick, rotation }, kind, signal);
    if (!live()) return this.drop(fetched);
    const canvas = this.takeCanvas(page, kind);
    if (!canvas) {
      page.waiting = kind;
      if (fetched.owned) fetched.bitmap.close();
      return;
    }
    const w = layout.widths[page.index]!;
    const h = layout.heights[page.index]!;
    const canvasScale = this.canvasScale(page.index, info, (wanted) => this.pool.fit(canvas, wanted.width, wanted.height).width);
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
    this.setState(page, 'low');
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
    if (this.atDeviceScale(page.scale)) {
      this.dropDetail(page);
      const paint = this.host.paint(canvas);
      await this.fetchTiles(page, this.tilesFor(info, page.scale), page.scale, page.tiles, signal, early, (clip, bitmap) => {
        if (!live()) return false;
        if (paint) this.draw(page, paint, bitmap, clip.x, clip.y, clip.width, clip.height);
        return true;
      });
    } else {
      const clips = this.tilesFor(info, device);
      if (clips.length === 0) return;
      const detail = this.detailFor(page, info, clips, device);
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
      if (live() && this.visibleComplete(page, info)) this.setState(page, 'sharp');
      if (live() && page.whole !== this.geometry) await this.refreshWhole(page, canvas, signal, live);
    }
    if (live() && this.complete(page, info)) this.setState(page, 'sharp');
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
    const rotation = this.view.rotation;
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
    const fetched = await this.fetchBitmap(page.index, key, { page: page.index, scale: page.scale, rotation: this.view.rotation }, 'visible', signal);
    if (!live()) return this.drop(fetched);
    const paint = this.host.paint(canvas);
    if (paint) this.draw(page, paint, fetched.bitmap, 0, 0, canvas.width, canvas.height);
    if (fetched.owned) fetched.bitmap.close();
    page.whole = geometry;
  }

  // The detail canvas covering these tiles at device scale: kept when it already does,
  // else resized or taken from its pool within the pixels allowed.
  private detailFor(page: PageSlot, info: ViewerPage, clips: Clip[], scale: number): Detail | null {
    const x0 = Math.min(...clips.map((c) => c.x));
    const y0 = Math.min(...clips.map((c) => c.y));
    const x1 = Math.max(...clips.map((c) => c.x + c.width));
    const y1 = Math.max(...clips.map((c) => c.y + c.height));
    const rect = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
    const old = page.detail;
    const geometry = this.geometry;
    if (
      old &&
      old.geometry === geometry &&
      old.scale === scale &&
      old.rect.x <= rect.x &&
      old.rect.y <= rect.y &&
      old.rect.x + old.rect.width >= x1 &&
      old.rect.y + old.rect.height >= y1
    ) {
      return old;
    }
    if (rect.width * rect.height > this.canvasMaxPixels) return null;
    let canvas = old?.canvas ?? this.detailPool.acquire();
    if (!canvas) return null;
    const granted = this.detailPool.fit(canvas, rect.width, rect.height);
    if (granted.width < rect.width || granted.height < rect.height) {
      if (!old) this.detailPool.release(canvas);
      else this.dropDetail(page);
      return null;
    }
    canvas.width = rect.width;
    canvas.height = rect.height;
    canvas.className = 'osmira-page-detail';
    const layout = this.view.layout;
    const unit = layout.scale / scale;
    const [w, h] = [layout.widths[page.index]!, layout.heights[page.index]!];
    const percent = (pixels: number, side: number) => `${((pixels * unit) / side) * 100}%`;
    Object.assign(canvas.style, {
      position: 'absolute',
      left: percent(rect.x, w),
      top: percent(rect.y, h),
      width: percent(rect.width, w),
      height: percent(rect.height, h),
    });
    if (!canvas.isConnected) page.shell.insertBefore(canvas, page.slots.get('text') ?? null);
    const detail: Detail = { canvas, rect, scale, geometry, tiles: new Set() };
    page.detail = detail;
    return detail;
  }

  // The engine came back: the document is taken again, and what failed meanwhile is
  // drawn anew rather than left blank.
  private restarted(): void {
    const fresh = this.client.document;
    const document = this.document;
    if (!fresh || !document) return;
    const moved = fresh.pages.length !== document.pages.length || fresh.pages.some((page, i) => page.id !== document.pages[i]?.id);
    if (moved) {
      const place = this.view.viewPosition();
      this.open(fresh);
      this.view.restore(place, { recordHistory: false });
      return;
    }
    this.document = { ...fresh, pages: fresh.pages.map((page) => ({ ...page })) };
    for (const page of this.mounted.values()) if (page.state === 'error') this.setState(page, 'placeholder');
    const touched = [...this.invalidated].flatMap((index) => {
      const page = fresh.pages[index];
      return page ? [{ index, width: page.width, height: page.height }] : [];
    });
    if (touched.length > 0) this.invalidate(touched);
    this.scheduleUpdate();
  }

  private emit<E extends keyof ViewerEvents>(event: E, payload: ViewerEvents[E]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) (listener as Listener<ViewerEvents[E]>)(payload);
  }
}
