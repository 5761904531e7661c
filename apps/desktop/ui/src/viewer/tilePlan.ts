// Which pixels a page needs at a zoom: its size at a render scale as the tile service
// counts it, the part of it in view, the tiles of the 512-pixel grid over that part, and
// the keys its bitmaps are cached under. Pure: the viewer's jobs ask, the tests check.
import type { ViewerPage } from '../wire/engine';
import type { PageLayout, Scroll } from './layout';
import type { Clip, PageAppearance } from './tiles';

export const kTileSide = 512;
// The quick backdrop's width in pixels, at most.
export const kQuickWidth = 256;
// The tile service's largest scale: past it the pixels are stretched.
export const kLargestTileScale = 64;
const kRenderFlags = { annotations: true, formWidgets: true, print: false, grayscale: false };

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function appearanceKey(appearance: PageAppearance): string {
  if (typeof appearance === 'string') return appearance;
  const channels = ({ r, g, b, a }: { r: number; g: number; b: number; a: number }) => [r, g, b, a].join(',');
  return `high-contrast:${channels(appearance.ink)}:${channels(appearance.paper)}`;
}

export function renderKey(doc: number, page: number, scale: number, clip: Clip | null, rotation: number, appearance: string, version: number): string {
  return JSON.stringify([doc, page, scale, clip, rotation, kRenderFlags, 'white', appearance, version]);
}

// The page's size in pixels at a render scale, as the tile service counts it.
export function pixelsAt(page: ViewerPage, scale: number, rotation: number): { width: number; height: number } {
  const side = (length: number) => Math.max(1, Math.floor(Math.fround(length) * Math.fround(scale)));
  const [w, h] = [side(page.width), side(page.height)];
  return rotation === 90 || rotation === 270 ? { width: h, height: w } : { width: w, height: h };
}

export function sameSizes(a: readonly ViewerPage[], b: readonly ViewerPage[]): boolean {
  return a.length === b.length && a.every((page, i) => page.width === b[i]!.width && page.height === b[i]!.height && page.rotation === b[i]!.rotation);
}

// Layout scale × dpr, within the tile service's cap.
export const deviceScaleOf = (layoutScale: number, dpr: number) => Math.min(layoutScale * dpr, kLargestTileScale);

// Whether a canvas at this scale holds device pixels, compared as the 32-bit floats a
// tile's address carries: a page canvas drawn at the device scale, rounded so, needs
// no detail canvas over it.
export const atDeviceScale = (scale: number, device: number) => Math.fround(scale) >= Math.fround(device);

// The part of the page in the viewport, in the page's laid-out pixels.
export function visibleRect(layout: PageLayout, scroll: Scroll, index: number): Rect {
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

// The tiles of a render scale's 512-pixel grid that cover the rectangle in view.
export function tilesFor(layout: PageLayout, rotation: number, page: ViewerPage, scale: number, rect: Rect): Clip[] {
  const factor = scale / layout.scale;
  const side = Math.max(1, Math.round(kTileSide * factor));
  const size = pixelsAt(page, scale, rotation);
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

// The smallest rectangle holding these tiles.
export function boundsOf(clips: readonly Clip[]): Rect {
  const x0 = Math.min(...clips.map((c) => c.x));
  const y0 = Math.min(...clips.map((c) => c.y));
  const x1 = Math.max(...clips.map((c) => c.x + c.width));
  const y1 = Math.max(...clips.map((c) => c.y + c.height));
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}
