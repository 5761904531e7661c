// How documents reach a window's reader: the file handles that stand for what the
// desktop program opened, the Open dialog, the desktop's open events, and the open
// handler that turns a handle into a shown document.
import type { FileHandle } from '../frame/platform';
import type { Shell } from '../shell';
import type { DesktopEngineClient, OpenedDocument } from '../wire/engine';
import { DesktopEngineError, toEngineError } from '../wire/errors';
import type { PositionHistory } from '../viewer/history';
import type { Destination } from '../viewer/layout';
import type { ViewPosition } from '../viewer/pageView';
import type { ThumbnailStrip } from '../viewer/thumbnails';
import type { DocumentViewer } from '../viewer/viewer';
import { invoke, invokeWith, listenAll, type ArgsOf, type EventName } from '../wire/client';

const records = new WeakMap<FileHandle, OpenedDocument>();
const tokens = new WeakMap<FileHandle, string>();
const failures = new WeakMap<FileHandle, DesktopEngineError>();

const kProcessReads = 'the document process reads the file';

export function handleForRecord(record: OpenedDocument): FileHandle {
  const handle: FileHandle = {
    // The name follows the handle's current record, which a rename or an unlock replaces.
    get name() {
      return records.get(handle)?.name ?? record.name;
    },
    get size() {
      return records.get(handle)?.size ?? record.size;
    },
    writable: false,
    read: () => Promise.reject(new DesktopEngineError('unsupported', kProcessReads)),
  };
  records.set(handle, record);
  return handle;
}

export function handleForSession(token: string, name: string): FileHandle {
  const handle: FileHandle = {
    // Once opened or located, the handle is its record's.
    get name() {
      return records.get(handle)?.name ?? name;
    },
    get size() {
      return records.get(handle)?.size ?? 0;
    },
    writable: false,
    read: () => Promise.reject(new DesktopEngineError('unsupported', kProcessReads)),
  };
  tokens.set(handle, token);
  return handle;
}

export function handleForFailure(name: string, error: DesktopEngineError): FileHandle {
  const handle: FileHandle = { name, size: 0, writable: false, read: () => Promise.reject(error) };
  failures.set(handle, error);
  return handle;
}

export const recordOf = (handle: FileHandle) => records.get(handle);
export const tokenOf = (handle: FileHandle) => tokens.get(handle);

export function adoptRecord(handle: FileHandle, record: OpenedDocument): void {
  records.set(handle, record);
  tokens.delete(handle);
}

// The Open dialog of the desktop program: no handle when cancelled, when the file is
// already open in a tab, or when it would not open (the desktop sends that failure
// with the file's name, as "open://document"). What fails here is the dialog itself.
export async function pickFromDialog(shell: Shell): Promise<FileHandle[]> {
  try {
    const answer = await invoke(shell, 'open_dialog');
    return answer ? [handleForRecord(answer)] : [];
  } catch (thrown) {
    const error = toEngineError(thrown);
    return error.code === 'already-open' ? [] : [handleForFailure('', error)];
  }
}

export interface OpenListener {
  open(handle: FileHandle): Promise<unknown>;
  dragging?(payload: unknown): void;
  refused?(names: unknown): void;
  several?(question: unknown): void;
  warn?(message: string, error: unknown): void;
}

interface OpenPayload {
  name?: unknown;
  document?: OpenedDocument;
  error?: unknown;
}

export async function listenForOpens(shell: Shell, listener: OpenListener): Promise<() => void> {
  let queue: Promise<unknown> = Promise.resolve();
  const warn = listener.warn ?? ((message: string, error: unknown) => console.warn(message, error));
  const opened = (payload: OpenPayload) => {
    const name = typeof payload?.name === 'string' ? payload.name : '';
    let handle: FileHandle;
    // A file that could not be opened is shown like one that could: its failure is
    // told in a tab of its own, whatever went wrong.
    if (payload?.error !== undefined && payload.error !== null) {
      handle = handleForFailure(name, toEngineError(payload.error));
    } else if (payload?.document) {
      handle = handleForRecord(payload.document);
    } else {
      return;
    }
    // One after another, in the order the desktop sent them.
    queue = queue.then(() => listener.open(handle)).catch((error: unknown) => warn('opening failed', error));
  };
  const routes: [EventName, (payload: unknown) => void][] = [
    ['open://document', (payload) => opened(payload as OpenPayload)],
    ['open://drag-enter', (payload) => listener.dragging?.(payload)],
    ['open://drag-leave', () => listener.dragging?.(undefined)],
    ['open://refused', (payload) => listener.refused?.(payload)],
    ['open://several', (payload) => listener.several?.(payload)],
  ];
  const remove = await listenAll(shell, routes);
  try {
    await invoke(shell, 'take_pending_opens');
  } catch (error) {
    remove();
    throw error;
  }
  return remove;
}

// What a window's tabs say about a handle (they come with the tab list).
export interface OpenTabs {
  stillWanted(handle: FileHandle): boolean;
  showing(handle: FileHandle): { view?: ViewPosition; history?: Parameters<PositionHistory['restore']>[0] } | undefined;
  setAside(handle: FileHandle): void;
  missingFile(handle: FileHandle): void;
}

export interface Shown {
  pageCount: number;
  close?: () => void;
}

type Viewer = Pick<DocumentViewer, 'open' | 'restore' | 'history' | 'getState' | 'goToDestination'>;
type Strip = Pick<ThumbnailStrip, 'open'>;
type Client = Pick<DesktopEngineClient, 'show' | 'close' | 'forget' | 'initialView' | 'current'>;

export function makeOpenHandler(
  shell: Shell,
  client: Client,
  viewer: Viewer,
  tabs: OpenTabs | null,
  strip: Strip | null,
  warn: (message: string, error: unknown) => void = (message, error) => console.warn(message, error),
): (handle: FileHandle, password?: string) => Promise<Shown> {
  const call = async <K extends 'session_open' | 'unlock_document'>(command: K, args: ArgsOf<K>): Promise<OpenedDocument> => {
    try {
      return (await invokeWith(shell, command, args)) as OpenedDocument;
    } catch (thrown) {
      throw toEngineError(thrown);
    }
  };
  return async (handle, password) => {
    const failure = failures.get(handle);
    if (failure) {
      // Its own tab, so that the failure never stands over another document's.
      tabs?.showing(handle);
      throw failure;
    }
    let record = recordOf(handle);
    if (!record) {
      const token = tokenOf(handle);
      if (token === undefined || !tabs) {
        throw new DesktopEngineError('not-yet-supported', 'open documents with the Open button or by dropping them');
      }
      tabs.showing(handle);
      try {
        record = await call('session_open', { token });
      } catch (error) {
        if ((error as DesktopEngineError).code === 'io') tabs.missingFile(handle);
        throw error;
      }
      adoptRecord(handle, record);
    }
    if (record.needsPassword) {
      if (password === undefined) throw new DesktopEngineError('password-required', 'this document needs its password');
      record = await call('unlock_document', { doc: record.doc, password });
      adoptRecord(handle, record);
    }
    if (tabs && !tabs.stillWanted(handle)) return { pageCount: record.pageCount };
    const saved = tabs?.showing(handle);
    const document = client.show(record);
    viewer.open(document);
    strip?.open(document);
    if (saved?.view) viewer.restore(saved.view, { recordHistory: false });
    if (saved?.history) viewer.history.restore(saved.history);
    if (!saved?.view) void applyInitialView(client, viewer);
    const close = tabs
      ? () => {
          tabs.setAside(handle);
          client.forget();
        }
      : () => {
          client.close().catch((error: unknown) => warn('closing the document failed', error));
        };
    return { pageCount: record.pageCount, close };
  };
}

interface InitialView {
  open?: { kind?: string; target?: Destination } | null;
}

export async function applyInitialView(client: Pick<Client, 'initialView' | 'current'>, viewer: Pick<Viewer, 'getState' | 'goToDestination'>): Promise<void> {
  const noted = client.current;
  let view: InitialView | null = null;
  try {
    view = (await client.initialView()) as InitialView | null;
  } catch {
    view = null;
  }
  const open = view?.open;
  if (!open || open.kind !== 'page' || !open.target) return;
  const state = viewer.getState();
  if (client.current !== noted || state.currentPage !== 0 || state.scrollTop !== 0) return;
  viewer.goToDestination(open.target);
}

// The open screen's check: a name ending in ".pdf", or "%PDF-" in the first bytes.
export async function looksLikePdf(handle: FileHandle): Promise<boolean> {
  if (handle.name.toLowerCase().endsWith('.pdf')) return true;
  const bytes = await handle.read(0, Math.min(1024, handle.size));
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return text.includes('%PDF-');
}
