// The attachments tab in the window: its controller over the shown document, read again
// after every edit and whenever another document is shown while the tab shows (else
// when it next shows), and the tab the rail holds.
import { useSyncExternalStore } from 'react';
import type { Frame } from '../frame/frame';
import { windowClass } from '../reader/LeftRail';
import type { Organise } from '../organise/install';
import type { DocumentViewer } from '../viewer/viewer';
import type { DesktopEngineClient } from '../wire/engine';
import { toEngineError } from '../wire/errors';
import { AttachmentsController } from './controller';
import { AttachmentsPanel } from './AttachmentsPanel';
import { attText } from './texts';
import './attachments.css';

export interface AttachmentsParts {
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
  organise: Organise;
  scope: Window;
  // A page's label by its position, once labels are read.
  label(page: number): string;
}

export interface AttachmentsTab {
  readonly controller: AttachmentsController;
  readonly label: string;
  readonly Panel: () => React.JSX.Element;
}

export function installAttachments({ frame, viewer, engine, organise, scope, label }: AttachmentsParts): AttachmentsTab {
  const failed = (error: unknown) => void frame.toast(toEngineError(error).message);
  const controller = new AttachmentsController({
    attachments: () => engine.attachments(),
    attachmentLimit: () => engine.attachmentLimit(),
    attachmentChecksum: (id) => engine.attachmentChecksum(id),
    pickAttachments: () => engine.pickAttachments(),
    saveAttachment: (id, suggested) => engine.saveAttachment(id, suggested),
    apply: (ops, step) =>
      viewer.edits.apply(ops, step).then(
        (result) => result !== null,
        (error: unknown) => (failed(error), false),
      ),
    undo: () => viewer.edits.undo().catch(failed),
    toast: (options) => frame.toasts.add(options),
  });

  const organising = () => frame.modes.getState().current === 'organise';
  const goToPage = (page: number) => {
    if (organising()) organise.grid.focus(page);
    else viewer.jumpToPage(page);
    if (windowClass(scope) === 'phone') frame.layout.setRailOpen(false);
  };

  let documentId: number | null = null;
  frame.reader.subscribe((state) => {
    const now = state.phase === 'open' ? viewer.documentId : null;
    if (now === documentId) return;
    documentId = now;
    if (now === null) controller.reset();
    else controller.documentShown();
  });
  engine.on('edit', () => {
    if (documentId !== null) controller.edited();
  });

  function Panel() {
    const mode = useSyncExternalStore(frame.modes.subscribe, () => frame.modes.getState().current);
    return (
      <AttachmentsPanel
        controller={controller}
        organising={mode === 'organise'}
        label={label}
        goToPage={goToPage}
        editInOrganise={() => frame.modes.switchTo('organise')}
      />
    );
  }
  return { controller, label: attText('tab'), Panel };
}
