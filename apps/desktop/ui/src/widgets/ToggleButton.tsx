// A button that stays pressed until pressed again.
import type { ReactNode } from 'react';
import { ToggleButton as AriaToggleButton } from 'react-aria-components';

export interface ToggleButtonProps {
  isSelected: boolean;
  onChange(selected: boolean): void;
  children: ReactNode;
  label?: string;
  isDisabled?: boolean;
}

export function ToggleButton({ isSelected, onChange, children, label, isDisabled = false }: ToggleButtonProps) {
  return (
    <AriaToggleButton
      className="paper-toggle-button"
      isSelected={isSelected}
      onChange={onChange}
      isDisabled={isDisabled}
      {...(label ? { 'aria-label': label } : {})}
    >
      {children}
    </AriaToggleButton>
  );
}
