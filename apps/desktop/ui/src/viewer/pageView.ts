// The pages in their scrolling element: the zoom, rotation and page layout in force,
// the layout they give, and every move of the view (pages, destinations, zoom, history,
// saved positions) expressed as scroll offsets. A page at a time shows the page a move
// goes to, and only it.
import { PositionHistory, type HistoryOptions, type HistoryView } from './history';
import {
  cappedLayout,
  contentPoint,
  currentPage,
  kDefaultGap,
  keepOffset,
  pageTop,
  placeOf,
  pointAt,
  scaleForZoom,
  scrollTo,
  zoomAround,
  type Arrangement,
  type Destination,
  type PageArrangement,
  type PageLayout,
  type PagePoint,
  type Position,
  type Size,
  type Zoom,
} from './layout';

// The scrolling element, as much of it as the view reads and moves.
export interface Scroller {
  scrollTop: number;
  scrollLeft: number;
  readonly clientWidth: number;
  readonly clientHeight: number;
}

export interface ViewPosition extends Position {
  rotation: number;
}

const clamp01 = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0);

export class PageView implements HistoryView {
  private zoomSetting: Zoom = 'fit-width';
  private turn = 0;
  private arrangement: PageArrangement = 'continuous';
  // The page shown while pages are shown one at a time.
  private shown = 0;
  private current: PageLayout;
  private waiting: { position: ViewPosition; record: boolean } | null = null;
  private hidden: Position | null = null;
  readonly history: PositionHistory;

  constructor(
    private readonly scroller: Scroller,
    private pages: readonly (Partial<Size> | null)[],
    readonly gap = kDefaultGap,
    history?: HistoryOptions,
    // Told of every new layout before the view moves in it: the scrolled content must
    // have the new size first, or a place past the old end would be cut short to it.
    private readonly laidOut: (layout: PageLayout) => void = () => {},
  ) {
    this.current = this.build();
    this.history = new PositionHistory(this, history);
  }

  get layout(): PageLayout {
    return this.current;
  }

  get zoom(): Zoom {
    return this.zoomSetting;
  }

  get rotation(): number {
    return this.turn;
  }

  get pageLayout(): PageArrangement {
    return this.arrangement;
  }

  // A restored place waits for the element to have a size: where the view will be is
  // not known yet.
  get placing(): boolean {
    return this.waiting !== null;
  }

  private get sized(): boolean {
    return this.scroller.clientWidth > 0 && this.scroller.clientHeight > 0;
  }

  private scroll() {
    const s = this.scroller;
    return { top: s.scrollTop, left: s.scrollLeft, width: s.clientWidth, height: s.clientHeight };
  }

  private build(): PageLayout {
    const reference = this.pages[this.current ? currentPage(this.current, this.scroll()) : 0] ?? this.pages[0];
    const viewport = { width: this.scroller.clientWidth, height: this.scroller.clientHeight };
    const columns = this.arrangement === 'two-up' ? 2 : 1;
    const scale = scaleForZoom(this.zoomSetting, { viewport, reference: reference ?? null, rotation: this.turn, gap: this.gap, columns });
    this.shown = Math.min(Math.max(0, this.shown), Math.max(0, this.pages.length - 1));
    const arrangement: Arrangement =
      this.arrangement === 'single' ? { columns: 1, only: this.shown } : { columns };
    return cappedLayout(this.pages, scale, this.turn, this.gap, arrangement);
  }

  private rebuild(): void {
    this.current = this.build();
    this.laidOut(this.current);
  }

  // One page at a time: the page a move goes to is the one laid out.
  private showPage(page: number): void {
    if (this.arrangement !== 'single' || page === this.shown || page < 0 || page >= this.pages.length) return;
    this.shown = page;
    this.rebuild();
  }

  setPageLayout(arrangement: PageArrangement): void {
    if (arrangement === this.arrangement) return;
    const point = this.placeNow().point;
    this.arrangement = arrangement;
    this.shown = point.page;
    this.rebuild();
    if (point.page < this.current.pageCount) this.scrollPointTo(point, 0, this.gap);
  }

  private moveTo(top: number, left?: number): void {
    this.scroller.scrollTop = Math.max(0, top);
    if (left !== undefined) this.scroller.scrollLeft = Math.max(0, left);
  }

  // The pages changed (an edit) or the element was resized: same page, same fraction.
  // `grown` lets the caller size the scrolled content to the new layout first: a place
  // past the end of the old content would be cut short to it.
  relayout(pages: readonly (Partial<Size> | null)[] = this.pages, grown?: () => void): void {
    const before = this.current;
    const top = this.scroller.scrollTop;
    this.pages = pages;
    this.rebuild();
    grown?.();
    this.moveTo(keepOffset(before, this.current, top));
    if (this.waiting && this.sized) {
      const { position, record } = this.waiting;
      this.waiting = null;
      this.restore(position, { recordHistory: record });
    }
  }

  // The element changed size: an element that shrank to nothing remembers the place
  // in view, and shows it again once it has a size.
  resized(): void {
    if (!this.sized) {
      if (!this.hidden && !this.waiting) this.hidden = this.placeNow();
      return;
    }
    const remembered = this.hidden;
    this.hidden = null;
    this.relayout();
    if (remembered && remembered.point.page < this.current.pageCount) this.scrollPointTo(remembered.point, 0, this.gap);
  }

  // The page point under a point of the viewport, and back.
  pointAtView(x: number, y: number): PagePoint | null {
    return pointAt(this.current, this.scroll(), x, y);
  }

  viewPointOf(point: PagePoint): { x: number; y: number } {
    const at = contentPoint(this.current, point, this.scroller.clientWidth);
    return { x: at.x - this.scroller.scrollLeft, y: at.y - this.scroller.scrollTop };
  }

  setZoom(zoom: Zoom, anchor?: { x: number; y: number }): void {
    if (zoom === this.zoomSetting) return;
    const before = this.current;
    this.zoomSetting = zoom;
    this.rebuild();
    const at = zoomAround(before, this.current, this.scroll(), anchor);
    this.moveTo(at.top, at.left);
  }

  setRotation(rotation: number): void {
    if (rotation % 90 !== 0 || rotation === this.turn) return;
    const point = this.placeNow().point;
    this.turn = ((rotation % 360) + 360) % 360;
    this.rebuild();
    this.scrollPointTo(point, 0, this.gap);
  }

  currentPage(): number {
    return currentPage(this.current, this.scroll());
  }

  goToPage(page: unknown, anchor?: 'center'): void {
    if (typeof page === 'number' && Number.isFinite(page)) {
      this.showPage(Math.min(Math.max(0, Math.trunc(page)), this.pages.length - 1));
    }
    const top = pageTop(this.current, page, this.scroller.clientHeight, anchor);
    if (top !== null) this.moveTo(top);
  }

  goToDestination(destination: Destination): void {
    const { page } = destination;
    if (!Number.isInteger(page) || page < 0 || page >= this.current.pageCount) return;
    const viewport = { width: this.scroller.clientWidth, height: this.scroller.clientHeight };
    const place = placeOf(destination, this.pages[page], this.turn, viewport, this.gap);
    this.showPage(page);
    if (place.zoom !== undefined) this.setZoom(place.zoom);
    const at = contentPoint(this.current, { page, x: place.x ?? 0, y: place.y ?? 0 }, this.scroller.clientWidth);
    // Across, only a destination that sets its own zoom (a view of that spot) moves the
    // view: one that keeps the zoom (a section's start, its left margin given) leaves
    // the pages where the reader had them, centred when they were.
    const across = place.x === undefined || place.zoom === undefined ? undefined : at.x;
    this.moveTo(place.y === undefined ? this.current.offsetOf(page) - this.gap / 2 : at.y, across);
  }

  scrollPointTo(point: PagePoint, vx: number, vy: number): void {
    this.showPage(point.page);
    const at = scrollTo(this.current, point, this.scroller.clientWidth, vx, vy);
    this.moveTo(at.top, at.left);
  }

  // Across, the place is the page's left edge when the page begins right of the view's
  // (a page narrower than the view, centred in it): a place is always on its page.
  placeNow(): Position {
    const point = pointAt(this.current, this.scroll(), 0, this.gap) ?? { page: 0, x: 0, y: 0 };
    return { point: { ...point, x: Math.min(1, Math.max(0, point.x)) }, zoom: this.zoomSetting };
  }

  show({ point, zoom }: Position): void {
    this.setZoom(zoom);
    if (point.page >= 0 && point.page < this.current.pageCount) this.scrollPointTo(point, 0, this.gap);
  }

  viewPosition(): ViewPosition {
    if (this.waiting) return this.waiting.position;
    if (!this.sized) return { point: { page: 0, x: 0, y: 0 }, zoom: this.zoomSetting, rotation: this.turn };
    return { ...this.placeNow(), rotation: this.turn };
  }

  // A restore asked for before the element has a size waits until it has one.
  restore(position: ViewPosition, { recordHistory = true }: { recordHistory?: boolean } = {}): void {
    if (!this.sized) {
      // It replaces the place the element had when it lost its size.
      this.hidden = null;
      this.waiting = { position, record: recordHistory };
      return;
    }
    const apply = () => {
      if (typeof position.rotation === 'number') this.setRotation(position.rotation);
      if (position.zoom !== undefined) this.setZoom(position.zoom);
      const count = this.current.pageCount;
      if (count === 0) return;
      const raw = position.point?.page;
      const page = typeof raw === 'number' && Number.isFinite(raw) ? Math.min(count - 1, Math.max(0, Math.trunc(raw))) : 0;
      this.scrollPointTo({ page, x: clamp01(position.point?.x), y: clamp01(position.point?.y) }, 0, this.gap);
    };
    if (recordHistory) this.history.jump(apply);
    else apply();
  }
}
