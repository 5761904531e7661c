// The window's one way to its documents: it keeps the document shown, turns the
// desktop program's commands into typed calls, fetches tiles, searches page text, and
// follows the engine process through its restarts.
import type { Shell, Unlisten } from '../shell';
import type { Transport } from '../transport';
import { TextSearch, type PageResult, type SearchOptions } from '../viewer/find';
import type { PageExtent, RenderOptions, RenderRequest, Rendered } from '../viewer/tiles';
import { invokeWith, listen, type AnswerOf, type ArgsOf, type CommandName } from './client';
import type { OpenedDocument, PageSize } from './commands';
import { DesktopEngineError, renderCancelled, toEngineError } from './errors';
import { readPageText } from './pageText';
import { TileLoader } from './tiles';

// The desktop program's record of an opened document.
export type { OpenedDocument, PageSize };

// The commands that ask the engine about one document and answer its JSON text.
type DocumentQuery = {
  [K in CommandName]: ArgsOf<K> extends { doc: number } ? (AnswerOf<K> extends string ? K : never) : never;
}[CommandName];

export interface ViewerPage {
  index: number;
  id: string;
  width: number;
  height: number;
  rotation: number;
}

// The engine-neutral document the viewer opens.
export interface ViewerDocument {
  id: number;
  pageCount: number;
  pages: ViewerPage[];
  needsPassword: boolean;
  backend: { name: 'pdfium'; version: 'desktop' };
  encrypted: boolean;
}

export type ReopenState = 'open' | 'locked' | 'closed';

export interface EngineRestarted {
  window?: string;
  docs: { doc: number; state: ReopenState }[];
}

export interface ClientEvents {
  edit: { pages: ViewerPage[]; history: unknown };
  restarted: { reason: 'error'; reopened: boolean };
  'restart-failed': { reason: 'error'; error: DesktopEngineError };
  'password-required': Record<string, never>;
}

export interface ClientOptions {
  transport?: Transport;
}

const noDocument = () => new DesktopEngineError('disposed', 'no document is open');

function viewerPages(pages: readonly PageSize[]): ViewerPage[] {
  // Sizes stay as the engine gave them: a page without one is laid out as a stand-in
  // and refused when drawn.
  return pages.map((page, index) => ({
    index,
    id: page.id,
    width: page.width as number,
    height: page.height as number,
    rotation: page.rotate,
  }));
}

export class DesktopEngineClient {
  private generation = 0;
  private opened: OpenedDocument | null = null;
  private shown: ViewerDocument | null = null;
  private readonly texts = new Map<number, TextSearch>();
  private readonly listeners = new Map<keyof ClientEvents, Set<(payload: never) => void>>();
  private readonly unlisteners: Promise<Unlisten | null>[];
  private readonly tiles: TileLoader;

  constructor(
    private readonly shell: Shell,
    { transport = 'webp' }: ClientOptions = {},
  ) {
    this.tiles = new TileLoader(shell, transport);
    this.unlisteners = [
      listen(shell, 'engine://restarted', (payload) => this.restarted(payload as EngineRestarted)).catch(() => null),
      listen(shell, 'engine://failed', () =>
        this.emit('restart-failed', {
          reason: 'error',
          error: new DesktopEngineError('engine-failed', 'the document process failed repeatedly'),
        }),
      ).catch(() => null),
    ];
  }

  get transport(): Transport {
    return this.tiles.transport;
  }

  get current(): OpenedDocument | null {
    return this.opened;
  }

  get document(): ViewerDocument | null {
    return this.shown;
  }

  show(opened: OpenedDocument): ViewerDocument {
    this.generation++;
    this.opened = opened;
    this.shown = {
      id: this.generation,
      pageCount: opened.pageCount,
      pages: viewerPages(opened.pages),
      needsPassword: opened.needsPassword,
      backend: { name: 'pdfium', version: 'desktop' },
      encrypted: opened.encrypted,
    };
    return this.shown;
  }

  forget(): void {
    this.generation++;
    this.opened = null;
    this.shown = null;
  }

  // The desktop closed this document in another's place (a reload): its page texts
  // would never be asked for again.
  forgetClosed(doc: number): void {
    this.texts.delete(doc);
  }

  async close(): Promise<void> {
    const doc = this.opened?.doc;
    this.forget();
    if (doc === undefined) return;
    this.texts.delete(doc);
    await this.call('close_document', { doc });
  }

  dispose(): void {
    for (const unlisten of this.unlisteners) void unlisten.then((stop) => stop?.());
    this.listeners.clear();
  }

  on<E extends keyof ClientEvents>(event: E, listener: (payload: ClientEvents[E]) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener as (payload: never) => void);
    return () => void set.delete(listener as (payload: never) => void);
  }

  async render(request: RenderRequest, options: RenderOptions = {}): Promise<Rendered> {
    if (options.signal?.aborted) throw renderCancelled();
    const opened = this.opened;
    const page = this.shown?.pages[request.page];
    if (!opened || !page) throw noDocument();
    if (opened.needsPassword) throw new DesktopEngineError('password-required', 'this document needs its password');
    const generation = this.generation;
    return this.tiles.load({
      doc: opened.doc,
      page,
      request,
      options,
      current: () => this.generation === generation,
    });
  }

  // A page of another open file, a merge source; its renders never go stale.
  async renderSource(source: OpenedDocument, request: RenderRequest, options: RenderOptions = {}): Promise<Rendered> {
    if (options.signal?.aborted) throw renderCancelled();
    if (source.needsPassword) throw new DesktopEngineError('password-required', 'this file needs its password');
    const page = source.pages[request.page];
    if (!page) throw new DesktopEngineError('page-out-of-range', 'the source has no such page');
    const extent = { width: page.width, height: page.height } as PageExtent;
    return this.tiles.load({ doc: source.doc, page: extent, request, options, current: () => true });
  }

  find(query: string, options: SearchOptions, pages: readonly number[], { signal }: { signal?: AbortSignal } = {}): Promise<PageResult[]> {
    const doc = this.opened?.doc;
    if (doc === undefined) return Promise.reject(noDocument());
    return this.textOf(doc).find(query, options, pages, signal);
  }

  properties = () => this.query('document_properties');
  wouldViolate = (ops: unknown) => this.query('would_violate', { log: JSON.stringify({ v: 1, ops }) });
  pageBoxes = (index: number) => this.query('page_boxes', { index });
  labelRanges = () => this.query('label_ranges');
  outline = () => this.query('outline');
  initialView = () => this.query('initial_view');
  attachments = () => this.query('attachments');
  attachmentLimit = () => this.query('attachment_limit');
  attachmentChecksum = (id: string) => this.query('attachment_checksum', { id });

  createContentsPage(): Promise<never> {
    return Promise.reject(new DesktopEngineError('not-yet-supported', "the desktop reader doesn't make a contents page yet"));
  }

  importComments(): Promise<never> {
    return Promise.reject(new DesktopEngineError('not-yet-supported', "the desktop reader doesn't import comments yet"));
  }

  private textOf(doc: number): TextSearch {
    let text = this.texts.get(doc);
    if (!text) {
      text = new TextSearch(
        async (index) => readPageText(await this.call('page_text', { doc, index })),
        undefined,
        () => (this.opened?.doc === doc ? this.opened.pageCount : 0),
      );
      this.texts.set(doc, text);
    }
    return text;
  }

  // A query of the shown document, whose text answer the engine wrote as JSON.
  private async query<K extends DocumentQuery>(command: K, args?: Omit<ArgsOf<K>, 'doc'>): Promise<unknown> {
    const doc = this.opened?.doc;
    if (doc === undefined) throw noDocument();
    const answer = await this.call(command, { doc, ...args } as ArgsOf<K>);
    try {
      return JSON.parse(answer as string);
    } catch {
      throw new DesktopEngineError('protocol', `the answer to ${command} was not JSON`);
    }
  }

  private async call<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<AnswerOf<K>> {
    try {
      return await invokeWith(this.shell, command, args);
    } catch (thrown) {
      throw toEngineError(thrown);
    }
  }

  private emit<E extends keyof ClientEvents>(event: E, payload: ClientEvents[E]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) (listener as (p: ClientEvents[E]) => void)(payload);
  }

  // Edit sessions come with the editor; until then a restart has no edits to replay and
  // only the shown document's fate is told.
  private restarted({ docs }: EngineRestarted): void {
    for (const text of this.texts.values()) text.forget();
    const opened = this.opened;
    if (!opened) return this.emit('restarted', { reason: 'error', reopened: false });
    const state = (Array.isArray(docs) ? docs : []).find((entry) => entry?.doc === opened.doc)?.state;
    if (state === 'open') return this.emit('restarted', { reason: 'error', reopened: true });
    if (state === 'locked') return this.emit('password-required', {});
    this.emit('restart-failed', {
      reason: 'error',
      error: new DesktopEngineError('closed', "the document didn't reopen after its process restarted"),
    });
  }
}
