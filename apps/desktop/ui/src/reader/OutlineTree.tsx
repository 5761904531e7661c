// The outline as a tree: the items marked open start expanded, the way to the current
// item opens as the reader moves, and a long outline is virtualised in rows of 36 px.
import { useEffect, useMemo, useState } from 'react';
import { Button, Collection, ListLayout, Tree, TreeItem, TreeItemContent, Virtualizer, type Key } from 'react-aria-components';
import { Icon } from '../frame/icons';
import { textFor } from '../frame/texts';
import { outlineParents, shownOutline, walkOutline, type OutlineItem } from './outline';

export const kVirtualiseAbove = 500;
// Deeper items are listed under their ancestor at this level.
export const kShownDepth = 32;
export const kOutlineRowHeight = 36;

export interface OutlineTreeProps {
  items: readonly OutlineItem[];
  current: string | null;
  onNavigate(id: string): void;
}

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
  if (shown !== items) {
    setShown(items);
    setExpanded(openIds(items, parents, current));
  }
  useEffect(() => setExpanded((before) => withWayTo(before, parents, current)), [current, parents]);

  const dependencies = [current, expanded];
  // Collapsed items' children stay out of the collection, so a deep or huge outline
  // costs only what is open.
  const renderItem = (item: OutlineItem) => {
    const hasChildren = item.children.length > 0;
    const isCurrent = item.id === current;
    return (
      <TreeItem id={item.id} textValue={item.title} className="paper-outline-item" hasChildItems={hasChildren}>
        <TreeItemContent>
          {({ isExpanded, level }) => (
            <div
              className="paper-outline-row"
              data-level={Math.min(level, 2)}
              {...(isCurrent ? { 'data-current': '' } : {})}
              style={level > 2 ? { marginInlineStart: `calc(${level - 2} * var(--paper-space-22))` } : undefined}
            >
              {hasChildren ? (
                <Button slot="chevron" className="paper-outline-toggle" excludeFromTabOrder>
                  <Icon name={isExpanded ? 'chevron-down' : 'chevron-right'} />
                </Button>
              ) : (
                <span className="paper-outline-toggle" aria-hidden="true" />
              )}
              <span className="paper-outline-link" {...(isCurrent ? { 'aria-current': 'location' as const } : {})}>
                <span className="paper-outline-title">{item.title}</span>
                {item.page !== undefined && <span className="paper-outline-page">{item.page}</span>}
              </span>
            </div>
          )}
        </TreeItemContent>
        {hasChildren && expanded.has(item.id) && (
          <Collection items={item.children} dependencies={dependencies}>
            {renderItem}
          </Collection>
        )}
      </TreeItem>
    );
  };

  const tree = (
    <Tree
      aria-label={textFor('outline.label')}
      className="paper-outline-tree"
      items={items}
      dependencies={dependencies}
      expandedKeys={expanded}
      onExpandedChange={setExpanded}
      onAction={(key) => onNavigate(String(key))}
    >
      {renderItem}
    </Tree>
  );
  if (count <= kVirtualiseAbove) return tree;
  return (
    <Virtualizer layout={ListLayout} layoutOptions={{ rowHeight: kOutlineRowHeight }}>
      {tree}
    </Virtualizer>
  );
}
