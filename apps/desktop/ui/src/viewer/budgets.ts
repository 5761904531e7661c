// What the viewer may hold at once: bitmaps by exact render key within a byte budget,
// canvases from pools bounded in count and pixels, and the device profiles that size
// both for the machine at hand.

// The size of a canvas, as much of one as a pool hands out.
export interface Surface {
  width: number;
  height: number;
}

// A decoded bitmap as the viewer keeps it.
export interface Bitmap {
  readonly width: number;
  readonly height: number;
  close(): void;
}

const kMiB = 1_048_576;

export interface PoolLimits {
  max: number;
  maxPixels: number;
}

export interface DeviceProfile {
  pages: PoolLimits;
  details: PoolLimits;
  cacheBytes: number;
  backdropMaxPixels: number;
  canvasMaxPixels: number;
}

export interface Device {
  coarse: boolean;
  memoryGb?: number | undefined;
}

export function deviceProfile({ coarse, memoryGb }: Device): DeviceProfile {
  if (!coarse) {
    return {
      pages: { max: 12, maxPixels: 40 * kMiB },
      details: { max: 3, maxPixels: 24 * kMiB },
      cacheBytes: 268_435_456,
      backdropMaxPixels: 8_388_608,
      canvasMaxPixels: Number.POSITIVE_INFINITY,
    };
  }
  const touch = (pages: PoolLimits, details: PoolLimits, cacheMiB: number): DeviceProfile => ({
    pages,
    details,
    cacheBytes: cacheMiB * kMiB,
    backdropMaxPixels: 5 * kMiB,
    canvasMaxPixels: 5 * kMiB,
  });
  const memory = typeof memoryGb === 'number' && Number.isFinite(memoryGb) ? memoryGb : undefined;
  if (memory !== undefined && memory <= 2) return touch({ max: 6, maxPixels: 12 * kMiB }, { max: 1, maxPixels: 5 * kMiB }, 48);
  if (memory !== undefined && memory >= 4) return touch({ max: 10, maxPixels: 32 * kMiB }, { max: 2, maxPixels: 12 * kMiB }, 128);
  return touch({ max: 8, maxPixels: 20 * kMiB }, { max: 2, maxPixels: 10 * kMiB }, 64);
}

export function environmentDevice(scope: Window | undefined): Device {
  const coarse = scope?.matchMedia?.('(pointer: coarse)').matches ?? false;
  const memoryGb = (scope?.navigator as (Navigator & { deviceMemory?: number }) | undefined)?.deviceMemory;
  return { coarse, memoryGb };
}

// A bitmap as it travelled (lossless WebP: tens of kilobytes where its pixels take
// megabytes), so that it can be drawn again without asking the engine.
export interface Encoded {
  readonly bytes: number;
  decode(): Promise<Bitmap>;
}

interface CacheEntry {
  page: number;
  bitmap: Bitmap;
  bytes: number;
  encoded: Encoded | undefined;
}

interface KeptEntry {
  page: number;
  encoded: Encoded;
}

const costOf = (bitmap: Bitmap) => bitmap.width * bitmap.height * 4;

// The key of the entry whose page is farthest from `currentPage`, other than `except`;
// strictly farther wins, so the least recent of equally far ones stays chosen.
function farthest(entries: Map<string, { page: number }>, currentPage: number, except: string): string | null {
  let victim: string | null = null;
  let distance = -1;
  for (const [candidate, entry] of entries) {
    if (candidate === except) continue;
    const far = Math.abs(entry.page - currentPage);
    if (far > distance) [victim, distance] = [candidate, far];
  }
  return victim;
}

// The entry of `key`, moved to the end of the map's insertion order, its recency.
function touched<T>(entries: Map<string, T>, key: string): T | undefined {
  const entry = entries.get(key);
  if (entry === undefined) return undefined;
  entries.delete(key);
  entries.set(key, entry);
  return entry;
}

// Insertion order is recency: a hit moves its entry to the end. Decoded bitmaps are
// bounded by `budget`; a bitmap evicted from them keeps its encoded form, when it came
// with one, within `keptBudget`, evicted in turn by the same rule.
export class BitmapCache {
  private readonly entries = new Map<string, CacheEntry>();
  private readonly kept = new Map<string, KeptEntry>();
  private total = 0;
  private keptTotal = 0;

  constructor(
    readonly budget: number,
    readonly keptBudget = 0,
  ) {}

  get bytes(): number {
    return this.total + this.keptTotal;
  }

  get size(): number {
    return this.entries.size;
  }

  get(key: string): Bitmap | undefined {
    return touched(this.entries, key)?.bitmap;
  }

  // The encoded form of an evicted bitmap; decoded, it is set again.
  encoded(key: string): Encoded | undefined {
    return touched(this.kept, key)?.encoded;
  }

  // False when the bitmap alone is larger than the budget; the caller keeps it then,
  // and the cache only its encoded form.
  set(key: string, page: number, bitmap: Bitmap, currentPage: number, encoded?: Encoded): boolean {
    const bytes = costOf(bitmap);
    if (bytes > this.budget) {
      if (encoded) {
        this.forget(key);
        this.keep(key, page, encoded, currentPage);
      }
      return false;
    }
    this.remove(key);
    this.forget(key);
    this.entries.set(key, { page, bitmap, bytes, encoded });
    this.total += bytes;
    while (this.total > this.budget) {
      const victim = farthest(this.entries, currentPage, key);
      if (victim === null) break;
      const entry = this.entries.get(victim)!;
      this.remove(victim);
      if (entry.encoded) this.keep(victim, entry.page, entry.encoded, currentPage);
    }
    return true;
  }

  prune(page: number, keep: (key: string) => boolean): void {
    for (const [key, entry] of [...this.entries]) if (entry.page === page && !keep(key)) this.remove(key);
    for (const [key, entry] of [...this.kept]) if (entry.page === page && !keep(key)) this.forget(key);
  }

  // Entries of pages that no longer exist are closed; the others follow their page.
  remap(to: readonly (number | null)[], rekey: (key: string, page: number) => string): void {
    const moved = [...this.entries];
    this.entries.clear();
    for (const [key, entry] of moved) {
      const page = to[entry.page];
      if (page === null || page === undefined) {
        entry.bitmap.close();
        this.total -= entry.bytes;
        continue;
      }
      this.entries.set(rekey(key, page), { ...entry, page });
    }
    const kept = [...this.kept];
    this.kept.clear();
    for (const [key, entry] of kept) {
      const page = to[entry.page];
      if (page === null || page === undefined) this.keptTotal -= entry.encoded.bytes;
      else this.kept.set(rekey(key, page), { ...entry, page });
    }
  }

  clear(): void {
    for (const entry of this.entries.values()) entry.bitmap.close();
    this.entries.clear();
    this.total = 0;
    this.kept.clear();
    this.keptTotal = 0;
  }

  private remove(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.total -= entry.bytes;
    entry.bitmap.close();
  }

  private keep(key: string, page: number, encoded: Encoded, currentPage: number): void {
    if (encoded.bytes > this.keptBudget) return;
    this.kept.set(key, { page, encoded });
    this.keptTotal += encoded.bytes;
    while (this.keptTotal > this.keptBudget) {
      const victim = farthest(this.kept, currentPage, key);
      if (victim === null) break;
      this.forget(victim);
    }
  }

  private forget(key: string): void {
    const entry = this.kept.get(key);
    if (!entry) return;
    this.kept.delete(key);
    this.keptTotal -= entry.encoded.bytes;
  }
}

export class CanvasPool<C extends Surface> {
  private readonly inUse = new Set<C>();
  private readonly spare: C[] = [];
  private peakCount = 0;

  constructor(
    private readonly create: () => C,
    readonly max = 12,
    readonly maxPixels = 67_108_864,
    private readonly detach: (canvas: C) => void = () => {},
  ) {}

  get count(): number {
    return this.inUse.size;
  }

  get peak(): number {
    return this.peakCount;
  }

  acquire(): C | null {
    if (this.inUse.size >= this.max) return null;
    const canvas = this.spare.pop() ?? this.create();
    this.inUse.add(canvas);
    this.peakCount = Math.max(this.peakCount, this.inUse.size);
    return canvas;
  }

  // The size to give `canvas`: the wanted size when the pixels left allow it, else both
  // sides scaled down alike.
  fit(canvas: C, width: number, height: number): { width: number; height: number } {
    const w = Math.max(1, Math.round(width));
    const h = Math.max(1, Math.round(height));
    let used = 0;
    for (const other of this.inUse) if (other !== canvas) used += other.width * other.height;
    const left = Math.max(0, this.maxPixels - used);
    if (w * h <= left) return { width: w, height: h };
    const ratio = Math.sqrt(left / (w * h));
    return { width: Math.max(1, Math.floor(w * ratio)), height: Math.max(1, Math.floor(h * ratio)) };
  }

  release(canvas: C): void {
    if (!this.inUse.delete(canvas)) return;
    canvas.width = 1;
    canvas.height = 1;
    this.detach(canvas);
    this.spare.push(canvas);
  }
}
