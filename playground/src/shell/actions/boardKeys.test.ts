import { afterEach, describe, expect, it } from 'vitest';
import type { Id } from '../../model/document';
import { BoardKeys, type BoardKeysWindow, type BoardKeyTarget } from './boardKeys';
import type { KeyCommand, WindowKeyState } from './windowKeys';

interface FakeWindow extends BoardKeysWindow {
  board: Id | undefined;
  empty: boolean;
  dialog: boolean;
}

function fakeWindow(): FakeWindow {
  const host: FakeWindow = {
    board: 'b1',
    empty: true,
    dialog: false,
    shownBoard: () => host.board,
    boardEmpty: () => host.empty,
    closing: () => false,
    syncedSavePending: () => false,
    dialogOpen: () => host.dialog,
  };
  return host;
}

const CANVAS_STATE: WindowKeyState = {
  closing: false,
  syncedSavePending: false,
  dialogOpen: false,
  screen: 'board',
  navigating: false,
  boardEmpty: false,
  selectionCount: 0,
};

function recordingCanvas(): BoardKeyTarget & { readonly ran: KeyCommand[] } {
  const ran: KeyCommand[] = [];
  return { ran, state: () => CANVAS_STATE, run: (command) => ran.push(command) };
}

const KEYS: Readonly<Record<string, KeyboardEventInit>> = {
  n: { key: 'n', code: 'KeyN' },
  plus: { key: '+', code: 'Equal' },
  f: { key: 'f', code: 'KeyF' },
  undo: { key: 'z', code: 'KeyZ', ctrlKey: true },
};

function press(name: keyof typeof KEYS): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { ...KEYS[name], bubbles: true, cancelable: true });
  document.body.dispatchEvent(event);
  return event;
}

let removals: (() => void)[] = [];

function installed(host: BoardKeysWindow): BoardKeys {
  const keys = new BoardKeys(host);
  removals.push(keys.install(window));
  return keys;
}

afterEach(() => {
  for (const remove of removals) remove();
  removals = [];
});

describe('board keys pressed before the canvas is there', () => {
  it('are kept from their default and run on the canvas once it comes, in the order pressed, and only once', () => {
    const host = fakeWindow();
    const keys = installed(host);
    expect(press('n').defaultPrevented).toBe(true);
    host.empty = false;
    press('plus');
    press('undo');

    const canvas = recordingCanvas();
    const detach = keys.attach(canvas);
    expect(canvas.ran).toEqual([{ type: 'newNote', centred: true }, { type: 'zoom', direction: 'in' }, { type: 'undo' }]);

    detach();
    const later = recordingCanvas();
    keys.attach(later);
    expect(later.ran).toEqual([]);
    expect(canvas.ran).toHaveLength(3);
  });

  it.each([
    { name: 'on a board left before its canvas came', change: (host: FakeWindow) => (host.board = 'b2') },
    { name: 'off a board', before: (host: FakeWindow) => (host.board = undefined) },
    { name: 'under a dialog', before: (host: FakeWindow) => (host.dialog = true) },
  ])('are not run $name', ({ before, change }) => {
    const host = fakeWindow();
    const keys = installed(host);
    before?.(host);
    press('n');
    change?.(host);
    host.dialog = false;
    const canvas = recordingCanvas();
    keys.attach(canvas);
    expect(canvas.ran).toEqual([]);
  });

  it('go straight to the canvas while it is there, and are kept again once it has gone', () => {
    const host = fakeWindow();
    const keys = installed(host);
    const canvas = recordingCanvas();
    const detach = keys.attach(canvas);
    press('f');
    expect(canvas.ran).toEqual([{ type: 'fit' }]);

    detach();
    press('n');
    expect(canvas.ran).toHaveLength(1);
    const next = recordingCanvas();
    keys.attach(next);
    expect(next.ran).toEqual([{ type: 'newNote', centred: true }]);
  });

  it('a canvas taking over from one not yet given back leaves the old one without keys', () => {
    const host = fakeWindow();
    const keys = installed(host);
    const first = recordingCanvas();
    const detachFirst = keys.attach(first);
    const second = recordingCanvas();
    keys.attach(second);
    detachFirst();
    press('f');
    expect(first.ran).toEqual([]);
    expect(second.ran).toEqual([{ type: 'fit' }]);
  });
});
