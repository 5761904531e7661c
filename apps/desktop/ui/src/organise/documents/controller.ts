// The documents tool's dialogs: which is open; the chosen source file and what it shows
// (ready, waiting for its password, or unreadable), and applying the choice as one step
// of organise mode; the files to merge, in order; and the parts written out, with the
// question about files already in the folder and the progress. A file nobody holds any
// more is closed.
import type { ToastOptions } from '../../frame/toasts';
import { store, type Readable } from '../../state/store';
import type { OpenedDocument } from '../../wire/commands';
import type { FolderClient } from '../../wire/folders';
import { isAbort, toEngineError } from '../../wire/errors';
import type { RenderOptions, RenderRequest, Rendered } from '../../viewer/tiles';
import type { EditRequest } from '../controller';
import { fromFileEdit, type FromFileChoice, type FromFileMode } from './choice';
import type { MergeOptions, SourceDocuments, SourceRecord } from './sources';
import { stemOf } from './split';
import { docText } from './texts';

export type Shown =
  | { readonly name: string; readonly size: number; readonly status: 'ready'; readonly pages: readonly { width: number; height: number }[] }
  | { readonly name: string; readonly size: number; readonly status: 'password'; readonly wrong: boolean }
  | { readonly name: string; readonly size: 0; readonly status: 'unreadable'; readonly error: string };

export type DocumentsDialog = FromFileMode | 'merge' | 'split' | 'extract';

export interface MergeEntry {
  readonly key: string;
  readonly name: string;
  // Absent for a file that could not be opened.
  readonly doc: SourceRecord | null;
  readonly shown: Shown;
}

export type ExistsAnswer = 'replace' | 'keep' | 'cancel';

export interface DocumentsState {
  readonly dialog: DocumentsDialog | null;
  readonly source: { readonly doc: SourceRecord; readonly shown: Shown } | null;
  readonly merge: readonly MergeEntry[];
  readonly signed: boolean;
  readonly progress: { readonly done: number; readonly total: number } | null;
  readonly exists: { readonly count: number } | null;
}

// A part to write: its file name without ".pdf" and its page positions.
export interface PartToWrite {
  readonly name: string;
  readonly pages: readonly number[];
}

export interface DocumentsParts {
  readonly sources: Pick<SourceDocuments, 'pick' | 'pickMany' | 'unlock' | 'add' | 'release' | 'reserve' | 'title' | 'mergeIntoNewFile'>;
  readonly folders: Pick<FolderClient, 'choose' | 'existing' | 'writeParts' | 'savePart' | 'reveal'>;
  target(): number | null;
  // The shown document's file name and its page ids in order.
  name(): string;
  pageIds(): readonly string[];
  // The shown document's save plan, as the engine answers it.
  planSave(): Promise<unknown>;
  edit(request: EditRequest): Promise<boolean>;
  say(message: string, action?: ToastOptions['action']): void;
  renderSource(source: OpenedDocument, request: RenderRequest, options: RenderOptions): Promise<Rendered>;
}

const unreadable = (name: string): Shown => ({ name, size: 0, status: 'unreadable', error: docText('file.unreadable.body') });
const signaturesOf = (plan: unknown) => {
  const signatures = typeof plan === 'object' && plan !== null ? (plan as { signatures?: unknown }).signatures : undefined;
  return Array.isArray(signatures) && signatures.length > 0;
};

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

const kClosed: DocumentsState = Object.freeze({ dialog: null, source: null, merge: [], signed: false, progress: null, exists: null });

export class DocumentsController implements Readable<DocumentsState> {
  private readonly state = store<DocumentsState>(kClosed);
  private keys = 0;
  private answerExists: ((answer: ExistsAnswer) => void) | null = null;

  constructor(private readonly parts: DocumentsParts) {}

  get = () => this.state.get();
  subscribe = (changed: () => void) => this.state.subscribe(changed);

  async openFromFile(mode: FromFileMode): Promise<void> {
    const open = this.state.get().dialog;
    if (open !== null && open !== 'from-file' && open !== 'replace') this.close();
    if (this.state.get().progress) return;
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

  // --- merging ---------------------------------------------------------------------

  openMerge(): void {
    if (this.state.get().dialog !== 'merge') this.state.set({ ...kClosed, dialog: 'merge' });
  }

  async addMergeFiles(): Promise<void> {
    const open = this.state.get().dialog;
    if (open !== null && open !== 'merge') return;
    this.openMerge();
    let picked: Awaited<ReturnType<DocumentsParts['sources']['pickMany']>>;
    try {
      picked = await this.parts.sources.pickMany();
    } catch {
      this.parts.say(docText('failed.merge'));
      return;
    }
    const opened = picked.flatMap((entry) => (entry.opened ? [entry.opened.doc] : []));
    if (this.state.get().dialog !== 'merge') {
      for (const doc of opened) void this.parts.sources.release(doc);
      return;
    }
    const added = picked.map((entry): MergeEntry => ({
      key: `f${++this.keys}`,
      name: entry.opened?.name || entry.name,
      doc: entry.opened,
      shown: entry.opened ? shownOf({ ...entry.opened, name: entry.opened.name || entry.name }) : unreadable(entry.name),
    }));
    this.state.set({ ...this.state.get(), merge: [...this.state.get().merge, ...added] });
  }

  moveMergeFile(key: string, step: number): void {
    const merge = [...this.state.get().merge];
    const at = merge.findIndex((entry) => entry.key === key);
    const to = at + step;
    if (at < 0 || to < 0 || to >= merge.length) return;
    [merge[at], merge[to]] = [merge[to]!, merge[at]!];
    this.state.set({ ...this.state.get(), merge });
  }

  removeMergeFile(key: string): void {
    const entry = this.state.get().merge.find((kept) => kept.key === key);
    if (!entry) return;
    this.state.set({ ...this.state.get(), merge: this.state.get().merge.filter((kept) => kept.key !== key) });
    if (entry.doc) void this.parts.sources.release(entry.doc.doc);
  }

  async mergePassword(key: string, password: string): Promise<void> {
    const entry = this.state.get().merge.find((kept) => kept.key === key);
    if (!entry?.doc) return;
    const doc = entry.doc;
    const replace = (next: Partial<MergeEntry>) =>
      this.state.set({ ...this.state.get(), merge: this.state.get().merge.map((kept) => (kept.key === key ? { ...kept, ...next } : kept)) });
    try {
      const unlocked = await this.parts.sources.unlock(doc, password);
      if (!this.state.get().merge.some((kept) => kept.key === key)) return;
      const record = { ...unlocked, name: unlocked.name || entry.name, needsPassword: false };
      replace({ doc: record, shown: shownOf(record) });
    } catch (thrown) {
      if (!this.state.get().merge.some((kept) => kept.key === key)) return;
      if (toEngineError(thrown).code === 'wrong-password') replace({ shown: { name: entry.name, size: doc.size, status: 'password', wrong: true } });
      else this.parts.say(docText('failed.read', { name: entry.name }));
    }
  }

  // Merges the files that are ready, after the shown document: into a new file, or into
  // the document as one step. Every file is let go afterwards, whatever happened.
  async merge(options: MergeOptions & { readonly result: 'add' | 'new' }): Promise<boolean> {
    const target = this.parts.target();
    const ready = this.state.get().merge.flatMap((entry) => (entry.doc && entry.shown.status === 'ready' ? [{ entry, doc: entry.doc.doc }] : []));
    if (ready.length === 0 || target === null) return false;
    const done = this.parts.sources.reserve(ready.map(({ doc }) => doc));
    let merged = false;
    try {
      const titles = await Promise.all(ready.map(async ({ entry, doc }) => (await this.parts.sources.title(doc)) ?? stemOf(entry.name)));
      if (options.result === 'new') {
        const name = stemOf(this.parts.name());
        const files = ready.map(({ doc }, at) => ({ source: doc, title: titles[at]! }));
        const saved = await this.parts.sources.mergeIntoNewFile(target, name, docText('merged.name', { name }), files, options);
        if (saved !== null) this.parts.say(docText('done.saved.one', { name: saved }));
        merged = saved !== null;
      } else {
        const added: string[] = [];
        for (const { doc } of ready) added.push((await this.parts.sources.add(target, doc)).id);
        const count = ready.length;
        merged = await this.parts.edit({
          ops: [{ op: 'mergeDocuments', args: { sources: added.map((source, at) => ({ source, title: titles[at] })), at: 'end', options: { outline: options.bookmarks, fields: options.fields } } }],
          label: count === 1 ? docText('step.merge.one') : docText('step.merge', { count }),
          result: docText('result.merge', { count: count + 1 }),
        });
      }
    } catch {
      this.parts.say(docText('failed.merge'));
    } finally {
      done();
      this.close();
    }
    return merged;
  }

  // --- splitting and extracting --------------------------------------------------------

  async openSplit(mode: 'split' | 'extract'): Promise<void> {
    this.close();
    if (this.state.get().dialog !== null) return;
    this.state.set({ ...kClosed, dialog: mode });
    let signed = false;
    try {
      signed = signaturesOf(await this.parts.planSave());
    } catch {
      // Without a plan, nothing is known of signatures to warn of.
    }
    if (this.state.get().dialog === mode) this.state.set({ ...this.state.get(), signed });
  }

  output(count: number): 'file' | 'folder' {
    return count === 1 ? 'file' : 'folder';
  }

  answer(answer: ExistsAnswer): void {
    const waiting = this.answerExists;
    this.answerExists = null;
    this.state.set({ ...this.state.get(), exists: null });
    waiting?.(answer);
  }

  // Writes the parts: one through a save dialog, several into a chosen folder, one at a
  // time with the progress shown. True once written.
  async split(parts: readonly PartToWrite[]): Promise<boolean> {
    const doc = this.parts.target();
    if (doc === null || parts.length === 0 || this.state.get().progress) return false;
    const ids = this.parts.pageIds();
    const pagesOf = (part: PartToWrite) => part.pages.flatMap((position) => (ids[position] !== undefined ? [ids[position]] : []));
    try {
      if (this.output(parts.length) === 'file') {
        const saved = await this.parts.folders.savePart(doc, `${parts[0]!.name}.pdf`, pagesOf(parts[0]!));
        if (saved === null) return false;
        this.parts.say(docText('done.saved.one', { name: saved }));
        this.close();
        return true;
      }
      const folder = await this.parts.folders.choose();
      if (!folder) return false;
      const existing = new Set(await this.parts.folders.existing(folder.id, parts.map((part) => part.name)));
      let answer: ExistsAnswer = 'keep';
      if (existing.size > 0) {
        answer = await new Promise<ExistsAnswer>((resolve) => {
          this.answerExists = resolve;
          this.state.set({ ...this.state.get(), exists: { count: existing.size } });
        });
        if (answer === 'cancel') return false;
      }
      const written: string[] = [];
      this.state.set({ ...this.state.get(), progress: { done: 0, total: parts.length } });
      for (const part of parts) {
        const replace = answer === 'replace' && existing.has(part.name);
        written.push(...(await this.parts.folders.writeParts(doc, folder.id, [{ name: part.name, pages: pagesOf(part), replace }])));
        this.state.set({ ...this.state.get(), progress: { done: written.length, total: parts.length } });
      }
      this.state.set({ ...this.state.get(), progress: null });
      const first = written[0];
      this.parts.say(written.length === 1 ? docText('done.folder.one', { folder: folder.name }) : docText('done.folder', { count: written.length, folder: folder.name }), {
        label: docText('done.reveal'),
        onPress: () => void (first !== undefined ? this.parts.folders.reveal(folder.id, first).catch(() => {}) : undefined),
      });
      this.close();
      return true;
    } catch {
      this.state.set({ ...this.state.get(), progress: null, exists: null });
      this.parts.say(docText('failed.split'));
      return false;
    }
  }

  // Refused while parts are being written; a pending question is answered with cancel.
  close(): void {
    const { source, merge, progress } = this.state.get();
    if (progress) return;
    if (this.answerExists) this.answer('cancel');
    this.state.set(kClosed);
    if (source) void this.parts.sources.release(source.doc.doc);
    for (const entry of merge) if (entry.doc) void this.parts.sources.release(entry.doc.doc);
  }
}
