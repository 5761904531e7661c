// The grid of page tiles of organise mode. Only the rows near the view are in the page;
// the focus and the screen reader's count still run over every page. A tile's thumbnail
// is drawn at background priority once the tile comes within half a view of the visible
// area, drawn again when its page is or its size changes, and abandoned with the tile.
import type { Host } from '../viewer/host';
import type { RenderOptions, RenderRequest, Rendered } from '../viewer/tiles';
import { fitWholePage } from '../viewer/tiles';
import { isAbort } from '../wire/errors';
import type { OrganiseController } from './controller';
import { cellOrigin, gridGeometry, pointAt, positionsNear, tileSize, type GridGeometry } from './gridLayout';
import { dropTarget, rowLength, steppedTarget } from './pageList';
import type { OrganisePage } from './pages';

export interface GridClient {
  render(request: RenderRequest, options?: RenderOptions): Promise<Rendered>;
  readonly transport: 'raw' | 'webp';
}

export interface PageGridOptions {
  client: GridClient;
  controller: OrganiseController;
  host: Host;
  name: string;
  // A tile's accessible name.
  tileName(page: OrganisePage): string;
  // Enter on a tile: the page opened for reading.
  open(position: number): void;
  // The tile's menu asked for, at a point of the window.
  menu?(position: number, x: number, y: number): void;
  // Whether the platform's command key is Command rather than Control.
  mac?: boolean;
}

interface Tile {
  readonly root: HTMLDivElement;
  readonly frame: HTMLDivElement;
  readonly caption: HTMLDivElement;
  canvas: HTMLCanvasElement | null;
  controller: AbortController | null;
  // What the drawn thumbnail shows: the page's draw count and the pixel size.
  drawnKey: string | null;
}

interface Drag {
  readonly pointer: number;
  readonly x: number;
  readonly y: number;
  readonly position: number;
  readonly modifiers: { shift: boolean; toggle: boolean };
  started: boolean;
}

const kDragStart = 5;
// Below the thumbnail's box: the page's label.
const kCaptionSpace = 28;
const kEdgeScroll = 40;

export class PageGrid {
  readonly element: HTMLDivElement;
  private readonly inner: HTMLDivElement;
  private readonly indicator: HTMLDivElement;
  private readonly tiles = new Map<string, Tile>();
  private readonly stops: (() => void)[] = [];
  private pages: readonly OrganisePage[] = [];
  private geometry: GridGeometry = gridGeometry(0, 0, 1);
  private scale = 1;
  private focused = 0;
  private anchor = 0;
  private frameId: number | null = null;
  private drag: Drag | null = null;
  // When the first row's thumbnails were all drawn, for measuring the mode's start.
  firstRowPainted: number | null = null;

  constructor(
    private readonly pagesSource: { get(): readonly OrganisePage[]; subscribe(changed: () => void): () => void },
    private readonly options: PageGridOptions,
  ) {
    const doc = options.host.document;
    this.element = doc.createElement('div');
    this.element.className = 'osmira-organise-grid';
    this.element.setAttribute('role', 'listbox');
    this.element.setAttribute('aria-multiselectable', 'true');
    this.element.setAttribute('aria-label', options.name);
    this.inner = doc.createElement('div');
    this.inner.className = 'osmira-organise-inner';
    this.indicator = doc.createElement('div');
    this.indicator.className = 'osmira-organise-drop';
    this.indicator.hidden = true;
    this.inner.append(this.indicator);
    this.element.append(this.inner);
    this.element.addEventListener('scroll', () => this.schedule(), { passive: true });
    this.element.addEventListener('keydown', (event) => this.key(event));
    this.element.addEventListener('pointerdown', (event) => this.pointerDown(event));
    this.element.addEventListener('pointermove', (event) => this.pointerMove(event));
    this.element.addEventListener('pointerup', (event) => this.pointerUp(event));
    this.element.addEventListener('pointercancel', () => this.endDrag());
    this.element.addEventListener('contextmenu', (event) => {
      const position = this.positionOf(event.target);
      if (position === null || !options.menu) return;
      event.preventDefault();
      this.selectForMenu(position);
      options.menu(position, event.clientX, event.clientY);
    });
    this.element.addEventListener('focusin', (event) => {
      const position = this.positionOf(event.target);
      if (position !== null) this.focused = position;
    });
    this.stops.push(
      pagesSource.subscribe(() => this.relayout()),
      options.controller.subscribe(() => this.followController()),
    );
    this.scale = options.controller.get().scale;
    this.relayout();
  }

  destroy(): void {
    if (this.frameId !== null) this.options.host.cancelFrame(this.frameId);
    for (const stop of this.stops) stop();
    for (const id of [...this.tiles.keys()]) this.dropTile(id);
    this.element.remove();
  }

  // The grid left the window: its thumbnails are let go, to be drawn again when it is back.
  clear(): void {
    for (const id of [...this.tiles.keys()]) this.dropTile(id);
    this.firstRowPainted = null;
  }

  // The view's size changed, or it was shown again.
  resized(): void {
    this.relayout();
  }

  // Puts the focus on the tile of the page at `position`, bringing it into the page.
  focus(position: number): void {
    if (this.pages.length === 0) return;
    this.focused = Math.min(this.pages.length - 1, Math.max(0, position));
    this.reveal(this.focused);
    this.update();
    this.tiles.get(this.pages[this.focused]!.id)?.root.focus();
  }

  private relayout(): void {
    this.pages = this.pagesSource.get();
    this.scale = this.options.controller.get().scale;
    this.geometry = gridGeometry(this.pages.length, this.element.clientWidth, this.scale);
    this.inner.style.height = `${this.geometry.height}px`;
    this.focused = Math.min(this.focused, Math.max(0, this.pages.length - 1));
    const ids = new Set(this.pages.map((page) => page.id));
    for (const id of [...this.tiles.keys()]) if (!ids.has(id)) this.dropTile(id);
    this.element.setAttribute('aria-rowcount', String(this.geometry.rows));
    this.schedule();
  }

  private followController(): void {
    if (this.options.controller.get().scale !== this.scale) this.relayout();
    else this.schedule();
  }

  private schedule(): void {
    if (this.frameId !== null) return;
    this.frameId = this.options.host.frame(() => {
      this.frameId = null;
      this.update();
    });
  }

  update(): void {
    const height = this.element.clientHeight;
    if (!this.element.isConnected || height <= 0) return;
    if (this.element.clientWidth > 0 && gridGeometry(this.pages.length, this.element.clientWidth, this.scale).columns !== this.geometry.columns) {
      this.relayout();
    }
    const near = positionsNear(this.geometry, this.pages.length, this.element.scrollTop, height, height / 2);
    const wanted = new Set<string>();
    if (near) for (let at = near.first; at <= near.last; at++) wanted.add(this.pages[at]!.id);
    // The focused tile stays, so the focus does not fall out of the grid as it scrolls.
    const focusedId = this.pages[this.focused]?.id;
    const holdsFocus = focusedId !== undefined && this.tiles.get(focusedId)?.root === this.options.host.document.activeElement;
    if (holdsFocus) wanted.add(focusedId);
    for (const id of [...this.tiles.keys()]) if (!wanted.has(id)) this.dropTile(id);
    const { selected, drawn } = this.options.controller.get();
    this.pages.forEach((page, position) => {
      if (!wanted.has(page.id)) return;
      const tile = this.tiles.get(page.id) ?? this.createTile(page.id);
      this.placeTile(tile, page, position, selected.has(page.id));
      this.drawTile(tile, page, position, drawn[page.id] ?? 0);
    });
  }

  private createTile(id: string): Tile {
    const doc = this.options.host.document;
    const root = doc.createElement('div');
    root.className = 'osmira-organise-tile';
    root.setAttribute('role', 'option');
    root.dataset.pageId = id;
    const frame = doc.createElement('div');
    frame.className = 'osmira-organise-page';
    const caption = doc.createElement('div');
    caption.className = 'osmira-organise-label';
    caption.setAttribute('aria-hidden', 'true');
    root.append(frame, caption);
    this.inner.append(root);
    const tile: Tile = { root, frame, caption, canvas: null, controller: null, drawnKey: null };
    this.tiles.set(id, tile);
    return tile;
  }

  private placeTile(tile: Tile, page: OrganisePage, position: number, selected: boolean): void {
    const { root, frame, caption } = tile;
    const { left, top } = cellOrigin(this.geometry, position);
    const size = tileSize(page.width, page.height, this.scale);
    root.dataset.position = String(position);
    root.setAttribute('aria-label', this.options.tileName(page));
    root.setAttribute('aria-posinset', String(position + 1));
    root.setAttribute('aria-setsize', String(this.pages.length));
    root.setAttribute('aria-selected', String(selected));
    root.tabIndex = position === this.focused ? 0 : -1;
    Object.assign(root.style, { left: `${left}px`, top: `${top}px`, width: `${this.geometry.cellWidth}px`, height: `${this.geometry.cellHeight}px` });
    // On whole pixels, so that the thumbnail's pixels are the screen's.
    const boxHeight = this.geometry.cellHeight - kCaptionSpace;
    Object.assign(frame.style, {
      width: `${size.width}px`,
      height: `${size.height}px`,
      left: `${Math.floor((this.geometry.cellWidth - size.width) / 2)}px`,
      top: `${Math.max(0, boxHeight - size.height)}px`,
    });
    caption.textContent = page.label;
  }

  private drawTile(tile: Tile, page: OrganisePage, position: number, drawn: number): void {
    const size = tileSize(page.width, page.height, this.scale);
    const dpr = this.options.host.dpr();
    const key = `${drawn}:${size.width}x${size.height}@${dpr}`;
    if (tile.drawnKey === key) return;
    tile.controller?.abort();
    tile.controller = null;
    tile.drawnKey = key;
    // A page without an area has a blank tile: there is nothing to draw.
    if (size.scale === 0) return this.painted();
    const controller = new AbortController();
    tile.controller = controller;
    // The engine floors each side: the scale that reaches the tile's rounded pixels on
    // both sides, where fitting by one side would leave the other a pixel short.
    const wanted = Math.max((size.width * dpr) / page.width, (size.height * dpr) / page.height) * (1 + 1e-6);
    void this.render(tile, page, position, wanted, controller, key);
  }

  private async render(tile: Tile, page: OrganisePage, position: number, wanted: number, controller: AbortController, key: string): Promise<void> {
    const host = this.options.host;
    try {
      const scale = fitWholePage(page, 0, wanted, undefined, this.options.client.transport);
      tile.root.dataset.scale = String(scale);
      const rendered = await this.options.client.render({ page: position, scale, rotation: 0 }, { priority: 'background', signal: controller.signal });
      if (controller.signal.aborted || this.tiles.get(page.id) !== tile || tile.drawnKey !== key) {
        rendered.bitmap.close();
        return;
      }
      const canvas = tile.canvas ?? host.createCanvas();
      canvas.width = rendered.width;
      canvas.height = rendered.height;
      canvas.className = 'osmira-organise-thumbnail';
      if (!tile.canvas) {
        tile.canvas = canvas;
        tile.frame.append(canvas);
      }
      host.paint(canvas)?.drawImage(rendered.bitmap, 0, 0, rendered.width, rendered.height);
      rendered.bitmap.close();
      tile.root.dataset.drawn = key;
      this.painted();
    } catch (error) {
      if (isAbort(error)) return;
      // A page that cannot be drawn keeps its blank tile; the rest of the grid goes on.
      tile.root.dataset.failed = 'true';
      this.painted();
    } finally {
      if (tile.controller === controller) tile.controller = null;
    }
  }

  private painted(): void {
    if (this.firstRowPainted !== null) return;
    const first = this.pages.slice(0, this.geometry.columns);
    const done = first.every((page) => {
      const tile = this.tiles.get(page.id);
      return tile && tile.drawnKey !== null && tile.controller === null;
    });
    if (done && first.length > 0) this.firstRowPainted = this.options.host.now();
  }

  private dropTile(id: string): void {
    const tile = this.tiles.get(id);
    if (!tile) return;
    tile.controller?.abort();
    tile.root.remove();
    this.tiles.delete(id);
  }

  // Scrolls the tile of the page at `position` into view.
  reveal(position: number): void {
    const { top } = cellOrigin(this.geometry, position);
    const bottom = top + this.geometry.cellHeight;
    const el = this.element;
    if (top - 8 < el.scrollTop) el.scrollTop = Math.max(0, top - 8);
    else if (bottom + 8 > el.scrollTop + el.clientHeight) el.scrollTop = bottom + 8 - el.clientHeight;
  }

  private positionOf(target: EventTarget | null): number | null {
    const tile = (target as HTMLElement | null)?.closest?.('.osmira-organise-tile') as HTMLElement | null;
    const position = Number(tile?.dataset.position);
    return tile && Number.isInteger(position) && position < this.pages.length ? position : null;
  }

  private ids(from: number, to: number): string[] {
    const [a, b] = from <= to ? [from, to] : [to, from];
    return this.pages.slice(a, b + 1).map((page) => page.id);
  }

  // A click or a key's choice of a tile: alone, toggled, or the run from the anchor.
  private choose(position: number, { shift, toggle }: { shift: boolean; toggle: boolean }): void {
    const controller = this.options.controller;
    const id = this.pages[position]?.id;
    if (id === undefined) return;
    if (shift) controller.select(this.ids(this.anchor, position));
    else if (toggle) {
      const selected = new Set(controller.get().selected);
      if (selected.has(id)) selected.delete(id);
      else selected.add(id);
      controller.select(selected);
      this.anchor = position;
    } else {
      controller.select([id]);
      this.anchor = position;
    }
    this.focus(position);
  }

  // The menu acts on the selection; a tile outside it becomes the selection.
  private selectForMenu(position: number): void {
    const id = this.pages[position]?.id;
    if (id !== undefined && !this.options.controller.get().selected.has(id)) this.choose(position, { shift: false, toggle: false });
  }

  private key(event: KeyboardEvent): void {
    const count = this.pages.length;
    if (count === 0) return;
    const controller = this.options.controller;
    const mod = this.options.mac ? event.metaKey : event.ctrlKey;
    const columns = rowLength(this.pages.map((_page, at) => cellOrigin(this.geometry, at).top));
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    const arrows: Readonly<Record<string, number>> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
    const step = arrows[event.key];
    if (step !== undefined && mod && event.shiftKey) {
      handled();
      const by = Math.abs(step) === 1 ? step : Math.sign(step) * columns;
      const target = steppedTarget(
        this.pages.map((page) => page.id),
        controller.get().selected,
        by,
      );
      if (target !== null) void controller.move(target);
      return;
    }
    if (step !== undefined || event.key === 'Home' || event.key === 'End') {
      handled();
      const next = event.key === 'Home' ? 0 : event.key === 'End' ? count - 1 : Math.min(count - 1, Math.max(0, this.focused + step!));
      if (mod && !event.shiftKey) this.focus(next);
      else this.choose(next, { shift: event.shiftKey, toggle: false });
      return;
    }
    if (event.key === ' ') {
      handled();
      this.choose(this.focused, { shift: event.shiftKey, toggle: mod });
      return;
    }
    if (event.key === 'Enter') {
      handled();
      this.options.open(this.focused);
      return;
    }
    if ((event.key === 'a' || event.key === 'A') && mod && !event.shiftKey && !event.altKey) {
      handled();
      controller.selectAll();
      return;
    }
    if ((event.key === 'Delete' || event.key === 'Backspace') && !mod && !event.altKey) {
      handled();
      void controller.delete();
      return;
    }
    if ((event.key === 'r' || event.key === 'R') && !event.ctrlKey && !event.metaKey && !event.altKey) {
      handled();
      void controller.rotate(event.shiftKey ? -90 : 90);
      return;
    }
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      handled();
      this.selectForMenu(this.focused);
      const tile = this.tiles.get(this.pages[this.focused]!.id);
      const box = tile?.root.getBoundingClientRect();
      this.options.menu?.(this.focused, box ? box.left + box.width / 2 : 0, box ? box.top + box.height / 2 : 0);
    }
  }

  private gridPoint(event: PointerEvent): { x: number; y: number } {
    const box = this.inner.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  }

  private pointerDown(event: PointerEvent): void {
    if (event.button !== 0) return;
    const position = this.positionOf(event.target);
    if (position === null) return;
    const modifiers = { shift: event.shiftKey, toggle: this.options.mac ? event.metaKey : event.ctrlKey };
    const id = this.pages[position]!.id;
    // A press on a selected tile may start dragging them all: it chooses on release.
    if (!this.options.controller.get().selected.has(id) || modifiers.shift || modifiers.toggle) this.choose(position, modifiers);
    else this.focus(position);
    this.drag = { pointer: event.pointerId, x: event.clientX, y: event.clientY, position, modifiers, started: false };
    this.element.setPointerCapture?.(event.pointerId);
  }

  private pointerMove(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag || drag.pointer !== event.pointerId) return;
    if (!drag.started && Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < kDragStart) return;
    drag.started = true;
    this.element.dataset.dragging = 'true';
    const box = this.element.getBoundingClientRect();
    if (event.clientY < box.top + kEdgeScroll) this.element.scrollTop -= kEdgeScroll / 2;
    else if (event.clientY > box.bottom - kEdgeScroll) this.element.scrollTop += kEdgeScroll / 2;
    const { x, y } = this.gridPoint(event);
    const over = pointAt(this.geometry, this.pages.length, x, y);
    if (!over) {
      this.indicator.hidden = true;
      return;
    }
    const { left, top } = cellOrigin(this.geometry, over.position);
    const edge = over.side === 'before' ? left - this.geometry.gapX / 2 : left + this.geometry.cellWidth + this.geometry.gapX / 2;
    Object.assign(this.indicator.style, { left: `${edge - 2}px`, top: `${top}px`, height: `${this.geometry.cellHeight}px` });
    this.indicator.hidden = false;
  }

  private pointerUp(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag || drag.pointer !== event.pointerId) return;
    const started = drag.started;
    this.endDrag();
    const controller = this.options.controller;
    if (!started) {
      // A plain click on a selected tile makes it the selection alone.
      if (!drag.modifiers.shift && !drag.modifiers.toggle) this.choose(drag.position, drag.modifiers);
      return;
    }
    const { x, y } = this.gridPoint(event);
    const over = pointAt(this.geometry, this.pages.length, x, y);
    if (!over) return;
    const order = this.pages.map((page) => page.id);
    void controller.move(dropTarget(order, controller.get().selected, over.position, over.side));
  }

  private endDrag(): void {
    if (this.drag) this.element.releasePointerCapture?.(this.drag.pointer);
    this.drag = null;
    this.indicator.hidden = true;
    delete this.element.dataset.dragging;
  }
}
