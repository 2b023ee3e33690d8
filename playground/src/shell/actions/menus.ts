// The in-page menus and the creation dock as data: which entries show, which
// are enabled or pressed, and the action each names. The views draw these
// lists and send the action back to the window, so the rules for offering an
// entry live in one place.

export type MenuAction =
  // Board context menu
  | 'addNote'
  | 'addDocument'
  | 'addImage'
  | 'addVoiceNote'
  | 'addSourceFile'
  | 'newNestedBoard'
  | 'addSection'
  | 'addChecklist'
  | 'addSwatch'
  | 'readSelection'
  | 'reuse'
  | 'stack'
  | 'group'
  | 'filmOutline'
  | 'remove'
  | 'moveToTrash'
  // Workspace menu
  | 'boardAppearance'
  | 'exportProject'
  | 'undo'
  | 'redo'
  | 'openInbox'
  | 'canvasLab'
  | 'settings'
  // Board title menu
  | 'organizeCards';

export interface MenuItem {
  readonly kind: 'item';
  readonly label: string;
  readonly action: MenuAction;
  readonly enabled: boolean;
  readonly keyHint?: string;
  /** A count shown beside the label. */
  readonly badge?: number;
  /** Read to screen readers only. */
  readonly srMark?: string;
  /** Takes the focus when the menu opens. */
  readonly focusOnOpen?: boolean;
}

export interface MenuSeparator {
  readonly kind: 'separator';
}

export type MenuEntry = MenuItem | MenuSeparator;

export const WORKSPACE_MENU_LABEL = 'Workspace options';
export const TITLE_MENU_LABEL = 'Board options';
export const CONTEXT_MENU_LABEL = 'Board context menu';
export const SYNC_REVIEW_MARK = 'Sync needs review';

const SEPARATOR: MenuSeparator = { kind: 'separator' };

function item(label: string, action: MenuAction, extra: Partial<Omit<MenuItem, 'kind' | 'label' | 'action'>> = {}): MenuItem {
  return { kind: 'item', label, action, enabled: true, ...extra };
}

export interface ContextMenuState {
  readonly desktop: boolean;
  readonly busy: boolean;
  readonly selectionCount: number;
  readonly stackable: boolean;
  readonly groupable: boolean;
}

export function contextMenuEntries(state: ContextMenuState): MenuEntry[] {
  const entries: MenuEntry[] = [
    item('Add note here', 'addNote', { keyHint: 'N' }),
    item('Add document', 'addDocument'),
    item('Add image', 'addImage'),
    ...(state.desktop
      ? [item('Add voice note', 'addVoiceNote'), item('Add source file…', 'addSourceFile', { enabled: !state.busy })]
      : []),
    item('New nested board', 'newNestedBoard'),
    item('Add section', 'addSection'),
    item('Add checklist', 'addChecklist'),
    item('Add color swatch', 'addSwatch'),
  ];
  if (state.selectionCount === 0) return entries;
  return [
    ...entries,
    SEPARATOR,
    item('Read selection', 'readSelection'),
    item('Reuse object', 'reuse', { enabled: state.selectionCount === 1 }),
    item('Create pile', 'stack', { enabled: state.stackable }),
    ...(state.groupable ? [item('Group selection', 'group')] : []),
    item('Make film outline…', 'filmOutline'),
    item('Remove from board', 'remove'),
    ...(state.selectionCount === 1 ? [item('Move object to Trash…', 'moveToTrash')] : []),
  ];
}

export interface WorkspaceMenuState {
  readonly boardShown: boolean;
  readonly overviewShown: boolean;
  readonly desktop: boolean;
  readonly benchmark: boolean;
  readonly busy: boolean;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  readonly inboxCount: number;
  readonly syncNeedsReview: boolean;
}

export function workspaceMenuEntries(state: WorkspaceMenuState): MenuEntry[] {
  const entries: MenuEntry[] = [];
  if (state.boardShown) {
    entries.push(item('Board appearance…', 'boardAppearance', { focusOnOpen: true }));
    if (state.desktop) entries.push(item('Export project…', 'exportProject', { enabled: !state.busy }));
    entries.push(SEPARATOR);
  }
  if (state.overviewShown && state.canUndo) entries.push(item('Undo', 'undo'));
  if (state.overviewShown && state.canRedo) entries.push(item('Redo', 'redo'));
  if (state.overviewShown || (state.boardShown && state.inboxCount > 0)) {
    entries.push(item('Inbox', 'openInbox', state.inboxCount > 0 ? { badge: state.inboxCount } : {}));
  }
  if (state.benchmark) entries.push(item('Canvas lab…', 'canvasLab'));
  entries.push(
    item('Settings…', 'settings', {
      ...(state.boardShown ? {} : { focusOnOpen: true }),
      ...(state.syncNeedsReview ? { srMark: SYNC_REVIEW_MARK } : {}),
    }),
  );
  return entries;
}

export function titleMenuEntries(state: { readonly organizeCards: boolean }): MenuEntry[] {
  return [
    item('New nested board', 'newNestedBoard', { focusOnOpen: true }),
    ...(state.organizeCards ? [item('Organize cards…', 'organizeCards')] : []),
  ];
}

// ---- keys inside a menu ----------------------------------------------------------------

export type MenuKeyOutcome =
  /** Close the menu and focus the button that opened it; `preventDefault` for Escape only. */
  | { readonly type: 'close'; readonly preventDefault: boolean }
  | { readonly type: 'focus'; readonly index: number }
  | { readonly type: 'none' };

function enabledIndexes(entries: readonly MenuEntry[]): number[] {
  return entries.flatMap((entry, index) => (entry.kind === 'item' && entry.enabled ? [index] : []));
}

/** What a key does inside a menu whose entry `focused` (an index into `entries`, or −1) has the focus. */
export function menuKeyOutcome(entries: readonly MenuEntry[], focused: number, key: string): MenuKeyOutcome {
  if (key === 'Escape') return { type: 'close', preventDefault: true };
  if (key === 'Tab') return { type: 'close', preventDefault: false };
  const enabled = enabledIndexes(entries);
  if (enabled.length === 0) return { type: 'none' };
  const at = enabled.indexOf(focused);
  switch (key) {
    case 'ArrowDown':
      return { type: 'focus', index: enabled[at < 0 ? 0 : (at + 1) % enabled.length]! };
    case 'ArrowUp':
      return { type: 'focus', index: enabled[at < 0 ? enabled.length - 1 : (at - 1 + enabled.length) % enabled.length]! };
    case 'Home':
      return { type: 'focus', index: enabled[0]! };
    case 'End':
      return { type: 'focus', index: enabled.at(-1)! };
    default:
      return { type: 'none' };
  }
}

// ---- where menus open ----------------------------------------------------------------------

export interface AnchorRect {
  readonly left: number;
  readonly right: number;
  readonly bottom: number;
}

const MENU_GAP_PX = 8;
const WORKSPACE_MENU_REACH_PX = 220;
const MENU_EDGE_PX = 10;
const TITLE_MENU_RIGHT_ROOM_PX = 225;
const MENU_BOTTOM_ROOM_PX = 12;

export interface MenuPlacement {
  readonly x: number;
  readonly y: number;
}

export function workspaceMenuPlacement(button: AnchorRect): MenuPlacement {
  return { x: Math.max(MENU_EDGE_PX, button.right - WORKSPACE_MENU_REACH_PX), y: button.bottom + MENU_GAP_PX };
}

export function titleMenuPlacement(chevron: AnchorRect, windowWidth: number): MenuPlacement {
  const x = Math.min(Math.max(chevron.left, MENU_EDGE_PX), windowWidth - TITLE_MENU_RIGHT_ROOM_PX);
  return { x, y: chevron.bottom + MENU_GAP_PX };
}

const CONTEXT_MENU_TOP_PX = 65;
const CONTEXT_MENU_RIGHT_ROOM_PX = 225;
const CONTEXT_MENU_BOTTOM_ROOM_PX = 330;

/**
 * The board context menu opens at the pointer, moved in from the edges so
 * that all its items show without scrolling: near the right or bottom edge
 * it opens where it still fits.
 */
export function contextMenuPlacement(pointer: MenuPlacement, window: { readonly width: number; readonly height: number }): MenuPlacement {
  const x = Math.max(MENU_EDGE_PX, Math.min(pointer.x, window.width - CONTEXT_MENU_RIGHT_ROOM_PX));
  const y = Math.max(CONTEXT_MENU_TOP_PX, Math.min(pointer.y, window.height - CONTEXT_MENU_BOTTOM_ROOM_PX));
  return { x, y };
}

/** The tallest a menu opened at `top` may be before it scrolls. */
export function menuMaxHeight(top: number, windowHeight: number): number {
  return Math.max(0, windowHeight - MENU_BOTTOM_ROOM_PX - top);
}

// ---- the creation dock -------------------------------------------------------------------------

export type ArmedTool = 'note' | 'document' | 'swatch' | 'section' | 'column';

export type DockAction =
  | 'select'
  | 'hand'
  | 'note'
  | 'document'
  | 'image'
  | 'voice'
  | 'quickCapture'
  | 'swatch'
  | 'section'
  | 'column'
  | 'undo'
  | 'redo';

export interface DockButton {
  readonly kind: 'button';
  readonly action: DockAction;
  readonly label: string;
  readonly hint: string;
  readonly pressed?: boolean;
  readonly disabled?: boolean;
}

export type DockEntry = DockButton | { readonly kind: 'divider' };

export interface DockState {
  readonly desktop: boolean;
  readonly busy: boolean;
  readonly handTool: boolean;
  readonly armed: ArmedTool | undefined;
  readonly voicePanelOpen: boolean;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
}

const DIVIDER = { kind: 'divider' } as const;

export const DOCK_LABEL = 'Board tools';

export function dockEntries(state: DockState): DockEntry[] {
  const button = (action: DockAction, label: string, hint: string, extra: Partial<DockButton> = {}): DockButton => ({
    kind: 'button',
    action,
    label,
    hint,
    ...extra,
  });
  const armed = (tool: ArmedTool) => ({ pressed: state.armed === tool });
  return [
    button('select', 'Select tool', 'Select', { pressed: !state.handTool && state.armed === undefined }),
    button('hand', 'Hand tool', 'Pan · hold Space', { pressed: state.handTool }),
    DIVIDER,
    button('note', 'Add note', 'Note · N', armed('note')),
    button('document', 'Add document', 'Document', armed('document')),
    button('image', 'Add image', 'Drop or add an image', { disabled: state.busy }),
    ...(state.desktop
      ? [
          button('voice', 'Record a voice note', 'Voice note', { pressed: state.voicePanelOpen }),
          button('quickCapture', 'Quick Capture', 'Quick Capture · Ctrl+Shift+Space'),
        ]
      : []),
    button('swatch', 'Add color swatch', 'Color swatch', armed('swatch')),
    button('section', 'Add section', 'Add section · freeform', armed('section')),
    button('column', 'Add column', 'Add column · ordered cards', armed('column')),
    DIVIDER,
    button('undo', 'Undo', 'Undo · Ctrl+Z', { disabled: !state.canUndo }),
    button('redo', 'Redo', 'Redo · Shift+Ctrl+Z', { disabled: !state.canRedo }),
  ];
}

/** What the tool entries of the dock do to the tools. */
export interface ToolChange {
  readonly handTool: boolean;
  readonly armed: ArmedTool | undefined;
  readonly cancelLinking?: boolean;
  /** Keyboard activation of the swatch, section or column entry places one centred in the view at once. */
  readonly placeCentred?: 'swatch' | 'section' | 'column';
}

/**
 * The tools after a dock entry is activated. `fromKeyboard` is a click that
 * carries no pointer click count.
 */
export function dockToolChange(
  action: 'select' | 'hand' | ArmedTool,
  armed: ArmedTool | undefined,
  fromKeyboard: boolean,
): ToolChange {
  switch (action) {
    case 'select':
      return { handTool: false, armed: undefined };
    case 'hand':
      return { handTool: true, armed: undefined };
    case 'note':
    case 'document':
      return { handTool: false, armed: armed === action ? undefined : action };
    case 'swatch':
    case 'section':
    case 'column':
      if (fromKeyboard) return { handTool: false, armed, cancelLinking: true, placeCentred: action };
      return { handTool: false, armed: armed === action ? undefined : action, cancelLinking: true };
  }
}
