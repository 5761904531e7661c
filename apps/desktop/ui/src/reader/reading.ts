// What the window's reader is made of, as the test handle and its views reach it, and
// the small stores beside the viewer: the find bar's state and the shown document's
// page labels.
import type { Layout } from '../frame/layout';
import type { AttachmentsTab } from '../attachments/install';
import type { Organise } from '../organise/install';
import { store, type Store } from '../state/store';
import type { DesktopTabs } from '../tabs/tabs';
import type { ThumbnailStrip } from '../viewer/thumbnails';
import type { DocumentViewer } from '../viewer/viewer';
import type { OutlineSource } from './OutlinePanel';
import { pageLabels, type PageLabels } from './pageLabels';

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

export function findBarState(onClose: () => void): FindBarState {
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
export type Lost = 'locked' | 'closed' | 'failed' | null;

// Labels are read once per shown document, once the pages in view are drawn: the
// engine answers queries before tiles, and a long document's labels take a while.
export function labelStore(read: () => Promise<unknown>, pageIds: () => string[] | null, drawn: (then: () => void) => void) {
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

export function whenDrawn(viewer: Pick<DocumentViewer, 'on'>, scope: Pick<Window, 'setTimeout' | 'clearTimeout'>): (then: () => void) => void {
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
