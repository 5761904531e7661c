// A button showing an icon alone, named by its label.
import { Button as AriaButton, type ButtonProps as AriaButtonProps } from 'react-aria-components';
import { Icon } from '../frame/icons';

export interface IconButtonProps extends Omit<AriaButtonProps, 'className' | 'children' | 'aria-label'> {
  icon: string;
  // An icon alone says nothing to a screen reader: the label is required.
  label: string;
}

export function IconButton({ icon, label, ...props }: IconButtonProps) {
  return (
    <AriaButton {...props} className="paper-icon-button" aria-label={label}>
      <Icon name={icon} />
    </AriaButton>
  );
}
