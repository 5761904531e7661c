// What the viewer takes and gives: the engine client it draws from, its options, its
// state and statistics, and the events it tells. Its own module, so that the viewer's
// parts can name them without importing the viewer.
import type { EditEngine } from '../edits/controller';
import type { Transport } from '../transport';
import type { EditEvent, ViewerDocument } from '../wire/engine';
import type { CanvasPool, Device } from './budgets';
import type { PageResult, SearchOptions } from './find';
import type { HistoryOptions } from './history';
import type { Host } from './host';
import type { PageArrangement, Zoom } from './layout';
import type { PageAppearance, RenderOptions, RenderRequest, Rendered } from './tiles';


// What the viewer asks of the engine client. A client that edits also answers what the
// shown document's protection forbids, and tells each edit's outcome.
export interface ViewerClient extends Partial<EditEngine> {
  render(request: RenderRequest, options?: RenderOptions): Promise<Rendered>;
  readonly document: ViewerDocument | null;
  readonly transport: Transport;
  find(query: string, options: SearchOptions, pages: readonly number[], init: { signal?: AbortSignal }): Promise<PageResult[]>;
  on<E extends keyof ViewerClientEvents>(event: E, listener: (payload: ViewerClientEvents[E]) => void): () => void;
  documentSecurity?(): Promise<unknown>;
}

export interface ViewerClientEvents {
  restarted: { reopened: boolean };
  edit: EditEvent;
}

export type RenderState = 'placeholder' | 'low' | 'sharp' | 'error';

export interface ViewerState {
  pageCount: number;
  currentPage: number;
  zoom: Zoom;
  percent: number;
  rotation: number;
  pageLayout: PageArrangement;
  appearance: PageAppearance;
  scrollTop: number;
  visibleRange: { first: number; last: number };
}

export interface ViewerStats {
  mounted: number;
  peakMounted: number;
  canvases: number;
  peakCanvases: number;
  maxCanvases: number;
  detailCanvases: number;
  drawsOnUnmounted: number;
  dropped: number;
  aborted: number;
  cacheBytes: number;
  previewBitmaps: number;
  pages: Record<number, RenderState>;
}

export interface PageChange {
  index: number;
  width: number;
  height: number;
}

export interface ViewerEvents {
  zoomchange: { zoom: Zoom; percent: number };
  pagechange: { page: number };
  invalidate: { pages: PageChange[] };
  reorder: { moves: unknown };
  renderstats: ViewerStats;
  // Every page in view is drawn as far as it can be, after it was not.
  visibledrawn: Record<string, never>;
  // A page could not be drawn.
  pagefailed: { page: number };
}

export interface ViewerOptions {
  client: ViewerClient;
  host?: Host;
  margin?: number;
  gap?: number;
  settleMs?: number;
  device?: Device;
  pool?: CanvasPool<HTMLCanvasElement>;
  detailPool?: CanvasPool<HTMLCanvasElement>;
  cacheBytes?: number;
  backdropMaxPixels?: number;
  canvasMaxPixels?: number;
  zoom?: Zoom;
  history?: HistoryOptions;
}
