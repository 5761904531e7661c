// The program's own menu for the pages: what a right-click, the menu key or Shift+F10
// on the pages shows, in place of the web view's (whose Back, Forward and Reload would
// act on the front end itself). Its items are the window's commands, run as the menus
// run them, disabled where they cannot run now.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { Keyboard, Menu, MenuItem, Popover, Separator, Text } from '../widgets/aria';
import type { CommandRegistry } from '../frame/commands';
import { KeyChord } from '../widgets';
import { textFor } from '../frame/texts';
import { store, type Store } from '../state/store';

// Groups of command ids, a separator between groups; an id nobody offers is left out.
export const kPageMenu: readonly (readonly string[])[] = [
  ['text.copy', 'text.select-all'],
  ['nav.back', 'nav.forward'],
  ['view.zoom-in', 'view.zoom-out', 'view.fit-width', 'view.fit-page', 'view.rotate-display'],
  ['find.open'],
];

export interface PageMenuItem {
  readonly id: string;
  readonly title: string;
  readonly enabled: boolean;
  readonly chord?: string;
}

export function pageMenuItems(registry: CommandRegistry, groups: readonly (readonly string[])[] = kPageMenu): PageMenuItem[][] {
  return groups
    .map((ids) =>
      ids.flatMap((id) => {
        const availability = registry.availability(id);
        if (availability.state === 'hidden') return [];
        const chord = registry.command(id)?.shortcuts?.find((shortcut) => shortcut.other !== undefined && shortcut.on !== 'mac')?.other;
        return [{ id, title: registry.title(id), enabled: availability.state === 'available', ...(chord !== undefined ? { chord } : {}) }];
      }),
    )
    .filter((group) => group.length > 0);
}

// Where the menu is open, in the window's coordinates; none while it is closed.
export type PageMenuPlace = { x: number; y: number } | null;

// Opens the menu from the pages' own context-menu event, which the pointer and the
// keyboard's menu key both raise; the web view's own menu is never wanted there.
export function listenForPageMenu(pages: HTMLElement, place: Store<PageMenuPlace>): () => void {
  const onMenu = (event: MouseEvent) => {
    event.preventDefault();
    const fromKeys = event.clientX === 0 && event.clientY === 0;
    const rect = pages.getBoundingClientRect();
    place.set(fromKeys ? { x: rect.left + rect.width / 2, y: rect.top + rect.height / 3 } : { x: event.clientX, y: event.clientY });
  };
  pages.addEventListener('contextmenu', onMenu);
  return () => pages.removeEventListener('contextmenu', onMenu);
}

// A menu item with the keys that run it beside its title.
export function ChordMenuItem({ item }: { item: { readonly id: string; readonly title: string; readonly chord?: string; readonly destructive?: boolean } }) {
  return (
    <MenuItem id={item.id} className="paper-menu-item" textValue={item.title} {...(item.destructive ? { 'data-destructive': 'true' } : {})}>
      <Text slot="label">{item.title}</Text>
      {item.chord !== undefined && (
        <Keyboard>
          <KeyChord chord={item.chord} />
        </Keyboard>
      )}
    </MenuItem>
  );
}

export function PageMenu({ registry, place, run }: { registry: CommandRegistry; place: Store<PageMenuPlace>; run(id: string): void }) {
  const at = useSyncExternalStore(place.subscribe, place.get);
  const anchor = useRef<HTMLSpanElement>(null);
  // The items are read as the menu opens; a state that changes under an open menu
  // (the page moving) is read the next time.
  const groups = at ? pageMenuItems(registry) : [];
  useEffect(() => {
    if (!at) return;
    const close = () => place.set(null);
    window.addEventListener('blur', close);
    return () => window.removeEventListener('blur', close);
  }, [at, place]);
  return (
    <>
      <span ref={anchor} aria-hidden="true" style={{ position: 'fixed', left: at?.x ?? 0, top: at?.y ?? 0, width: 0, height: 0 }} />
      {at && (
        <Popover className="paper-popover" triggerRef={anchor} placement="bottom start" offset={0} isOpen onOpenChange={(open) => !open && place.set(null)}>
          <Menu
            className="paper-menu osmira-page-menu"
            aria-label={textFor('viewer.pageMenu')}
            autoFocus="first"
            disabledKeys={groups.flat().filter((item) => !item.enabled).map((item) => item.id)}
            onAction={(key) => run(String(key))}
            onClose={() => place.set(null)}
          >
            {groups.map((group, index) => [
              index > 0 && <Separator key={`separator-${index}`} className="osmira-tab-menu-separator" />,
              ...group.map((item) => (
                <ChordMenuItem key={item.id} item={item} />
              )),
            ])}
          </Menu>
        </Popover>
      )}
    </>
  );
}
