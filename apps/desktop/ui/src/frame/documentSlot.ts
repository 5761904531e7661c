// The window's document slot. One document at a time: opening another asks the close
// guard first, and only the newest open or close counts; a document that arrives after a
// newer request is closed again through its own callback.
import type { FileHandle } from './platform';

export interface ReaderError {
  readonly code: string;
  readonly message: string;
}

export type ReaderState =
  | { readonly phase: 'empty' }
  | { readonly phase: 'opening'; readonly file: FileHandle }
  | { readonly phase: 'needs-password'; readonly file: FileHandle; readonly wrong: boolean }
  | { readonly phase: 'error'; readonly file: FileHandle; readonly error: ReaderError }
  | { readonly phase: 'open'; readonly file: FileHandle; readonly pageCount: number; readonly mode: string };

export interface OpenedDocument {
  readonly pageCount: number;
  readonly mode?: string;
  close?(): void;
}

// Turns a handle into a shown document; rejects with {code, message} when it can't.
export type Opener = (file: FileHandle, password?: string) => Promise<OpenedDocument>;
export type CloseGuard = () => Promise<boolean>;

export interface DocumentReader {
  getState(): ReaderState;
  subscribe(changed: (state: ReaderState) => void): () => void;
  // Answers whether the file is now open.
  open(file: FileHandle, options?: { discard?: boolean }): Promise<boolean>;
  openFromPicker(): Promise<boolean>;
  submitPassword(password: string): Promise<boolean>;
  cancel(): void;
  close(): void;
  setCloseGuard(guard: CloseGuard): () => void;
  // The shown document was read again from its file, which may have moved and may now
  // hold another number of pages.
  reloadedInPlace(pageCount: number): void;
  // The shown document's file took another name (a save under it).
  fileRenamed(): void;
}

export interface ReaderOptions {
  opener: Opener;
  pick?: () => Promise<FileHandle[]>;
  warn?: (message: string) => void;
}

export function readerError(reason: unknown): ReaderError {
  if (typeof reason === 'object' && reason !== null) {
    const { code, message } = reason as { code?: unknown; message?: unknown };
    if (typeof code === 'string') return { code, message: typeof message === 'string' ? message : code };
    if (typeof message === 'string') return { code: 'internal', message };
  }
  return { code: 'internal', message: String(reason) };
}

export function documentReader({ opener, pick = async () => [], warn = console.warn }: ReaderOptions): DocumentReader {
  let state: ReaderState = { phase: 'empty' };
  let shown: OpenedDocument | null = null;
  let generation = 0;
  let guard: CloseGuard | null = null;
  const watchers = new Set<(state: ReaderState) => void>();
  const set = (next: ReaderState) => {
    state = next;
    for (const changed of Array.from(watchers)) changed(next);
  };
  const release = (document: OpenedDocument | null) => {
    try {
      document?.close?.();
    } catch (reason) {
      warn(`closing the document failed: ${readerError(reason).message}`);
    }
  };
  const closeShown = () => {
    const previous = shown;
    shown = null;
    release(previous);
  };

  const attempt = async (file: FileHandle, password: string | undefined, wrongIfRefused: boolean) => {
    const mine = ++generation;
    closeShown();
    set({ phase: 'opening', file });
    try {
      const document = await opener(file, password);
      if (mine !== generation) {
        release(document);
        return false;
      }
      shown = document;
      set({ phase: 'open', file, pageCount: document.pageCount, mode: document.mode ?? 'view' });
      return true;
    } catch (reason) {
      if (mine !== generation) return false;
      const error = readerError(reason);
      if (error.code === 'password-required') set({ phase: 'needs-password', file, wrong: wrongIfRefused && password !== undefined });
      else if (error.code === 'wrong-password') set({ phase: 'needs-password', file, wrong: true });
      else set({ phase: 'error', file, error });
      return false;
    }
  };

  const reader: DocumentReader = {
    getState: () => state,
    subscribe(changed) {
      watchers.add(changed);
      return () => void watchers.delete(changed);
    },
    async open(file, { discard = false } = {}) {
      if (state.phase === 'open' && !discard && guard) {
        const asked = ++generation;
        const goOn = await guard().catch(() => false);
        // A newer open or close decided in the meantime.
        if (!goOn || asked !== generation) return false;
      }
      return attempt(file, undefined, false);
    },
    async openFromPicker() {
      const [file] = await pick();
      return file ? reader.open(file) : false;
    },
    async submitPassword(password) {
      if (state.phase !== 'needs-password') return false;
      return attempt(state.file, password, true);
    },
    cancel() {
      if (state.phase !== 'needs-password' && state.phase !== 'opening') return;
      generation++;
      set({ phase: 'empty' });
    },
    close() {
      generation++;
      closeShown();
      if (state.phase !== 'empty') set({ phase: 'empty' });
    },
    setCloseGuard(next) {
      guard = next;
      return () => {
        if (guard === next) guard = null;
      };
    },
    fileRenamed() {
      // The handle follows renames by itself; subscribers only need to read it again.
      set({ ...state });
    },
    reloadedInPlace(pageCount) {
      // The handle follows renames by itself; subscribers only need to read it again.
      set(state.phase === 'open' ? { ...state, pageCount } : { ...state });
    },
  };
  return reader;
}
