// The edit commands in the window's registry, over the reader's viewer and the engine
// client; an edit that fails says why in a toast, and so does each warning of an edit's
// notice, in its own words.
import type { Frame } from '../frame/frame';
import type { DesktopEngineClient } from '../wire/engine';
import { toEngineError } from '../wire/errors';
import type { DocumentViewer } from '../viewer/viewer';
import { editCommands, type EditTarget } from './commands';

export function installEditing(frame: Frame, viewer: DocumentViewer, engine: DesktopEngineClient): void {
  const failed = (error: unknown) => void frame.toast(toEngineError(error).message);
  const edits = viewer.edits;
  const target: EditTarget = {
    edits: {
      getState: () => edits.getState(),
      forbids: (ops) => edits.forbids(ops),
      apply: (ops, label) => edits.apply(ops, label).catch((error: unknown) => (failed(error), null)),
      undo: () => edits.undo().catch((error: unknown) => (failed(error), null)),
      redo: () => edits.redo().catch((error: unknown) => (failed(error), null)),
      goTo: (position) => edits.goTo(position).catch((error: unknown) => (failed(error), null)),
    },
    shown: () => frame.reader.getState().phase === 'open' && viewer.documentId !== null,
    currentPage: () => {
      const index = viewer.getState().currentPage;
      const id = engine.current?.pages[index]?.id;
      return id === undefined ? null : { number: index + 1, id };
    },
    rotationOf: (id) => engine.current?.pages.find((page) => page.id === id)?.rotate ?? null,
  };
  for (const command of editCommands(target)) frame.registry.register(command);
  let told = edits.getState().notice;
  edits.subscribe((state) => {
    frame.registry.refresh();
    if (state.notice === told) return;
    told = state.notice;
    for (const warning of told?.warnings ?? []) frame.toast(warning);
  });
  frame.reader.subscribe(() => frame.registry.refresh());
}
