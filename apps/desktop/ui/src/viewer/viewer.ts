// The document as a scrolling column of pages, kept sharp where the reader looks and
// within the device's budgets: only pages near the viewport are in the page, each
// painted first as a quick backdrop of the whole page, then in tiles at device
// resolution over its visible part. The page driver under it mounts and draws the
// pages; the viewer shows a document in it, follows its edits, reloads and restarts,
// and moves through it.
import { EditController } from '../edits/controller';
import type { ApplyResult, EditOperation } from '../edits/session';
import type { EditEvent, ViewerDocument, ViewerPage } from '../wire/engine';
import { editEngine, forbiddenOf } from './editEngine';
import { FindController } from './findController';
import { HighlightLayer, type LayerGeometry } from './highlights';
import { pageMoveMap, type PageMoveMap } from './history';
import type { Layer } from './layers';
import {
  contentPoint,
  kPageArrangements,
  layoutSize,
  turnFractions,
  type Destination,
  type PageArrangement,
  type PagePoint,
  type Zoom,
} from './layout';
import { PageDriver } from './pageDriver';
import type { ViewPosition } from './pageView';
import { appearanceKey, sameSizes } from './tilePlan';
import type { PageAppearance } from './tiles';
import type { PageChange, ViewerOptions } from './viewerTypes';

// The layers' interface, the viewer's types and its keys are their modules'; the
// viewer's users still find them here.
export type { Layer };
export type { PageChange, RenderState, ViewerClient, ViewerClientEvents, ViewerEvents, ViewerOptions, ViewerState, ViewerStats } from './viewerTypes';
export { appearanceKey, renderKey } from './tilePlan';
export { forbiddenOf } from './editEngine';

export class DocumentViewer extends PageDriver {
  readonly find: FindController;
  readonly edits: EditController;
  private readonly highlights: HighlightLayer;
  private readonly invalidated = new Set<number>();
  private readonly stopRestart: () => void;

  constructor(options: ViewerOptions) {
    super(options);
    const { client, host } = this;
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
    this.slots.unmountAll();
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
    for (const page of this.slots.mounted.values()) {
      this.slots.abortJob(page);
      page.tiles.clear();
      page.whole = '';
      page.waiting = null;
      if (page.detail) page.detail.tiles.clear();
      if (page.state === 'error') {
        this.slots.releaseCanvas(page);
        this.slots.setState(page, 'placeholder');
      } else if (page.state === 'sharp') this.slots.setState(page, 'low');
      this.slots.remountLayers(page);
    }
    this.emit('renderstats', this.stats());
    // Now rather than a frame later: the engine has nothing else to do.
    this.updateNow();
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
    this.slots.unmountAll();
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
    this.slots.unmountAll();
    this.cache.clear();
    this.stopRestart();
    this.element.remove();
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
    for (const page of this.slots.mounted.values()) {
      this.slots.abortJob(page);
      page.tiles.clear();
      page.whole = '';
      if (page.detail) page.detail.tiles.clear();
      if (page.index < first || page.index > last) this.slots.releaseCanvas(page);
      // Sharp no more until it is drawn again in the new appearance.
      else if (page.state === 'sharp') this.slots.setState(page, 'low');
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
      const page = this.slots.mounted.get(change.index);
      if (!page) continue;
      this.slots.abortJob(page);
      const sizeChanged = resized && this.view.layout.widths[page.index] !== page.width;
      if (sizeChanged || page.index < first || page.index > last) this.slots.releaseCanvas(page);
      else this.slots.setState(page, 'low');
      page.tiles.clear();
      page.whole = '';
      page.painted = '';
      if (page.detail) page.detail.tiles.clear();
      this.slots.remountLayers(page);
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
    for (const page of this.slots.mounted.values()) if (page.state === 'error') this.slots.setState(page, 'placeholder');
    const touched = [...this.invalidated].flatMap((index) => {
      const page = fresh.pages[index];
      return page ? [{ index, width: page.width, height: page.height }] : [];
    });
    if (touched.length > 0) this.invalidate(touched);
    this.scheduleUpdate();
  }
}
