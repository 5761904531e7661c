// Other PDF files opened in the engine as sources of pages for the shown document: picked,
// unlocked, registered with a target (once per target), registered again before a
// restarted engine replays the steps that read them, and closed once nothing holds them.
import type { Shell } from '../../shell';
import { invokeWith, type ArgsOf, type CommandName } from '../../wire/client';
import { toEngineError } from '../../wire/errors';
import type { EditOperation, EditSource } from '../../edits/session';
import { DesktopEngineClient, namedSources, type ClientOptions } from '../../wire/engine';
import { pdfaLevel } from '../../properties/description';

export interface SourceRecord {
  readonly doc: number;
  readonly name: string;
  readonly size: number;
  readonly needsPassword: boolean;
  readonly pages: readonly { width: number; height: number }[];
}

export interface AddedSource {
  // The engine's name for the source's bytes, which operations give as their `source`.
  readonly id: string;
  readonly pages: readonly string[];
}

export interface MergeFile {
  readonly source: number;
  readonly title: string;
}

export interface MergeOptions {
  readonly bookmarks: 'perFile' | 'keep' | 'none';
  readonly fields: 'rename' | 'link';
}

export interface PickedSource {
  readonly name: string;
  readonly opened: SourceRecord | null;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

function readRecord(value: unknown): SourceRecord | null {
  if (!isObject(value) || typeof value.doc !== 'number') return null;
  const pages = Array.isArray(value.pages) ? value.pages : [];
  return {
    doc: value.doc,
    name: typeof value.name === 'string' ? value.name : '',
    size: typeof value.size === 'number' ? value.size : 0,
    needsPassword: value.needsPassword === true,
    pages: pages.map((page: unknown) => {
      const { width, height } = isObject(page) ? page : {};
      return { width: typeof width === 'number' ? width : 0, height: typeof height === 'number' ? height : 0 };
    }),
  };
}

function readAdded(value: unknown): AddedSource {
  const answer = typeof value === 'string' ? (JSON.parse(value) as unknown) : value;
  if (!isObject(answer) || typeof answer.id !== 'string' || !Array.isArray(answer.pages)) throw new Error('the source was not registered');
  return { id: answer.id, pages: answer.pages.filter((page): page is string => typeof page === 'string') };
}

export class SourceDocuments {
  // Per target, the sources registered with it, by source document.
  private readonly registered = new Map<number, Map<number, string>>();
  private readonly reservations = new Map<number, number>();

  constructor(private readonly shell: Pick<Shell, 'invoke'>) {}

  private async call<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<unknown> {
    try {
      return await invokeWith(this.shell, command, args);
    } catch (thrown) {
      throw toEngineError(thrown);
    }
  }

  async pick(): Promise<SourceRecord | null> {
    return readRecord(await this.call('pick_source', {}));
  }

  async pickMany(): Promise<PickedSource[]> {
    const answer = await this.call('pick_sources', {});
    if (!Array.isArray(answer)) return [];
    return answer.flatMap((entry: unknown) =>
      isObject(entry) && typeof entry.name === 'string' ? [{ name: entry.name, opened: readRecord(entry.opened) }] : [],
    );
  }

  // A wrong password fails with the code `wrong-password`, as the desktop tells it.
  async unlock(source: SourceRecord, password: string): Promise<SourceRecord> {
    const record = readRecord(await this.call('unlock_document', { doc: source.doc, password }));
    if (!record) throw toEngineError({ kind: 'protocol', message: 'the unlocked file has no record' });
    return record;
  }

  // Held while it runs, so that a release meanwhile leaves the source open.
  async add(target: number, source: number): Promise<AddedSource> {
    const done = this.reserve([source]);
    try {
      const added = readAdded(await this.call('add_source', { doc: target, source }));
      let sources = this.registered.get(target);
      if (!sources) this.registered.set(target, (sources = new Map()));
      if (!sources.has(source)) sources.set(source, added.id);
      return added;
    } finally {
      done();
    }
  }

  // The source documents whose registered ids the operations read.
  needed(target: number, ops: readonly EditOperation[]): number[] {
    return this.documentsOf(target, namedSources(ops));
  }

  // Registers the target's sources again, before a restarted engine replays its steps.
  async restore(target: number, sources: readonly EditSource[]): Promise<void> {
    for (const source of this.documentsOf(target, sources)) await this.call('add_source', { doc: target, source });
  }

  reserve(sources: readonly number[]): () => void {
    for (const source of sources) this.reservations.set(source, (this.reservations.get(source) ?? 0) + 1);
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      for (const source of sources) {
        const left = (this.reservations.get(source) ?? 1) - 1;
        if (left > 0) this.reservations.set(source, left);
        else this.reservations.delete(source);
      }
    };
  }

  async release(source: number): Promise<void> {
    if (this.reservations.has(source)) return;
    for (const sources of this.registered.values()) if (sources.has(source)) return;
    try {
      await this.call('close_document', { doc: source });
    } catch {
      // Already gone, or the engine with it: nothing is left to close.
    }
  }

  async closeAll(target: number): Promise<void> {
    const sources = [...(this.registered.get(target)?.keys() ?? [])];
    this.registered.delete(target);
    await Promise.all(sources.map((source) => this.release(source)));
  }

  private async properties(doc: number): Promise<Record<string, unknown> | null> {
    try {
      const answer = await this.call('document_properties', { doc });
      const parsed = typeof answer === 'string' ? (JSON.parse(answer) as unknown) : answer;
      return isObject(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }

  // The first non-blank of the metadata's title and the Info title, or none.
  async title(doc: number): Promise<string | null> {
    const parsed = await this.properties(doc);
    if (!parsed) return null;
    const titles = [isObject(parsed.metadata) ? parsed.metadata.title : null, isObject(parsed.properties) ? parsed.properties.title : null];
    const found = titles.find((title): title is string => typeof title === 'string' && title.trim() !== '');
    return found ?? null;
  }

  // The standards the document says it meets, such as "PDF/A-2b"; none when it can't be read.
  async claims(doc: number): Promise<string[]> {
    const metadata = (await this.properties(doc))?.metadata;
    if (!isObject(metadata)) return [];
    return [
      ...(typeof metadata.pdfa === 'string' && metadata.pdfa !== '' ? [pdfaLevel(metadata.pdfa)] : []),
      ...(typeof metadata.pdfua === 'number' ? [`PDF/UA-${metadata.pdfua}`] : []),
    ];
  }

  // A new file of the document followed by the files, saved where the user chooses; its
  // name, or none when the user cancelled.
  async mergeIntoNewFile(doc: number, title: string, suggested: string, files: readonly MergeFile[], options: MergeOptions): Promise<string | null> {
    const saved = await this.call('merge_into_new_file', { doc, title, suggested, files: [...files], outline: options.bookmarks, fields: options.fields });
    return typeof saved === 'string' ? saved : null;
  }

  private documentsOf(target: number, ids: readonly EditSource[]): number[] {
    const sources = this.registered.get(target);
    if (!sources) return [];
    const wanted = new Set(ids);
    return [...sources].flatMap(([source, id]) => (wanted.has(id) ? [source] : []));
  }
}

const kSourcesOf = new WeakMap<DesktopEngineClient, SourceDocuments>();

// The window's engine client with its sources bound: registered again before a replay,
// and closed with the edits of the document that read them.
export function engineWithSources(shell: Shell, options: Omit<ClientOptions, 'prepare'> = {}): DesktopEngineClient {
  const sources = new SourceDocuments(shell);
  const engine = new DesktopEngineClient(shell, { ...options, prepare: (doc, named) => sources.restore(doc, named) });
  engine.whenDropped((doc) => void sources.closeAll(doc));
  kSourcesOf.set(engine, sources);
  return engine;
}

export function sourcesOf(engine: DesktopEngineClient): SourceDocuments | undefined {
  return kSourcesOf.get(engine);
}
