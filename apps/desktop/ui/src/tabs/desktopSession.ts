// What the desktop program keeps of a window's tabs: its title, the tabs moved to it
// from another window, the session it brings back, and the list of its windows.
import { recordOf } from '../opening/opening';
import type { Shell } from '../shell';
import { store } from '../state/store';
import { invoke, listen, listenAll, type EventName } from '../wire/client';
import type { DesktopTabs, WindowEntry } from './tabs';

// What marks the title: whether a document has unsaved edits, and when that may change.
export interface UnsavedMark {
  has(doc: number): boolean;
  subscribe(changed: () => void): () => void;
}

// The window's title follows the shown tab's name, marked while its document has unsaved edits.
export function followWithTitle(shell: Pick<Shell, 'invoke'>, tabs: DesktopTabs, page: { title: string }, mark?: UnsavedMark): void {
  let shown: string | null | undefined;
  const update = () => {
    const { tabs: all, active } = tabs.getState();
    const tab = all.find((kept) => kept.id === active);
    const record = tab && recordOf(tab.file);
    const name = tab?.file.name || null;
    const title = name && record && mark?.has(record.doc) ? `• ${name}` : name;
    if (title === shown) return;
    shown = title;
    page.title = title ? `${title} — Osmira PDF` : 'Osmira PDF';
    invoke(shell, 'set_window_title', { name: title }).catch(() => {});
  };
  tabs.subscribe(update);
  mark?.subscribe(update);
  update();
}

// Tabs other windows send here, and the desktop's requests about this window's tabs.
// Arrivals are taken one after another, in the order they came.
export async function listenForMovedTabs(
  shell: Pick<Shell, 'invoke' | 'listen'>,
  tabs: DesktopTabs,
  root: Pick<Element, 'setAttribute' | 'removeAttribute'>,
  warn: (message: string, error: unknown) => void,
): Promise<() => void> {
  let queue: Promise<unknown> = Promise.resolve();
  const routes: [EventName, (payload: unknown) => void][] = [
    ['tab://arrived', (payload) => (queue = queue.then(() => tabs.arrived(payload)).catch((error: unknown) => warn('a moved tab', error)))],
    ['tab://activate', (payload) => tabs.activateDocument(payload)],
    ['tab://drag-over', (payload) => (payload === true ? root.setAttribute('data-tab-drop', '') : root.removeAttribute('data-tab-drop'))],
  ];
  const remove = await listenAll(shell, routes);
  await invoke(shell, 'take_pending_tabs').catch(() => {});
  // A restore waits for the arrivals already queued.
  await queue;
  return remove;
}

// At the start, and again whenever the desktop has a session to reopen here.
export async function restoreSession(shell: Pick<Shell, 'invoke' | 'listen'>, tabs: DesktopTabs, warn: (message: string, error: unknown) => void): Promise<() => void> {
  const take = () => invoke(shell, 'take_session_tabs');
  let unlisten: () => void = () => {};
  try {
    unlisten = await listen(shell, 'session://reopen', () => {
      take().then(
        (answer) => {
          try {
            if (answer) tabs.restore(answer);
          } catch (error) {
            warn('reopening', error);
          }
        },
        (error: unknown) => warn('taking the reopened tabs', error),
      );
    });
  } catch (error) {
    warn('listening for reopened sessions', error);
  }
  const answer = await take().catch(() => null);
  if (!answer) tabs.noRestore();
  else {
    try {
      tabs.restore(answer);
    } catch (error) {
      tabs.noRestore();
      warn('restoring', error);
    }
  }
  return unlisten;
}

export interface WindowList {
  getState(): readonly WindowEntry[];
  subscribe(changed: () => void): () => void;
  stop(): void;
}

const isWindowEntry = (entry: unknown): entry is WindowEntry =>
  typeof entry === 'object' && entry !== null && typeof (entry as WindowEntry).label === 'string' && typeof (entry as WindowEntry).title === 'string';

// The other windows, for the tabs menu's move items: fetched at the start, whenever the
// desktop says the windows changed and whenever this window's tab count changes. A failed
// fetch keeps the list it had.
export function windowList(shell: Pick<Shell, 'invoke' | 'listen'>, tabs: Pick<DesktopTabs, 'getState' | 'subscribe'>, warn: (message: string, error: unknown) => void): WindowList {
  const windows = store<readonly WindowEntry[]>([]);
  let asked = 0;
  let stopped = false;
  const fetch = () => {
    const mine = ++asked;
    invoke(shell, 'window_list').then(
      (answer) => {
        if (mine !== asked || stopped || !Array.isArray(answer)) return;
        windows.set(answer.filter(isWindowEntry).map(({ label, title }) => ({ label, title })));
      },
      (error: unknown) => warn('listing the windows', error),
    );
  };
  let count = tabs.getState().tabs.length;
  const stopFollowing = tabs.subscribe(() => {
    const now = tabs.getState().tabs.length;
    if (now === count) return;
    count = now;
    fetch();
  });
  let unlisten: (() => void) | null = null;
  listen(shell, 'windows://changed', fetch).then(
    (stop) => (stopped ? stop() : void (unlisten = stop)),
    (error: unknown) => warn('listening for window changes', error),
  );
  fetch();
  return {
    getState: windows.get,
    subscribe: windows.subscribe,
    stop() {
      stopped = true;
      stopFollowing();
      unlisten?.();
    },
  };
}
