// The window's reader: the viewer and the thumbnail strip in their slots, the open
// screen and the password prompt, the open handler and the desktop's open events, the
// reader's bar with the page field and the find bar, the left rail, and the reading
// commands the frame's catalogue keeps hidden until given here.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { AppContext } from '../context';
import { catalogueCommand, kCatalogue } from '../frame/catalogue';
import type { Actions } from '../frame/commands';
import { frameFor, type Frame } from '../frame/frame';
import type { Layout } from '../frame/layout';
import type { DocumentReader } from '../frame/reader';
import { StatusButton } from '../frame/statusbar';
import { textFor } from '../frame/texts';
import { Button, IconButton, Notice } from '../frame/widgets';
import { FindBar } from '../reader/FindBar';
import { closeRailIfOver, LeftRail, useWindowClass } from '../reader/LeftRail';
import { MoreSheet } from '../reader/MoreSheet';
import { OutlinePanel, outlineSource, type OutlineSource } from '../reader/OutlinePanel';
import { listenForPageMenu, PageMenu, type PageMenuPlace } from '../reader/PageMenu';
import { resolvePageAppearance, usePageAppearance } from '../reader/pageAppearance';
import { pageFromText, pageLabels, type PageLabels } from '../reader/pageLabels';
import { LockedPageNumberField, PageNumberField } from '../reader/PageNumberField';
import { ZoomControl } from '../reader/ZoomControl';
import { keepRail } from '../reader/railStorage';
import '../reader/reader.css';
import { pageHost, type Host } from '../viewer/host';
import { attachInput } from '../viewer/input';
import { defaultLabel, ThumbnailStrip } from '../viewer/thumbnails';
import { DocumentViewer } from '../viewer/viewer';
import { selectableText, TextSelection, unrotated } from '../viewer/selection';
import { openableAddress, PageLinks, pageLinks, type LinkAction } from '../viewer/links';
import { LinkQuestion } from '../reader/LinkQuestion';
import { kPageArrangements, type Destination, type PageArrangement } from '../viewer/layout';
import { isTextField } from '../frame/shortcuts';
import { desktopTabs, followWithTitle, listenForMovedTabs, messageOf, restoreSession, windowList, type DesktopTabs, type WindowList } from '../tabs/tabs';
import { LocatorDialog, MissingFileNotice, sessionLocator, type Locator } from '../tabs/locate';
import { RestoreNotice, restoreText } from '../tabs/RestoreNotice';
import { TabStrip } from '../tabs/TabStrip';
import { installPrinting } from '../printing/printing';
import { installEditing } from '../edits/install';
import { installSaving } from '../saving/install';
import { installProperties } from '../properties/install';
import { installProtection } from '../protection/install';
import { installUnsaved, watchUnsaved } from '../unsaved/install';
import { installOrganise, type Organise } from '../organise/install';
import { installAttachments, type AttachmentsTab } from '../attachments/install';
import { ModeSwitcher } from '../frame/ModeSwitcher';
import type { DesktopPlatform } from './desktopPlatform';
import { FileProblemNotice, fileChanges, type FileChanges } from './fileChanges';
import { listenForOpens, makeOpenHandler, recordOf } from './opening';
import { RecentSection, recentList, type RecentList } from './recent';
import { SeveralFilesDialog, severalFilesQuestion } from './several';
import { FailureView } from './FailureView';
import { DropOverlay, OpenScreen } from './OpenScreen';
import { PasswordPrompt } from './PasswordPrompt';
import './opening.css';
import { invoke, listen } from '../wire/client';
import { store, useStore, type Store } from '../state/store';

export interface Reading {
  readonly viewer: DocumentViewer;
  readonly strip: ThumbnailStrip;
  readonly layout: Layout;
  readonly findBar: FindBarState;
  readonly outline: OutlineSource;
  // Only where the platform has several windows; elsewhere the reader works alone.
  readonly tabs: DesktopTabs | null;
  readonly lost: Store<Lost>;
  // The shown document's page labels, once read; none when it has none.
  labels(): PageLabels | null;
  labelsChanged(changed: () => void): () => void;
  readonly organise: Organise;
  readonly attachments: AttachmentsTab;
  readonly ready: Promise<void>;
}

// Whether the find bar is open, and how often its field was asked for the focus.
export interface FindBarState {
  get(): { open: boolean; focus: number };
  open(): void;
  close(): void;
  subscribe(changed: () => void): () => void;
}

function findBarState(onClose: () => void): FindBarState {
  const state = store({ open: false, focus: 0 });
  return {
    get: state.get,
    open: () => state.update(({ focus }) => ({ open: true, focus: focus + 1 })),
    close() {
      onClose();
      if (state.get().open) state.update((current) => ({ ...current, open: false }));
    },
    subscribe: state.subscribe,
  };
}

// The shown document's state after its process restarted without it.
type Lost = 'locked' | 'closed' | 'failed' | null;


function LostNotice({ lost, onReopen }: { lost: Exclude<Lost, null>; onReopen(): void }) {
  return (
    <div className="osmira-missing-file">
      <Notice tone="warning" actions={<Button onPress={onReopen}>{textFor('reader.lost.reopen')}</Button>}>
        <strong>{textFor(`reader.lost.${lost}.title`)}</strong> {textFor(`reader.lost.${lost}.body`)}
      </Notice>
    </div>
  );
}

// Labels are read once per shown document, once the pages in view are drawn: the
// engine answers queries before tiles, and a long document's labels take a while.
function labelStore(read: () => Promise<unknown>, pageIds: () => string[] | null, drawn: (then: () => void) => void) {
  const labels = store<PageLabels | null>(null);
  let asked = 0;
  const fetch = (mine: number) =>
    read().then(
      (answer) => {
        const ids = pageIds();
        if (mine !== asked || !ids) return;
        labels.set(pageLabels(answer, ids));
      },
      () => {},
    );
  return {
    get: labels.get,
    reload() {
      const mine = ++asked;
      // Told even when none were known: the reload itself is news to the rail.
      if (labels.get() === null) labels.notify();
      labels.set(null);
      drawn(() => {
        if (mine === asked) void fetch(mine);
      });
    },
    subscribe: labels.subscribe,
  };
}

// Runs `then` at the viewer's next "pages in view drawn", or after a while if that
// never comes (nothing to draw).
const kLongestDrawWait = 2000;

function whenDrawn(viewer: Pick<DocumentViewer, 'on'>, scope: Pick<Window, 'setTimeout' | 'clearTimeout'>): (then: () => void) => void {
  return (then) => {
    let timer: ReturnType<Window['setTimeout']> | null = null;
    const stop = viewer.on('visibledrawn', () => run());
    const run = () => {
      stop();
      if (timer !== null) scope.clearTimeout(timer);
      timer = null;
      then();
    };
    timer = scope.setTimeout(run, kLongestDrawWait);
  };
}

function Element({ node, className }: { node: HTMLElement; className: string }) {
  const place = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const parent = place.current;
    if (!parent) return;
    parent.append(node);
    return () => node.remove();
  }, [node]);
  return <div className={className} ref={place} />;
}

function useReader(reader: DocumentReader) {
  return useSyncExternalStore(reader.subscribe, reader.getState);
}

const kForcedColours = '(forced-colors: active)';

function useForcedColours(scope: Window): boolean {
  return useSyncExternalStore(
    (changed) => {
      const query = scope.matchMedia?.(kForcedColours);
      query?.addEventListener('change', changed);
      return () => query?.removeEventListener('change', changed);
    },
    () => scope.matchMedia?.(kForcedColours).matches ?? false,
  );
}

function ReaderBar({ frame, reading, locked, scope }: { frame: Frame; reading: Reading; locked: boolean; scope: Window }) {
  const bar = useSyncExternalStore(reading.findBar.subscribe, reading.findBar.get);
  const labels = useSyncExternalStore(reading.labelsChanged, reading.labels);
  const phone = useWindowClass(scope) === 'phone';
  const [more, setMore] = useState(false);
  const mode = useSyncExternalStore(frame.modes.subscribe, frame.modes.current);
  const run = (id: string, argument?: unknown) => void frame.registry.run(id, argument, 'button').catch((error: unknown) => reportError(error));
  if (!locked && mode?.toolbar) return <div className="osmira-reader-bar">{mode.toolbar()}</div>;
  return (
    <div className="osmira-reader-bar">
      {phone && !locked && <IconButton icon="more" label={textFor('reader.more')} onPress={() => setMore(true)} />}
      {more && phone && <MoreSheet registry={frame.registry} onClose={() => setMore(false)} run={(id) => run(id)} />}
      {locked ? (
        <LockedPageNumberField />
      ) : (
        <PageNumberField viewer={reading.viewer} labels={labels} go={(index) => run('nav.go-to-page', index)} />
      )}
      {!locked && !phone && <ZoomControl viewer={reading.viewer} run={(id) => run(id)} />}
      {bar.open && !locked && (
        <FindBar
          find={reading.viewer.find}
          focusRequest={bar.focus}
          onClose={() => reading.findBar.close()}
          onNext={() => run('find.next')}
          onPrevious={() => run('find.previous')}
          returnFocus={() => reading.viewer.element}
        />
      )}
    </div>
  );
}

type PickFiles = () => Promise<import('../frame/platform').FileHandle[]>;

const kNoTabs = { tabs: [] as readonly unknown[] };
const noChange = () => () => {};

interface TabParts {
  readonly locator: Locator;
  readonly windows: WindowList;
}

interface WorkspaceProps {
  frame: Frame;
  reading: Reading;
  pick: PickFiles;
  scope: Window;
  parts: TabParts | null;
  recent: RecentList | null;
  changes: FileChanges | null;
  // The drop notice while the desktop reports a drag over the window.
  dragging: Store<string | null>;
}

function Workspace({ frame, reading, pick, scope, parts, recent, changes, dragging }: WorkspaceProps) {
  const drop = useStore(dragging);
  const model = reading.tabs;
  const tabs = useSyncExternalStore(model?.subscribe ?? noChange, model?.getState ?? (() => kNoTabs));
  const lost = useSyncExternalStore(reading.lost.subscribe, reading.lost.get);
  const state = useReader(frame.reader);
  // While the next document of a tab opens, the pages and the bar stay: hiding them for a
  // moment would lose the viewer's size and place and build the bar again.
  const wasOpen = useRef(false);
  const open = (state.phase === 'open' || (state.phase === 'opening' && wasOpen.current)) && !lost;
  useEffect(() => {
    wasOpen.current = open;
  });
  const preferences = useSyncExternalStore(frame.preferences.subscribe, frame.preferences.get);
  const mode = useSyncExternalStore(frame.modes.subscribe, frame.modes.current);
  // Another mode's view takes the reading view's place while that mode is current.
  const view = open && mode?.view ? mode.view : null;
  const forced = useForcedColours(scope);
  usePageAppearance(reading.viewer, resolvePageAppearance({ all: preferences.pageAppearance }, null, forced), scope);
  useEffect(() => {
    if (open && !view) reading.viewer.resized();
  }, [open, view, reading]);
  return (
    <div className="osmira-reader" data-phase={state.phase}>
      {model && tabs.tabs.length > 0 && (
        <TabStrip tabs={model} close={(id) => void frame.registry.run('tab.close', id, 'button').catch((error: unknown) => reportError(error))} {...(parts ? { windows: parts.windows } : {})} />
      )}
      {(open || state.phase === 'needs-password') && <ReaderBar frame={frame} reading={reading} locked={!open} scope={scope} />}
      {changes && <FileProblemNotice changes={changes} shown={open} />}
      <div className="osmira-reader-pages" hidden={!open || view !== null}>
        <Element node={reading.viewer.element} className="osmira-reader-viewer" />
      </div>
      {view?.()}
      {state.phase === 'open' && lost && (
        <LostNotice
          lost={lost}
          onReopen={() => {
            frame.reader.close();
            void pick().then(([handle]) => (handle ? frame.reader.open(handle) : false));
          }}
        />
      )}
      {state.phase === 'error' && model && missingTab(model, state.file) && (
        <MissingFileNotice
          onLocate={() => {
            const tab = model.tabOf(state.file);
            if (tab) void parts?.locator.locate(tab);
          }}
          onClose={() => {
            const tab = model.tabOf(state.file);
            if (tab) model.close(tab.id);
          }}
        />
      )}
      {state.phase === 'error' && !missingTab(model, state.file) && (
        <FailureView
          name={state.file.name}
          error={state.error}
          onTryAnother={() => {
            // The failure's tab goes, and the tab beside it is shown again.
            const tab = model?.tabOf(state.file);
            if (tab) model?.close(tab.id);
            else frame.reader.close();
          }}
          copy={(text) =>
            void frame.platform.copyText(text).then((copied) => {
              if (!copied.ok) frame.toast(copied.reason);
            })
          }
        />
      )}
      {drop !== null && <DropOverlay>{drop}</DropOverlay>}
      {state.phase === 'empty' && (
        <OpenScreen reader={frame.reader} pick={pick} fromTransfer={(data) => frame.platform.filesFromDataTransfer(data)} scope={scope}>
          {recent && <RecentSection list={recent} remember={preferences.rememberRecent} />}
        </OpenScreen>
      )}
      <PasswordPrompt reader={frame.reader} />
    </div>
  );
}

// A restored tab whose file the desktop could not find shows the locate notice in place
// of the failure.
const missingTab = (tabs: DesktopTabs | null, file: import('../frame/platform').FileHandle) =>
  tabs !== null && tabs.isUnopened(file) && tabs.tabOf(file)?.missing === true;

function StripPanel({ strip }: { strip: ThumbnailStrip }) {
  const place = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const parent = place.current;
    if (!parent) return;
    strip.mount(parent);
    return () => strip.element.remove();
  }, [strip]);
  return <div className="osmira-rail-pages osmira-rail-strip" ref={place} />;
}

function Rail({ frame, reading, scope }: { frame: Frame; reading: Reading; scope: Window }) {
  const state = useReader(frame.reader);
  const labels = useSyncExternalStore(reading.labelsChanged, reading.labels);
  const pageText = useMemo(() => (labels ? (page: number) => labels.labelOf(page) : undefined), [labels]);
  if (state.phase !== 'open') return null;
  const panels = [
    { id: 'pages', label: textFor('shell.rail.pages'), content: <StripPanel strip={reading.strip} /> },
    {
      id: 'outline',
      label: textFor('shell.rail.outline'),
      content: (
        <OutlinePanel
          source={reading.outline}
          viewer={reading.viewer}
          {...(pageText ? { pageText } : {})}
          onPick={(target) => {
            reading.viewer.jumpToDestination(target);
            closeRailIfOver(frame.layout, scope);
          }}
        />
      ),
    },
    { id: 'attachments', label: reading.attachments.label, content: <reading.attachments.Panel /> },
  ];
  return <LeftRail layout={frame.layout} panels={panels} scope={scope} />;
}

const isPageArrangement = (value: unknown): value is PageArrangement => kPageArrangements.includes(value as PageArrangement);

// What every mode of a shown document offers.
const shownActions = (layout: Layout): Actions => ({
  'view.toggle-sidebar': () => layout.toggleRail(),
  'view.focus-mode': () => layout.setFocusMode(!layout.getState().focusMode),
});

// The reading commands, given while a document is shown in the reading mode.
function readingActions(viewer: DocumentViewer, findBar: FindBarState, openPrompt: (command: string) => void): Actions {
  // Two pages a row step a row at a time.
  const step = (by: number) => () => {
    const { currentPage, pageLayout } = viewer.getState();
    viewer.goToPage(currentPage + by * (pageLayout === 'two-up' ? 2 : 1));
  };
  return {
    'find.open': () => findBar.open(),
    'find.next': () => viewer.find.next(),
    'find.previous': () => viewer.find.previous(),
    'view.zoom-in': () => viewer.setZoom(viewer.getState().percent * 1.25),
    'view.zoom-out': () => viewer.setZoom(viewer.getState().percent / 1.25),
    'view.actual-size': () => viewer.setZoom('actual-size'),
    'view.fit-width': () => viewer.setZoom('fit-width'),
    'view.fit-page': () => viewer.setZoom('fit-page'),
    'view.rotate-display': () => viewer.rotate(90),
    'view.page-layout': (value) => {
      if (isPageArrangement(value)) viewer.setPageLayout(value);
    },
    'nav.next-page': step(1),
    'nav.previous-page': step(-1),
    'nav.first-page': () => viewer.goToPage(0),
    'nav.last-page': () => viewer.goToPage(viewer.getState().pageCount - 1),
    // From a menu or a key, without a page: the prompt asks for one.
    'nav.go-to-page': (page) => (typeof page === 'number' ? viewer.jumpToPage(page) : openPrompt('nav.go-to-page')),
    'nav.back': () => viewer.history.back(),
    'nav.forward': () => viewer.history.forward(),
  };
}

// A caption under a thumbnail stays short whatever the label's length.
const kCaptionChars = 64;
const caption = (label: string | undefined) => (label !== undefined && label.length > kCaptionChars ? `${label.slice(0, kCaptionChars)}…` : label);

const readings = new WeakMap<AppContext, Reading>();

export function readingFor(context: AppContext): Reading | undefined {
  return readings.get(context);
}

export function installReader(context: AppContext, { scope = window, host = pageHost(scope) }: { scope?: Window; host?: Host } = {}): Reading {
  const frame = frameFor(context);
  if (!frame) throw new Error('the reader needs the frame installed first');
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
  const organise = installOrganise({ frame, viewer, engine, flows, scope, host });
  installProperties({ frame, viewer, engine });
  const attachments = installAttachments({ frame, viewer, engine, organise, scope, label: (page) => labels.get()?.labelOf(page) || String(page + 1) });
  installProtection({ frame, viewer, engine, flows });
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
  frame.registry.provideActions({
    'file.open': async () => {
      const [handle] = await pick();
      if (handle) await frame.reader.open(handle);
    },
    'app.quit': () => invoke(shell, 'quit'),
    'window.new': () => invoke(shell, 'new_window').catch((error: unknown) => void frame.toast(messageOf(error))),
    'window.close': () => invoke(shell, 'close_window').catch((error: unknown) => void frame.toast(messageOf(error))),
  });
  const recent = installRecent(frame);
  const dragging = store<string | null>(null);
  const pageMenu = store<PageMenuPlace>(null);
  listenForPageMenu(viewer.element, pageMenu);
  frame.addDialogs(
    <PageMenu registry={frame.registry} place={pageMenu} run={(id) => void frame.registry.run(id, undefined, 'button').catch((error: unknown) => reportError(error))} />,
  );
  const several = severalFilesQuestion(shell, (message) => void frame.toast(message));
  frame.addDialogs(<SeveralFilesDialog question={several} />);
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
    if (state.phase !== phase) void recent?.refresh();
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
  const opens = listenForOpens(shell, {
    open: (handle) => opened.whenRestored.then(() => frame.reader.open(handle)),
    dragging: (payload) => dragging.set(dropText(payload)),
    refused: (names) => {
      const listed = Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : [];
      frame.toast(`${textFor('reader.open.droppingNone')}: ${listed.join(', ')}`);
    },
    several: (request) => several.ask(request),
    warn,
  })
    .then(() => undefined)
    .catch((error: unknown) => warn("listening for the OS's open requests", error));
  showRepaired(frame, engine, viewer);
  const ready = Promise.all([opens, opened.ready]).then(() => undefined);
  const reading: Reading = { viewer, strip, layout: frame.layout, findBar, outline, tabs, lost, labels: labels.get, labelsChanged: labels.subscribe, organise, attachments, ready };
  readings.set(context, reading);
  context.slots.fill('workspace', <Workspace frame={frame} reading={reading} pick={pick} scope={scope} parts={opened.parts} recent={recent} changes={changes} dragging={dragging} />);
  context.slots.fill('rail', <Rail frame={frame} reading={reading} scope={scope} />);
  return reading;
}

// Where a page point under the pointer is, in page units of the upright page.
function pagePoint(viewer: DocumentViewer, x: number, y: number): { page: number; x: number; y: number } | null {
  const point = viewer.pointAt(x, y);
  const geometry = point ? viewer.layerGeometry(point.page) : null;
  if (!point || !geometry) return null;
  const [ux, uy] = unrotated(point.x, point.y, geometry.rotation);
  return { page: point.page, x: ux * geometry.width, y: uy * geometry.height };
}

// The pages' links: followed inside the document with a history entry, asked about
// before an address opens in the system's browser, refused for other files and programs.
function installLinks(frame: Frame, viewer: DocumentViewer, engine: AppContext['engine'], scope: Window): void {
  const asked = store<string | null>(null);
  const go = (target: Destination) => viewer.jumpToDestination(target);
  const follow = (action: LinkAction) => {
    if (action.kind === 'goto') return go(action.target);
    if (action.kind === 'uri') {
      const address = openableAddress(action.uri);
      return address === null ? void frame.toast(textFor('link.refused.other')) : asked.set(address);
    }
    if (action.kind === 'refused') return void frame.toast(textFor(`link.refused.${action.what}`));
    void engine.namedDestination(action.name).then(
      (target) => (target && typeof target === 'object' ? go(target as Destination) : frame.toast(textFor('link.unknown'))),
      () => frame.toast(textFor('link.unknown')),
    );
  };
  const links = new PageLinks({
    element: viewer.element,
    linksOf: async (page) => pageLinks(await engine.pageLinks(page)),
    pagePointAt: (x, y) => pagePoint(viewer, x, y),
    follow,
  });
  viewer.addLayer(links);
  viewer.on('invalidate', () => links.reset());
  let shown: number | null = null;
  frame.reader.subscribe(() => {
    if (viewer.documentId !== shown) {
      shown = viewer.documentId;
      links.reset();
    }
  });
  // The web view hands an address it may not show to the system's browser, and only
  // web and mail addresses at that.
  frame.addDialogs(<LinkQuestion asked={asked} open={(uri) => void (scope.location.href = uri)} />);
}

// Selecting the pages' text and copying it: the layer over the pages, Copy and Select
// all as commands (their keys, the page's menu), and the Edit menu's Copy, which the web
// view runs as its own copy.
function installSelection(frame: Frame, viewer: DocumentViewer, engine: AppContext['engine'], scope: Window): TextSelection {
  const selection = new TextSelection({
    element: viewer.element,
    textOf: async (page) => {
      const { text, searchable } = await engine.pageText(page);
      return selectableText(text, searchable);
    },
    geometry: (page) => viewer.layerGeometry(page),
    pagePointAt: (x, y) => pagePoint(viewer, x, y),
  });
  viewer.addLayer(selection);
  viewer.on('invalidate', () => selection.reset());
  // The page being read has its text ready once it is drawn: the engine answers a page's
  // text in tens of milliseconds, which a selection would otherwise wait for.
  viewer.on('visibledrawn', () => {
    if (frame.reader.getState().phase === 'open') selection.prefetch(viewer.getState().currentPage);
  });
  let shown: number | null = null;
  frame.reader.subscribe(() => {
    if (viewer.documentId !== shown) {
      shown = viewer.documentId;
      selection.reset();
    }
  });
  const reading = () => frame.reader.getState().phase === 'open' || textFor('viewer.noDocument');
  frame.registry.register({
    id: 'text.copy',
    title: textFor('command.text.copy'),
    group: 'Edit',
    shortcuts: [{ other: 'Mod+C', scope: 'global' }],
    enabled: () => (selection.text() !== '' ? true : textFor('text.nothingSelected')),
    run: () =>
      frame.platform.copyText(selection.text()).then((copied) => {
        if (!copied.ok) frame.toast(copied.reason);
      }),
  });
  frame.registry.register({
    id: 'text.select-all',
    title: textFor('command.text.select-all'),
    group: 'Edit',
    shortcuts: [{ other: 'Mod+A', scope: 'global' }],
    enabled: reading,
    run: () => selection.selectPage(viewer.getState().currentPage),
  });
  selection.subscribe(() => frame.registry.refresh());
  frame.reader.subscribe(() => frame.registry.refresh());
  // The Edit menu's Copy: the web view asks the page first whether it copies, then lets it.
  const ours = () => selection.text() !== '' && !isTextField(scope.document.activeElement);
  scope.document.addEventListener('beforecopy', (event) => {
    if (ours()) event.preventDefault();
  });
  scope.document.addEventListener('copy', (event) => {
    if (!ours() || !event.clipboardData) return;
    event.clipboardData.setData('text/plain', selection.text());
    event.preventDefault();
  });
  return selection;
}

// The steps through matches take the menu's key and the other common one, and work
// from the find field too.
function registerFindSteps(frame: Frame): void {
  const extra: Readonly<Record<string, string>> = { 'find.next': 'Mod+G', 'find.previous': 'Mod+Shift+G' };
  for (const entry of kCatalogue) {
    const second = extra[entry.id];
    if (!second) continue;
    const keys = [entry.other, second].filter((key): key is string => key !== undefined);
    frame.registry.register({ ...catalogueCommand(entry), shortcuts: keys.map((other) => ({ other, scope: 'global', fields: true })) });
  }
}

// Paging and the history's steps are off where they would go nowhere; the menus read
// that, so a move of the page or the history tells the registry.
function registerPagingStates(frame: Frame, viewer: DocumentViewer): void {
  const page = () => viewer.getState();
  const history = () => viewer.history.getState();
  const off = (reason: string) => (possible: boolean) => (possible ? true : reason);
  const onLast = off(textFor('viewer.onLastPage'));
  const onFirst = off(textFor('viewer.onFirstPage'));
  const enabled: Readonly<Record<string, () => true | string>> = {
    'nav.next-page': () => onLast(page().currentPage < page().pageCount - 1),
    'nav.last-page': () => onLast(page().currentPage < page().pageCount - 1),
    'nav.previous-page': () => onFirst(page().currentPage > 0),
    'nav.first-page': () => onFirst(page().currentPage > 0),
    'nav.back': () => off(textFor('viewer.noBack'))(history().back.length > 0),
    'nav.forward': () => off(textFor('viewer.noForward'))(history().forward.length > 0),
  };
  for (const entry of kCatalogue) {
    const rule = enabled[entry.id];
    if (rule) frame.registry.register({ ...catalogueCommand(entry), enabled: rule });
  }
  let seen = '';
  viewer.subscribe(({ currentPage, pageCount }) => {
    const now = `${currentPage}/${pageCount}`;
    if (now === seen) return;
    seen = now;
    frame.registry.refresh();
  });
  viewer.history.subscribe(() => frame.registry.refresh());
}


// What a drop would do, from the desktop's count of the PDFs dragged; none once the drag left.
export function dropText(payload: unknown): string | null {
  if (payload === undefined || payload === null) return null;
  const pdfs = (payload as { pdfs?: unknown }).pdfs;
  const count = typeof pdfs === 'number' && Number.isInteger(pdfs) && pdfs > 0 ? pdfs : 0;
  if (count === 0) return textFor('reader.open.droppingNone');
  return count === 1 ? textFor('reader.open.dropping') : textFor('reader.open.droppingMany', { count });
}

// "Repaired on open" in the status bar while the shown document was repaired as it
// opened; once one of its pages could not be drawn, the item says so too.
function showRepaired(frame: Frame, engine: AppContext['engine'], viewer: DocumentViewer): void {
  let remove: (() => void) | null = null;
  let shown: { doc: number; undrawn: boolean } | null = null;
  let undrawn: number | null = null;
  const draw = () => {
    const state = frame.reader.getState();
    const doc = state.phase === 'open' && engine.current?.repaired === true ? engine.current.doc : null;
    const next = doc === null ? null : { doc, undrawn: undrawn === doc };
    if (next?.doc === shown?.doc && next?.undrawn === shown?.undrawn) return;
    remove?.();
    remove = null;
    shown = next;
    if (!next) return;
    const [label, toast] = next.undrawn ? ['reader.repaired.undrawn', 'reader.repaired.undrawn.toast'] : ['reader.repaired', 'reader.repaired.toast'];
    remove = frame.statusBar.add({
      id: 'repaired',
      node: (
        <span className="osmira-repaired">
          <span>{textFor(label)}</span>
          <StatusButton icon="info" onPress={() => void frame.toast(textFor(toast))}>
            {textFor('reader.repaired.details')}
          </StatusButton>
        </span>
      ),
    });
  };
  viewer.element.style.setProperty('--osmira-page-failed', JSON.stringify(textFor('viewer.pageFailed')));
  viewer.on('pagefailed', () => {
    undrawn = engine.current?.doc ?? null;
    draw();
  });
  frame.reader.subscribe(draw);
}

// The desktop's recent files, on the start screen and behind the native menu's items.
function installRecent(frame: Frame): RecentList | null {
  const files = (frame.platform as Partial<DesktopPlatform>).recent;
  if (!files) return null;
  const list = recentList(files, {
    open: (file) => frame.reader.open(file),
    toast: (message) => void frame.toast(message),
    warn: (message, error) => console.warn(message, error),
  });
  frame.registry.provideActions({
    'file.open-recent': async (id) => {
      await list.refresh();
      await list.open(typeof id === 'string' ? id : undefined);
    },
    'file.clear-recent': () => list.clear(),
  });
  // The settings may have turned remembering off, which empties the list.
  frame.preferences.subscribe(() => void list.refresh());
  return list;
}

// The tabs' commands, the desktop's tab events, the session restore and the locate dialog.
function installTabCommands(frame: Frame, tabs: DesktopTabs): void {
  frame.registry.register({
    id: 'tab.move-to-window',
    title: textFor('command.tab.move-to-window'),
    group: 'Window',
    delegated: true,
    args: {
      prompt: textFor('tabs.windowLabel'),
      parse: (text) => (text.trim() ? { ok: true, value: text.trim() } : { ok: false, error: textFor('tabs.windowLabel') }),
    },
  });
  frame.registry.provideActions({
    'tab.close': (id) => (typeof id === 'number' ? tabs.close(id) : tabs.closeShown()),
    'tab.next': () => tabs.next(),
    'tab.previous': () => tabs.previous(),
    'tab.move-to-new-window': () => tabs.moveShown({ to: 'newWindow' }),
    'tab.move-to-window': (label) => (typeof label === 'string' ? tabs.moveShown({ to: 'window', label }) : undefined),
  });
}

function installTabs(context: AppContext, frame: Frame, tabs: DesktopTabs, viewer: DocumentViewer, scope: Window, warn: (message: string, error: unknown) => void) {
  const { shell } = context;
  showRestoreNotice(frame, tabs);
  listen(shell, 'engine://restarted', (payload) => {
    for (const name of tabs.restarted(payload)) frame.toast(textFor('tabs.lost', { name }));
  }).catch((error: unknown) => warn('listening for restarts', error));
  followWithTitle(shell, tabs, scope.document, {
    has: (doc) => context.engine.hasUnsaved(doc),
    subscribe: (changed) => watchUnsaved(context.engine, viewer, frame, changed),
  });
  const ready = listenForMovedTabs(shell, tabs, scope.document.documentElement, warn).then(
    () => restoreSession(shell, tabs, warn).then(() => undefined),
    (error: unknown) => {
      warn('listening for tabs moved to this window', error);
      tabs.noRestore();
    },
  );
  const locator = sessionLocator(shell, tabs, (message) => frame.toast(message));
  frame.addDialogs(<LocatorDialog locator={locator} />);
  const parts: TabParts = { locator, windows: windowList(shell, tabs, warn) };
  return { whenRestored: tabs.whenRestored, ready, parts };
}

// The restore notice in the notice bar, unless another notice (the crash one) is up.
function showRestoreNotice(frame: Frame, tabs: DesktopTabs): void {
  let remove: (() => void) | null = null;
  const draw = () => {
    const state = tabs.notice.getState();
    remove?.();
    remove = null;
    if (!state) return;
    if (frame.notices.current()) return;
    const missing = tabs.getState().tabs.some((tab) => tab.missing);
    remove = frame.notices.show({
      tone: state.missing > 0 ? 'warning' : 'info',
      message: restoreText(state.tabs, state.missing),
      bar: (
        <RestoreNotice
          tabs={state.tabs}
          missing={state.missing}
          {...(missing ? { onShowMissing: () => tabs.showMissing() } : {})}
          onDismiss={() => tabs.notice.dismiss()}
        />
      ),
    });
  };
  tabs.notice.subscribe(draw);
  let missing = false;
  tabs.subscribe(() => {
    const now = tabs.getState().tabs.some((tab) => tab.missing);
    if (now !== missing && tabs.notice.getState()) draw();
    missing = now;
  });
}
