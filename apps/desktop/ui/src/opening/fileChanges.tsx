// What the window does when the desktop reports that a document's file changed on disk:
// a reloaded file takes the old document's place (the shown one where the reader was,
// a background tab's in that tab), and a gone or unreadable file of the shown document
// puts a notice above it, from which the file can be located again or the document closed.
import { useSyncExternalStore } from 'react';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { Notice } from '../widgets';
import { MissingFileNotice } from '../tabs/locate';
import type { Shell } from '../shell';
import type { DesktopTabs } from '../tabs/tabs';
import { messageOf } from '../tabs/tabs';
import type { DesktopEngineClient, OpenedDocument } from '../wire/engine';
import type { ThumbnailStrip } from '../viewer/thumbnails';
import type { DocumentViewer } from '../viewer/viewer';
import { adoptRecord, handleForRecord } from './opening';
import { invoke, listenAll } from '../wire/client';
import { store } from '../state/store';

export type FileProblemKind = 'missing' | 'unreadable';

export interface FileProblem {
  readonly doc: number;
  readonly kind: FileProblemKind;
}

export interface FileChanges {
  // The shown document's problem, while it is the engine client's current one.
  problem(): FileProblem | null;
  subscribe(changed: () => void): () => void;
  locate(): Promise<void>;
  close(): void;
}

export interface FileChangeParts {
  shell: Shell;
  frame: Frame;
  engine: Pick<DesktopEngineClient, 'current' | 'show' | 'forgetClosed'>;
  viewer: Pick<DocumentViewer, 'open' | 'reload' | 'restore' | 'viewPosition' | 'history' | 'getState'>;
  strip: Pick<ThumbnailStrip, 'open'> | null;
  tabs: DesktopTabs | null;
  warn(message: string, error: unknown): void;
}

const isRecord = (value: unknown): value is OpenedDocument => {
  const record = value as Partial<OpenedDocument> | null;
  return typeof record === 'object' && record !== null && Number.isInteger(record.doc) && Number.isInteger(record.pageCount) && Array.isArray(record.pages);
};

export function fileChanges({ shell, frame, engine, viewer, strip, tabs, warn }: FileChangeParts): FileChanges {
  const problem = store<FileProblem | null>(null);
  const setProblem = problem.set;
  const shownDoc = () => engine.current?.doc;
  const closeDoc = (doc: number) => void invoke(shell, 'close_document', { doc }).catch(() => {});

  // The record in the shown document's place: in place, at the same position and with
  // the same history, when the reader shows it and no password is asked; else by an open.
  // The same file read again keeps what is on screen until its new pixels come.
  const putInPlace = async (record: OpenedDocument, sameFile: boolean) => {
    const state = frame.reader.getState();
    if (state.phase !== 'open' || record.needsPassword) {
      const file = state.phase === 'open' && tabs?.tabOf(state.file) ? state.file : handleForRecord(record);
      adoptRecord(file, record);
      await frame.reader.open(file, { discard: true });
      return;
    }
    const position = viewer.viewPosition();
    const samePages = viewer.getState().pageCount === record.pageCount;
    const history = viewer.history.snapshot();
    adoptRecord(state.file, record);
    const shown = engine.show(record);
    if (sameFile) viewer.reload(shown);
    else viewer.open(shown);
    strip?.open(shown);
    viewer.restore(position, { recordHistory: false });
    // Places in another set of pages would point elsewhere.
    if (samePages) viewer.history.restore(history);
    frame.reader.reloadedInPlace(record.pageCount);
  };

  const reloaded = (payload: unknown) => {
    const { previous, document: record } = (payload ?? {}) as { previous?: unknown; document?: unknown };
    if (typeof previous !== 'number' || !isRecord(record)) return;
    engine.forgetClosed(previous);
    if (previous !== shownDoc()) {
      if (!tabs?.reloaded(previous, record)) closeDoc(record.doc);
      return;
    }
    void putInPlace(record, true).then(
      () => {
        setProblem(null);
        frame.toast(textFor('reader.file.reloaded', { name: record.name }));
      },
      (error: unknown) => warn('showing a reloaded file', error),
    );
  };
  const noticed = (kind: FileProblemKind) => (payload: unknown) => {
    const doc = (payload as { doc?: unknown } | null)?.doc;
    if (typeof doc === 'number' && doc === shownDoc()) setProblem({ doc, kind });
  };
  listenAll(shell, [
    ['document://reloaded', reloaded],
    ['document://missing', noticed('missing')],
    ['document://unreadable', noticed('unreadable')],
  ]).catch((error: unknown) => warn('listening for file changes', error));

  return {
    problem: () => {
      const known = problem.get();
      return known && known.doc === shownDoc() ? known : null;
    },
    subscribe: problem.subscribe,
    async locate() {
      const before = shownDoc();
      try {
        const record = await invoke(shell, 'open_dialog');
        if (!record) return;
        if (!isRecord(record)) throw new Error('the desktop answered no document');
        await putInPlace(record, false);
        if (before !== undefined && before !== record.doc && !record.needsPassword) closeDoc(before);
        setProblem(null);
      } catch (error) {
        frame.toast(messageOf(error));
      }
    },
    close() {
      setProblem(null);
      if (tabs) tabs.closeShown();
      else frame.reader.close();
    },
  };
}

export function FileProblemNotice({ changes, shown }: { changes: FileChanges; shown: boolean }) {
  const problem = useSyncExternalStore(changes.subscribe, changes.problem);
  if (!problem || !shown) return null;
  if (problem.kind === 'unreadable') {
    return (
      <div className="osmira-file-problem">
        <Notice tone="warning">
          <strong>{textFor('reader.file.unreadable')}</strong>
        </Notice>
      </div>
    );
  }
  return <MissingFileNotice onLocate={() => void changes.locate()} onClose={() => changes.close()} body="reader.file.missing.body" />;
}
