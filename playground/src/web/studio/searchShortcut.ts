// When Command-K or Control-K opens the search dialog: never for a key press
// that something else handled, that is part of text composition, or that
// happens inside a dialog or in text the user is editing.

export interface ShortcutPress {
  readonly key: string;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly defaultPrevented: boolean;
  readonly isComposing: boolean;
  readonly target: EventTarget | null;
}

const EDITABLE_OR_DIALOG = 'input, textarea, select, [contenteditable]:not([contenteditable="false"]), dialog, [role="dialog"]';

function insideEditableOrDialog(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(EDITABLE_OR_DIALOG) !== null;
}

export function opensSearch(press: ShortcutPress): boolean {
  if (press.key.toLowerCase() !== 'k' || !(press.metaKey || press.ctrlKey) || press.altKey) return false;
  if (press.defaultPrevented || press.isComposing) return false;
  return !insideEditableOrDialog(press.target);
}
