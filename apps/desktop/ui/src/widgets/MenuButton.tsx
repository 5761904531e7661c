// A button that opens a menu of actions.
import { Menu, MenuItem, MenuTrigger, Popover } from 'react-aria-components';
import { Button } from './Button';
import { IconButton } from './IconButton';

export interface MenuButtonItem {
  id: string;
  label: string;
  isDisabled?: boolean;
}

export interface MenuButtonProps {
  label: string;
  icon?: string;
  items: readonly MenuButtonItem[];
  onAction(id: string): void;
}

export function MenuButton({ label, icon, items, onAction }: MenuButtonProps) {
  return (
    <MenuTrigger>
      {icon ? <IconButton icon={icon} label={label} /> : <Button>{label}</Button>}
      <Popover className="paper-popover">
        <Menu
          className="paper-menu"
          aria-label={label}
          items={items}
          disabledKeys={items.filter((item) => item.isDisabled).map((item) => item.id)}
          onAction={(key) => onAction(String(key))}
        >
          {(item) => (
            <MenuItem className="paper-menu-item" id={item.id} textValue={item.label}>
              {item.label}
            </MenuItem>
          )}
        </Menu>
      </Popover>
    </MenuTrigger>
  );
}
