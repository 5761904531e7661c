// The window's tabs above the document: one per document, the shown one selected.
// Arrow keys, Home and End move the focus along the strip and choose; Delete closes.
// A tab dragged 4 pixels becomes a drag, which, released outside the strip, sends the
// tab to the window under the pointer or to a new one.
import { useEffect, useRef, useSyncExternalStore, type KeyboardEvent, type PointerEvent } from 'react';
import { textFor } from '../frame/texts';
import type { DesktopTabs } from './tabs';
import './tabs.css';

const kDragDistance = 4;
// The click that ends a drag is not a choice.
const kClickSwallow = 250;

interface Drag {
  readonly id: number;
  readonly x: number;
  readonly y: number;
  readonly pointer: number;
  started: boolean;
}

export function TabStrip({ tabs }: { tabs: DesktopTabs }) {
  const state = useSyncExternalStore(tabs.subscribe, tabs.getState);
  const list = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const swallowUntil = useRef(0);
  const cancel = () => {
    const current = drag.current;
    drag.current = null;
    if (current?.started) {
      list.current?.removeAttribute('data-dragging');
      void tabs.dragCancelled(current.id);
    }
  };
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && drag.current?.started) {
        event.preventDefault();
        cancel();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });
  // The order with the dragged tab before the first tab whose middle lies right of the
  // pointer; none when that is where it already is.
  const landed = (id: number, x: number): number[] | null => {
    const ids = state.tabs.map((tab) => tab.id);
    const from = ids.indexOf(id);
    const middles = [...(list.current?.querySelectorAll<HTMLElement>('[data-tab-id]') ?? [])].map((tab) => {
      const rect = tab.getBoundingClientRect();
      return rect.left + rect.width / 2;
    });
    let to = middles.findIndex((middle) => x < middle);
    if (to < 0) to = ids.length;
    if (from < 0 || to === from || to === from + 1) return null;
    const rest = ids.filter((other) => other !== id);
    rest.splice(to > from ? to - 1 : to, 0, id);
    return rest;
  };
  const onPointerDown = (event: PointerEvent<HTMLElement>, id: number) => {
    if (event.button !== 0) return;
    drag.current = { id, x: event.clientX, y: event.clientY, pointer: event.pointerId, started: false };
  };
  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId || current.started) return;
    if (Math.hypot(event.clientX - current.x, event.clientY - current.y) < kDragDistance) return;
    current.started = true;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is no longer down can't be captured; the drag goes on without.
    }
    list.current?.setAttribute('data-dragging', String(current.id));
    tabs.dragStarted(current.id);
  };
  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    drag.current = null;
    if (!current?.started || current.pointer !== event.pointerId) return;
    list.current?.removeAttribute('data-dragging');
    swallowUntil.current = Date.now() + kClickSwallow;
    const strip = list.current?.getBoundingClientRect();
    const { clientX: x, clientY: y } = event;
    const inStrip = strip !== undefined && x >= strip.left && x <= strip.right && y >= strip.top && y <= strip.bottom;
    if (inStrip) {
      void tabs.dragCancelled(current.id);
      const order = landed(current.id, x);
      if (order) tabs.reorder(order);
      return;
    }
    const outside = x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight;
    void tabs.draggedOut(current.id, outside);
  };
  const focusTab = (id: number) => list.current?.querySelector<HTMLElement>(`[data-tab-id="${id}"]`)?.focus();
  const onKey = (event: KeyboardEvent, index: number) => {
    const count = state.tabs.length;
    const to = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: count - 1 }[event.key];
    if (to !== undefined) {
      event.preventDefault();
      const tab = state.tabs[Math.min(count - 1, Math.max(0, to))];
      if (!tab) return;
      if (tab.id !== state.active) tabs.notice.dismiss();
      void tabs.choose(tab.id);
      focusTab(tab.id);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      const tab = state.tabs[index];
      if (!tab) return;
      const neighbour = state.tabs[index + 1] ?? state.tabs[index - 1];
      tabs.close(tab.id);
      if (neighbour) focusTab(neighbour.id);
    }
  };
  return (
    <div className="osmira-tab-strip" role="tablist" aria-label={textFor('tabs.label')} ref={list}>
      {state.tabs.map((tab, index) => {
        const selected = tab.id === state.active;
        return (
          <div key={tab.id} className="osmira-tab" data-selected={selected || undefined} data-missing={tab.missing || undefined}>
            <button
              type="button"
              role="tab"
              className="osmira-tab-choose"
              data-tab-id={tab.id}
              aria-selected={selected}
              tabIndex={selected || (state.active === null && index === 0) ? 0 : -1}
              title={tab.file.name}
              onPointerDown={(event) => onPointerDown(event, tab.id)}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={cancel}
              onLostPointerCapture={() => drag.current?.started && cancel()}
              onClick={() => {
                if (Date.now() < swallowUntil.current) return;
                if (!selected) tabs.notice.dismiss();
                void tabs.choose(tab.id);
              }}
              onKeyDown={(event) => onKey(event, index)}
            >
              <span className="osmira-tab-name">{tab.file.name}</span>
              {tab.missing && <span className="osmira-tab-detail">{textFor('tabs.notFound')}</span>}
            </button>
            <button
              type="button"
              className="osmira-tab-close"
              tabIndex={-1}
              aria-label={textFor('tabs.close', { name: tab.file.name })}
              onClick={() => tabs.close(tab.id)}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
