// The geometry of the viewer's pages: where each page sits at a scale and rotation, in
// one column, two pages a row, or a page a screen; how zoom settings become scales, how
// positions map to scroll offsets and back, and how a document's destinations become
// positions.

export interface Size {
  width: number;
  height: number;
}

export type Zoom = number | 'fit-width' | 'fit-page' | 'actual-size';

export interface PagePoint {
  page: number;
  x: number;
  y: number;
}

export interface Position {
  point: PagePoint;
  zoom: Zoom;
}

export const kPixelsPerUnit = 96 / 72;
export const kDefaultGap = 16;
const kStandIn: Size = { width: 612, height: 792 };
const kLargestLayout = 16_000_000;
const [kMinPercent, kMaxPercent] = [10, 800];

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const sideOk = (side: unknown): side is number => typeof side === 'number' && Number.isFinite(side) && side > 0;
const turned = (rotation: number) => rotation === 90 || rotation === 270;

// A page without a usable size is laid out as a Letter page; the page itself keeps its
// size, so drawing it is still refused.
export function layoutSize(size: Partial<Size> | null | undefined): Size & { standIn: boolean } {
  const width = size?.width;
  const height = size?.height;
  return sideOk(width) && sideOk(height) ? { width, height, standIn: false } : { ...kStandIn, standIn: true };
}

// How pages are set out: rows of one or two pages; or, with `only`, that page alone,
// the others kept above the content where nothing scrolls to them.
export interface Arrangement {
  readonly columns: 1 | 2;
  readonly only?: number;
}

export const kColumn: Arrangement = Object.freeze({ columns: 1 });

// The page layouts a reader picks: a page at a time, two pages a row, one column.
export type PageArrangement = 'single' | 'two-up' | 'continuous';
export const kPageArrangements: readonly PageArrangement[] = ['single', 'two-up', 'continuous'];

export class PageLayout {
  readonly widths: Float64Array;
  readonly heights: Float64Array;
  readonly tops: Float64Array;
  // Each row's top, and for each page its place across its row and that row's width.
  readonly rowTops: Float64Array;
  private readonly across: Float64Array;
  private readonly rowWidths: Float64Array;
  readonly maxWidth: number;
  readonly height: number;
  readonly standIns: readonly boolean[];
  readonly columns: 1 | 2;
  readonly only: number | null;

  constructor(
    sizes: readonly (Partial<Size> | null | undefined)[],
    readonly scale: number,
    readonly rotation = 0,
    readonly gap = kDefaultGap,
    arrangement: Arrangement = kColumn,
  ) {
    if (!Number.isFinite(scale) || scale <= 0) throw new RangeError(`scale must be positive, got ${scale}`);
    const n = sizes.length;
    const columns = arrangement.columns === 2 ? 2 : 1;
    const only = arrangement.only;
    this.only = only !== undefined && Number.isInteger(only) && only >= 0 && only < n ? only : null;
    this.columns = this.only === null ? columns : 1;
    this.widths = new Float64Array(n);
    this.heights = new Float64Array(n);
    this.tops = new Float64Array(n);
    this.rowTops = new Float64Array(Math.ceil(n / this.columns));
    this.across = new Float64Array(n);
    this.rowWidths = new Float64Array(n);
    const standIns: boolean[] = [];
    for (let i = 0; i < n; i++) {
      const size = layoutSize(sizes[i]);
      standIns.push(size.standIn);
      const [w, h] = turned(rotation) ? [size.height, size.width] : [size.width, size.height];
      this.widths[i] = w * scale;
      this.heights[i] = h * scale;
    }
    if (this.only !== null) {
      const shown = this.only;
      for (let i = 0; i < n; i++) {
        this.rowWidths[i] = this.widths[i]!;
        this.tops[i] = i === shown ? gap : -(this.heights[i]! + gap);
      }
      this.rowTops.fill(gap);
      this.maxWidth = this.widths[shown]!;
      this.height = gap + this.heights[shown]! + gap;
      this.standIns = standIns;
      return;
    }
    let top = gap;
    let maxWidth = 0;
    for (let first = 0, row = 0; first < n; first += this.columns, row++) {
      const last = Math.min(n, first + this.columns) - 1;
      let rowHeight = 0;
      let rowWidth = 0;
      for (let i = first; i <= last; i++) {
        this.across[i] = rowWidth;
        rowWidth += this.widths[i]! + (i < last ? gap : 0);
        rowHeight = Math.max(rowHeight, this.heights[i]!);
      }
      // Two pages of a row share its middle.
      for (let i = first; i <= last; i++) {
        this.rowWidths[i] = rowWidth;
        this.tops[i] = this.columns === 2 ? top + (rowHeight - this.heights[i]!) / 2 : top;
      }
      this.rowTops[row] = top;
      top += rowHeight + gap;
      maxWidth = Math.max(maxWidth, rowWidth);
    }
    this.maxWidth = maxWidth;
    this.height = top;
    this.standIns = standIns;
  }

  get pageCount(): number {
    return this.tops.length;
  }

  // The top of the row the page is in.
  rowTopOf(page: number): number {
    if (this.only !== null) return this.tops[this.offsetCheck(page)]!;
    return this.rowTops[Math.floor(this.offsetCheck(page) / this.columns)]!;
  }

  // The pages of the row a page is in.
  rowOf(page: number): { first: number; last: number } {
    const first = Math.floor(page / this.columns) * this.columns;
    return { first, last: Math.min(this.pageCount, first + this.columns) - 1 };
  }

  private offsetCheck(page: number): number {
    if (!Number.isInteger(page) || page < 0 || page >= this.pageCount) {
      throw new RangeError(`page ${page} is outside 0..${this.pageCount - 1}`);
    }
    return page;
  }

  offsetOf(page: number): number {
    return this.tops[this.offsetCheck(page)]!;
  }

  // The first page of the last row whose top is at or above y.
  pageAt(y: number): number {
    if (this.pageCount === 0) return -1;
    if (this.only !== null) return this.only;
    let [low, high] = [0, this.rowTops.length - 1];
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.rowTops[middle]! <= y) low = middle;
      else high = middle - 1;
    }
    return low * this.columns;
  }

  // The page of the row at y that lies across at x, or the nearer one.
  pageAtPoint(x: number, y: number, viewportWidth: number): number {
    const first = this.pageAt(y);
    if (first < 0 || this.columns === 1) return first;
    const { last } = this.rowOf(first);
    for (let page = first; page < last; page++) {
      if (x < this.leftOf(page, viewportWidth) + this.widths[page]! + this.gap / 2) return page;
    }
    return last;
  }

  rangeIn(top: number, bottom: number): { first: number; last: number } {
    const first = this.pageAt(top);
    if (first < 0) return { first, last: first };
    const lastRow = this.rowOf(this.pageAt(Math.max(top, bottom - 0.000001)));
    return { first, last: Math.max(first, lastRow.last) };
  }

  contentWidth(viewportWidth: number): number {
    return Math.max(viewportWidth, this.maxWidth + 2 * this.gap);
  }

  leftOf(page: number, viewportWidth: number): number {
    return (this.contentWidth(viewportWidth) - this.rowWidths[page]!) / 2 + this.across[page]!;
  }
}

// The layout at a scale, kept within what a scrolling element can address: in one step,
// the largest scale at which the whole height, gaps included, and the content width stay
// within 16,000,000 pixels, the gap shrunk first so that gaps take at most half of it.
export function cappedLayout(
  sizes: readonly (Partial<Size> | null | undefined)[],
  scale: number,
  rotation = 0,
  gap = kDefaultGap,
  arrangement: Arrangement = kColumn,
): PageLayout {
  const wanted = new PageLayout(sizes, scale, rotation, gap, arrangement);
  if (wanted.height <= kLargestLayout && wanted.maxWidth + 2 * gap <= kLargestLayout) return wanted;
  const rows = wanted.rowTops.length;
  const gaps = rows + 1;
  const fitGap = Math.min(gap, kLargestLayout / 2 / gaps, kLargestLayout / 4);
  const unitHeight = (wanted.height - gap * gaps) / scale;
  const unitWidth = wanted.maxWidth / scale;
  let fitted = Math.min(scale, (kLargestLayout - fitGap * gaps) / unitHeight, (kLargestLayout - 2 * fitGap) / unitWidth);
  for (;;) {
    const layout = new PageLayout(sizes, fitted, rotation, fitGap, arrangement);
    if (layout.height <= kLargestLayout && layout.maxWidth + 2 * fitGap <= kLargestLayout) return layout;
    fitted *= 1 - 1e-9;
  }
}

export interface Viewport {
  width: number;
  height: number;
}

// What a scale needs to know of the view: its size (800 × 600 when it reports none), the
// page that fits are measured on, the rotation and the gap.
export interface ZoomContext {
  viewport: Viewport;
  reference?: Partial<Size> | null;
  rotation?: number;
  gap?: number;
  // Pages side by side: a fit takes the width of that many.
  columns?: 1 | 2;
}

const percentScale = (percent: number) => (clamp(percent, kMinPercent, kMaxPercent) / 100) * kPixelsPerUnit;

export function viewportOf(viewport: Viewport): Viewport {
  return viewport.width > 0 && viewport.height > 0 ? viewport : { width: 800, height: 600 };
}

export function scaleForZoom(zoom: Zoom, { viewport, reference, rotation = 0, gap = kDefaultGap, columns = 1 }: ZoomContext): number {
  if (typeof zoom === 'number') return percentScale(Number.isFinite(zoom) ? zoom : 100);
  if (zoom === 'actual-size') return kPixelsPerUnit;
  const view = viewportOf(viewport);
  const page = layoutSize(reference);
  const [w, h] = turned(rotation) ? [page.height, page.width] : [page.width, page.height];
  let fit = Math.max(1, view.width - (columns + 1) * gap) / (columns * w);
  if (zoom === 'fit-page') fit = Math.min(fit, Math.max(1, view.height - 2 * gap) / h);
  return clamp(fit, percentScale(kMinPercent), percentScale(kMaxPercent));
}

export const percentOf = (scale: number) => (scale / kPixelsPerUnit) * 100;

// The scrolling element's state, in content pixels.
export interface Scroll {
  top: number;
  left: number;
  width: number;
  height: number;
}

export function contentPoint(layout: PageLayout, point: PagePoint, viewportWidth: number): { x: number; y: number } {
  return {
    x: layout.leftOf(point.page, viewportWidth) + point.x * layout.widths[point.page]!,
    y: layout.offsetOf(point.page) + point.y * layout.heights[point.page]!,
  };
}

export function pointAt(layout: PageLayout, scroll: Scroll, vx: number, vy: number): PagePoint | null {
  const page = layout.pageAtPoint(scroll.left + vx, scroll.top + vy, scroll.width);
  if (page < 0) return null;
  return {
    page,
    x: (scroll.left + vx - layout.leftOf(page, scroll.width)) / layout.widths[page]!,
    y: (scroll.top + vy - layout.tops[page]!) / layout.heights[page]!,
  };
}

// The scroll offsets that put a page point under a viewport point.
export function scrollTo(layout: PageLayout, point: PagePoint, viewportWidth: number, vx: number, vy: number): { top: number; left: number } {
  const at = contentPoint(layout, point, viewportWidth);
  return { top: Math.max(0, at.y - vy), left: Math.max(0, at.x - vx) };
}

// Zooming keeps the point under the anchor (the viewport's centre when none) in place.
export function zoomAround(
  before: PageLayout,
  after: PageLayout,
  scroll: Scroll,
  anchor: { x: number; y: number } = { x: scroll.width / 2, y: scroll.height / 2 },
): { top: number; left: number } {
  const point = pointAt(before, scroll, anchor.x, anchor.y);
  if (!point) return { top: 0, left: 0 };
  return scrollTo(after, point, scroll.width, anchor.x, anchor.y);
}

// A new layout of the same pages keeps the page at the old offset and its fraction.
export function keepOffset(before: PageLayout, after: PageLayout, scrollTop: number): number {
  const page = before.pageAt(scrollTop);
  if (page < 0 || page >= after.pageCount) return 0;
  const fraction = (scrollTop - before.tops[page]!) / before.heights[page]!;
  return Math.max(0, after.tops[page]! + fraction * after.heights[page]!);
}

export function currentPage(layout: PageLayout, scroll: Scroll): number {
  return layout.pageAt(scroll.top + scroll.height / 2);
}

export function pageTop(layout: PageLayout, page: unknown, viewportHeight: number, anchor?: 'center'): number | null {
  if (layout.pageCount === 0 || typeof page !== 'number' || Number.isNaN(page)) return null;
  const n = clamp(Math.trunc(page), 0, layout.pageCount - 1);
  const top = Math.max(0, layout.rowTopOf(n) - layout.gap / 2);
  return anchor === 'center' ? top + layout.heights[n]! / 2 - viewportHeight / 2 : top;
}

export type DestinationView =
  | { kind: 'at'; x?: number | null; y?: number | null; zoom?: number | null }
  | { kind: 'fit' }
  | { kind: 'fit-width'; y?: number | null }
  | { kind: 'fit-height'; x?: number | null }
  | { kind: 'fit-rect'; x0?: number | null; y0?: number | null; x1?: number | null; y1?: number | null }
  | { kind: string };

export interface Destination {
  page: number;
  view?: DestinationView;
}

// Where a destination takes the view: a zoom to apply first, if any, then a point
// whose missing fractions stay missing.
export interface Place {
  page: number;
  zoom?: Zoom;
  x?: number;
  y?: number;
}

// A point in fractions of the unrotated page, as fractions of the page shown turned
// clockwise by the rotation.
export function turnFractions<T>(x: T, y: T, rotation: number, flip: (fraction: T) => T): [T, T] {
  if (rotation === 90) return [flip(y), x];
  if (rotation === 180) return [flip(x), flip(y)];
  if (rotation === 270) return [y, flip(x)];
  return [x, y];
}

const given = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function placeOf(destination: Destination, pageSize: Partial<Size> | null | undefined, rotation: number, viewport: Viewport, gap = kDefaultGap): Place {
  const size = layoutSize(pageSize);
  const fx = (x: unknown) => (given(x) ? clamp(x / size.width, 0, 1) : undefined);
  // The engine gives destinations from the shown page's top-left corner, y downwards.
  const fy = (y: unknown) => (given(y) ? clamp(y / size.height, 0, 1) : undefined);
  const turn = (x: number | undefined, y: number | undefined) =>
    turnFractions(x, y, rotation, (v: number | undefined) => (v === undefined ? undefined : 1 - v));
  const place = (x: number | undefined, y: number | undefined, zoom?: Zoom): Place => {
    const [px, py] = turn(x, y);
    const out: Place = { page: destination.page };
    if (zoom !== undefined) out.zoom = zoom;
    if (px !== undefined) out.x = px;
    if (py !== undefined) out.y = py;
    return out;
  };
  const view = viewportOf(viewport);
  const rh = turned(rotation) ? size.width : size.height;
  const v = (destination.view ?? { kind: 'none' }) as Record<string, unknown> & { kind: string };
  switch (v.kind) {
    case 'at':
      return place(fx(v.x), fy(v.y), given(v.zoom) && v.zoom > 0 ? v.zoom * 100 : undefined);
    case 'fit':
      return { page: destination.page, zoom: 'fit-page' };
    case 'fit-width':
      return place(undefined, fy(v.y), 'fit-width');
    case 'fit-height':
      return place(fx(v.x), undefined, percentOf((view.height - 2 * gap) / rh));
    case 'fit-rect': {
      const xs = [v.x0, v.x1].filter(given);
      const ys = [v.y0, v.y1].filter(given);
      const width = Math.max(1, xs.length === 2 ? Math.abs(xs[0]! - xs[1]!) : 0);
      const height = Math.max(1, ys.length === 2 ? Math.abs(ys[0]! - ys[1]!) : 0);
      const zoom = percentOf(Math.min((view.width - 2 * gap) / width, (view.height - 2 * gap) / height));
      return place(fx(xs.length ? Math.min(...xs) : undefined), fy(ys.length ? Math.min(...ys) : undefined), zoom);
    }
    default:
      return { page: destination.page };
  }
}
