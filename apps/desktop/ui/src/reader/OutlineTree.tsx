// The outline as a tree: the items marked open start expanded, the way to the current
// item opens as the reader moves, and a long outline draws only the rows in view, 36 px
// each. The tree is this module's own: the rows shown are a flat list worked out once per
// change of what is open, so that drawing an outline of hundreds of items costs only
// the rows on screen.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { outlineParents, shownOutline, walkOutline, type OutlineItem } from './outline';

export const kVirtualiseAbove = 500;
// Deeper items are listed under their ancestor at this level.
export const kShownDepth = 32;
export const kOutlineRowHeight = 36;
// Rows drawn beyond each edge of the view, so that a scroll meets drawn rows.
const kOverscan = 6;
// Typed letters within this time make one prefix to look for.
const kTypeAheadMs = 1000;

export interface OutlineTreeProps {
  items: readonly OutlineItem[];
  current: string | null;
  onNavigate(id: string): void;
}

// The items marked open, and the way to the current item.
function openIds(items: readonly OutlineItem[], parents: ReadonlyMap<string, string>, current: string | null): Set<string> {
  const open = new Set<string>();
  for (const item of walkOutline(items)) if (item.open) open.add(item.id);
  return withWayTo(open, parents, current);
}

function withWayTo(open: Set<string>, parents: ReadonlyMap<string, string>, current: string | null): Set<string> {
  if (current === null) return open;
  const after = new Set(open);
  for (let parent = parents.get(current); parent !== undefined; parent = parents.get(parent)) after.add(parent);
  return after.size === open.size ? open : after;
}

interface Row {
  item: OutlineItem;
  level: number;
  // 1-based place among its siblings, and their number.
  position: number;
  siblings: number;
  parent: number;
  expanded: boolean;
}

// The rows shown, in order: each item, then its children when it is open. Collapsed
// items' children are never visited, so a deep or huge outline costs only what is open.
export function visibleRows(items: readonly OutlineItem[], expanded: ReadonlySet<string>): Row[] {
  const rows: Row[] = [];
  const stack = [{ items, next: 0, level: 1, parent: -1 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1]!;
    if (top.next >= top.items.length) {
      stack.pop();
      continue;
    }
    const item = top.items[top.next++]!;
    const open = item.children.length > 0 && expanded.has(item.id);
    rows.push({ item, level: top.level, position: top.next, siblings: top.items.length, parent: top.parent, expanded: open });
    if (open) stack.push({ items: item.children, next: 0, level: top.level + 1, parent: rows.length - 1 });
  }
  return rows;
}

interface View {
  top: number;
  height: number;
}

// Before the tree is measured (and where nothing is laid out) a window's height of rows.
const unmeasuredHeight = () => (typeof window === 'undefined' ? 800 : window.innerHeight || 800);

export function OutlineTree({ items: outline, current, onNavigate }: OutlineTreeProps) {
  const items = useMemo(() => shownOutline(outline, kShownDepth), [outline]);
  const parents = useMemo(() => outlineParents(items), [items]);
  const count = useMemo(() => {
    let n = 0;
    for (const _ of walkOutline(items)) n++;
    return n;
  }, [items]);
  const [shown, setShown] = useState(items);
  // Built open on the way to the current item, so that the first tree drawn is the one shown.
  const [expanded, setExpanded] = useState<Set<string>>(() => openIds(items, parents, current));
  if (shown !== items) {
    setShown(items);
    setExpanded(openIds(items, parents, current));
  }
  useEffect(() => setExpanded((before) => withWayTo(before, parents, current)), [current, parents]);
  const rows = useMemo(() => visibleRows(items, expanded), [items, expanded]);

  const tree = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<View>({ top: 0, height: 0 });
  const [focused, setFocused] = useState<{ id: string | null; visible: boolean }>({ id: null, visible: false });
  // Set by a move from the keyboard: the row is focused once it is drawn.
  const focusDrawn = useRef(false);
  const pointer = useRef(false);
  const typed = useRef({ text: '', at: 0 });

  const virtualised = count > kVirtualiseAbove;
  useEffect(() => {
    const element = tree.current;
    if (!virtualised || !element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setView({ top: element.scrollTop, height: element.clientHeight }));
    observer.observe(element);
    return () => observer.disconnect();
  }, [virtualised]);

  let first = 0;
  let end = rows.length;
  if (virtualised) {
    const height = view.height > 0 ? view.height : unmeasuredHeight();
    first = Math.max(0, Math.floor(view.top / kOutlineRowHeight) - kOverscan);
    end = Math.min(rows.length, Math.ceil((view.top + height) / kOutlineRowHeight) + kOverscan);
  }

  const focusIndex = useMemo(() => {
    if (focused.id === null) return -1;
    return rows.findIndex((row) => row.item.id === focused.id);
  }, [rows, focused.id]);
  // The row that takes Tab: the focused one, else the first.
  const tabIndexRow = focusIndex >= 0 ? focusIndex : 0;
  const tabRowDrawn = tabIndexRow >= first && tabIndexRow < end;

  useLayoutEffect(() => {
    if (!focusDrawn.current || focused.id === null) return;
    focusDrawn.current = false;
    const row = [...(tree.current?.querySelectorAll<HTMLElement>('[role="row"]') ?? [])].find((r) => r.dataset.key === focused.id);
    row?.focus({ preventScroll: true });
  });

  const moveTo = (index: number) => {
    const row = rows[index];
    const element = tree.current;
    if (!row || !element) return;
    const y = index * kOutlineRowHeight;
    const height = element.clientHeight;
    if (y < element.scrollTop) element.scrollTop = y;
    else if (height > 0 && y + kOutlineRowHeight > element.scrollTop + height) element.scrollTop = y + kOutlineRowHeight - height;
    if (virtualised) setView({ top: element.scrollTop, height });
    focusDrawn.current = true;
    setFocused({ id: row.item.id, visible: true });
  };

  const toggle = (row: Row, open: boolean) => {
    if (row.item.children.length === 0 || row.expanded === open) return;
    setExpanded((before) => {
      const after = new Set(before);
      if (open) after.add(row.item.id);
      else after.delete(row.item.id);
      return after;
    });
  };

  const typeAhead = (key: string, from: number) => {
    const now = Date.now();
    const again = now - typed.current.at < kTypeAheadMs;
    typed.current = { text: (again ? typed.current.text : '') + key.toLowerCase(), at: now };
    const prefix = typed.current.text;
    // A new prefix looks past the focused row; a longer one may stay on it.
    const start = again ? Math.max(0, from) : from + 1;
    for (let k = 0; k < rows.length; k++) {
      const index = (start + k) % rows.length;
      if (rows[index]!.item.title.toLowerCase().startsWith(prefix)) return moveTo(index);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (rows.length === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const at = focusIndex >= 0 ? focusIndex : 0;
    const row = rows[at]!;
    const rtl = tree.current ? getComputedStyle(tree.current).direction === 'rtl' : false;
    const page = Math.max(1, Math.floor((tree.current?.clientHeight ?? 0) / kOutlineRowHeight) - 1);
    let key = event.key;
    if (rtl && key === 'ArrowLeft') key = 'ArrowRight';
    else if (rtl && key === 'ArrowRight') key = 'ArrowLeft';
    switch (key) {
      case 'ArrowDown':
        moveTo(Math.min(rows.length - 1, focusIndex + 1));
        break;
      case 'ArrowUp':
        moveTo(Math.max(0, at - 1));
        break;
      case 'Home':
        moveTo(0);
        break;
      case 'End':
        moveTo(rows.length - 1);
        break;
      case 'PageDown':
        moveTo(Math.min(rows.length - 1, at + page));
        break;
      case 'PageUp':
        moveTo(Math.max(0, at - page));
        break;
      case 'ArrowRight':
        if (row.item.children.length > 0 && !row.expanded) toggle(row, true);
        else if (row.expanded) moveTo(at + 1);
        else return;
        break;
      case 'ArrowLeft':
        if (row.expanded) toggle(row, false);
        else if (row.parent >= 0) moveTo(row.parent);
        else return;
        break;
      case 'Enter':
        onNavigate(row.item.id);
        break;
      default:
        if (key.length !== 1 || key === ' ') return;
        typeAhead(key, focusIndex);
    }
    event.preventDefault();
  };

  const drawn = rows.slice(first, end).map((row, k) => {
    const index = first + k;
    const { item, level } = row;
    const hasChildren = item.children.length > 0;
    const isCurrent = item.id === current;
    const isFocused = index === focusIndex;
    return (
      <div
        key={item.id}
        role="row"
        className="paper-outline-item"
        data-key={item.id}
        aria-level={level}
        aria-posinset={row.position}
        aria-setsize={row.siblings}
        aria-rowindex={virtualised ? index + 1 : undefined}
        {...(hasChildren ? { 'aria-expanded': row.expanded } : {})}
        {...(isFocused && focused.visible ? { 'data-focus-visible': '' } : {})}
        tabIndex={index === tabIndexRow ? 0 : -1}
        onFocus={(event) => {
          if (event.target !== event.currentTarget) return;
          setFocused({ id: item.id, visible: !pointer.current });
        }}
        onClick={() => onNavigate(item.id)}
      >
        <div
          role="gridcell"
          className="paper-outline-row"
          data-level={Math.min(level, 2)}
          {...(isCurrent ? { 'data-current': '' } : {})}
          style={level > 2 ? { marginInlineStart: `calc(${level - 2} * var(--paper-space-22))` } : undefined}
        >
          {hasChildren ? (
            <span
              className="paper-outline-toggle"
              aria-hidden="true"
              onClick={(event) => {
                event.stopPropagation();
                toggle(row, !row.expanded);
              }}
            >
              <Icon name={row.expanded ? 'chevron-down' : 'chevron-right'} />
            </span>
          ) : (
            <span className="paper-outline-toggle" aria-hidden="true" />
          )}
          <span className="paper-outline-link" {...(isCurrent ? { 'aria-current': 'location' as const } : {})}>
            <span className="paper-outline-title">{item.title}</span>
            {item.page !== undefined && <span className="paper-outline-page">{item.page}</span>}
          </span>
        </div>
      </div>
    );
  });

  return (
    <div
      ref={tree}
      role="treegrid"
      aria-label={textFor('outline.label')}
      aria-rowcount={virtualised ? rows.length : undefined}
      className="paper-outline-tree"
      // When the row that takes Tab is scrolled away, the tree takes it and hands it on.
      tabIndex={tabRowDrawn ? -1 : 0}
      onFocus={(event) => {
        if (event.target === event.currentTarget && rows.length > 0) moveTo(tabIndexRow);
      }}
      onPointerDown={() => (pointer.current = true)}
      onKeyDown={(event) => {
        pointer.current = false;
        onKeyDown(event);
      }}
      onScroll={virtualised ? (event) => setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight }) : undefined}
    >
      {virtualised && first > 0 && <div role="presentation" style={{ height: first * kOutlineRowHeight }} />}
      {drawn}
      {virtualised && end < rows.length && <div role="presentation" style={{ height: (rows.length - end) * kOutlineRowHeight }} />}
    </div>
  );
}
