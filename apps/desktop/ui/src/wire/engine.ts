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
import { readPageText, type PageText, type SearchableText } from './pageText';
import type { ClientEvents, ClientOptions, EditEvent, EngineRestarted, ReopenState, SavedFile, SaveTarget, ViewerDocument, ViewerPage } from './engineTypes';
import { defaultLabel, namedSources } from './operations';
import { TileLoader } from './tiles';
import { wireSaveOptions, type SaveOptions } from '../saving/options';
import type { EditController } from '../edits/controller';
import { kEmptyHistory, type HistoryView } from '../edits/history';
import { EditSession, type ApplyResult, type EditOperation, type EditPage, type MoveResult, type ReplayResult } from '../edits/session';

// The desktop program's record of an opened document.
export type { OpenedDocument, PageSize };
export type { ClientEvents, ClientOptions, EditEvent, EngineRestarted, ReopenState, SavedFile, SaveTarget, ViewerDocument, ViewerPage } from './engineTypes';
export { defaultLabel, namedSources } from './operations';

// The commands that ask the engine about one document and answer its JSON text.
type DocumentQuery = {
  [K in CommandName]: ArgsOf<K> extends { doc: number } ? (AnswerOf<K> extends string ? K : never) : never;
}[CommandName];

const saveCancelled = () => new DesktopEngineError('cancelled', 'the save was cancelled');

function readSaved(answer: unknown): SavedFile {
  if (answer === null || answer === undefined) throw saveCancelled();
  const { name, historyCleared, metadataNotUpdated } = answer as Record<string, unknown>;
  return { name: typeof name === 'string' ? name : '', historyCleared: historyCleared === true, metadataNotUpdated: metadataNotUpdated === true };
}

const noDocument = () => new DesktopEngineError('disposed', 'no document is open');

function pageSizes(pages: readonly EditPage[]): PageSize[] {
  return pages.map(({ id, width, height, rotation }) => ({ id, width, height, rotate: rotation }));
}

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
  private readonly sessions = new Map<number, EditSession>();
  private readonly dropListeners = new Set<(doc: number) => void>();
  private readonly prepare: NonNullable<ClientOptions['prepare']>;
  private pendingSaves: { doc: number; target: SaveTarget }[] = [];
  private readonly pendingCopies: number[] = [];
  private readonly saveTokens = new Map<number, { doc: number; historyCleared: boolean }>();
  private readonly savedFiles = new Map<number, SavedFile>();
  private nextSaveToken = 1;

  constructor(
    private readonly shell: Shell,
    { transport = 'webp', prepare = async () => {} }: ClientOptions = {},
  ) {
    this.tiles = new TileLoader(shell, transport);
    this.prepare = prepare;
    this.unlisteners = [
      listen(shell, 'engine://restarted', (payload) => void this.restarted(payload as EngineRestarted)).catch(() => null),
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

  show(record: OpenedDocument): ViewerDocument {
    this.generation++;
    // A record kept by a tab knows the pages as they were opened; the edits know them now.
    const session = this.sessions.get(record.doc);
    const opened = session ? { ...record, pages: pageSizes(session.pages), pageCount: session.pages.length } : record;
    this.opened = opened;
    this.shown = {
      id: this.generation,
      pageCount: opened.pageCount,
      pages: viewerPages(opened.pages),
      needsPassword: opened.needsPassword,
      backend: { name: 'pdfium', version: 'desktop' },
      encrypted: opened.encrypted,
    };
    if (session) {
      const generation = this.generation;
      queueMicrotask(() => {
        if (this.generation === generation) this.emit('edit', { pages: [], history: session.view() });
      });
    }
    return this.shown;
  }

  forget(): void {
    this.generation++;
    this.opened = null;
    this.shown = null;
  }

  // The desktop closed this document in another's place (a reload): its page texts
  // and its edits would never be asked for again.
  forgetClosed(doc: number): void {
    this.dropEdits(doc);
  }

  async close(): Promise<void> {
    const doc = this.opened?.doc;
    this.forget();
    if (doc === undefined) return;
    this.dropEdits(doc);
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

  // A page's text with its searchable form, for selecting and copying on it.
  pageText(index: number): Promise<{ text: PageText; searchable: SearchableText }> {
    const doc = this.opened?.doc;
    if (doc === undefined) return Promise.reject(noDocument());
    return this.textOf(doc).text(index);
  }

  properties = () => this.query('document_properties');
  wouldViolate = (ops: unknown) => this.query('would_violate', { log: JSON.stringify({ v: 1, ops }) });
  pageBoxes = (index: number) => this.query('page_boxes', { index });
  pageLinks = (index: number) => this.query('page_links', { index });
  namedDestination = (name: string) => this.query('named_destination', { name });
  labelRanges = () => this.query('label_ranges');
  outline = () => this.query('outline');
  initialView = () => this.query('initial_view');
  attachments = () => this.query('attachments');
  attachmentLimit = () => this.query('attachment_limit');
  attachmentChecksum = (id: string) => this.query('attachment_checksum', { id });
  pickAttachments = () => this.withDoc((doc) => this.call('pick_attachments', { doc }));
  // A cancelled save dialog answers null, which reads "none".
  saveAttachment = (id: string, suggested: string) =>
    this.withDoc(async (doc) => {
      const answer = await this.call('save_attachment', { doc, id, suggested });
      return typeof answer === 'string' ? answer : 'none';
    });

  // --- saving -----------------------------------------------------------------------

  // Saves the shown document's edits to the target through the controller's queue, and
  // answers the saved file's record, or none when the save dialog was cancelled.
  async saveTo(edits: Pick<EditController, 'save'>, target: SaveTarget, options: SaveOptions): Promise<SavedFile | null> {
    const doc = this.opened?.doc;
    if (doc === undefined) throw noDocument();
    this.pendingSaves.push({ doc, target });
    try {
      const token = await edits.save(options, async (written) => written);
      const file = this.savedFiles.get(token) ?? null;
      this.savedFiles.delete(token);
      return file;
    } catch (thrown) {
      const error = toEngineError(thrown);
      if (error.code === 'cancelled') return null;
      throw error;
    } finally {
      this.pendingSaves = this.pendingSaves.filter((pending) => pending.doc !== doc || pending.target !== target);
    }
  }

  // The controller's engine side of a save: the queued target's command writes the file
  // and the answer is kept under a token until it is adopted.
  async copyEdits(options: SaveOptions): Promise<number> {
    const pending = this.pendingSaves.shift();
    if (!pending) throw new DesktopEngineError('unsupported', 'the desktop saves through saveTo');
    const { doc, target } = pending;
    const args = { doc, options: wireSaveOptions(options) };
    const answer =
      target === 'new-file'
        ? await this.call('save_document_as', args)
        : await this.call('save_document', target === 'overwrite' ? { ...args, overwrite: true } : args);
    const saved = readSaved(answer);
    const token = this.nextSaveToken++;
    this.saveTokens.set(token, { doc, historyCleared: saved.historyCleared });
    this.savedFiles.set(token, saved);
    if (saved.name !== '' && this.opened?.doc === doc && this.opened.name !== saved.name) this.opened = { ...this.opened, name: saved.name };
    return token;
  }

  async adoptEdits(token: number): Promise<void> {
    const save = this.saveTokens.get(token);
    if (!save) throw new DesktopEngineError('unsupported', 'no such save');
    this.saveTokens.delete(token);
    await this.sessions.get(save.doc)?.saved(save.historyCleared);
  }

  // A copy with more operations applied, written where the user chooses; answers the
  // written file's name, or none when the dialog was cancelled.
  async copyWithTo(edits: Pick<EditController, 'copyWith'>, ops: readonly EditOperation[], options: SaveOptions): Promise<string | null> {
    const doc = this.opened?.doc;
    if (doc === undefined) throw noDocument();
    this.pendingCopies.push(doc);
    try {
      return (await edits.copyWith(ops, options)) as string | null;
    } catch (thrown) {
      const error = toEngineError(thrown);
      if (error.code === 'cancelled') return null;
      throw error;
    } finally {
      const at = this.pendingCopies.indexOf(doc);
      if (at >= 0) this.pendingCopies.splice(at, 1);
    }
  }

  async copyWithEdit(ops: readonly EditOperation[], options: SaveOptions): Promise<string> {
    const doc = this.pendingCopies.shift();
    if (doc === undefined) throw new DesktopEngineError('unsupported', 'the desktop copies through copyWithTo');
    const answer = await this.call('save_copy_with', { doc, log: JSON.stringify({ v: 1, ops }), options: wireSaveOptions(options) });
    if (answer === null || answer === undefined) throw saveCancelled();
    const name = (answer as { name?: unknown }).name ?? answer;
    return typeof name === 'string' ? name : '';
  }

  // The shown document's file took another name.
  renamed(doc: number, name: string): void {
    if (this.opened?.doc === doc) this.opened = { ...this.opened, name };
  }

  planSave = (options: SaveOptions = {}) => this.withDoc((doc) => this.call('plan_save', { doc, options: wireSaveOptions(options) }));

  // --- edits -------------------------------------------------------------------------

  applyEdit(ops: readonly EditOperation[], { label }: { label?: string } = {}): Promise<ApplyResult> {
    return this.edit((session) => session.apply(ops, label ?? defaultLabel(ops), namedSources(ops)));
  }

  undoEdit = (): Promise<MoveResult> => this.edit((session) => session.step(-1));
  redoEdit = (): Promise<MoveResult> => this.edit((session) => session.step(1));
  goToStep = (position: number): Promise<MoveResult> => this.edit((session) => session.goTo(position));

  async editHistory(): Promise<HistoryView> {
    const doc = this.opened?.doc;
    const session = doc === undefined ? undefined : this.sessions.get(doc);
    return session ? session.history() : kEmptyHistory;
  }

  previewSanitise = (categories: unknown) => this.withDoc((doc) => this.sessionOf(doc).previewSanitise(categories));
  // Asked of every document shown, which need not have a session for it: only an
  // edited one has protection changes held in its history.
  documentSecurity = () =>
    this.withDoc(async (doc) => {
      const session = this.sessions.get(doc);
      if (session) return session.security();
      const answer = await this.call('edit_document', { doc, request: { kind: 'security' } });
      return (answer as { security?: unknown } | null)?.security ?? null;
    });
  authenticateOwner = (password: string) => this.withDoc((doc) => this.sessionOf(doc).authenticateOwner(password));

  // The unsaved steps of a document, the shown one unless another is named.
  unsaved(doc: number | undefined = this.opened?.doc): number {
    return doc === undefined ? 0 : (this.sessions.get(doc)?.unsaved ?? 0);
  }

  unsavedSteps(): number {
    let sum = 0;
    for (const session of this.sessions.values()) sum += session.unsaved;
    return sum;
  }

  unsavedDocs(): number[] {
    return [...this.sessions].flatMap(([doc, session]) => (session.unsaved > 0 ? [doc] : []));
  }

  hasUnsaved(doc: number): boolean {
    return this.unsaved(doc) > 0;
  }

  whenDropped(listener: (doc: number) => void): () => void {
    this.dropListeners.add(listener);
    return () => void this.dropListeners.delete(listener);
  }

  dropEdits(doc: number): void {
    for (const listener of [...this.dropListeners]) listener(doc);
    this.sessions.delete(doc);
    this.texts.delete(doc);
  }

  // The document's session, made at its first edit from the pages shown.
  private sessionOf(doc: number): EditSession {
    let session = this.sessions.get(doc);
    if (!session) {
      const pages = this.opened?.doc === doc ? this.opened.pages : [];
      session = new EditSession({
        send: (request) => this.call('edit_document', { doc, request }),
        pages: pages.map((page) => ({ id: page.id, width: page.width ?? 0, height: page.height ?? 0, rotation: page.rotate })),
        prepare: (sources) => this.prepare(doc, sources),
      });
      this.sessions.set(doc, session);
    }
    return session;
  }

  private async withDoc<T>(work: (doc: number) => Promise<T>): Promise<T> {
    const doc = this.opened?.doc;
    if (doc === undefined) throw noDocument();
    return work(doc);
  }

  private async edit<T extends { pages: readonly EditPage[]; history: HistoryView; order?: readonly EditPage[] }>(
    work: (session: EditSession) => Promise<T>,
  ): Promise<T> {
    const doc = this.opened?.doc;
    if (doc === undefined) throw noDocument();
    const session = this.sessionOf(doc);
    const result = await work(session);
    this.followEdit(doc, session, result);
    return result;
  }

  // The shown document takes an edit's pages: its record, its page texts and the viewer.
  private followEdit(doc: number, session: EditSession, event: EditEvent): void {
    const opened = this.opened;
    if (opened?.doc !== doc || this.sessions.get(doc) !== session) return;
    const pages = session.pages;
    this.opened = { ...opened, pages: pageSizes(pages), pageCount: pages.length };
    if (this.shown) this.shown = { ...this.shown, pages: viewerPages(this.opened.pages), pageCount: pages.length };
    this.texts.get(doc)?.forget();
    this.emit('edit', event);
  }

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

  // Every document the new engine reopened gets its edits again; those it could not
  // reopen lose them. The shown one's fate is told once its edits are back.
  private async restarted({ docs }: EngineRestarted): Promise<void> {
    for (const text of this.texts.values()) text.forget();
    const listed = new Map<number, ReopenState>();
    for (const entry of Array.isArray(docs) ? docs : []) if (typeof entry?.doc === 'number') listed.set(entry.doc, entry.state);
    const opened = this.opened;
    for (const [doc, session] of [...this.sessions]) {
      if (doc === opened?.doc) continue;
      if (listed.get(doc) === 'open') session.replay().catch(() => {});
      else this.dropEdits(doc);
    }
    if (!opened) return this.emit('restarted', { reason: 'error', reopened: false });
    const state = listed.get(opened.doc);
    if (state === 'locked') {
      this.dropEdits(opened.doc);
      return this.emit('password-required', {});
    }
    if (state !== 'open') {
      this.dropEdits(opened.doc);
      return this.emit('restart-failed', {
        reason: 'error',
        error: new DesktopEngineError('closed', "the document didn't reopen after its process restarted"),
      });
    }
    const session = this.sessions.get(opened.doc);
    let replayed: ReplayResult | null = null;
    let failed = false;
    if (session) {
      try {
        replayed = await session.replay();
      } catch {
        failed = true;
      }
    }
    if (this.opened?.doc !== opened.doc) return;
    if (session && replayed) {
      const pages = session.pages;
      this.opened = { ...this.opened, pages: pageSizes(pages), pageCount: pages.length };
      if (this.shown) this.shown = { ...this.shown, pages: viewerPages(this.opened.pages), pageCount: pages.length };
    }
    this.emit('restarted', { reason: 'error', reopened: true });
    if (session) this.emit('edit', replayed && !failed ? replayed : { pages: [], history: session.view() });
  }
}
