// Saving in the window: Save, Save as and Save a copy in the registry, the questions
// beside the frame's dialogs, the desktop's notices of files changed under unsaved
// edits, and the tab, reader and window title following a new name.
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { CommandDescriptor } from '../frame/commands';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { adoptRecord, recordOf } from '../opening/opening';
import type { Shell } from '../shell';
import type { DesktopTabs } from '../tabs/tabs';
import type { DocumentViewer } from '../viewer/viewer';
import { invoke, listen } from '../wire/client';
import type { DesktopEngineClient } from '../wire/engine';
import { saveFlows, type SaveFlows } from './flows';
import { SaveQuestions } from './SaveQuestions';

export interface SavingParts {
  shell: Shell;
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
  tabs: DesktopTabs | null;
  warn(message: string, error: unknown): void;
}

// Why saving cannot run now, if it cannot: no document, a diverged history, a save
// under way.
function savingRefusal(frame: Frame, viewer: DocumentViewer, flows: SaveFlows): string | null {
  const { blocked } = viewer.edits.getState();
  if (frame.reader.getState().phase !== 'open' || blocked === 'no-document') return textFor('edit.noDocument');
  if (blocked === 'diverged') return textFor('edit.diverged');
  if (flows.running.get() || viewer.edits.getState().saving) return textFor('save.underWay');
  return null;
}

export function installSaving({ shell, frame, viewer, engine, tabs, warn }: SavingParts): SaveFlows {
  const flows = saveFlows({
    engine,
    edits: () => (frame.reader.getState().phase === 'open' ? viewer.edits : null),
    reload: (doc) => invoke(shell, 'reload_document', { doc }),
    saveCopy: async (doc) => {
      const answer = await invoke(shell, 'save_copy', { doc });
      return typeof answer === 'string' ? answer : null;
    },
    renamed: (doc, name) => {
      const state = frame.reader.getState();
      if (state.phase === 'open') {
        const record = recordOf(state.file);
        if (record?.doc === doc) adoptRecord(state.file, { ...record, name });
      }
      engine.renamed(doc, name);
      tabs?.fileRenamed();
      frame.reader.fileRenamed();
    },
    toast: (message) => void frame.toast(message),
  });
  const entry = (id: string) => kCatalogue.find((known) => known.id === id);
  const command = (id: string, own: Partial<CommandDescriptor>): void => {
    const known = entry(id);
    if (known) frame.registry.register({ ...catalogueCommand(known), delegated: false, ...own });
  };
  const refusal = () => savingRefusal(frame, viewer, flows);
  command('file.save', {
    home: ['top-bar'],
    enabled: () => refusal() ?? (viewer.edits.getState().history.unsaved > 0 ? true : textFor('save.nothingUnsaved')),
    run: () => flows.save('in-place'),
  });
  command('file.save-as', {
    home: ['top-bar'],
    requires: 'canSaveAsDialog',
    enabled: () => refusal() ?? true,
    run: () => flows.save('new-file'),
  });
  command('file.save-copy', {
    enabled: () => (frame.reader.getState().phase === 'open' ? true : textFor('edit.noDocument')),
    run: () => flows.saveCopy(),
  });
  flows.running.subscribe(() => frame.registry.refresh());
  frame.reader.subscribe(() => flows.shownChanged());
  frame.addDialogs(<SaveQuestions flows={flows} />);
  listen(shell, 'document://conflict', ({ doc }) => flows.conflicted(doc)).catch((error: unknown) => warn('listening for files changed outside', error));
  return flows;
}
