// The window's tabs above the document: one per document, the shown one selected.
// Arrow keys, Home and End move the focus along the strip and choose; Delete closes.
// A tab dragged 4 pixels becomes a drag, which, released outside the strip, sends the
// tab to the window under the pointer or to a new one. The tabs menu, from its button,
// a right click or the menu keys, lists the tabs and where the shown one can move.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type PointerEvent, type RefObject } from 'react';
import { Button, Menu, MenuItem, Popover, Separator, Text } from '../widgets/aria';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { readMotion, reorderAnimations } from './motion';
import type { WindowList } from './desktopSession';
import type { DesktopTabs, Tab } from './tabs';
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

const kNone: readonly never[] = [];
const kNoWindows: WindowList = { getState: () => kNone, subscribe: () => () => {}, stop: () => {} };

interface MenuEntry {
  readonly id: string;
  readonly label: string;
  readonly detail?: string;
}

// The tabs, each with its page or "Not found", then the moves of the shown tab.
export function tabsMenuItems(tabs: DesktopTabs, windows: WindowList): { tabs: MenuEntry[]; moves: MenuEntry[] } {
  const state = tabs.getState();
  const detail = (tab: Tab) => {
    if (tab.missing) return textFor('tabs.notFound');
    const page = tabs.pageOf(tab);
    return page === null ? undefined : textFor('tabs.page', { page: page + 1 });
  };
  const listed = state.tabs.map((tab) => ({ id: `tab:${tab.id}`, label: tab.file.name, detail: detail(tab) }));
  if (state.active === null) return { tabs: listed, moves: [] };
  const moves = [
    { id: 'move:new', label: textFor('command.tab.move-to-new-window') },
    ...windows.getState().map((entry) => ({ id: `move:${entry.label}`, label: textFor('tabs.moveToWindow', { name: entry.title }) })),
  ];
  return { tabs: listed, moves };
}

export function pickFromTabsMenu(tabs: DesktopTabs, id: string): void {
  if (id.startsWith('tab:')) {
    const tab = Number(id.slice(4));
    if (tab !== tabs.getState().active) tabs.notice.dismiss();
    void tabs.choose(tab);
  } else if (id === 'move:new') void tabs.moveShown({ to: 'newWindow' });
  else if (id.startsWith('move:')) void tabs.moveShown({ to: 'window', label: id.slice(5) });
}

function Entry({ entry }: { entry: MenuEntry }) {
  return (
    <MenuItem className="paper-menu-item" id={entry.id} textValue={entry.label}>
      <Text slot="label">{entry.label}</Text>
      {entry.detail !== undefined && (
        <Text slot="description" className="osmira-tab-menu-detail">
          {entry.detail}
        </Text>
      )}
    </MenuItem>
  );
}

function TabsMenu({ tabs, windows, open, onOpenChange }: { tabs: DesktopTabs; windows: WindowList; open: boolean; onOpenChange(open: boolean): void }) {
  useSyncExternalStore(windows.subscribe, windows.getState);
  const count = tabs.getState().tabs.length;
  const label = textFor('tabs.menu', { count });
  const items = open ? tabsMenuItems(tabs, windows) : { tabs: [], moves: [] };
  const button = useRef<HTMLButtonElement>(null);
  // The menu exists only while it is open; the button alone stays in the strip.
  return (
    <>
      <Button className="paper-icon-button" aria-label={label} ref={button} aria-haspopup="menu" aria-expanded={open} onPress={() => onOpenChange(true)}>
        <Icon name="chevron-down" />
      </Button>
      {open && (
        <Popover className="paper-popover" triggerRef={button} isOpen onOpenChange={onOpenChange}>
          <Menu className="paper-menu osmira-tab-menu" aria-label={label} autoFocus="first" onAction={(key) => pickFromTabsMenu(tabs, String(key))} onClose={() => onOpenChange(false)}>
            {items.tabs.map((entry) => (
              <Entry key={entry.id} entry={entry} />
            ))}
            {items.moves.length > 0 && <Separator className="osmira-tab-menu-separator" />}
            {items.moves.map((entry) => (
              <Entry key={entry.id} entry={entry} />
            ))}
          </Menu>
        </Popover>
      )}
    </>
  );
}

// Plays the reorder animation after each change of order; offsets are measured again,
// without animating, when the strip is resized.
function useReorderMotion(list: RefObject<HTMLDivElement | null>, order: string) {
  const offsets = useRef<Map<number, number> | null>(null);
  const measure = () => {
    const found = new Map<number, number>();
    for (const tab of list.current?.querySelectorAll<HTMLElement>('.osmira-tab[data-tab]') ?? []) {
      found.set(Number(tab.dataset.tab), tab.getBoundingClientRect().left - (list.current?.getBoundingClientRect().left ?? 0));
    }
    return found;
  };
  useLayoutEffect(() => {
    const strip = list.current;
    const now = measure();
    const before = offsets.current;
    offsets.current = now;
    if (!strip || typeof strip.animate !== 'function') return;
    const style = getComputedStyle(strip);
    for (const { id, keyframes, options } of reorderAnimations(before, now, readMotion((name) => style.getPropertyValue(name)))) {
      strip.querySelector<HTMLElement>(`.osmira-tab[data-tab="${id}"]`)?.animate(keyframes, options);
    }
  }, [order]);
  useEffect(() => {
    const strip = list.current;
    const Observer = (window as Window & { ResizeObserver?: typeof ResizeObserver }).ResizeObserver;
    if (!strip || !Observer) return;
    const observer = new Observer(() => {
      offsets.current = measure();
    });
    observer.observe(strip);
    return () => observer.disconnect();
  }, []);
}

// `close` is how a tab is closed from the strip, by its × or by Delete: the window's own
// Close tab, so that whatever that asks first (unsaved changes) is asked here too.
export function TabStrip({ tabs, windows = kNoWindows, close = (id) => tabs.close(id) }: { tabs: DesktopTabs; windows?: WindowList; close?: (id: number) => void }) {
  const state = useSyncExternalStore(tabs.subscribe, tabs.getState);
  const list = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const swallowUntil = useRef(0);
  const [menuOpen, setMenuOpen] = useState(false);
  // The one tab in the keyboard order: the focused one, else the shown one, else the first.
  const [focused, setFocused] = useState<number | null>(null);
  const known = (id: number | null) => (state.tabs.some((tab) => tab.id === id) ? id : null);
  const inOrder = known(focused) ?? known(state.active) ?? state.tabs[0]?.id;
  const [dragging, setDragging] = useState<number | null>(null);
  const [drop, setDrop] = useState<{ id: number; side: 'before' | 'after' } | null>(null);
  useReorderMotion(list, state.tabs.map((tab) => tab.id).join());
  useEffect(() => {
    const root = document.documentElement;
    if (dragging === null) return;
    root.setAttribute('data-tab-dragging', '');
    return () => root.removeAttribute('data-tab-dragging');
  }, [dragging]);
  const endDrag = () => {
    setDragging(null);
    setDrop(null);
  };
  const openMenuFor = (id: number) => {
    if (id !== state.active) tabs.notice.dismiss();
    void tabs.choose(id);
    setMenuOpen(true);
  };
  const cancel = () => {
    const current = drag.current;
    drag.current = null;
    if (current?.started) {
      endDrag();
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
  // Where the dragged tab would land, shown on the tab beside that place.
  const marker = (id: number, x: number, y: number) => {
    const strip = list.current?.getBoundingClientRect();
    const order = strip && y >= strip.top && y <= strip.bottom && x >= strip.left && x <= strip.right ? landed(id, x) : null;
    if (!order) return null;
    const at = order.indexOf(id);
    const next = order[at + 1];
    if (next !== undefined) return { id: next, side: 'before' as const };
    const previous = order[at - 1];
    return previous === undefined ? null : { id: previous, side: 'after' as const };
  };
  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId) return;
    if (current.started) {
      setDrop(marker(current.id, event.clientX, event.clientY));
      return;
    }
    if (Math.hypot(event.clientX - current.x, event.clientY - current.y) < kDragDistance) return;
    current.started = true;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is no longer down can't be captured; the drag goes on without.
    }
    setDragging(current.id);
    tabs.dragStarted(current.id);
  };
  const onPointerUp = (event: PointerEvent<HTMLElement>) => {
    const current = drag.current;
    drag.current = null;
    if (!current?.started || current.pointer !== event.pointerId) return;
    endDrag();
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
    // The arrows follow the reading direction and wrap around; they only move the focus,
    // Enter or Space (the button's own click) chooses.
    const forward = list.current && getComputedStyle(list.current).direction === 'rtl' ? -1 : 1;
    const wrap = (at: number) => (at + count) % count;
    const to = { ArrowRight: wrap(index + forward), ArrowLeft: wrap(index - forward), Home: 0, End: count - 1 }[event.key];
    if (to !== undefined) {
      event.preventDefault();
      const tab = state.tabs[to];
      if (tab) focusTab(tab.id);
    } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const tab = state.tabs[index];
      if (tab) openMenuFor(tab.id);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      const tab = state.tabs[index];
      if (!tab) return;
      const neighbour = count > 1 ? state.tabs[(index + 1) % count] : undefined;
      close(tab.id);
      if (neighbour) focusTab(neighbour.id);
    }
  };
  return (
    <div className="osmira-tabs">
      <div className="osmira-tab-strip" role="tablist" aria-label={textFor('tabs.label')} ref={list}>
        {state.tabs.map((tab, index) => {
          const selected = tab.id === state.active;
          const name = tab.file.name;
          return (
            <div
              key={tab.id}
              className="osmira-tab"
              data-tab={tab.id}
              data-active={selected || undefined}
              data-missing={tab.missing || undefined}
              data-draggable=""
              data-dragging={dragging === tab.id || undefined}
              data-drop={drop?.id === tab.id ? drop.side : undefined}
            >
              {tab.missing && (
                <span className="osmira-tab-warning" aria-hidden="true">
                  ⚠
                </span>
              )}
              <button
                type="button"
                role="tab"
                className="osmira-tab-choose"
                data-tab-id={tab.id}
                aria-selected={selected}
                tabIndex={tab.id === inOrder ? 0 : -1}
                onFocus={() => setFocused(tab.id)}
                onBlur={() => setFocused(null)}
                title={name}
                aria-label={tab.missing ? textFor('tabs.missingName', { name }) : undefined}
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
                onContextMenu={(event) => {
                  event.preventDefault();
                  openMenuFor(tab.id);
                }}
                onKeyDown={(event) => onKey(event, index)}
              >
                <span className="osmira-tab-name">{name}</span>
                {tab.missing && <span className="osmira-tab-detail">{textFor('tabs.notFound')}</span>}
              </button>
              <button
                type="button"
                className="osmira-tab-close"
                tabIndex={-1}
                aria-label={textFor('tabs.close', { name })}
                title={textFor('tabs.close', { name })}
                onClick={() => close(tab.id)}
              >
                ×
              </button>
            </div>
          );
        })}
      </div>
      <TabsMenu tabs={tabs} windows={windows} open={menuOpen} onOpenChange={setMenuOpen} />
    </div>
  );
}
