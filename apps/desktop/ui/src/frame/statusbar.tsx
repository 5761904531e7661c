// The status bar along the window's foot and the inspector, the side panel beside the
// document. Parts add status-bar items by id, which the bar shows in a fixed order, and
// register inspector panels by id, of which at most one is open.
import { useId, useState, useSyncExternalStore, type ReactNode } from 'react';
import { Button as AriaButton, Dialog, DialogTrigger, Popover } from '../widgets/aria';
import { Icon } from './icons';
import { IconButton } from '../widgets';
import { store } from '../state/store';

// The bar's order; an id it doesn't list goes after these, in the order it came.
const kStatusOrder: readonly string[] = ['network', 'repaired', 'print', 'update-ready'];

export interface StatusItem {
  readonly id: string;
  readonly node: ReactNode;
}

export interface StatusItems {
  // Adds or replaces the item of that id; gives a function that takes it away.
  add(item: StatusItem): () => void;
  list(): readonly StatusItem[];
  subscribe(changed: () => void): () => void;
}

const rank = (id: string) => {
  const at = kStatusOrder.indexOf(id);
  return at < 0 ? kStatusOrder.length : at;
};

export function statusItems(): StatusItems {
  const items = store<readonly StatusItem[]>([]);
  return {
    add(item) {
      const others = items.get().filter((known) => known.id !== item.id);
      // A stable sort keeps unlisted items in the order they came.
      items.set([...others, item].sort((a, b) => rank(a.id) - rank(b.id)));
      return () => {
        if (!items.get().includes(item)) return;
        items.set(items.get().filter((known) => known !== item));
      };
    },
    list: items.get,
    subscribe: items.subscribe,
  };
}

export function StatusBar({ items }: { items: StatusItems }) {
  const shown = useSyncExternalStore(items.subscribe, items.list);
  if (shown.length === 0) return null;
  return (
    <footer className="paper-status-bar" aria-label="Status bar">
      {shown.map((item) => (
        <div key={item.id} className="paper-status-item">
          {item.node}
        </div>
      ))}
    </footer>
  );
}

export interface StatusButtonProps {
  icon: string;
  children: ReactNode;
  onPress?: () => void;
  // For an item that opens a panel: whether it is open.
  expanded?: boolean;
}

export function StatusButton({ icon, children, onPress, expanded }: StatusButtonProps) {
  return (
    <AriaButton className="paper-status-button" {...(onPress ? { onPress } : {})} {...(expanded !== undefined ? { 'aria-expanded': expanded } : {})}>
      <Icon name={icon} />
      <span>{children}</span>
    </AriaButton>
  );
}

export interface StatusPopoverProps {
  icon: string;
  text: ReactNode;
  // The popover's accessible name.
  label: string;
  children: (close: () => void) => ReactNode;
}

// A status-bar item whose press opens a popover above it.
export function StatusPopover({ icon, text, label, children }: StatusPopoverProps) {
  const [open, setOpen] = useState(false);
  return (
    <DialogTrigger isOpen={open} onOpenChange={setOpen}>
      <AriaButton className="paper-status-button">
        <Icon name={icon} />
        <span>{text}</span>
      </AriaButton>
      <Popover className="paper-popover paper-status-popover" placement="top">
        <Dialog className="paper-status-popover-body" aria-label={label}>
          {children(() => setOpen(false))}
        </Dialog>
      </Popover>
    </DialogTrigger>
  );
}

export interface InspectorPanel {
  readonly id: string;
  readonly title: string;
  readonly subtitle?: string;
  readonly closeLabel: string;
  readonly content: () => ReactNode;
}

export interface Inspector {
  register(panel: InspectorPanel): () => void;
  // The open panel, or null.
  current(): InspectorPanel | null;
  show(id: string): void;
  close(): void;
  // Opens the panel, or closes it when it is the open one.
  toggle(id: string): void;
  subscribe(changed: () => void): () => void;
}

export function inspector(): Inspector {
  const panels = new Map<string, InspectorPanel>();
  const shown = store<string | null>(null);
  return {
    register(panel) {
      panels.set(panel.id, panel);
      shown.set(shown.get());
      return () => {
        if (panels.get(panel.id) !== panel) return;
        panels.delete(panel.id);
        shown.set(shown.get() === panel.id ? null : shown.get());
      };
    },
    current: () => {
      const id = shown.get();
      return (id !== null && panels.get(id)) || null;
    },
    show: (id) => shown.set(id),
    close: () => shown.set(null),
    toggle: (id) => shown.set(shown.get() === id ? null : id),
    subscribe: shown.subscribe,
  };
}

export function useInspectorPanel(inspector: Inspector): InspectorPanel | null {
  return useSyncExternalStore(inspector.subscribe, inspector.current);
}

// The open panel in its frame: a title, a subtitle and a close button; closing it
// closes the inspector.
export function InspectorView({ inspector }: { inspector: Inspector }) {
  const panel = useInspectorPanel(inspector);
  const title = useId();
  if (!panel) return null;
  return (
    <aside className="paper-inspector" id={`inspector-${panel.id}`} aria-labelledby={title} data-inspector={panel.id}>
      <header className="paper-inspector-head">
        <div>
          <h2 className="paper-inspector-title" id={title}>
            {panel.title}
          </h2>
          {panel.subtitle && <p className="paper-inspector-subtitle">{panel.subtitle}</p>}
        </div>
        <IconButton icon="close" label={panel.closeLabel} onPress={() => inspector.close()} />
      </header>
      <div className="paper-inspector-body">{panel.content()}</div>
    </aside>
  );
}
