// Document properties and the initial view in the window: their two commands, the
// reading of the shown document, and the one step each applies through its edits.
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { CommandDescriptor } from '../frame/commands';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { forbiddenText } from '../edits/commands';
import type { EditOperation } from '../edits/session';
import { store, useStore, type Store } from '../state/store';
import type { DocumentViewer } from '../viewer/viewer';
import type { DesktopEngineClient } from '../wire/engine';
import { readProperties } from './answer';
import { InitialViewDialog } from './InitialViewDialog';
import { readInitialView, zoomOfViewer, type ReadInitialView } from './initialView';
import { PropertiesDialog, type PropertiesState } from './PropertiesDialog';
import { propText } from './texts';
import './properties.css';

type ViewState = { phase: 'closed' } | { phase: 'open'; read: ReadInitialView; pageIds: readonly string[]; doc: number };

export interface PropertiesParts {
  frame: Frame;
  viewer: DocumentViewer;
  engine: DesktopEngineClient;
}

export interface PropertiesWindow {
  readonly properties: Store<PropertiesState>;
  readonly initialView: Store<ViewState>;
}

function PropertiesDialogs({ parts, window, doc }: { parts: PropertiesParts; window: PropertiesWindow; doc: () => number | null }) {
  const properties = useStore(window.properties);
  const view = useStore(window.initialView);
  const { frame, viewer } = parts;
  const copy = (text: string) =>
    void frame.platform.copyText(text).then((copied) => void frame.toast(copied.ok ? propText('copied') : propText('copyFailed', { reason: copied.reason })));
  const shownFor = properties.phase === 'closed' ? null : doc();
  const applyFor = (asked: number | null, label: string) => async (ops: readonly EditOperation[]) => {
    if (asked === null || doc() !== asked) throw new Error(propText('otherDocument'));
    await viewer.edits.apply(ops, label);
  };
  return (
    <>
      {properties.phase !== 'closed' && (
        <PropertiesDialog
          state={properties}
          copy={copy}
          onClose={() => window.properties.set({ phase: 'closed' })}
          onApply={(ops) =>
            applyFor(shownFor, propText('step'))(ops).then(
              () => null,
              (error: unknown) => (error instanceof Error && error.message === propText('otherDocument') ? propText('otherDocument') : propText('applyFailed')),
            )
          }
        />
      )}
      {view.phase === 'open' && (
        <InitialViewDialog
          read={view.read}
          pageIds={view.pageIds}
          current={() => {
            const state = viewer.getState();
            return { page: state.currentPage + 1, zoom: zoomOfViewer(state.zoom, state.percent) };
          }}
          onClose={() => window.initialView.set({ phase: 'closed' })}
          onApply={(op) => applyFor(view.doc, propText('view.step'))([op]).then(() => true, () => false)}
        />
      )}
    </>
  );
}

export function installProperties(parts: PropertiesParts): PropertiesWindow {
  const { frame, viewer, engine } = parts;
  const window: PropertiesWindow = { properties: store<PropertiesState>({ phase: 'closed' }), initialView: store<ViewState>({ phase: 'closed' }) };
  const shown = () => frame.reader.getState().phase === 'open' && viewer.documentId !== null && engine.current !== null;
  const doc = () => (shown() ? (engine.current?.doc ?? null) : null);
  const blockedText = () => {
    if (!shown() || viewer.edits.getState().blocked === 'no-document') return textFor('edit.noDocument');
    if (viewer.edits.getState().blocked === 'diverged') return textFor('edit.diverged');
    return null;
  };
  const register = (id: string, own: Partial<CommandDescriptor>) => {
    const known = kCatalogue.find((entry) => entry.id === id);
    const base: CommandDescriptor = known ? catalogueCommand(known) : { id, title: id };
    frame.registry.register({ ...base, delegated: false, ...own });
  };

  register('file.properties', {
    keywords: ['properties', 'metadata', 'title', 'author', 'keywords', 'info', 'fonts'],
    enabled: () => (shown() ? true : textFor('edit.noDocument')),
    run: async () => {
      const asked = doc();
      if (asked === null) return;
      window.properties.set({ phase: 'reading' });
      const still = () => window.properties.get().phase === 'reading' && doc() === asked;
      try {
        const answer = readProperties(await engine.properties());
        if (!still()) return;
        const { blocked } = viewer.edits.getState();
        const editable = blocked === null && !viewer.edits.getState().forbidden.includes('edit');
        // A page whose size the engine could not read has none to name.
        const pages = (engine.current?.pages ?? []).flatMap(({ width, height, rotate }) =>
          width === null || height === null ? [] : [{ width, height, rotation: rotate }],
        );
        window.properties.set({ phase: 'ready', answer, pages, editable });
      } catch {
        if (still()) window.properties.set({ phase: 'failed' });
      }
    },
  });

  register('organise.initial-view', {
    group: kCatalogue.find((entry) => entry.id === 'edit.undo')?.group ?? 'Edit',
    keywords: ['open', 'opens', 'zoom', 'layout', 'page mode', 'viewer preferences'],
    home: ['edit-menu'],
    enabled: () => {
      const blocked = blockedText();
      if (blocked) return blocked;
      const forbidden = viewer.edits.forbids([{ op: 'setInitialView' }]);
      return forbidden ? forbiddenText(forbidden) : true;
    },
    run: async () => {
      const asked = doc();
      const pages = engine.current?.pages ?? [];
      if (asked === null) return;
      let answer: unknown;
      try {
        answer = await engine.initialView();
      } catch {
        void frame.toast(propText('view.failed'));
        return;
      }
      if (doc() !== asked) return;
      window.initialView.set({ phase: 'open', read: readInitialView(answer, pages.length), pageIds: pages.map((page) => page.id), doc: asked });
    },
  });

  const refresh = () => frame.registry.refresh();
  viewer.edits.subscribe(refresh);
  frame.reader.subscribe(refresh);
  frame.addDialogs(<PropertiesDialogs parts={parts} window={window} doc={doc} />);
  return window;
}
