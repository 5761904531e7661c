// The widget kit: the front end's controls, on React Aria Components, each labelled so
// that assistive technology can name it. One control a file; the kit is imported whole.
export { Button, type ButtonProps, type ButtonVariant } from './Button';
export { IconButton, type IconButtonProps } from './IconButton';
export { ToggleButton, type ToggleButtonProps } from './ToggleButton';
export { TextField, type TextFieldProps } from './TextField';
export { Select, type Choice, type ChoiceFieldProps } from './Select';
export { RadioGroup, type RadioGroupProps } from './RadioGroup';
export { Checkbox, Switch, type FlagProps } from './Flag';
export { Notice, type NoticeProps, type Tone } from './Notice';
export { ProgressBar, type ProgressBarProps } from './ProgressBar';
export { MenuButton, type MenuButtonItem, type MenuButtonProps } from './MenuButton';
export { Tree, type TreeNode, type TreeProps } from './Tree';
export { KeyChord } from './KeyChord';
