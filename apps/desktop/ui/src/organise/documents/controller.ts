// The insert and replace dialogs' state: which is open, the chosen source file and what
// it shows (ready, waiting for its password, or unreadable), and applying the choice as
// one step of organise mode. A source nobody holds any more is closed.
import { store, type Readable } from '../../state/store';
import type { OpenedDocument } from '../../wire/commands';
import { isAbort, toEngineError } from '../../wire/errors';
import type { RenderOptions, RenderRequest, Rendered } from '../../viewer/tiles';
import type { EditRequest } from '../controller';
import { fromFileEdit, type FromFileChoice, type FromFileMode } from './choice';
import type { SourceDocuments, SourceRecord } from './sources';
import { docText } from './texts';

export type Shown =
  | { readonly name: string; readonly size: number; readonly status: 'ready'; readonly pages: readonly { width: number; height: number }[] }
  | { readonly name: string; readonly size: number; readonly status: 'password'; readonly wrong: boolean }
  | { readonly name: string; readonly size: 0; readonly status: 'unreadable'; readonly error: string };

export interface DocumentsState {
  readonly dialog: FromFileMode | null;
  readonly source: { readonly doc: SourceRecord; readonly shown: Shown } | null;
}

export interface DocumentsParts {
  readonly sources: Pick<SourceDocuments, 'pick' | 'unlock' | 'add' | 'release'>;
  target(): number | null;
  edit(request: EditRequest): Promise<boolean>;
  say(message: string): void;
  renderSource(source: OpenedDocument, request: RenderRequest, options: RenderOptions): Promise<Rendered>;
}

const shownOf = (doc: SourceRecord): Shown =>
  doc.needsPassword ? { name: doc.name, size: doc.size, status: 'password', wrong: false } : { name: doc.name, size: doc.size, status: 'ready', pages: doc.pages };

// The engine client draws a source as it draws an opened document.
const openedOf = (doc: SourceRecord): OpenedDocument => ({
  doc: doc.doc,
  name: doc.name,
  size: doc.size,
  pageCount: doc.pages.length,
  encrypted: false,
  needsPassword: doc.needsPassword,
  repaired: false,
  pages: doc.pages.map((page, index) => ({ id: String(index), width: page.width, height: page.height, rotate: 0 })),
});

const kClosed: DocumentsState = Object.freeze({ dialog: null, source: null });

export class DocumentsController implements Readable<DocumentsState> {
  private readonly state = store<DocumentsState>(kClosed);

  constructor(private readonly parts: DocumentsParts) {}

  get = () => this.state.get();
  subscribe = (changed: () => void) => this.state.subscribe(changed);

  async openFromFile(mode: FromFileMode): Promise<void> {
    this.state.set({ ...this.state.get(), dialog: mode });
    if (!this.state.get().source) await this.chooseSource();
  }

  async chooseSource(): Promise<void> {
    let picked: SourceRecord | null;
    try {
      picked = await this.parts.sources.pick();
    } catch {
      this.parts.say(docText('file.unreadable.body'));
      return;
    }
    if (!picked) return;
    if (this.state.get().dialog === null) {
      void this.parts.sources.release(picked.doc);
      return;
    }
    const previous = this.state.get().source;
    this.state.set({ ...this.state.get(), source: { doc: picked, shown: shownOf(picked) } });
    if (previous && previous.doc.doc !== picked.doc) void this.parts.sources.release(previous.doc.doc);
  }

  async sourcePassword(password: string): Promise<void> {
    const source = this.state.get().source;
    if (!source) return;
    try {
      const unlocked = await this.parts.sources.unlock(source.doc, password);
      if (this.state.get().source?.doc.doc !== source.doc.doc) return;
      const doc = { ...unlocked, name: unlocked.name || source.doc.name, needsPassword: false };
      this.state.set({ ...this.state.get(), source: { doc, shown: shownOf(doc) } });
    } catch (thrown) {
      if (this.state.get().source?.doc.doc !== source.doc.doc) return;
      if (toEngineError(thrown).code === 'wrong-password') {
        this.state.set({ ...this.state.get(), source: { doc: source.doc, shown: { name: source.doc.name, size: source.doc.size, status: 'password', wrong: true } } });
      } else {
        this.parts.say(docText('failed.read', { name: source.doc.name }));
      }
    }
  }

  // The page drawn across the canvas's container, at the device's pixels.
  async draw(page: number, canvas: HTMLCanvasElement, signal: AbortSignal): Promise<void> {
    const source = this.state.get().source;
    const size = source?.doc.pages[page];
    if (!source || !size || !size.width) return;
    const scope = canvas.ownerDocument.defaultView;
    const width = Math.max(1, Math.round((canvas.parentElement?.clientWidth ?? 0) * (scope?.devicePixelRatio ?? 1)));
    try {
      const rendered = await this.parts.renderSource(openedOf(source.doc), { page, scale: width / size.width, rotation: 0 }, { priority: 'background', signal });
      if (signal.aborted) {
        rendered.bitmap.close();
        return;
      }
      canvas.width = rendered.width;
      canvas.height = rendered.height;
      canvas.getContext('2d')?.drawImage(rendered.bitmap, 0, 0, rendered.width, rendered.height);
      rendered.bitmap.close();
    } catch (error) {
      if (!isAbort(error)) throw error;
    }
  }

  // `pages` are the chosen page indexes of the source.
  async applyFromFile(choice: Omit<FromFileChoice, 'pages'> & { pages: readonly number[] }): Promise<boolean> {
    const source = this.state.get().source;
    const target = this.parts.target();
    if (!source || source.shown.status !== 'ready' || target === null) return false;
    let added: { id: string; pages: readonly string[] };
    try {
      added = await this.parts.sources.add(target, source.doc.doc);
    } catch {
      this.parts.say(docText('failed.read', { name: source.doc.name }));
      this.state.set({ ...this.state.get(), source: null });
      void this.parts.sources.release(source.doc.doc);
      return false;
    }
    const pages = choice.pages.flatMap((index) => (added.pages[index] ? [added.pages[index]] : []));
    let applied: boolean;
    try {
      applied = await this.parts.edit(fromFileEdit(added.id, { ...choice, pages }));
    } catch (error) {
      this.parts.say(toEngineError(error).message);
      return false;
    }
    if (applied) this.close();
    return applied;
  }

  close(): void {
    const source = this.state.get().source;
    this.state.set(kClosed);
    if (source) void this.parts.sources.release(source.doc.doc);
  }
}
