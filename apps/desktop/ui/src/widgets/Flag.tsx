// The two on-or-off controls: a switch and a checkbox.
import { useId, type ReactNode } from 'react';
import { Checkbox as AriaCheckbox, Switch as AriaSwitch } from 'react-aria-components';

export interface FlagProps {
  label: ReactNode;
  isSelected: boolean;
  onChange(selected: boolean): void;
  // Tied to the control, so that it is read out with it.
  description?: string;
  isDisabled?: boolean;
  // Focusable and announced, but not changed by a press.
  isReadOnly?: boolean;
}

// A switch and a checkbox differ only in what they draw and how they are announced.
const kFlags = {
  switch: { Control: AriaSwitch, mark: 'paper-switch-track' },
  checkbox: { Control: AriaCheckbox, mark: 'paper-checkbox-box' },
} as const;

function Flag({ kind, label, isSelected, onChange, description, isDisabled = false, isReadOnly = false }: FlagProps & { kind: keyof typeof kFlags }) {
  const { Control, mark } = kFlags[kind];
  const help = useId();
  return (
    <div className="paper-flag">
      <Control
        className={`paper-${kind}`}
        isSelected={isSelected}
        onChange={onChange}
        isDisabled={isDisabled}
        isReadOnly={isReadOnly}
        {...(description ? { 'aria-describedby': help } : {})}
      >
        <span className={mark} aria-hidden="true" />
        {label}
      </Control>
      {description && (
        <p className="paper-field-help" id={help}>
          {description}
        </p>
      )}
    </div>
  );
}

export const Switch = (props: FlagProps) => <Flag kind="switch" {...props} />;
export const Checkbox = (props: FlagProps) => <Flag kind="checkbox" {...props} />;
