// The rail's outline panel: the outline asked for once per document, its tree with the
// item the reader is at, and what it says when there is no outline to show.
import { useEffect, useState } from 'react';
import { textFor } from '../frame/texts';
import type { Destination } from '../viewer/layout';
import { currentOutlineItem, outlineItems, stepDestination, unrotatedY, type Outline, type OutlineItem } from './outline';
import { OutlineTree } from './OutlineTree';
import { store, useStore } from '../state/store';

export const kCurrentItemMs = 150;
// The reading point sits this far below the top of the pages, in the middle.
export const kReadingPointY = 24;

export type OutlineLoad = { phase: 'idle' } | { phase: 'loading' } | { phase: 'failed' } | { phase: 'ready'; outline: Outline };

export interface OutlineSource {
  get(): OutlineLoad;
  load(): void;
  // Drops what was read, so that the next panel shown asks again (after an edit).
  forget(): void;
  subscribe(changed: () => void): () => void;
}

// One document's outline at a time: a newly shown document starts over.
export function outlineSource(fetch: () => Promise<unknown>, document: () => { id: number; pages: readonly { height: number }[] } | null): OutlineSource {
  let shown: number | null = null;
  let state: OutlineLoad = { phase: 'idle' };
  // The state is kept beside the store, which counts its changes: a newly shown
  // document drops it while it is read, which must tell no one.
  const changes = store(0);
  const set = (next: OutlineLoad) => {
    state = next;
    changes.update((n) => n + 1);
  };
  const current = () => {
    const id = document()?.id ?? null;
    if (id !== shown) {
      shown = id;
      state = { phase: 'idle' };
    }
    return state;
  };
  return {
    get: current,
    load() {
      const doc = document();
      if (current().phase !== 'idle' || !doc) return;
      const id = doc.id;
      set({ phase: 'loading' });
      fetch().then(
        (answer) => {
          if (shown !== id) return;
          try {
            set({ phase: 'ready', outline: outlineItems(answer, doc.pages) });
          } catch {
            set({ phase: 'failed' });
          }
        },
        () => shown === id && set({ phase: 'failed' }),
      );
    },
    forget() {
      shown = null;
      set({ phase: 'idle' });
    },
    subscribe: changes.subscribe,
  };
}

export interface ReadingView {
  readonly element: HTMLElement;
  getState(): { rotation: number };
  subscribe(changed: () => void): () => void;
  pointAt(x: number, y: number): { page: number; x: number; y: number } | null;
}

function readingPoint(viewer: ReadingView): { page: number; x: number; y: number } | null {
  const rect = viewer.element.getBoundingClientRect();
  return viewer.pointAt(rect.left + rect.width / 2, rect.top + kReadingPointY);
}

function itemAtReadingPoint(outline: Outline, viewer: ReadingView): string | null {
  const point = readingPoint(viewer);
  if (!point) return null;
  const y = Math.min(1, Math.max(0, unrotatedY(point.x, point.y, viewer.getState().rotation)));
  return currentOutlineItem(outline.items, { page: point.page, y });
}

// The item at the reading point, worked out as the outline is first drawn (so that the
// tree is built once, already marked) and 150 ms after the view changes.
function useCurrentItem(outline: Outline | null, viewer: ReadingView): string | null {
  const [found, setFound] = useState<{ outline: Outline | null; viewer: ReadingView | null; id: string | null }>({ outline: null, viewer: null, id: null });
  let current = found.id;
  if (found.outline !== outline || found.viewer !== viewer) {
    current = outline ? itemAtReadingPoint(outline, viewer) : null;
    setFound({ outline, viewer, id: current });
  }
  useEffect(() => {
    if (!outline) return;
    let pending: ReturnType<typeof setTimeout> | null = null;
    const stop = viewer.subscribe(() => {
      if (pending !== null) return;
      pending = setTimeout(() => {
        pending = null;
        setFound({ outline, viewer, id: itemAtReadingPoint(outline, viewer) });
      }, kCurrentItemMs);
    });
    return () => {
      stop();
      if (pending !== null) clearTimeout(pending);
    };
  }, [outline, viewer]);
  return current;
}

const kNoItems: readonly OutlineItem[] = [];
const ignore = () => {};

export interface OutlinePanelProps {
  source: OutlineSource;
  viewer: ReadingView;
  onPick(target: Destination): void;
  // The document's name for a page, where it labels its pages.
  pageText?: (page: number) => string;
}

export function OutlinePanel({ source, viewer, onPick, pageText }: OutlinePanelProps) {
  const state = useStore(source);
  useEffect(() => source.load(), [source, state]);
  const outline = state.phase === 'ready' ? state.outline : null;
  const current = useCurrentItem(outline, viewer);
  // The tree is laid out while the outline is read, so that its answer only adds the rows.
  if (state.phase === 'idle' || state.phase === 'loading') return <OutlineTree items={kNoItems} current={null} onNavigate={ignore} loading />;
  if (state.phase === 'failed' || state.outline.items.length === 0) {
    return (
      <div className="osmira-outline-empty">
        <p className="osmira-outline-empty-title">{textFor(state.phase === 'failed' ? 'reader.outline.failed' : 'reader.outline.none')}</p>
        <p className="paper-field-help">{textFor('reader.outline.usePages')}</p>
      </div>
    );
  }
  const { items, targets, steps, pageCount } = state.outline;
  return (
    <OutlineTree
      items={items}
      current={current}
      {...(pageText ? { pageText } : {})}
      onNavigate={(id) => {
        const step = steps.get(id);
        const shown = step === undefined ? undefined : readingPoint(viewer)?.page;
        const target = step === undefined ? targets.get(id) : shown === undefined ? null : stepDestination(step, shown, pageCount);
        if (target) onPick(target);
      }}
    />
  );
}
