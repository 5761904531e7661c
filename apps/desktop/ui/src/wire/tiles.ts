// Every bitmap the viewer draws is one GET of the tile service: the request, checked by
// ../viewer/tiles.ts, is turned into the tile address, fetched over the window's
// transport and decoded; abandoned tiles are cancelled in one command per microtask.
import type { Shell } from '../shell';
import type { Transport } from '../transport';
import {
  kRenderLimits,
  RenderError,
  wholePageClip,
  type Clip,
  type PageAppearance,
  type PageExtent,
  type RenderLimits,
  type RenderOptions,
  type RenderPriority,
  type RenderRequest,
  type Rendered,
  type Rgba,
} from '../viewer/tiles';
import { invoke } from './client';
import { DesktopEngineError, renderCancelled, toEngineError } from './errors';

function appearanceText(appearance: PageAppearance | undefined): string {
  if (appearance === undefined || typeof appearance === 'string') return appearance ?? 'original';
  const hex = ({ r, g, b, a }: Rgba) => [r, g, b, a].map((c) => c.toString(16).padStart(2, '0')).join('');
  return `hc-${hex(appearance.ink)}-${hex(appearance.paper)}`;
}

export function tileAddress(
  base: string,
  doc: number,
  request: RenderRequest,
  clip: Clip,
  priority: RenderPriority,
  ticket: number,
  transport: Transport,
): string {
  const query: [string, string][] = [
    ['s', String(Math.fround(request.scale))],
    ['r', String(request.rotation ?? 0)],
    ['a', appearanceText(request.appearance)],
    ['x', String(clip.x)],
    ['y', String(clip.y)],
    ['w', String(clip.width)],
    ['h', String(clip.height)],
    ['p', priority === 'visible' ? 'v' : 'p'],
    ['t', String(ticket)],
  ];
  if (transport === 'webp') query.push(['fmt', 'webp']);
  const root = base.endsWith('/') ? base : `${base}/`;
  const text = query.map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&');
  return `${root}tile/${doc}/${request.page}?${text}`;
}

export interface TileFetch {
  doc: number;
  page: PageExtent;
  request: RenderRequest;
  options: RenderOptions;
  // False once the tile's document is no longer the one shown; merge sources never go stale.
  current: () => boolean;
}

async function failureOf(answer: Response): Promise<Error> {
  let body: unknown;
  try {
    body = await answer.json();
  } catch {
    body = undefined;
  }
  if (typeof body !== 'object' || body === null) body = { kind: `http-${answer.status}`, message: answer.statusText };
  const error = toEngineError(body);
  return error.code === 'cancelled' ? renderCancelled() : error;
}

function headerSize(answer: Response, name: string, fallback: number): number {
  const text = answer.headers.get(name);
  return text === null ? fallback : Number(text);
}

export class TileLoader {
  private tickets = 0;
  private pending: number[] = [];

  constructor(
    private readonly shell: Shell,
    readonly transport: Transport,
    readonly limits: RenderLimits = kRenderLimits,
  ) {}

  async load({ doc, page, request, options, current }: TileFetch): Promise<Rendered> {
    const { signal, priority = 'visible' } = options;
    if (signal?.aborted) throw renderCancelled();
    const clip = request.clip ?? wholePageClip(page, request, this.limits);
    const ticket = ++this.tickets;
    const address = tileAddress(this.shell.tileBase, doc, request, clip, priority, ticket, this.transport);
    const onAbort = () => this.cancel(ticket);
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      const answer = await this.shell.fetch(address, signal ? { signal } : {});
      if (!current()) {
        void answer.body?.cancel().catch(() => {});
        throw renderCancelled();
      }
      if (!answer.ok) throw await failureOf(answer);
      const rendered = await this.decode(answer, clip);
      if (signal?.aborted || !current()) {
        rendered.bitmap.close();
        throw renderCancelled();
      }
      return rendered;
    } catch (error) {
      if (signal?.aborted && !(error instanceof DesktopEngineError || error instanceof RenderError)) throw renderCancelled();
      throw error;
    } finally {
      signal?.removeEventListener('abort', onAbort);
    }
  }

  private async decode(answer: Response, clip: Clip): Promise<Rendered> {
    if (this.transport === 'webp') {
      const blob = await answer.blob();
      const bitmap = await this.shell.decode(blob);
      return { bitmap, width: bitmap.width, height: bitmap.height, encoded: { bytes: blob.size, decode: () => this.shell.decode(blob) } };
    }
    const width = headerSize(answer, 'x-tile-width', clip.width);
    const height = headerSize(answer, 'x-tile-height', clip.height);
    const bytes = new Uint8ClampedArray(await answer.arrayBuffer());
    if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0 || bytes.length !== width * height * 4) {
      throw new DesktopEngineError('protocol', 'a tile came back the wrong size');
    }
    return { bitmap: await this.shell.fromPixels(width, height, bytes), width, height };
  }

  // A burst of aborts (a fast scroll) costs one command.
  private cancel(ticket: number): void {
    this.pending.push(ticket);
    if (this.pending.length > 1) return;
    queueMicrotask(() => {
      const tickets = this.pending;
      this.pending = [];
      invoke(this.shell, 'cancel_tiles', { tickets }).catch(() => {});
    });
  }
}
