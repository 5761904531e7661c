// Where the page tiles of organise mode sit: each page fitted into a box that stands
// upright or lies on its side as the page does, in cells of one size, rows filling the
// width, and which rows are near enough to the view to be in the page.

export interface TileSize {
  readonly width: number;
  readonly height: number;
  // Drawing scale from points to CSS pixels; 0 for a page without an area.
  readonly scale: number;
}

export const kBoxLong = 171;
export const kBoxShort = 132;
export const kCellGap = 16;

const usable = (value: number) => (Number.isFinite(value) && value > 0 ? value : 0);

// The page's thumbnail fitted into 132 × 171 (or 171 × 132 for a wide page) times the
// scale; a page without an area keeps the upright box, to be drawn blank.
export function tileSize(width: number, height: number, scale: number): TileSize {
  const w = usable(width);
  const h = usable(height);
  const wide = w > h;
  const boxW = Math.round((wide ? kBoxLong : kBoxShort) * scale);
  const boxH = Math.round((wide ? kBoxShort : kBoxLong) * scale);
  if (w === 0 || h === 0) return { width: boxW, height: boxH, scale: 0 };
  const fit = Math.min(boxW / w, boxH / h);
  return { width: Math.max(1, Math.round(w * fit)), height: Math.max(1, Math.round(h * fit)), scale: fit };
}

export interface GridGeometry {
  readonly cellWidth: number;
  readonly cellHeight: number;
  readonly columns: number;
  readonly rows: number;
  // The space between cells, at least the gap, spreading what the columns leave over.
  readonly gapX: number;
  readonly height: number;
}

export function gridGeometry(count: number, viewportWidth: number, scale: number): GridGeometry {
  const cellWidth = Math.round(kBoxLong * scale + 20);
  const cellHeight = Math.round(kBoxLong * scale + 40);
  const inner = Math.max(0, viewportWidth - 2 * kCellGap);
  const columns = Math.max(1, Math.floor((inner + kCellGap) / (cellWidth + kCellGap)));
  const rows = Math.ceil(Math.max(0, count) / columns);
  const gapX = columns > 1 ? Math.max(kCellGap, Math.floor((inner - columns * cellWidth) / (columns - 1))) : kCellGap;
  const height = rows === 0 ? 0 : kCellGap + rows * (cellHeight + kCellGap);
  return { cellWidth, cellHeight, columns, rows, gapX, height };
}

export function cellOrigin(geometry: GridGeometry, position: number): { left: number; top: number } {
  const row = Math.floor(position / geometry.columns);
  const column = position % geometry.columns;
  return { left: kCellGap + column * (geometry.cellWidth + geometry.gapX), top: kCellGap + row * (geometry.cellHeight + kCellGap) };
}

// The rows that meet the view widened by `margin` pixels above and below, as positions.
export function positionsNear(geometry: GridGeometry, count: number, top: number, height: number, margin: number): { first: number; last: number } | null {
  if (count === 0 || geometry.rows === 0) return null;
  const pitch = geometry.cellHeight + kCellGap;
  const firstRow = Math.max(0, Math.floor((top - margin - kCellGap) / pitch));
  const lastRow = Math.min(geometry.rows - 1, Math.floor((top + height + margin - kCellGap) / pitch));
  if (lastRow < firstRow) return null;
  return { first: firstRow * geometry.columns, last: Math.min(count - 1, (lastRow + 1) * geometry.columns - 1) };
}

// The tile a point of the grid is over, and on which half of it; none between rows.
export function pointAt(geometry: GridGeometry, count: number, x: number, y: number): { position: number; side: 'before' | 'after' } | null {
  if (count === 0) return null;
  const pitch = geometry.cellHeight + kCellGap;
  const row = Math.floor((y - kCellGap / 2) / pitch);
  if (row < 0 || row >= geometry.rows) return null;
  const stride = geometry.cellWidth + geometry.gapX;
  const column = Math.min(geometry.columns - 1, Math.max(0, Math.floor((x - kCellGap + geometry.gapX / 2) / stride)));
  const position = Math.min(count - 1, row * geometry.columns + column);
  const centre = cellOrigin(geometry, position).left + geometry.cellWidth / 2;
  return { position, side: x < centre ? 'before' : 'after' };
}
