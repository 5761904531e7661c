// A labelled choice of one value from a list that drops down.
import { Button as AriaButton, type Key, Label, ListBox, ListBoxItem, Popover, Select as AriaSelect, SelectValue, Text } from 'react-aria-components';
import { Icon } from '../frame/icons';

export interface Choice<T extends string> {
  value: T;
  label: string;
  isDisabled?: boolean;
}

export interface ChoiceFieldProps<T extends string> {
  label: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange(value: T): void;
  description?: string;
}

export function Select<T extends string>({ label, value, choices, onChange, description }: ChoiceFieldProps<T>) {
  return (
    <AriaSelect className="paper-field paper-select" selectedKey={value} onSelectionChange={(key: Key | null) => key !== null && onChange(key as T)}>
      <Label className="paper-field-label">{label}</Label>
      <AriaButton className="paper-select-button">
        <SelectValue />
        <Icon name="chevron-down" />
      </AriaButton>
      {description && (
        <Text slot="description" className="paper-field-help">
          {description}
        </Text>
      )}
      <Popover className="paper-popover">
        <ListBox className="paper-listbox" items={choices.map((c) => ({ id: c.value, ...c }))}>
          {(choice) => (
            <ListBoxItem className="paper-option" id={choice.value} textValue={choice.label}>
              {choice.label}
            </ListBoxItem>
          )}
        </ListBox>
      </Popover>
    </AriaSelect>
  );
}
