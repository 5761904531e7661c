// A labelled choice of one value among buttons all in view.
import { Label, Radio, RadioGroup as AriaRadioGroup, Text } from 'react-aria-components';
import type { ChoiceFieldProps } from './Select';

export interface RadioGroupProps<T extends string> extends ChoiceFieldProps<T> {
  isDisabled?: boolean;
  orientation?: 'horizontal' | 'vertical';
}

export function RadioGroup<T extends string>({
  label,
  value,
  choices,
  onChange,
  description,
  isDisabled = false,
  orientation = 'vertical',
}: RadioGroupProps<T>) {
  return (
    <AriaRadioGroup
      className="paper-field paper-radio-group"
      value={value}
      onChange={(next) => onChange(next as T)}
      isDisabled={isDisabled}
      orientation={orientation}
    >
      <Label className="paper-field-label">{label}</Label>
      {choices.map((choice) => (
        <Radio key={choice.value} className="paper-radio" value={choice.value} isDisabled={choice.isDisabled ?? false}>
          {choice.label}
        </Radio>
      ))}
      {description && (
        <Text slot="description" className="paper-field-help">
          {description}
        </Text>
      )}
    </AriaRadioGroup>
  );
}
