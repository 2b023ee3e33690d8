// The workspace window's keys: one pure function from a key press, described
// with where it landed, and the window's state to what the window does. The
// rules are tried in order and the first that applies ends the handling, so
// keys typed into text, dialogs and menus stay theirs. Command and Control
// count alike.

import type { ArrowDirection } from './boardActions';

export type KeyTargetKind =
  /** The document body: nothing in particular has the focus. */
  | 'body'
  | 'textField'
  | 'select'
  /** Text being edited in place (contenteditable). */
  | 'editableText'
  | 'button'
  | 'link'
  | 'other';

/** Where a key press landed. */
export interface KeyTarget {
  readonly kind: KeyTargetKind;
  readonly inDialog: boolean;
  /** Inside an in-page menu. */
  readonly inMenu: boolean;
  /** The button that opens the workspace menu. */
  readonly isMenuButton: boolean;
  readonly inCanvas: boolean;
}

/** The parts of a key event the rules read. */
export interface KeyPress {
  readonly key: string;
  /** The physical key, for the shortcuts that follow the key's place rather than its character. */
  readonly code: string;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
  readonly repeat: boolean;
  readonly isComposing: boolean;
  /** Another handler already handled the key. */
  readonly defaultPrevented: boolean;
  readonly target: KeyTarget;
}

export type ScreenKind = 'board' | 'boards' | 'inbox' | 'other';

export interface WindowKeyState {
  readonly closing: boolean;
  readonly syncedSavePending: boolean;
  readonly dialogOpen: boolean;
  readonly screen: ScreenKind;
  /** The hand tool or a Space pan. */
  readonly navigating: boolean;
  readonly boardEmpty: boolean;
  readonly selectionCount: number;
}

export type KeyCommand =
  | { readonly type: 'openSearch'; readonly scope: 'content' | 'material' }
  | { readonly type: 'moveHistory'; readonly step: -1 | 1 }
  | { readonly type: 'undo' }
  | { readonly type: 'redo' }
  /** Close the open menu and focus the button that opened it. */
  | { readonly type: 'closeMenu' }
  /** Cancel linking, the stack proposal, the tray, the tool, the menu and a running drag; clear the selection. */
  | { readonly type: 'escape' }
  /** A new note: centred in the view on an empty board, else at the pointer's last board position. */
  | { readonly type: 'newNote'; readonly centred: boolean }
  | { readonly type: 'reuse' }
  | { readonly type: 'selectAll' }
  | { readonly type: 'remove' }
  | { readonly type: 'enter' }
  | { readonly type: 'fit' }
  | { readonly type: 'zoom'; readonly direction: 'in' | 'out' }
  | { readonly type: 'nudge'; readonly direction: ArrowDirection; readonly shift: boolean };

export interface KeyOutcome {
  readonly command?: KeyCommand;
  /** Keep the key from its default action. */
  readonly preventDefault: boolean;
  /** Stop a running camera transition: any key that reaches the window does. */
  readonly stopCameraTransition: boolean;
}

const IGNORED: KeyOutcome = { preventDefault: false, stopCameraTransition: false };
const PASSED: KeyOutcome = { preventDefault: false, stopCameraTransition: true };

function acted(command: KeyCommand): KeyOutcome {
  return { command, preventDefault: true, stopCameraTransition: true };
}

function actedKeepingDefault(command: KeyCommand): KeyOutcome {
  return { command, preventDefault: false, stopCameraTransition: true };
}

const ARROWS: Readonly<Record<string, ArrowDirection>> = {
  ArrowLeft: 'left',
  ArrowRight: 'right',
  ArrowUp: 'up',
  ArrowDown: 'down',
};

function withCommand(press: KeyPress): boolean {
  return press.metaKey || press.ctrlKey;
}

function inEditableText(press: KeyPress): boolean {
  return press.target.kind === 'editableText';
}

function inTextControl(press: KeyPress): boolean {
  const kind = press.target.kind;
  return kind === 'textField' || kind === 'select' || kind === 'editableText';
}

function onButtonOrLink(press: KeyPress): boolean {
  return press.target.kind === 'button' || press.target.kind === 'link';
}

function isLetter(press: KeyPress, letter: string): boolean {
  return press.key.toLowerCase() === letter;
}

function undoOrRedo(press: KeyPress): KeyOutcome | undefined {
  if (!withCommand(press) || press.altKey || !isLetter(press, 'z') || inTextControl(press)) return undefined;
  return acted({ type: press.shiftKey ? 'redo' : 'undo' });
}

/** Keys that work on every screen and before the board's own rules. */
function searchOrHistory(press: KeyPress): KeyOutcome | undefined {
  if (!withCommand(press)) return undefined;
  if (press.code === 'KeyF' && press.shiftKey && !press.altKey && !inEditableText(press)) {
    return acted({ type: 'openSearch', scope: 'content' });
  }
  if (isLetter(press, 'k') && !inEditableText(press)) return acted({ type: 'openSearch', scope: 'material' });
  const bracket = press.code === 'BracketLeft' ? -1 : press.code === 'BracketRight' ? 1 : undefined;
  if (bracket !== undefined && !press.altKey && !press.shiftKey && !press.repeat && !inTextControl(press)) {
    return acted({ type: 'moveHistory', step: bracket });
  }
  return undefined;
}

function offBoard(press: KeyPress, state: WindowKeyState): KeyOutcome {
  if (state.screen === 'boards') {
    const history = undoOrRedo(press);
    if (history !== undefined) return history;
  }
  if (press.key === 'Escape' && (press.target.inMenu || press.target.isMenuButton)) return acted({ type: 'closeMenu' });
  return PASSED;
}

function newNoteKey(press: KeyPress, state: WindowKeyState): KeyOutcome | undefined {
  if (!isLetter(press, 'n') || withCommand(press) || press.altKey) return undefined;
  if (onButtonOrLink(press) && (!state.boardEmpty || press.target.inMenu)) return undefined;
  if (press.repeat) return PASSED;
  return acted({ type: 'newNote', centred: state.boardEmpty });
}

function selectionKeys(press: KeyPress, state: WindowKeyState): KeyOutcome | undefined {
  if (withCommand(press) && isLetter(press, 'd')) return acted({ type: 'reuse' });
  if (withCommand(press) && isLetter(press, 'a')) return acted({ type: 'selectAll' });
  if (press.key === 'Delete' || press.key === 'Backspace') return acted({ type: 'remove' });
  if (press.key === 'Enter' && state.selectionCount === 1) return actedKeepingDefault({ type: 'enter' });
  if (isLetter(press, 'f')) return actedKeepingDefault({ type: 'fit' });
  if (press.key === '+' || press.key === '=') return actedKeepingDefault({ type: 'zoom', direction: 'in' });
  if (press.key === '-') return actedKeepingDefault({ type: 'zoom', direction: 'out' });
  const arrow = ARROWS[press.key];
  if (arrow !== undefined && state.selectionCount > 0) {
    return acted({ type: 'nudge', direction: arrow, shift: press.shiftKey });
  }
  return undefined;
}

/** What the window does for a key press. */
export function windowKeyOutcome(press: KeyPress, state: WindowKeyState): KeyOutcome {
  if (state.closing || state.syncedSavePending || press.defaultPrevented || press.isComposing) return IGNORED;
  if (press.target.inDialog || (press.target.kind === 'body' && state.dialogOpen)) return PASSED;
  const early = searchOrHistory(press);
  if (early !== undefined) return early;
  if (state.screen !== 'board') return offBoard(press, state);

  if (state.navigating && press.key !== 'Escape' && (press.target.kind === 'body' || press.target.inCanvas)) {
    const typed = [...press.key].length === 1 && !withCommand(press);
    return { preventDefault: typed, stopCameraTransition: true };
  }
  if (press.key === 'Escape' && !inEditableText(press)) return acted({ type: 'escape' });
  if (inTextControl(press)) return PASSED;
  const history = undoOrRedo(press);
  if (history !== undefined) return history;
  const note = newNoteKey(press, state);
  if (note !== undefined) return note;
  if (onButtonOrLink(press)) return PASSED;
  return selectionKeys(press, state) ?? PASSED;
}
