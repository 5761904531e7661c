// Unsaved edits in the window: the desktop told which documents hold them, its close and
// quit questions answered by asking the user, the reader's guard for a document it gives
// up for good, and the tab close question.
import type { Frame } from '../frame/frame';
import { recordOf } from '../opening/opening';
import type { SaveFlows } from '../saving/flows';
import type { Shell } from '../shell';
import type { DesktopTabs } from '../tabs/tabs';
import type { DocumentViewer } from '../viewer/viewer';
import { invoke, listen } from '../wire/client';
import type { DesktopEngineClient } from '../wire/engine';
import { decide, desktopConfirmations, reportOf, unsavedQuestions, type UnsavedQuestions } from './questions';
import { UnsavedQuestionDialog } from './UnsavedQuestion';

export interface UnsavedParts {
  shell: Shell;
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
  tabs: DesktopTabs | null;
  flows: SaveFlows;
  warn(message: string, error: unknown): void;
}

// Calls `changed` after anything that can change which documents hold unsaved steps:
// an edit, a save (the controller's history), the shown document, a dropped history.
export function watchUnsaved(engine: DesktopEngineClient, viewer: DocumentViewer, frame: Frame, changed: () => void): () => void {
  const stops = [
    engine.on('edit', changed),
    viewer.edits.subscribe(changed),
    frame.reader.subscribe(changed),
    // Told before the history goes.
    engine.whenDropped(() => queueMicrotask(changed)),
  ];
  return () => stops.forEach((stop) => stop());
}

export function installUnsaved({ shell, frame, viewer, engine, tabs, flows, warn }: UnsavedParts): UnsavedQuestions {
  const questions = unsavedQuestions();
  let sent = '';
  const report = (force = false) => {
    const next = reportOf(engine);
    const key = JSON.stringify(next);
    if (key === sent && !force) return;
    sent = key;
    invoke(shell, 'set_unsaved', next).catch(() => {});
  };
  watchUnsaved(engine, viewer, frame, () => report());
  report(true);

  const shown = () => {
    const state = frame.reader.getState();
    if (state.phase !== 'open') return null;
    const record = recordOf(state.file);
    return record ? { doc: record.doc, name: state.file.name } : null;
  };
  const save = () => flows.save('in-place');
  const confirmations = desktopConfirmations({
    questions,
    engine,
    shown: () => shown()?.doc ?? null,
    save,
    send: (command, args) => {
      // The desktop is told no more than it is about to act on; what follows reports anew.
      if (command === 'set_unsaved') sent = '';
      return invoke(shell, command, args as never);
    },
  });
  // Asks of the shown document only; a name is the tab question's.
  const askTab = async () => {
    const document = shown();
    const unsaved = document ? engine.unsaved(document.doc) : 0;
    if (!document || unsaved === 0) return true;
    return decide(await questions.ask('tab', unsaved, true, document.name), save);
  };

  listen(shell, 'window://confirm-close', () => void confirmations.confirmClose()).catch((error: unknown) => warn('listening for a close to confirm', error));
  listen(shell, 'window://confirm-quit', () => void confirmations.confirmQuit()).catch((error: unknown) => warn('listening for a quit to confirm', error));

  // A tab keeps its document when the reader shows another: only a document no tab
  // holds is lost when replaced.
  frame.reader.setCloseGuard(() => {
    const state = frame.reader.getState();
    if (tabs && state.phase === 'open' && tabs.tabOf(state.file)) return Promise.resolve(true);
    return askTab();
  });
  tabs?.setCloseQuestion(askTab);
  frame.addDialogs(<UnsavedQuestionDialog questions={questions} />);
  return questions;
}
