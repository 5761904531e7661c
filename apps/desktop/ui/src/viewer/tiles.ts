// What the viewer asks of the tile service, checked here as the service would check it
// (../wire/tiles.ts fetches it): a page's tile at a scale, rotation and appearance,
// within the service's bounds.
import type { Transport } from '../transport';
import type { Encoded } from './budgets';
import { kLimits } from '../wire/commands';

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

export type PageAppearance = 'original' | 'sepia' | 'dark' | { kind: 'high-contrast'; ink: Rgba; paper: Rgba };

export interface Clip {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Rotation = 0 | 90 | 180 | 270;

export interface RenderRequest {
  page: number;
  scale: number;
  rotation?: number;
  clip?: Clip;
  appearance?: PageAppearance;
}

export type RenderPriority = 'visible' | 'prefetch' | 'background';

export interface RenderOptions {
  priority?: RenderPriority;
  signal?: AbortSignal;
}

export interface Rendered {
  bitmap: ImageBitmap;
  width: number;
  height: number;
  // The tile as it travelled, when that is smaller than its pixels.
  encoded?: Encoded;
}

export interface RenderLimits {
  maxRenderPixels: number;
  maxRenderSide: number;
}

export const kRenderLimits: RenderLimits = Object.freeze({ maxRenderPixels: kLimits.maxTilePixels, maxRenderSide: kLimits.maxTileSide });

// The tile service's own bounds: its scale cap, and the widest side its WebP encoder takes.
const kLargestTileScale = kLimits.maxTileScale;
const kLargestWebpSide = kLimits.maxWebpSide;
const kLargestAddressableSide = 2_147_483_647;

export class RenderError extends Error {
  override readonly name = 'RenderError';
  readonly kind: 'usage' | 'limit';
  constructor(
    readonly code: 'invalid-argument' | 'render-too-large',
    message: string,
  ) {
    super(message);
    this.kind = code === 'invalid-argument' ? 'usage' : 'limit';
  }
}

export interface PageExtent {
  width: number;
  height: number;
}

const invalid = (why: string) => new RenderError('invalid-argument', `invalid render request: ${why}`);

function isChannel(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 255;
}

function checkAppearance(appearance: unknown): void {
  if (appearance === undefined || appearance === 'original' || appearance === 'sepia' || appearance === 'dark') return;
  if (typeof appearance !== 'object' || appearance === null || (appearance as { kind?: unknown }).kind !== 'high-contrast') {
    throw invalid('unknown page appearance');
  }
  const { ink, paper } = appearance as { ink?: Partial<Rgba>; paper?: Partial<Rgba> };
  for (const colour of [ink, paper]) {
    if (typeof colour !== 'object' || colour === null || ![colour.r, colour.g, colour.b, colour.a].every(isChannel)) {
      throw invalid('colour channels must be integers 0–255');
    }
  }
}

function checkedRotation(rotation: unknown): Rotation {
  const turn = rotation ?? 0;
  if (turn !== 0 && turn !== 90 && turn !== 180 && turn !== 270) throw invalid('rotation must be 0, 90, 180 or 270');
  return turn;
}

// The page's pixel size at a scale, both rounded to 32-bit floats as the engine reads them.
function pixelSize(page: PageExtent, scale: number, rotation: Rotation): [number, number] {
  const side = (length: number) => Math.max(1, Math.floor(Math.fround(length) * scale));
  const [w, h] = [side(page.width), side(page.height)];
  return rotation === 90 || rotation === 270 ? [h, w] : [w, h];
}

function checkScale(scale: unknown): number {
  const rounded = typeof scale === 'number' ? Math.fround(scale) : Number.NaN;
  if (!Number.isFinite(rounded) || rounded <= 0) throw invalid('scale must be finite and positive');
  return rounded;
}

function checkArea(page: PageExtent): void {
  const drawable = (side: unknown) => typeof side === 'number' && Number.isFinite(side) && side > 0;
  if (!drawable(page.width) || !drawable(page.height)) throw invalid('the page has no drawable area');
}

function limitFailure([w, h]: [number, number], limits: RenderLimits): RenderError | null {
  if (w > limits.maxRenderSide || h > limits.maxRenderSide) {
    return new RenderError('render-too-large', `a ${w}×${h} pixel tile exceeds the render limit of ${limits.maxRenderSide} pixels per side`);
  }
  if (w * h > limits.maxRenderPixels) {
    return new RenderError('render-too-large', `a ${w}×${h} pixel tile exceeds the render limit of ${limits.maxRenderPixels} pixels`);
  }
  return null;
}

// The clip of a whole-page request, after the checks the tile service would otherwise
// answer later and less clearly.
export function wholePageClip(page: PageExtent, request: RenderRequest, limits: RenderLimits = kRenderLimits): Clip {
  const scale = checkScale(request.scale);
  checkArea(page);
  checkAppearance(request.appearance);
  const size = pixelSize(page, scale, checkedRotation(request.rotation));
  if (size[0] > kLargestAddressableSide || size[1] > kLargestAddressableSide) {
    throw invalid('the page is too large to address at this scale');
  }
  const failure = limitFailure(size, limits);
  if (failure) throw failure;
  return { x: 0, y: 0, width: size[0], height: size[1] };
}

const f32 = new Float32Array(1);
const f32Bits = new Uint32Array(f32.buffer);
const bitsOf = (value: number) => ((f32[0] = value), f32Bits[0]!);
const floatOf = (bits: number) => ((f32Bits[0] = bits), f32[0]!);

// The largest scale, no greater than the one asked, at which the whole page fits the
// render limits and the tile service's own; searched over the 32-bit floats the
// address carries, so the answer passes exactly the checks a request makes.
export function fitWholePage(
  page: PageExtent,
  rotation: number | undefined,
  scale: number,
  limits: RenderLimits = kRenderLimits,
  transport: Transport = 'webp',
): number {
  const asked = checkScale(scale);
  checkArea(page);
  const turn = checkedRotation(rotation);
  const bounds = transport === 'webp' ? { ...limits, maxRenderSide: Math.min(limits.maxRenderSide, kLargestWebpSide) } : limits;
  const passes = (candidate: number) => limitFailure(pixelSize(page, candidate, turn), bounds) === null;
  let high = bitsOf(Math.min(asked, kLargestTileScale));
  if (passes(floatOf(high))) return floatOf(high);
  // Positive floats order as their bit patterns do; 1 is the smallest one above 0.
  let low = 1;
  if (!passes(floatOf(low))) throw limitFailure(pixelSize(page, floatOf(low), turn), bounds)!;
  while (high - low > 1) {
    const middle = low + Math.floor((high - low) / 2);
    if (passes(floatOf(middle))) low = middle;
    else high = middle;
  }
  return floatOf(low);
}
