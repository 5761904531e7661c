// The phone's "More" sheet: the reader's commands that do not fit its bar, as a menu.
// A pick closes the sheet first, so that the command acts on the pages, not on the sheet.
import { Menu, MenuItem } from '../widgets/aria';
import type { CommandRegistry } from '../frame/commands';
import { useRegistryVersion } from '../frame/palette';
import { textFor } from '../frame/texts';
import { Sheet } from './LeftRail';

export const kMoreCommands = [
  'find.open',
  'view.toggle-sidebar',
  'view.zoom-in',
  'view.zoom-out',
  'view.fit-width',
  'view.fit-page',
  'view.rotate-display',
  'nav.first-page',
  'nav.last-page',
] as const;

export interface MoreSheetProps {
  registry: CommandRegistry;
  onClose(): void;
  run(id: string): void;
}

export function MoreSheet({ registry, onClose, run }: MoreSheetProps) {
  useRegistryVersion(registry);
  const items = kMoreCommands
    .map((id) => ({ id, label: registry.title(id), state: registry.availability(id).state }))
    .filter((item) => item.state !== 'hidden');
  return (
    <Sheet title={textFor('reader.more')} closeLabel={textFor('phone.more.close')} onClose={onClose}>
      <Menu
        className="paper-menu"
        aria-label={textFor('reader.more')}
        items={items}
        disabledKeys={items.filter((item) => item.state === 'disabled').map((item) => item.id)}
        onAction={(key) => {
          onClose();
          run(String(key));
        }}
      >
        {(item) => (
          <MenuItem className="paper-menu-item" id={item.id} textValue={item.label}>
            {item.label}
          </MenuItem>
        )}
      </Menu>
    </Sheet>
  );
}
