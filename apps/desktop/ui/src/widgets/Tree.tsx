// A labelled tree of items that open and close.
import { Button as AriaButton, type Key, Tree as AriaTree, TreeItem as AriaTreeItem, TreeItemContent } from 'react-aria-components';
import { Icon } from '../frame/icons';

export interface TreeNode {
  id: string;
  label: string;
  children?: readonly TreeNode[];
}

export interface TreeProps {
  label: string;
  items: readonly TreeNode[];
  onAction?(id: string): void;
}

function TreeRow({ node }: { node: TreeNode }) {
  return (
    <AriaTreeItem className="paper-tree-item" id={node.id} textValue={node.label}>
      <TreeItemContent>
        {({ hasChildItems, isExpanded }) => (
          <div className="paper-tree-row">
            {hasChildItems ? (
              <AriaButton slot="chevron" className="paper-tree-toggle" excludeFromTabOrder>
                <Icon name={isExpanded ? 'chevron-down' : 'chevron-right'} />
              </AriaButton>
            ) : (
              <span className="paper-tree-toggle" aria-hidden="true" />
            )}
            {node.label}
          </div>
        )}
      </TreeItemContent>
      {node.children?.map((child) => <TreeRow key={child.id} node={child} />)}
    </AriaTreeItem>
  );
}

export function Tree({ label, items, onAction }: TreeProps) {
  return (
    <AriaTree className="paper-tree" aria-label={label} {...(onAction ? { onAction: (key: Key) => onAction(String(key)) } : {})}>
      {items.map((node) => (
        <TreeRow key={node.id} node={node} />
      ))}
    </AriaTree>
  );
}
