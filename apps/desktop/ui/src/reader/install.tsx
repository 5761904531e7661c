// The window's reader: the viewer and the thumbnail strip in their slots, the open
// handler, the reader's bar and the left rail, the reading commands the frame's
// catalogue keeps hidden until given here, and the parts that work on the shown
// document (editing, saving, organising, properties, attachments, protection, printing).
// The styles cascade in the order the modules start: the reader's first, then the
// views' and the parts' that refine them, the opening's last.
import './reader.css';
import { Rail, Workspace } from './Workspace';
import { installPrinting } from '../printing/printing';
import { installEditing } from '../edits/install';
import { installSaving } from '../saving/install';
import { installProperties } from '../properties/install';
import { installProtection } from '../protection/install';
import { installSanitise } from '../sanitise/install';
import { installUnsaved } from '../unsaved/install';
import { installOrganise } from '../organise/install';
import { installAttachments } from '../attachments/install';
import '../opening/opening.css';
import type { AppContext } from '../context';
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { Frame } from '../frame/frame';
import { ModeSwitcher } from '../frame/ModeSwitcher';
import { textFor } from '../frame/texts';
import { fileChanges } from '../opening/fileChanges';
import { installOpening } from '../opening/install';
import { makeOpenHandler, recordOf } from '../opening/opening';
import { store } from '../state/store';
import { installTabCommands, installTabs } from '../tabs/install';
import { desktopTabs } from '../tabs/tabs';
import { pageHost, type Host } from '../viewer/host';
import { attachInput } from '../viewer/input';
import { defaultLabel, ThumbnailStrip } from '../viewer/thumbnails';
import { DocumentViewer } from '../viewer/viewer';
import { listenForPageMenu, PageMenu, type PageMenuPlace } from './PageMenu';
import { outlineSource } from './OutlinePanel';
import { pageFromText } from './pageLabels';
import { installLinks, installSelection } from './pageLayers';
import { keepRail } from './railStorage';
import { findBarState, labelStore, whenDrawn, type Lost, type Reading } from './reading';
import { readingActions, registerFindSteps, registerPagingStates, shownActions } from './readingCommands';
import { showRepaired } from './repaired';

export type { Reading };

// A caption under a thumbnail stays short whatever the label's length.
const kCaptionChars = 64;
const caption = (label: string | undefined) => (label !== undefined && label.length > kCaptionChars ? `${label.slice(0, kCaptionChars)}…` : label);

export function installReader(context: AppContext, { frame }: { frame: Frame }, { scope = window, host = pageHost(scope) }: { scope?: Window; host?: Host } = {}): Reading {
  const { shell, engine } = context;
  const viewer = new DocumentViewer({ client: engine, host });
  // The first mode registered is the one a window starts in.
  frame.modes.register({ id: 'reading', title: textFor('mode.reading.title'), label: textFor('mode.reading.label'), icon: 'file' });
  // The switcher sits in the status bar while a document is shown: the reader's bar is
  // full with the find bar open.
  let withdrawSwitcher: (() => void) | null = null;
  frame.reader.subscribe((state) => {
    const wanted = state.phase === 'open';
    if (wanted && !withdrawSwitcher) withdrawSwitcher = frame.statusBar.add({ id: 'mode', node: <ModeSwitcher modes={frame.modes} /> });
    if (!wanted && withdrawSwitcher) {
      withdrawSwitcher();
      withdrawSwitcher = null;
    }
  });
  attachInput(viewer, host, (scope as Window & { ResizeObserver?: typeof ResizeObserver }).ResizeObserver);
  const labels = labelStore(
    () => engine.labelRanges(),
    () => engine.document?.pages.map((page) => page.id) ?? null,
    whenDrawn(viewer, scope),
  );
  const strip = new ThumbnailStrip({
    client: engine,
    viewer,
    host,
    name: textFor('viewer.pages'),
    label: (page) => defaultLabel(page, viewer.getState().pageCount, caption(labels.get()?.labelOf(page))),
  });
  const findBar = findBarState(() => viewer.find.close());
  const outline = outlineSource(
    () => engine.outline(),
    () => engine.document,
  );
  keepRail(frame.layout, context.storage, host, scope);
  const warn = (message: string, error: unknown) => console.warn(message, error);
  const tabs = frame.platform.capabilities.multiWindow
    ? desktopTabs({ shell, reader: frame.reader, viewer, engine, warn, toast: (message) => frame.toast(message) })
    : null;
  frame.provideOpener(makeOpenHandler(shell, engine, viewer, tabs, strip));
  const pick = () => frame.platform.openFiles({ multiple: false });

  const goTo = kCatalogue.find((entry) => entry.id === 'nav.go-to-page');
  if (goTo) {
    frame.registry.register({
      ...catalogueCommand(goTo),
      args: {
        prompt: textFor('viewer.goToPage'),
        prefixes: ['p'],
        get hint() {
          return textFor('viewer.goToPage.hint', { total: viewer.getState().pageCount });
        },
        // The page field's own rule: a label first, then a number.
        parse: (text) => {
          const total = viewer.getState().pageCount;
          const typed = text.trim();
          const page = pageFromText(typed, total, labels.get(), (value) => value.toLocaleLowerCase());
          if (page === null) return { ok: false, error: textFor('page.missing', { value: typed, total }) };
          return { ok: true, value: page, summary: defaultLabel(page, total, labels.get()?.labelOf(page)).name };
        },
      },
    });
  }
  registerPagingStates(frame, viewer);
  registerFindSteps(frame);
  installSelection(frame, viewer, engine, scope);
  installLinks(frame, viewer, engine, scope);
  const sidebar = kCatalogue.find((entry) => entry.id === 'view.toggle-sidebar');
  if (sidebar) frame.registry.register({ ...catalogueCommand(sidebar), checked: () => frame.layout.getState().rail.open });
  const pageLayout = kCatalogue.find((entry) => entry.id === 'view.page-layout');
  if (pageLayout) frame.registry.register({ ...catalogueCommand(pageLayout), checked: () => viewer.getState().pageLayout });
  // The menus mark the layout in force.
  let shownLayout = viewer.getState().pageLayout;
  viewer.subscribe(({ pageLayout: now }) => {
    if (now === shownLayout) return;
    shownLayout = now;
    frame.registry.refresh();
  });
  const focusMode = kCatalogue.find((entry) => entry.id === 'view.focus-mode');
  if (focusMode) frame.registry.register({ ...catalogueCommand(focusMode), checked: () => frame.layout.getState().focusMode });
  // Focus mode leaves the pages alone on screen: the rail goes by its own rule, the bars here.
  frame.layout.subscribe(({ focusMode: on }) => scope.document.documentElement.toggleAttribute('data-focus-mode', on));
  frame.layout.subscribe(() => frame.registry.refresh());
  if (tabs) installTabCommands(frame, tabs);
  installEditing(frame, viewer, engine);
  const flows = installSaving({ shell, frame, viewer, engine, tabs, warn });
  installUnsaved({ shell, frame, viewer, engine, tabs, flows, warn });
  const organise = installOrganise({ shell, frame, viewer, engine, flows, scope, host });
  installProperties({ frame, viewer, engine });
  const attachments = installAttachments({ frame, viewer, engine, organise, scope, label: (page) => labels.get()?.labelOf(page) || String(page + 1) });
  installProtection({ frame, viewer, engine, flows });
  installSanitise({ frame, viewer, engine });
  if (frame.platform.capabilities.hasNativePrint) {
    installPrinting(frame, {
      shell,
      shown: () => {
        const state = frame.reader.getState();
        const doc = state.phase === 'open' ? recordOf(state.file)?.doc : undefined;
        return doc === undefined ? null : { doc, currentPage: viewer.getState().currentPage };
      },
      warn,
    });
  }
  const pageMenu = store<PageMenuPlace>(null);
  listenForPageMenu(viewer.element, pageMenu);
  frame.addDialogs(
    <PageMenu registry={frame.registry} place={pageMenu} run={(id) => void frame.registry.run(id, undefined, 'button').catch((error: unknown) => reportError(error))} />,
  );
  const opening = installOpening(context, frame, pick);
  const changes = frame.platform.capabilities.canWatchFiles ? fileChanges({ shell, frame, engine, viewer, strip, tabs, warn }) : null;
  const lost = store<Lost>(null);
  // The reading commands go while the document is lost: they would act on a view that isn't shown.
  let withdraw: (() => void) | null = null;
  const offerReading = () => {
    const wanted = frame.reader.getState().phase === 'open' && lost.get() === null;
    if (wanted && !withdraw) {
      const own = frame.registry.provideActions(readingActions(viewer, findBar, (command) => frame.openPalette(command)), 'reading');
      const shared = frame.registry.provideActions(shownActions(frame.layout));
      withdraw = () => (own(), shared());
    }
    if (!wanted && withdraw) {
      withdraw();
      withdraw = null;
      findBar.close();
    }
  };
  lost.subscribe(offerReading);
  // The find bar belongs to the reading view.
  frame.modes.subscribe(() => {
    if (frame.modes.getState().current !== 'reading') findBar.close();
  });
  let shown: number | null = null;
  let phase = frame.reader.getState().phase;
  frame.reader.subscribe((state) => {
    if (state.phase !== phase) void opening.recent?.refresh();
    phase = state.phase;
    if (state.phase !== 'open') lost.set(null);
    offerReading();
    const documentId = state.phase === 'open' ? viewer.documentId : null;
    if (documentId !== shown) {
      shown = documentId;
      if (documentId !== null) labels.reload();
    }
  });
  // An edit may have changed the labels (page labels set, pages moved or deleted).
  engine.on('edit', () => {
    if (shown !== null) labels.reload();
  });
  engine.on('restarted', ({ reopened }) => {
    if (reopened) frame.toast(textFor('tabs.restarted'));
  });
  engine.on('password-required', () => lost.set('locked'));
  engine.on('restart-failed', ({ error }) => lost.set(error.code === 'closed' ? 'closed' : 'failed'));
  const opened = tabs ? installTabs(context, frame, tabs, viewer, scope, warn) : { whenRestored: Promise.resolve(), ready: Promise.resolve(), parts: null };
  // Files asked for at the start open after the restored tabs.
  const opens = opening.listen(opened.whenRestored);
  showRepaired(frame, engine, viewer);
  const ready = Promise.all([opens, opened.ready]).then(() => undefined);
  const reading: Reading = { viewer, strip, layout: frame.layout, findBar, outline, tabs, lost, labels: labels.get, labelsChanged: labels.subscribe, organise, attachments, ready };
  context.slots.fill('workspace', <Workspace frame={frame} reading={reading} pick={pick} scope={scope} parts={opened.parts} recent={opening.recent} changes={changes} dragging={opening.dragging} />);
  context.slots.fill('rail', <Rail frame={frame} reading={reading} scope={scope} />);
  return reading;
}
