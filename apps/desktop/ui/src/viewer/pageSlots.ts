// The pages in the page: each page near the viewport is a shell holding its layers'
// slots, its canvas from the pool and, where its canvas cannot hold device pixels at
// this zoom, a detail canvas over the part in view. The slots own the canvases they
// hold; the layers are told as slots come, go and change size.
import type { CanvasPool } from './budgets';
import type { Host } from './host';
import type { Layer } from './layers';
import type { PageLayout } from './layout';
import { boundsOf, type Rect } from './tilePlan';
import type { Clip, RenderPriority } from './tiles';
import type { RenderState } from './viewerTypes';

const kSlots = ['text', 'annot', 'highlight'] as const;

export interface Detail {
  canvas: HTMLCanvasElement;
  rect: Rect;
  scale: number;
  geometry: string;
  tiles: Set<string>;
}

export interface PageSlot {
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

export interface SlotEvents {
  // A page could not be drawn, after it could.
  failed(page: number): void;
  // A canvas came free that a waiting page may take: the pages are to update.
  freed(): void;
}

export class PageSlots {
  readonly mounted = new Map<number, PageSlot>();
  private readonly layers: Layer[] = [];

  constructor(
    // The scrolling element, which keeps the focus of a page that goes.
    private readonly element: HTMLElement,
    private readonly content: HTMLElement,
    private readonly host: Host,
    readonly pool: CanvasPool<HTMLCanvasElement>,
    readonly detailPool: CanvasPool<HTMLCanvasElement>,
    private readonly events: SlotEvents,
  ) {}

  addLayer(layer: Layer): void {
    this.layers.push(layer);
    for (const page of this.mounted.values()) {
      const slot = page.slots.get(layer.name);
      if (slot) layer.onMount?.(page.index, slot);
    }
  }

  // The view's scale or rotation changed.
  relayoutLayers(): void {
    for (const layer of this.layers) layer.relayout?.();
  }

  create(index: number, pageCount: number, appearance: string): PageSlot {
    const doc = this.host.document;
    const shell = doc.createElement('div');
    shell.className = 'osmira-page';
    shell.dataset.pageIndex = String(index);
    shell.setAttribute('role', 'region');
    shell.setAttribute('aria-roledescription', 'page');
    shell.setAttribute('aria-label', `Page ${index + 1} of ${pageCount}`);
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
      appearance,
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

  place(page: PageSlot, layout: PageLayout, viewportWidth: number): void {
    const { style } = page.shell;
    const width = layout.widths[page.index]!;
    // On whole device pixels, so that the canvas's pixels land on the screen's.
    const dpr = this.host.dpr();
    const snap = (value: number) => Math.round(value * dpr) / dpr;
    const [top, left, height] = [snap(layout.tops[page.index]!), snap(layout.leftOf(page.index, viewportWidth)), layout.heights[page.index]!];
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

  unmount(index: number): void {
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

  unmountAll(): void {
    for (const index of [...this.mounted.keys()]) this.unmount(index);
  }

  // The page's content changed under its layers: each takes it again.
  remountLayers(page: PageSlot): void {
    for (const layer of this.layers) {
      const slot = page.slots.get(layer.name);
      if (!slot) continue;
      layer.onUnmount?.(page.index, slot);
      layer.onMount?.(page.index, slot);
    }
  }

  setState(page: PageSlot, state: RenderState): void {
    const failed = state === 'error' && page.state !== 'error';
    page.state = state;
    page.shell.dataset.render = state;
    if (failed) this.events.failed(page.index);
  }

  abortJob(page: PageSlot): void {
    page.pass++;
    page.busy = false;
    if (page.controller) {
      page.controller.abort();
      page.controller = null;
    }
  }

  dropDetail(page: PageSlot): void {
    if (!page.detail) return;
    this.detailPool.release(page.detail.canvas);
    page.detail = null;
    this.retryWaiting();
  }

  releaseCanvas(page: PageSlot): void {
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
    if (any) this.events.freed();
  }

  // The page's canvas, from the pool or, for a page in view, taken over from the mounted
  // page out of view farthest from the current one.
  takeCanvas(page: PageSlot, kind: RenderPriority, visible: { first: number; last: number }, current: number): HTMLCanvasElement | null {
    if (page.canvas) return page.canvas;
    let canvas = this.pool.acquire();
    if (!canvas && kind === 'visible') {
      let victim: PageSlot | null = null;
      for (const other of this.mounted.values()) {
        if (!other.canvas || (other.index >= visible.first && other.index <= visible.last)) continue;
        const far = Math.abs(other.index - current);
        if (!victim || far > Math.abs(victim.index - current)) victim = other;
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

  // The detail canvas covering these tiles at device scale: kept when it already does,
  // else resized or taken from its pool within the pixels allowed.
  detailFor(page: PageSlot, clips: Clip[], scale: number, geometry: string, layout: PageLayout, maxPixels: number): Detail | null {
    const rect = boundsOf(clips);
    const [x1, y1] = [rect.x + rect.width, rect.y + rect.height];
    const old = page.detail;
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
    if (rect.width * rect.height > maxPixels) return null;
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
}
