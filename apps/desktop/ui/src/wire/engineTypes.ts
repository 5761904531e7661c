// What the engine client gives the window: the document the viewer opens, the events
// it tells, and what a save wrote.
import type { HistoryView } from '../edits/history';
import type { EditSource } from '../edits/session';
import type { Transport } from '../transport';
import type { DesktopEngineError } from './errors';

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

// An edit's outcome as the viewer follows it: the pages to draw again, and the whole
// page list when their order changed.
export interface EditEvent {
  pages: readonly ViewerPage[];
  history: HistoryView;
  order?: readonly ViewerPage[];
}

export interface ClientEvents {
  edit: EditEvent;
  restarted: { reason: 'error'; reopened: boolean };
  'restart-failed': { reason: 'error'; error: DesktopEngineError };
  'password-required': Record<string, never>;
}

export interface ClientOptions {
  transport?: Transport;
  // Registers a document's merge sources again, before its edits that read them are
  // replayed into a restarted engine.
  prepare?: (doc: number, sources: readonly EditSource[]) => Promise<void>;
}

export type SaveTarget = 'in-place' | 'overwrite' | 'new-file';

// What a save wrote: the file's name, whether the engine's history went with it, and
// whether the dates stayed as they were to keep a certification valid.
export interface SavedFile {
  name: string;
  historyCleared: boolean;
  metadataNotUpdated: boolean;
}
