// The outline as a tree: the items marked open start expanded, the way to the current
// item opens as the reader moves, and a long outline is virtualised in rows of 36 px.
//
// The tree's items are built once per outline. What changes as the reader moves (the
// current item) and as the user opens and closes items reaches the rows through
// context, so that neither rebuilds the tree's collection nor draws its rows again.
import { createContext, memo, useCallback, useContext, useEffect, useMemo, useState, type ReactNode, type Ref, type SyntheticEvent } from 'react';
import { ButtonContext, Collection, ListLayout, Tree, TreeItem, TreeItemContent, useSlottedContext, Virtualizer, type Key } from 'react-aria-components';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { outlineParents, shownOutline, walkOutline, type OutlineItem } from './outline';

export const kVirtualiseAbove = 500;
// Deeper items are listed under their ancestor at this level.
export const kShownDepth = 32;
export const kOutlineRowHeight = 36;
// One object for the tree's life: a new one would have the virtualizer lay it out again.
const kLayoutOptions = { rowHeight: kOutlineRowHeight };

export interface OutlineTreeProps {
  items: readonly OutlineItem[];
  current: string | null;
  onNavigate(id: string): void;
}

const CurrentContext = createContext<string | null>(null);
const ExpandedContext = createContext<ReadonlySet<Key>>(new Set());
const ToggleContext = createContext<(id: string) => void>(() => {});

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
        <span className="paper-outline-title">{item.title}</span>
        {item.page !== undefined && <span className="paper-outline-page">{item.page}</span>}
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
  const [expanded, setExpanded] = useState<Set<Key>>(() => openIds(items, parents, current));
  let open = expanded;
  if (shown !== items) {
    open = openIds(items, parents, current);
    setShown(items);
    setExpanded(open);
  }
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
      items={items}
      expandedKeys={open}
      onExpandedChange={setExpanded}
      onAction={(key) => onNavigate(String(key))}
    >
      {renderItem}
    </Tree>
  );
  return (
    <CurrentContext.Provider value={current}>
      <ExpandedContext.Provider value={open}>
        <ToggleContext.Provider value={toggle}>
          {count <= kVirtualiseAbove ? (
            tree
          ) : (
            <Virtualizer layout={ListLayout} layoutOptions={kLayoutOptions}>
              {tree}
            </Virtualizer>
          )}
        </ToggleContext.Provider>
      </ExpandedContext.Provider>
    </CurrentContext.Provider>
  );
}
