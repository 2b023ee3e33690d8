export { Dialog, type DialogProps } from './Dialog';
export { Dropdown, type DropdownOption, type DropdownProps } from './Dropdown';
export { MaterialDialogStatus } from './materialDialogStatus';
export { ScrubNumber, type ScrubNumberProps } from './ScrubNumber';
export { Switch, type SwitchProps } from './Switch';
export { ToolbarButton, type ToolbarButtonProps } from './ToolbarButton';
export { WorkspaceMark } from './WorkspaceMark';
