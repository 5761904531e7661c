// The reader's views: the pages with the reader's bar above them, or in their place the
// open screen, a failure, the locate notice or a lost document's notice; and the left
// rail's panels.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { DocumentReader } from '../frame/documentSlot';
import type { Frame } from '../frame/frame';
import type { FileHandle } from '../frame/platform';
import { textFor } from '../frame/texts';
import { Button, IconButton, Notice } from '../widgets';
import { FailureView } from '../opening/FailureView';
import type { FileChanges } from '../opening/fileChanges';
import { FileProblemNotice } from '../opening/fileChanges';
import { DropOverlay, OpenScreen } from '../opening/OpenScreen';
import { PasswordPrompt } from '../opening/PasswordPrompt';
import { RecentSection, type RecentList } from '../opening/recent';
import { useStore, type Store } from '../state/store';
import type { TabParts } from '../tabs/install';
import { MissingFileNotice } from '../tabs/locate';
import { TabStrip } from '../tabs/TabStrip';
import type { DesktopTabs } from '../tabs/tabs';
import type { ThumbnailStrip } from '../viewer/thumbnails';
import { FindBar } from './FindBar';
import { closeRailIfOver, LeftRail, useWindowClass } from './LeftRail';
import { MoreSheet } from './MoreSheet';
import { OutlinePanel } from './OutlinePanel';
import { resolvePageAppearance, usePageAppearance } from './pageAppearance';
import { LockedPageNumberField, PageNumberField } from './PageNumberField';
import type { Lost, Reading } from './reading';
import { ZoomControl } from './ZoomControl';

function LostNotice({ lost, onReopen }: { lost: Exclude<Lost, null>; onReopen(): void }) {
  return (
    <div className="osmira-missing-file">
      <Notice tone="warning" actions={<Button onPress={onReopen}>{textFor('reader.lost.reopen')}</Button>}>
        <strong>{textFor(`reader.lost.${lost}.title`)}</strong> {textFor(`reader.lost.${lost}.body`)}
      </Notice>
    </div>
  );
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

export type PickFiles = () => Promise<FileHandle[]>;

const kNoTabs = { tabs: [] as readonly unknown[] };
const noChange = () => () => {};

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

export function Workspace({ frame, reading, pick, scope, parts, recent, changes, dragging }: WorkspaceProps) {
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
const missingTab = (tabs: DesktopTabs | null, file: FileHandle) =>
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

export function Rail({ frame, reading, scope }: { frame: Frame; reading: Reading; scope: Window }) {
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
