// A labelled text field with its help and its error.
import { FieldError, Input, Label, Text, TextField as AriaTextField } from 'react-aria-components';

export interface TextFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  description?: string;
  error?: string;
  type?: 'text' | 'search' | 'password';
  autoFocus?: boolean;
}

export function TextField({ label, value, onChange, description, error, type = 'text', autoFocus = false }: TextFieldProps) {
  return (
    <AriaTextField className="paper-field" value={value} onChange={onChange} isInvalid={error !== undefined} type={type} autoFocus={autoFocus}>
      <Label className="paper-field-label">{label}</Label>
      <Input className="paper-input" />
      {description && (
        <Text slot="description" className="paper-field-help">
          {description}
        </Text>
      )}
      <FieldError className="paper-field-error">{error}</FieldError>
    </AriaTextField>
  );
}
