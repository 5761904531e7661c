// The tabs' part of the reader: their commands, the desktop's tab events, the session
// restore with its notice, and the locate dialog.
import type { AppContext } from '../context';
import type { Frame } from '../frame/frame';
import { textFor } from '../frame/texts';
import { watchUnsaved } from '../unsaved/install';
import type { DocumentViewer } from '../viewer/viewer';
import { listen } from '../wire/client';
import { LocatorDialog, sessionLocator, type Locator } from './locate';
import { RestoreNotice, restoreText } from './RestoreNotice';
import { followWithTitle, listenForMovedTabs, restoreSession, windowList, type WindowList } from './desktopSession';
import type { DesktopTabs } from './tabs';

export interface TabParts {
  readonly locator: Locator;
  readonly windows: WindowList;
}

// The tabs' commands, the desktop's tab events, the session restore and the locate dialog.
export function installTabCommands(frame: Frame, tabs: DesktopTabs): void {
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

export function installTabs(context: AppContext, frame: Frame, tabs: DesktopTabs, viewer: DocumentViewer, scope: Window, warn: (message: string, error: unknown) => void) {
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
