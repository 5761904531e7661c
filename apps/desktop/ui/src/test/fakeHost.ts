// A page for the viewer and the strip in unit tests: frames and timers run when the test
// says, canvases paint into a log, and the client answers every render at once with a
// bitmap of the asked size.
import type { Bitmap } from '../viewer/budgets';
import type { EditEvent, ViewerDocument, ViewerPage } from '../wire/engine';
import type { ViewerClientEvents } from '../viewer/viewer';
import type { PageResult, SearchOptions } from '../viewer/find';
import type { Host, Paint } from '../viewer/host';
import { wholePageClip, type RenderOptions, type RenderRequest, type Rendered } from '../viewer/tiles';

export interface FakeHost extends Host {
  time: number;
  ratio: number;
  errors: unknown[];
  draws: { canvas: HTMLCanvasElement; w: number; h: number }[];
  // Runs the frames due, then lets the promises settle; repeated until nothing is left.
  flush(): Promise<void>;
  advance(ms: number): Promise<void>;
}

export function fakeHost(document: Document, { coarse = false, memoryGb }: { coarse?: boolean; memoryGb?: number } = {}): FakeHost {
  let frames: [number, (time: number) => void][] = [];
  let timers: { id: number; at: number; run: () => void }[] = [];
  let ids = 0;
  const host: FakeHost = {
    time: 0,
    ratio: 1,
    errors: [],
    draws: [],
    document,
    createCanvas: () => document.createElement('canvas'),
    paint: (canvas): Paint => ({
      drawImage: (_image, _x, _y, w, h) => void host.draws.push({ canvas, w, h }),
      clearRect: () => {},
    }),
    frame: (callback) => {
      frames.push([++ids, callback]);
      return ids;
    },
    cancelFrame: (id) => void (frames = frames.filter(([frame]) => frame !== id)),
    setTimer: (run, ms) => {
      timers.push({ id: ++ids, at: host.time + ms, run });
      return ids;
    },
    clearTimer: (id) => void (timers = timers.filter((timer) => timer.id !== id)),
    now: () => host.time,
    dpr: () => host.ratio,
    device: { coarse, memoryGb },
    reportError: (error) => void host.errors.push(error),
    async flush() {
      for (let round = 0; round < 200; round++) {
        for (let i = 0; i < 5; i++) await Promise.resolve();
        if (frames.length === 0) {
          await new Promise((resolve) => setTimeout(resolve, 0));
          if (frames.length === 0) return;
        }
        const due = frames;
        frames = [];
        for (const [, run] of due) run(host.time);
      }
    },
    async advance(ms) {
      host.time += ms;
      const due = timers.filter((timer) => timer.at <= host.time);
      timers = timers.filter((timer) => timer.at > host.time);
      for (const timer of due) timer.run();
      await host.flush();
    },
  };
  return host;
}

export function fakeBitmap(width: number, height: number): Bitmap & { closed: boolean } {
  const bitmap = { width, height, closed: false, close: () => void (bitmap.closed = true) };
  return bitmap;
}

export interface RenderCall {
  request: RenderRequest;
  priority: string | undefined;
  signal: AbortSignal | undefined;
}

// Renders as the tile service would size them, refusing what it would refuse.
export function fakeClient(pages: { width: number; height: number }[], { fail }: { fail?: (request: RenderRequest) => Error | null } = {}) {
  const calls: RenderCall[] = [];
  const decodes: RenderRequest[] = [];
  const restarted = new Set<(payload: { reopened: boolean }) => void>();
  const edited = new Set<(payload: EditEvent) => void>();
  const viewerPages: ViewerPage[] = pages.map((size, index) => ({ index, id: `p${index}`, rotation: 0, ...size }));
  const document: ViewerDocument = {
    id: 1,
    pageCount: pages.length,
    pages: viewerPages,
    needsPassword: false,
    backend: { name: 'pdfium', version: 'desktop' },
    encrypted: false,
  };
  return {
    calls,
    decodes,
    document,
    transport: 'webp' as const,
    async render(request: RenderRequest, options: RenderOptions = {}): Promise<Rendered> {
      calls.push({ request, priority: options.priority, signal: options.signal });
      await Promise.resolve();
      if (options.signal?.aborted) throw new DOMException('the render was cancelled', 'AbortError');
      const failure = fail?.(request);
      if (failure) throw failure;
      const page = viewerPages[request.page]!;
      const clip = request.clip ?? wholePageClip(page, request);
      const bitmap = fakeBitmap(clip.width, clip.height) as unknown as ImageBitmap;
      // As lossless WebP carries a page: a small fraction of its pixels' bytes.
      const encoded = {
        bytes: Math.ceil((clip.width * clip.height) / 50),
        decode: async () => {
          decodes.push(request);
          return fakeBitmap(clip.width, clip.height);
        },
      };
      return { bitmap, width: clip.width, height: clip.height, encoded };
    },
    finds: [] as { query: string; pages: readonly number[] }[],
    async find(query: string, _options: SearchOptions, pages: readonly number[]): Promise<PageResult[]> {
      this.finds.push({ query, pages });
      return pages.map((page) => ({ page, matches: [], snippets: [], noText: false }));
    },
    on<E extends keyof ViewerClientEvents>(event: E, listener: (payload: ViewerClientEvents[E]) => void) {
      const set = (event === 'restarted' ? restarted : edited) as Set<typeof listener>;
      set.add(listener);
      return () => void set.delete(listener);
    },
    restart() {
      for (const listener of restarted) listener({ reopened: true });
    },
    edited(event: EditEvent) {
      for (const listener of edited) listener(event);
    },
  };
}

// An element that reports the size of a viewport and scrolls within its content.
export function sized(element: HTMLElement, width: number, height: number): void {
  Object.defineProperty(element, 'clientWidth', { configurable: true, get: () => width });
  Object.defineProperty(element, 'clientHeight', { configurable: true, get: () => height });
}
