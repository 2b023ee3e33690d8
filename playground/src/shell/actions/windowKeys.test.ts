import { afterEach, describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../model/testing';
import type { ActionResult } from './boardActions';
import { boardKeyResult, installWindowKeys } from './installWindowKeys';
import { describeKeyPress, describeKeyTarget } from './keyTarget';
import { buildActionContext } from './testing';
import {
  type KeyCommand,
  type KeyPress,
  type KeyTarget,
  type KeyTargetKind,
  windowKeyOutcome,
  type WindowKeyState,
} from './windowKeys';

const ON_BODY: KeyTarget = { kind: 'body', inDialog: false, inMenu: false, isMenuButton: false, inCanvas: false };

const CODES: Readonly<Record<string, string>> = {
  f: 'KeyF',
  F: 'KeyF',
  k: 'KeyK',
  '[': 'BracketLeft',
  ']': 'BracketRight',
};

type PressInput = Partial<Omit<KeyPress, 'target'>> & { readonly target?: Partial<KeyTarget> | KeyTargetKind };

function press(key: string, input: PressInput = {}): KeyPress {
  const { target, ...rest } = input;
  const where = typeof target === 'string' ? { kind: target } : (target ?? {});
  return {
    key,
    code: CODES[key] ?? '',
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    repeat: false,
    isComposing: false,
    defaultPrevented: false,
    ...rest,
    target: { ...ON_BODY, ...where },
  };
}

const BOARD: WindowKeyState = {
  closing: false,
  syncedSavePending: false,
  dialogOpen: false,
  screen: 'board',
  navigating: false,
  boardEmpty: false,
  selectionCount: 2,
};

function commandFor(key: KeyPress, state: Partial<WindowKeyState> = {}): KeyCommand | undefined {
  return windowKeyOutcome(key, { ...BOARD, ...state }).command;
}

describe('window keys on a board', () => {
  it.each<[string, KeyPress, Partial<WindowKeyState>, KeyCommand | undefined]>([
    ['Ctrl+Shift+F opens content search', press('F', { ctrlKey: true, shiftKey: true }), {}, { type: 'openSearch', scope: 'content' }],
    ['Ctrl+Shift+F from a text field', press('F', { ctrlKey: true, shiftKey: true, target: 'textField' }), {}, { type: 'openSearch', scope: 'content' }],
    ['Ctrl+Shift+F leaves text being edited alone', press('F', { ctrlKey: true, shiftKey: true, target: 'editableText' }), {}, undefined],
    ['Ctrl+Alt+Shift+F is no search', press('F', { ctrlKey: true, shiftKey: true, altKey: true }), {}, { type: 'fit' }],
    ['Meta+K opens material search', press('K', { metaKey: true }), {}, { type: 'openSearch', scope: 'material' }],
    ['Ctrl+[ goes back', press('[', { ctrlKey: true }), {}, { type: 'moveHistory', step: -1 }],
    ['Ctrl+] goes forward', press(']', { ctrlKey: true }), {}, { type: 'moveHistory', step: 1 }],
    ['a repeated Ctrl+[ does nothing', press('[', { ctrlKey: true, repeat: true }), {}, undefined],
    ['Ctrl+[ in a select does nothing', press('[', { ctrlKey: true, target: 'select' }), {}, undefined],
    ['Escape cancels and clears', press('Escape'), {}, { type: 'escape' }],
    ['Escape while typing on a card stays with the card', press('Escape', { target: 'editableText' }), {}, undefined],
    ['Ctrl+Z undoes', press('z', { ctrlKey: true }), {}, { type: 'undo' }],
    ['Ctrl+Shift+Z redoes', press('Z', { ctrlKey: true, shiftKey: true }), {}, { type: 'redo' }],
    ['Ctrl+Alt+Z is no undo', press('z', { ctrlKey: true, altKey: true }), {}, undefined],
    ['Ctrl+Z in a text field is the field\'s', press('z', { ctrlKey: true, target: 'textField' }), {}, undefined],
    ['N adds a note at the pointer', press('n'), {}, { type: 'newNote', centred: false }],
    ['Shift+N adds a note too', press('N', { shiftKey: true }), {}, { type: 'newNote', centred: false }],
    ['N on an empty board centres it', press('n'), { boardEmpty: true }, { type: 'newNote', centred: true }],
    ['a repeated N adds nothing', press('n', { repeat: true }), {}, undefined],
    ['Ctrl+N is not a note', press('n', { ctrlKey: true }), {}, undefined],
    ['N typed into a card adds no note', press('n', { target: 'editableText' }), {}, undefined],
    ['N on a toolbar button adds nothing on a full board', press('n', { target: 'button' }), {}, undefined],
    ['N on a toolbar button adds a note on an empty board', press('n', { target: 'button' }), { boardEmpty: true }, { type: 'newNote', centred: true }],
    ['N on a menu item adds nothing', press('n', { target: { kind: 'button', inMenu: true } }), { boardEmpty: true }, undefined],
    ['Ctrl+D reuses', press('d', { ctrlKey: true }), {}, { type: 'reuse' }],
    ['Ctrl+A selects all', press('a', { metaKey: true }), {}, { type: 'selectAll' }],
    ['Delete removes', press('Delete'), {}, { type: 'remove' }],
    ['Backspace removes', press('Backspace'), {}, { type: 'remove' }],
    ['Delete on a button is the button\'s', press('Delete', { target: 'link' }), {}, undefined],
    ['Enter with one selected opens it', press('Enter'), { selectionCount: 1 }, { type: 'enter' }],
    ['Enter with two selected does nothing', press('Enter'), {}, undefined],
    ['F fits', press('f'), {}, { type: 'fit' }],
    ['Ctrl+F fits too', press('f', { ctrlKey: true }), {}, { type: 'fit' }],
    ['+ zooms in', press('+'), {}, { type: 'zoom', direction: 'in' }],
    ['= zooms in', press('='), {}, { type: 'zoom', direction: 'in' }],
    ['- zooms out', press('-'), {}, { type: 'zoom', direction: 'out' }],
    ['Shift+Arrow Right moves ten', press('ArrowRight', { shiftKey: true }), {}, { type: 'nudge', direction: 'right', shift: true }],
    ['Arrow Up moves one', press('ArrowUp'), {}, { type: 'nudge', direction: 'up', shift: false }],
    ['an arrow without a selection does nothing', press('ArrowUp'), { selectionCount: 0 }, undefined],
  ])('%s', (_name, key, state, expected) => {
    expect(commandFor(key, state)).toEqual(expected);
  });

  it('keeps only the acted-on keys from their default action', () => {
    const prevented = (key: KeyPress, state: Partial<WindowKeyState> = {}) =>
      windowKeyOutcome(key, { ...BOARD, ...state }).preventDefault;
    expect(prevented(press('a', { ctrlKey: true }))).toBe(true);
    expect(prevented(press('ArrowLeft'))).toBe(true);
    expect(prevented(press('Backspace'))).toBe(true);
    expect(prevented(press('n'))).toBe(true);
    expect(prevented(press('f'))).toBe(false);
    expect(prevented(press('Enter'), { selectionCount: 1 })).toBe(false);
    expect(prevented(press('ArrowLeft'), { selectionCount: 0 })).toBe(false);
    expect(prevented(press('a', { ctrlKey: true, target: 'textField' }))).toBe(false);
  });
});

describe('keys the window leaves alone', () => {
  it.each<[string, KeyPress, Partial<WindowKeyState>]>([
    ['while the page closes', press('Delete'), { closing: true }],
    ['while a synced save is pending', press('Delete'), { syncedSavePending: true }],
    ['once another handler took it', press('Delete', { defaultPrevented: true }), {}],
    ['while an input method composes', press('n', { isComposing: true }), {}],
  ])('ignores keys %s, without stopping the camera', (_name, key, state) => {
    expect(windowKeyOutcome(key, { ...BOARD, ...state })).toEqual({ preventDefault: false, stopCameraTransition: false });
  });

  it.each<[string, KeyPress, Partial<WindowKeyState>]>([
    ['inside a dialog', press('k', { ctrlKey: true, target: { kind: 'textField', inDialog: true } }), {}],
    ['on the body while a dialog is open', press('Escape'), { dialogOpen: true }],
  ])('lets a modal dialog take every key: %s', (_name, key, state) => {
    expect(windowKeyOutcome(key, { ...BOARD, ...state })).toEqual({ preventDefault: false, stopCameraTransition: true });
  });

  it('swallows typed characters while panning, but not Escape or shortcuts', () => {
    const panning = { ...BOARD, navigating: true };
    expect(windowKeyOutcome(press('f'), panning)).toEqual({ preventDefault: true, stopCameraTransition: true });
    expect(windowKeyOutcome(press('f', { target: { kind: 'other', inCanvas: true } }), panning).command).toBeUndefined();
    expect(windowKeyOutcome(press('Delete'), panning)).toEqual({ preventDefault: false, stopCameraTransition: true });
    expect(windowKeyOutcome(press('z', { ctrlKey: true }), panning).preventDefault).toBe(false);
    expect(windowKeyOutcome(press('Escape'), panning).command).toEqual({ type: 'escape' });
    // A toolbar button outside the canvas keeps its keys while panning.
    expect(windowKeyOutcome(press('f', { target: 'other' }), panning).command).toEqual({ type: 'fit' });
  });
});

describe('keys on the other screens', () => {
  it.each<[string, KeyPress, Partial<WindowKeyState>, KeyCommand | undefined]>([
    ['Ctrl+Z undoes on the overview', press('z', { ctrlKey: true }), { screen: 'boards' }, { type: 'undo' }],
    ['Ctrl+Shift+Z redoes on the overview', press('z', { ctrlKey: true, shiftKey: true }), { screen: 'boards' }, { type: 'redo' }],
    ['Ctrl+Z does nothing in the Inbox', press('z', { ctrlKey: true }), { screen: 'inbox' }, undefined],
    ['Ctrl+[ still goes back', press('[', { ctrlKey: true }), { screen: 'inbox' }, { type: 'moveHistory', step: -1 }],
    ['Ctrl+K still searches', press('k', { ctrlKey: true }), { screen: 'boards' }, { type: 'openSearch', scope: 'material' }],
    ['Escape in a menu closes it', press('Escape', { target: { kind: 'button', inMenu: true } }), { screen: 'inbox' }, { type: 'closeMenu' }],
    ['Escape on the menu button closes the menu', press('Escape', { target: { kind: 'button', isMenuButton: true } }), { screen: 'boards' }, { type: 'closeMenu' }],
    ['Escape elsewhere does nothing', press('Escape'), { screen: 'boards' }, undefined],
    ['N adds no note off the board', press('n'), { screen: 'boards', boardEmpty: true }, undefined],
    ['Delete removes nothing off the board', press('Delete'), { screen: 'inbox' }, undefined],
  ])('%s', (_name, key, state, expected) => {
    expect(commandFor(key, state)).toEqual(expected);
  });
});

describe('reading key events from the page', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function targetOf(html: string, selector: string): KeyTarget {
    document.body.innerHTML = html;
    return describeKeyTarget(document.querySelector(selector));
  }

  it.each<[string, string, string, Partial<KeyTarget>]>([
    ['the body', '', 'body', { kind: 'body' }],
    ['a text input', '<input id="t">', '#t', { kind: 'textField' }],
    ['a checkbox', '<input id="t" type="checkbox">', '#t', { kind: 'other' }],
    ['a text area in a dialog', '<div role="dialog"><textarea id="t"></textarea></div>', '#t', { kind: 'textField', inDialog: true }],
    ['a select', '<select id="t"></select>', '#t', { kind: 'select' }],
    ['text inside an editable card', '<div contenteditable="true"><p id="t">x</p></div>', '#t', { kind: 'editableText' }],
    ['an icon inside a button', '<button><span id="t">+</span></button>', '#t', { kind: 'button' }],
    ['a link', '<a id="t" href="#x">x</a>', '#t', { kind: 'link' }],
    ['a menu item', '<div role="menu"><button id="t" role="menuitem">x</button></div>', '#t', { kind: 'button', inMenu: true }],
    [
      'the workspace menu button',
      '<div data-menu-anchor><button id="t" aria-haspopup="menu">x</button></div>',
      '#t',
      { kind: 'button', isMenuButton: true },
    ],
    ['a card on the canvas', '<div class="board-canvas"><div id="t" tabindex="0"></div></div>', '#t', { kind: 'other', inCanvas: true }],
  ])('describes %s', (_name, html, selector, expected) => {
    expect(targetOf(html, selector)).toMatchObject(expected);
  });

  it('treats a key of the input method as composing', () => {
    const event = new KeyboardEvent('keydown', { key: 'Process', ctrlKey: true });
    document.body.dispatchEvent(event);
    expect(describeKeyPress(event)).toMatchObject({ isComposing: true, ctrlKey: true, target: { kind: 'body' } });
  });
});

describe('the window listener', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('keeps an acted-on key from its default and hands the command on', () => {
    const run: KeyCommand[] = [];
    let stops = 0;
    const remove = installWindowKeys(window, {
      state: () => BOARD,
      stopCameraTransition: () => {
        stops += 1;
      },
      run: (command) => run.push(command),
    });
    document.body.innerHTML = '<input id="field">';
    const arrow = new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(arrow);
    const typed = new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true });
    document.getElementById('field')!.dispatchEvent(typed);
    remove();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }));

    expect(arrow.defaultPrevented).toBe(true);
    expect(typed.defaultPrevented).toBe(false);
    expect(run).toEqual([{ type: 'nudge', direction: 'left', shift: true }]);
    expect(stops).toBe(2);
  });

  type ListenerOrder = 'board first' | 'frame first';
  const listenersFor = (order: ListenerOrder, frameState: WindowKeyState) => {
    const ran = { board: [] as KeyCommand[], frame: [] as KeyCommand[] };
    const board = () =>
      installWindowKeys(window, { state: () => BOARD, stopCameraTransition: () => undefined, run: (command) => ran.board.push(command) });
    const frame = () =>
      installWindowKeys(window, {
        frame: true,
        state: () => frameState,
        stopCameraTransition: () => undefined,
        run: (command) => ran.frame.push(command),
      });
    const removers = order === 'board first' ? [board(), frame()] : [frame(), board()];
    return { ran, remove: () => removers.forEach((remove) => remove()) };
  };

  it.each<[string, KeyboardEventInit, KeyCommand | undefined, KeyCommand | undefined]>([
    ['Ctrl+K', { key: 'k', code: 'KeyK', ctrlKey: true }, { type: 'openSearch', scope: 'material' }, undefined],
    ['Ctrl+Shift+F', { key: 'F', code: 'KeyF', ctrlKey: true, shiftKey: true }, { type: 'openSearch', scope: 'content' }, undefined],
    ['Ctrl+]', { key: ']', code: 'BracketRight', ctrlKey: true }, { type: 'moveHistory', step: 1 }, undefined],
    ['N', { key: 'n', code: 'KeyN' }, undefined, { type: 'newNote', centred: false }],
    ['Ctrl+Z', { key: 'z', code: 'KeyZ', ctrlKey: true }, undefined, { type: 'undo' }],
    ['Escape', { key: 'Escape', code: 'Escape' }, undefined, { type: 'escape' }],
  ])('on a board, %s goes to one listener whichever was installed first', (_name, init, frameCommand, boardCommand) => {
    for (const order of ['board first', 'frame first'] as const) {
      const { ran, remove } = listenersFor(order, BOARD);
      const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      remove();

      expect({ order, ran }).toEqual({
        order,
        ran: { frame: frameCommand ? [frameCommand] : [], board: boardCommand ? [boardCommand] : [] },
      });
      expect(event.defaultPrevented).toBe(true);
    }
  });

  it('lets a host that follows Escape act beside the board, and neither on a key another handler took', () => {
    const ran: string[] = [];
    const board = installWindowKeys(window, { state: () => BOARD, stopCameraTransition: () => undefined, run: (command) => ran.push(`board ${command.type}`) });
    const tools = installWindowKeys(window, {
      only: new Set(['escape']),
      state: () => BOARD,
      stopCameraTransition: () => undefined,
      run: (command) => ran.push(`tools ${command.type}`),
    });
    document.body.innerHTML = '<div id="menu" role="menu"><button>Item</button></div>';
    const taken = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    const menu = document.getElementById('menu')!;
    const closeMenu = (event: Event) => event.preventDefault();
    menu.addEventListener('keydown', closeMenu);
    menu.dispatchEvent(taken);
    menu.removeEventListener('keydown', closeMenu);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', code: 'KeyN', bubbles: true, cancelable: true }));
    board();
    tools();

    expect(ran).toEqual(['board escape', 'tools escape', 'board newNote']);
  });

  it('off the board the frame answers undo and leaves N alone', () => {
    const overview: WindowKeyState = { ...BOARD, screen: 'boards', selectionCount: 0 };
    const ran: KeyCommand[] = [];
    const remove = installWindowKeys(window, { frame: true, state: () => overview, stopCameraTransition: () => undefined, run: (command) => ran.push(command) });
    const undo = new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', metaKey: true, bubbles: true, cancelable: true });
    const note = new KeyboardEvent('keydown', { key: 'n', code: 'KeyN', bubbles: true, cancelable: true });
    document.body.dispatchEvent(undo);
    document.body.dispatchEvent(note);
    remove();

    expect(ran).toEqual([{ type: 'undo' }]);
    expect(undo.defaultPrevented).toBe(true);
    expect(note.defaultPrevented).toBe(false);
  });
});

describe('key commands as board actions', () => {
  const doc = buildDocument({
    placements: [buildPlacement('a', 'a', { x: 0, y: 0, w: 100, h: 100 })],
    objects: byId(buildMaterial('note', 'a'), buildMaterial('image', 'pic')),
  });
  const context = buildActionContext(doc, { selection: ['a'] });

  it('adds N notes at the pointer, or centred', () => {
    const atPointer = boardKeyResult({ type: 'newNote', centred: false }, context, { x: 3, y: 4 });
    expect(atPointer?.command).toMatchObject({ placement: { x: 3, y: 4 } });
    const centred = boardKeyResult({ type: 'newNote', centred: true }, context, { x: 3, y: 4 });
    expect(centred?.command).toMatchObject({ placement: { x: 350, y: 300 } });
  });

  it('zooms by a step about the centre and fits the board', () => {
    expect(boardKeyResult({ type: 'zoom', direction: 'in' }, context, undefined)?.camera).toEqual({
      x: 500 - 500 * 1.2,
      y: 400 - 400 * 1.2,
      zoom: 1.2,
    });
    // One small card is never fitted beyond zoom 1.
    expect(boardKeyResult({ type: 'fit' }, context, undefined)?.camera).toEqual({ x: 450, y: 350, zoom: 1 });
  });

  it.each<[string, WorkspaceDocument, ActionResult]>([
    ['types into a plain note', doc, { editInPlace: 'a' }],
    ['opens a title card', { ...doc, objects: byId(buildMaterial('note', 'a', { presentation: 'title' })) }, { openMaterial: 'a' }],
    ['clears a selection whose material is in the Trash', { ...doc, trash: { a: '2024-05-01T10:00:00.000Z' } }, { selection: [] }],
    ['clears a selection whose card is gone', { ...doc, placements: [] }, { selection: [] }],
  ])('Enter %s', (_name, document, expected) => {
    expect(boardKeyResult({ type: 'enter' }, { ...context, document }, undefined)).toEqual(expected);
  });

  it('leaves the window its own commands', () => {
    expect(boardKeyResult({ type: 'undo' }, context, undefined)).toBeUndefined();
    expect(boardKeyResult({ type: 'closeMenu' }, context, undefined)).toBeUndefined();
    expect(boardKeyResult({ type: 'escape' }, context, undefined)).toMatchObject({ cancelGesture: true, selection: [] });
  });
});
