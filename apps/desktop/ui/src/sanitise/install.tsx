// Sanitising the shown document: the command, the sanitise dialog and the report of
// the last removal, which goes once that removal is undone or replaced.
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { useStore } from '../state/store';
import type { DocumentViewer } from '../viewer/viewer';
import type { DesktopEngineClient } from '../wire/engine';
import { saveExport } from '../saving/export';
import { SanitiseController } from './controller';
import { ReportDialog, SanitiseDialog } from './dialogs';

export interface SanitiseToolParts {
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
}

function SanitiseDialogs({ controller, file, unsaved }: { controller: SanitiseController; file: () => string; unsaved: () => boolean }) {
  const { dialog, report, reportOpen } = useStore(controller.state);
  if (dialog.kind !== 'closed') {
    return (
      <SanitiseDialog
        dialog={dialog}
        file={file()}
        onPreset={(preset) => controller.choosePreset(preset)}
        onTick={(category, on) => controller.tick(category, on)}
        onRemove={() => void controller.remove()}
        onClose={() => controller.close()}
      />
    );
  }
  if (report && reportOpen) {
    return (
      <ReportDialog
        report={report}
        unsaved={unsaved()}
        onCopy={() => void controller.copyReport()}
        onExport={(form) => void controller.exportReport(form)}
        onClose={() => controller.closeReport()}
      />
    );
  }
  return null;
}

export function installSanitise({ frame, viewer, engine }: SanitiseToolParts): SanitiseController {
  const shownDoc = () => (frame.reader.getState().phase === 'open' ? (engine.current?.doc ?? null) : null);
  const fileName = () => engine.current?.name ?? '';
  const download = frame.platform.download;
  const controller = new SanitiseController({
    shownDoc,
    fileName,
    preview: (categories) => engine.previewSanitise(categories),
    wouldViolate: (ops) => engine.wouldViolate(ops),
    apply: (ops, label) => viewer.edits.apply(ops, label),
    undo: () => viewer.edits.undo(),
    history: () => viewer.edits.getState().history,
    toast: (options) => frame.toasts.add(options),
    copyText: (text) => frame.platform.copyText(text),
    saveExport: (name, content) =>
      download ? saveExport(name, content, { download }) : Promise.reject(new Error('this platform keeps no exported files')),
  });
  const known = kCatalogue.find((entry) => entry.id === 'security.sanitise');
  frame.registry.register({
    ...(known ? catalogueCommand(known) : { id: 'security.sanitise', title: 'Sanitise document…' }),
    delegated: false,
    icon: 'eraser',
    home: ['edit-menu'],
    enabled: () => {
      const { blocked } = viewer.edits.getState();
      if (shownDoc() === null || blocked === 'no-document') return textFor('edit.noDocument');
      if (blocked === 'diverged') return textFor('edit.diverged');
      return true;
    },
    run: () => controller.open(),
  });
  let lastDoc: number | null = null;
  const follow = () => {
    const doc = shownDoc();
    if (doc !== lastDoc) {
      lastDoc = doc;
      controller.showDocument(doc);
    }
    controller.followHistory(viewer.edits.getState().history);
    frame.registry.refresh();
  };
  viewer.edits.subscribe(follow);
  frame.reader.subscribe(follow);
  frame.addDialogs(<SanitiseDialogs controller={controller} file={fileName} unsaved={() => engine.unsaved() > 0} />);
  return controller;
}
