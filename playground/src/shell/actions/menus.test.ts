// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildCard } from '../../board/testing';
import { buildColumn, buildDocument } from '../../model/testing';
import { contextMenuResult } from './menuActions';
import { placeCentred } from './boardActions';
import {
  type ContextMenuState,
  contextMenuEntries,
  dockEntries,
  dockToolChange,
  type MenuEntry,
  type MenuItem,
  menuKeyOutcome,
  contextMenuPlacement,
  menuMaxHeight,
  titleMenuEntries,
  titleMenuPlacement,
  workspaceMenuEntries,
  type WorkspaceMenuState,
  workspaceMenuPlacement,
} from './menus';
import { buildActionBoard, buildActionContext } from './testing';

function labels(entries: readonly MenuEntry[]): string[] {
  return entries.map((entry) => (entry.kind === 'separator' ? '—' : entry.label));
}

function itemNamed(entries: readonly MenuEntry[], label: string): MenuItem | undefined {
  return entries.find((entry): entry is MenuItem => entry.kind === 'item' && entry.label === label);
}

describe('board context menu', () => {
  const browser: ContextMenuState = { desktop: false, busy: false, selectionCount: 0, stackable: false, groupable: false };

  it('offers the adding items, the desktop ones only on the desktop', () => {
    expect(labels(contextMenuEntries(browser))).toEqual([
      'Add note here',
      'Add document',
      'Add image',
      'New nested board',
      'Add section',
      'Add checklist',
      'Add color swatch',
    ]);
    const desktop = contextMenuEntries({ ...browser, desktop: true, busy: true });
    expect(labels(desktop).slice(2, 6)).toEqual(['Add image', 'Add voice note', 'Add source file…', 'New nested board']);
    expect(itemNamed(desktop, 'Add source file…')?.enabled).toBe(false);
    expect(itemNamed(desktop, 'Add note here')?.keyHint).toBe('N');
  });

  it.each([
    [1, false, false, ['Read selection', 'Reuse object', 'Create pile', 'Make film outline…', 'Remove from board', 'Move object to Trash…'], true, false],
    [2, true, true, ['Read selection', 'Reuse object', 'Create pile', 'Group selection', 'Make film outline…', 'Remove from board'], false, true],
  ])('with %i selected offers the selection items', (selectionCount, stackable, groupable, expected, reuseEnabled, pileEnabled) => {
    const entries = contextMenuEntries({ ...browser, selectionCount, stackable, groupable });
    const separator = entries.findIndex((entry) => entry.kind === 'separator');
    expect(labels(entries.slice(separator + 1))).toEqual(expected);
    expect(itemNamed(entries, 'Reuse object')?.enabled).toBe(reuseEnabled);
    expect(itemNamed(entries, 'Create pile')?.enabled).toBe(pileEnabled);
  });
});

describe('workspace and title menus', () => {
  const base: WorkspaceMenuState = {
    boardShown: false,
    overviewShown: false,
    desktop: true,
    benchmark: false,
    busy: false,
    canUndo: true,
    canRedo: true,
    inboxCount: 0,
    syncNeedsReview: false,
  };

  it.each<[string, Partial<WorkspaceMenuState>, string[]]>([
    ['on a board', { boardShown: true }, ['Board appearance…', 'Export project…', '—', 'Settings…']],
    ['on a board in a browser with Inbox items', { boardShown: true, desktop: false, inboxCount: 3 }, ['Board appearance…', '—', 'Inbox', 'Settings…']],
    ['on the overview', { overviewShown: true }, ['Undo', 'Redo', 'Inbox', 'Settings…']],
    ['on the overview without history', { overviewShown: true, canUndo: false, canRedo: false }, ['Inbox', 'Settings…']],
    ['in the Inbox of the benchmark page', { benchmark: true }, ['Canvas lab…', 'Settings…']],
  ])('shows its items %s', (_name, state, expected) => {
    expect(labels(workspaceMenuEntries({ ...base, ...state }))).toEqual(expected);
  });

  it('focuses the first item that fits the screen and marks sync trouble for screen readers', () => {
    const onBoard = workspaceMenuEntries({ ...base, boardShown: true, busy: true, syncNeedsReview: true });
    expect(itemNamed(onBoard, 'Board appearance…')?.focusOnOpen).toBe(true);
    expect(itemNamed(onBoard, 'Settings…')).toMatchObject({ srMark: 'Sync needs review' });
    expect(itemNamed(onBoard, 'Settings…')?.focusOnOpen).toBeUndefined();
    expect(itemNamed(onBoard, 'Export project…')?.enabled).toBe(false);
    expect(itemNamed(workspaceMenuEntries({ ...base, overviewShown: true }), 'Settings…')?.focusOnOpen).toBe(true);
    expect(itemNamed(workspaceMenuEntries({ ...base, overviewShown: true, inboxCount: 4 }), 'Inbox')?.badge).toBe(4);
  });

  it('offers organizing only with its page parameter', () => {
    expect(labels(titleMenuEntries({ organizeCards: false }))).toEqual(['New nested board']);
    expect(labels(titleMenuEntries({ organizeCards: true }))).toEqual(['New nested board', 'Organize cards…']);
  });

  it('opens the menus beside their buttons within the window', () => {
    expect(workspaceMenuPlacement({ left: 900, right: 940, bottom: 50 })).toEqual({ x: 720, y: 58 });
    expect(workspaceMenuPlacement({ left: 20, right: 60, bottom: 50 })).toEqual({ x: 10, y: 58 });
    expect(titleMenuPlacement({ left: 4, right: 20, bottom: 40 }, 800)).toEqual({ x: 10, y: 48 });
    expect(titleMenuPlacement({ left: 700, right: 720, bottom: 40 }, 800)).toEqual({ x: 575, y: 48 });
    expect(menuMaxHeight(58, 600)).toBe(530);
  });

  it('keeps the board context menu in from every edge of the window', () => {
    const window = { width: 1440, height: 900 };
    const cases: readonly [{ x: number; y: number }, { x: number; y: number }][] = [
      [{ x: 600, y: 400 }, { x: 600, y: 400 }],
      [{ x: 1430, y: 890 }, { x: 1215, y: 570 }],
      [{ x: 2, y: 3 }, { x: 10, y: 65 }],
      [{ x: 1300, y: 40 }, { x: 1215, y: 65 }],
    ];
    for (const [pointer, placed] of cases) expect(contextMenuPlacement(pointer, window)).toEqual(placed);
  });
});

describe('keys inside a menu', () => {
  const entries: MenuEntry[] = [
    { kind: 'item', label: 'A', action: 'addNote', enabled: true },
    { kind: 'separator' },
    { kind: 'item', label: 'B', action: 'reuse', enabled: false },
    { kind: 'item', label: 'C', action: 'remove', enabled: true },
  ];

  it.each([
    ['ArrowDown', 0, { type: 'focus', index: 3 }],
    ['ArrowDown', 3, { type: 'focus', index: 0 }],
    ['ArrowUp', 0, { type: 'focus', index: 3 }],
    ['ArrowDown', -1, { type: 'focus', index: 0 }],
    ['Home', 3, { type: 'focus', index: 0 }],
    ['End', 0, { type: 'focus', index: 3 }],
    ['Escape', 0, { type: 'close', preventDefault: true }],
    ['Tab', 0, { type: 'close', preventDefault: false }],
    ['x', 0, { type: 'none' }],
  ])('%s from entry %i', (key, focused, expected) => {
    expect(menuKeyOutcome(entries, focused, key)).toEqual(expected);
  });
});

describe('creation dock', () => {
  const state = { desktop: false, busy: true, handTool: false, armed: 'swatch' as const, voicePanelOpen: false, canUndo: false, canRedo: true };

  it('lists the tools with their hints, pressed and disabled states', () => {
    const entries = dockEntries(state);
    const buttons = entries.flatMap((entry) => (entry.kind === 'button' ? [entry] : []));
    expect(buttons.map((button) => button.label)).toEqual([
      'Select tool',
      'Hand tool',
      'Add note',
      'Add document',
      'Add image',
      'Add color swatch',
      'Add section',
      'Add column',
      'Undo',
      'Redo',
    ]);
    expect(buttons.filter((button) => button.pressed).map((button) => button.label)).toEqual(['Add color swatch']);
    expect(buttons.filter((button) => button.disabled).map((button) => button.label)).toEqual(['Add image', 'Undo']);
    expect(entries.filter((entry) => entry.kind === 'divider')).toHaveLength(2);
    const desktop = dockEntries({ ...state, desktop: true }).flatMap((entry) => (entry.kind === 'button' ? [entry] : []));
    expect(desktop.find((button) => button.action === 'quickCapture')?.hint).toBe('Quick Capture · Ctrl+Shift+Space');
  });

  it.each([
    ['select', 'note', false, { handTool: false, armed: undefined }],
    ['hand', 'note', false, { handTool: true, armed: undefined }],
    ['note', undefined, false, { handTool: false, armed: 'note' }],
    ['note', 'note', false, { handTool: false, armed: undefined }],
    ['swatch', undefined, false, { handTool: false, armed: 'swatch', cancelLinking: true }],
    ['column', 'column', false, { handTool: false, armed: undefined, cancelLinking: true }],
    ['swatch', undefined, true, { handTool: false, armed: undefined, cancelLinking: true, placeCentred: 'swatch' }],
  ] as const)('%s with %s armed (keyboard %s)', (action, armed, fromKeyboard, expected) => {
    expect(dockToolChange(action, armed, fromKeyboard)).toEqual(expected);
  });

  it('places a swatch from the keyboard centred in the view, and disarms', () => {
    const result = placeCentred(buildActionContext(buildDocument()), 'swatch');
    expect(result.command).toMatchObject({ placement: { x: 500 - 92, y: 400 - 61, w: 184, h: 122 } });
    expect(result.disarm).toBe(true);
  });
});

describe('context menu items as board actions', () => {
  const doc = buildActionBoard({
    cards: [buildCard('a', 'note', { x: 100, y: 100, w: 100, h: 100 })],
    sections: [buildColumn('col', [], { x: 1000, y: 0, w: 300 })],
  });
  const context = (selection: readonly string[]) => buildActionContext(doc, { selection });

  it('adds at the menu point, into the column there', () => {
    expect(contextMenuResult('addDocument', context([]), { x: 5, y: 6 })?.command).toMatchObject({
      type: 'add',
      placement: { x: 5, y: 6, h: 420 },
    });
    expect(contextMenuResult('addChecklist', context([]), { x: 1010, y: 60 })?.command).toMatchObject({
      sectionId: 'col',
      sectionIndex: 0,
    });
  });

  it('draws a section around the selection when there is one', () => {
    expect(contextMenuResult('addSection', context(['a']), { x: 900, y: 900 })?.command).toMatchObject({
      section: { x: 84, y: 44 },
    });
    expect(contextMenuResult('addSection', context([]), { x: 900, y: 900 })?.command).toMatchObject({
      section: { x: 900, y: 900 },
    });
  });

  it('leaves dialogs and file choosers to the window', () => {
    expect(contextMenuResult('moveToTrash', context(['a']), { x: 0, y: 0 })).toBeUndefined();
    expect(contextMenuResult('addImage', context([]), { x: 0, y: 0 })).toBeUndefined();
  });
});
