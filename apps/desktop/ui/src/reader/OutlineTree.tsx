// The outline as a tree: the items marked open start expanded, the way to the current
// item opens as the reader moves, and a long outline is virtualised in rows of 36 px.
// Every row React Aria draws costs about a millisecond, so a long outline's first draw
// holds only the rows in view, its empty tree is laid out while the outline is read, and
// each row gives React Aria the description it looks for. React Aria still draws every
// new row a second time, for an id it merges, but in a task of its own that the first
// frame may come before.
//
// The tree's items are built once per outline. What changes as the reader moves (the
// current item) and as the user opens and closes items reaches the rows through
// context, so that neither rebuilds the tree's collection nor draws its rows again.
import { createContext, memo, useCallback, useContext, useEffect, useMemo, useState, type ReactNode, type Ref, type SyntheticEvent } from 'react';
import {
  ButtonContext,
  Collection,
  ListLayout,
  TextContext,
  Tree,
  TreeItem,
  TreeItemContent,
  useSlottedContext,
  Virtualizer,
  type Key,
  type ListLayoutOptions,
  type Rect,
} from '../widgets/aria';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { outlineParents, shownOutline, walkOutline, type OutlineItem } from './outline';

export const kVirtualiseAbove = 500;
// Deeper items are listed under their ancestor at this level.
export const kShownDepth = 32;
export const kOutlineRowHeight = 36;

interface OutlineLayoutOptions extends ListLayoutOptions {
  overscan: boolean;
}

// Until `overscan` is set, only the rows in view are drawn; those the virtualizer draws
// past them, ahead of a scroll, come once the first frame has shown the tree.
class OutlineLayout<T> extends ListLayout<T, OutlineLayoutOptions> {
  private overscan = true;

  override update(context: Parameters<ListLayout<T, OutlineLayoutOptions>['update']>[0]) {
    this.overscan = context.layoutOptions?.overscan ?? true;
    super.update(context);
  }

  override shouldInvalidateLayoutOptions(next: OutlineLayoutOptions, before: OutlineLayoutOptions) {
    return next.overscan !== before.overscan || super.shouldInvalidateLayoutOptions(next, before);
  }

  override getVisibleLayoutInfos(rect: Rect) {
    const view = this.virtualizer?.visibleRect;
    // Before the view is measured it is empty: everything asked for is drawn.
    const clipped = !this.overscan && view !== undefined && view.height > 0 ? rect.intersection(view) : rect;
    return super.getVisibleLayoutInfos(clipped);
  }
}

// Constants: a new object would have the virtualizer lay the tree out again.
const kFirstDraw: OutlineLayoutOptions = { rowHeight: kOutlineRowHeight, overscan: false };
const kDrawn: OutlineLayoutOptions = { rowHeight: kOutlineRowHeight, overscan: true };

export interface OutlineTreeProps {
  items: readonly OutlineItem[];
  current: string | null;
  onNavigate(id: string): void;
  // While the outline is read: an empty virtualised tree, laid out but unseen.
  loading?: boolean;
  // How a page is named beside its items: the document's label, where it has labels.
  pageText?: (page: number) => string;
}

const CurrentContext = createContext<string | null>(null);
const ExpandedContext = createContext<ReadonlySet<Key>>(new Set());
const ToggleContext = createContext<(id: string) => void>(() => {});
const PageTextContext = createContext<((page: number) => string) | null>(null);

// The items marked open, and the way to the current item.
function openIds(items: readonly OutlineItem[], parents: ReadonlyMap<string, string>, current: string | null): Set<Key> {
  const open = new Set<Key>();
  for (const item of walkOutline(items)) if (item.open) open.add(item.id);
  return withWayTo(open, parents, current);
}

function withWayTo(open: Set<Key>, parents: ReadonlyMap<string, string>, current: string | null): Set<Key> {
  if (current === null) return open;
  const after = new Set(open);
  for (let parent = parents.get(current); parent !== undefined; parent = parents.get(parent)) after.add(parent);
  return after.size === open.size ? open : after;
}

// Only the row and the link carry the mark, so a new current item redraws them and not
// what they hold.
function RowFrame({ item, level, children }: { item: OutlineItem; level: number; children: ReactNode }) {
  const isCurrent = useContext(CurrentContext) === item.id;
  return (
    <div
      className="paper-outline-row"
      data-level={Math.min(level, 2)}
      {...(isCurrent ? { 'data-current': '' } : {})}
      style={level > 2 ? { marginInlineStart: `calc(${level - 2} * var(--paper-space-22))` } : undefined}
    >
      {children}
    </div>
  );
}

function RowLink({ item, children }: { item: OutlineItem; children: ReactNode }) {
  const isCurrent = useContext(CurrentContext) === item.id;
  return (
    <span className="paper-outline-link" {...(isCurrent ? { 'aria-current': 'location' as const } : {})}>
      {children}
    </span>
  );
}

interface ChevronSlot {
  id?: string;
  'aria-label'?: string;
  'aria-labelledby'?: string;
  ref?: Ref<HTMLButtonElement>;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

// A plain button rather than React Aria's: drawn in every row, its press, hover and
// focus machinery was most of what a row cost to draw. It takes the tree's own names
// for it ("Expand" or "Collapse", with the row's), stays out of the tab order, and keeps
// its presses from the row, which would go to the item. The tree
// redraws every row once after it first shows them; the icon comes from the row, so
// that redraw stops here.
function Chevron({ item, children }: { item: OutlineItem; children: ReactNode }) {
  const toggle = useContext(ToggleContext);
  const slot = useSlottedContext(ButtonContext, 'chevron') as ChevronSlot | null | undefined;
  return (
    <button
      type="button"
      tabIndex={-1}
      className="paper-outline-toggle"
      id={slot?.id}
      aria-label={slot?.['aria-label']}
      aria-labelledby={slot?.['aria-labelledby']}
      ref={slot?.ref}
      onPointerDown={stop}
      onPointerUp={stop}
      onMouseDown={(event) => {
        event.preventDefault();
        event.stopPropagation();
      }}
      onClick={(event) => {
        event.stopPropagation();
        toggle(item.id);
        // As the tree does for its own chevrons: the keys go on from this row.
        event.currentTarget.closest<HTMLElement>('[role="row"]')?.focus();
      }}
    >
      {children}
    </button>
  );
}

// The page describes the row. A row that finds no description in its first layout
// effect is drawn again at once, so the page takes the id the row keeps for one.
function PageNumber({ item }: { item: OutlineItem }) {
  const slot = useSlottedContext(TextContext, 'description') as { id?: string } | null | undefined;
  const named = useContext(PageTextContext);
  return (
    <span className="paper-outline-page" id={slot?.id}>
      {named && item.at ? named(item.at.page) : item.page}
    </span>
  );
}

const OutlineRow = memo(function OutlineRow({ item, isExpanded, level }: { item: OutlineItem; isExpanded: boolean; level: number }) {
  return (
    <RowFrame item={item} level={level}>
      {item.children.length > 0 ? (
        <Chevron item={item}>
          <Icon name={isExpanded ? 'chevron-down' : 'chevron-right'} />
        </Chevron>
      ) : (
        <span className="paper-outline-toggle" aria-hidden="true" />
      )}
      <RowLink item={item}>
        <span className="paper-outline-title" title={item.title}>
          {item.title}
        </span>
        {item.page !== undefined && <PageNumber item={item} />}
      </RowLink>
    </RowFrame>
  );
});

// Collapsed items' children stay out of the collection, so a deep or huge outline costs
// only what is open.
function OutlineChildren({ item }: { item: OutlineItem }) {
  const isExpanded = useContext(ExpandedContext).has(item.id);
  return isExpanded ? <Collection items={item.children}>{renderItem}</Collection> : null;
}

// A module function, the same one for every render, so that the collection keeps each
// item's element for as long as the item itself.
function renderItem(item: OutlineItem) {
  const hasChildren = item.children.length > 0;
  return (
    <TreeItem id={item.id} textValue={item.title} className="paper-outline-item" hasChildItems={hasChildren}>
      <TreeItemContent>{({ isExpanded, level }) => <OutlineRow item={item} isExpanded={isExpanded} level={level} />}</TreeItemContent>
      {hasChildren && <OutlineChildren item={item} />}
    </TreeItem>
  );
}

export function OutlineTree({ items: outline, current, onNavigate, loading = false, pageText }: OutlineTreeProps) {
  const items = useMemo(() => shownOutline(outline, kShownDepth), [outline]);
  const parents = useMemo(() => outlineParents(items), [items]);
  const count = useMemo(() => {
    let n = 0;
    for (const _ of walkOutline(items)) n++;
    return n;
  }, [items]);
  const [shown, setShown] = useState(items);
  // Built open on the way to the current item, so that the first tree drawn is the one shown.
  const [expanded, setExpanded] = useState<Set<Key>>(() => openIds(items, parents, current));
  const [drawn, setDrawn] = useState(false);
  let open = expanded;
  if (shown !== items) {
    open = openIds(items, parents, current);
    setShown(items);
    setExpanded(open);
    setDrawn(false);
  }
  // The rows past the view, once a frame has shown those in it.
  useEffect(() => {
    if (drawn) return;
    let later: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (later = setTimeout(() => setDrawn(true))));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(later);
    };
  }, [drawn]);
  useEffect(() => setExpanded((before) => withWayTo(before, parents, current)), [current, parents]);
  const toggle = useCallback((id: string) => {
    setExpanded((before) => {
      const after = new Set(before);
      if (!after.delete(id)) after.add(id);
      return after;
    });
  }, []);

  const tree = (
    <Tree
      aria-label={textFor('outline.label')}
      className="paper-outline-tree"
      style={loading ? { visibility: 'hidden' } : undefined}
      items={items}
      expandedKeys={open}
      onExpandedChange={setExpanded}
      onAction={(key) => onNavigate(String(key))}
    >
      {renderItem}
    </Tree>
  );
  return (
    <PageTextContext.Provider value={pageText ?? null}>
    <CurrentContext.Provider value={current}>
      <ExpandedContext.Provider value={open}>
        <ToggleContext.Provider value={toggle}>
          {count <= kVirtualiseAbove && !loading ? (
            tree
          ) : (
            <Virtualizer layout={OutlineLayout} layoutOptions={drawn ? kDrawn : kFirstDraw}>
              {tree}
            </Virtualizer>
          )}
        </ToggleContext.Provider>
      </ExpandedContext.Provider>
    </CurrentContext.Provider>
    </PageTextContext.Provider>
  );
}
