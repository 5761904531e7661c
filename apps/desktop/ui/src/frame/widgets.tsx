// The widget kit: the front end's controls, on React Aria Components, each labelled so
// that assistive technology can name it.
import { useId, type ReactNode } from 'react';
import {
  Button as AriaButton,
  Checkbox as AriaCheckbox,
  FieldError,
  Input,
  Label,
  ListBox,
  ListBoxItem,
  Menu,
  MenuItem,
  MenuTrigger,
  Popover,
  ProgressBar as AriaProgressBar,
  Radio,
  RadioGroup as AriaRadioGroup,
  Select as AriaSelect,
  SelectValue,
  Switch as AriaSwitch,
  Text,
  TextField as AriaTextField,
  ToggleButton as AriaToggleButton,
  Tree as AriaTree,
  TreeItem as AriaTreeItem,
  TreeItemContent,
  type ButtonProps as AriaButtonProps,
  type Key,
} from 'react-aria-components';
import { chordKeys, parseChord } from './chords';
import { Icon } from './icons';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'danger-filled' | 'ghost' | 'link';

export interface ButtonProps extends Omit<AriaButtonProps, 'className'> {
  variant?: ButtonVariant;
}

export function Button({ variant = 'secondary', ...props }: ButtonProps) {
  return <AriaButton {...props} className="paper-button" data-variant={variant} />;
}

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

export type Tone = 'info' | 'warning' | 'danger' | 'success';

export interface NoticeProps {
  tone?: Tone;
  children: ReactNode;
  actions?: ReactNode;
}

export function Notice({ tone = 'info', children, actions }: NoticeProps) {
  return (
    <div className="paper-notice" data-tone={tone} role={tone === 'danger' || tone === 'warning' ? 'alert' : 'status'}>
      <Icon name={tone === 'info' || tone === 'success' ? 'info' : 'warning'} />
      <div className="paper-notice-text">{children}</div>
      {actions && <div className="paper-notice-actions">{actions}</div>}
    </div>
  );
}

export interface ProgressBarProps {
  label: string;
  // From 0 to 1; absent while the amount is unknown.
  value?: number;
}

export function ProgressBar({ label, value }: ProgressBarProps) {
  return (
    <AriaProgressBar
      className="paper-progress"
      {...(value === undefined ? { isIndeterminate: true } : { value: Math.round(value * 100) })}
    >
      {({ percentage }) => (
        <>
          <Label className="paper-field-label">{label}</Label>
          <div className="paper-progress-track">
            <div className="paper-progress-fill" style={{ width: `${percentage ?? 100}%` }} />
          </div>
        </>
      )}
    </AriaProgressBar>
  );
}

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

export interface TreeNode {
  id: string;
  label: string;
  children?: readonly TreeNode[];
}

export interface TreeProps {
  label: string;
  items: readonly TreeNode[];
  onAction?(id: string): void;
}

function TreeRow({ node }: { node: TreeNode }) {
  return (
    <AriaTreeItem className="paper-tree-item" id={node.id} textValue={node.label}>
      <TreeItemContent>
        {({ hasChildItems, isExpanded }) => (
          <div className="paper-tree-row">
            {hasChildItems ? (
              <AriaButton slot="chevron" className="paper-tree-toggle" excludeFromTabOrder>
                <Icon name={isExpanded ? 'chevron-down' : 'chevron-right'} />
              </AriaButton>
            ) : (
              <span className="paper-tree-toggle" aria-hidden="true" />
            )}
            {node.label}
          </div>
        )}
      </TreeItemContent>
      {node.children?.map((child) => <TreeRow key={child.id} node={child} />)}
    </AriaTreeItem>
  );
}

export function Tree({ label, items, onAction }: TreeProps) {
  return (
    <AriaTree className="paper-tree" aria-label={label} {...(onAction ? { onAction: (key: Key) => onAction(String(key)) } : {})}>
      {items.map((node) => (
        <TreeRow key={node.id} node={node} />
      ))}
    </AriaTree>
  );
}

// A chord as the keys a user presses, one `kbd` each, joined by "+".
export function KeyChord({ chord }: { chord: string }) {
  const parsed = parseChord(chord);
  if (!parsed) return null;
  return (
    <kbd className="paper-chord">
      {chordKeys(parsed).map((key, at) => (
        <span key={at}>
          {at > 0 && '+'}
          <kbd>{key}</kbd>
        </span>
      ))}
    </kbd>
  );
}
