// The board's keys. They are installed with the window, while the canvas that
// answers them loads on first use: a key pressed on a board before its canvas
// is there is kept, and run on the canvas once it arrives, in the order it
// was pressed. Kept rather than acted on the document at once, because a
// board key is more than a change of the document: N opens the new note for
// writing and selects it, F fits the board to the canvas's measured size,
// and the selection keys act on the canvas's selection. Run later, each key
// does just what it does on a canvas that was already there.

import type { Id } from '../../model/document';
import { installWindowKeys } from './installWindowKeys';
import type { KeyCommand, WindowKeyState } from './windowKeys';

/** What the keys read of the window while the board shows no canvas. */
export interface BoardKeysWindow {
  /** The board on the screen; undefined on the other screens. */
  shownBoard(): Id | undefined;
  boardEmpty(): boolean;
  closing(): boolean;
  syncedSavePending(): boolean;
  /** Whether a dialog, a material view or the search covers the screen. */
  dialogOpen(): boolean;
}

/** The canvas on the screen, answering the board's keys from its own state. */
export interface BoardKeyTarget {
  state(): WindowKeyState;
  run(command: KeyCommand): void;
}

/** How a canvas takes the board's keys while it is on the screen. */
export interface BoardKeyTargets {
  /** The returned function gives the keys back; keys kept for the shown board run on the target now. */
  attach(target: BoardKeyTarget): () => void;
}

interface KeptKey {
  readonly board: Id;
  readonly command: KeyCommand;
}

export class BoardKeys implements BoardKeyTargets {
  private target: BoardKeyTarget | undefined;
  private kept: KeptKey[] = [];

  constructor(private readonly host: BoardKeysWindow) {}

  /** Adds the board's keys to the window's key dispatch; the returned function removes them. */
  install(target: Window): () => void {
    return installWindowKeys(target, {
      state: () => this.target?.state() ?? this.stateWithoutCanvas(),
      // The eased wheel zoom stops on its own at every key press.
      stopCameraTransition: () => undefined,
      run: (command) => this.run(command),
    });
  }

  attach(target: BoardKeyTarget): () => void {
    this.target = target;
    this.runKept(target);
    return () => {
      if (this.target === target) this.target = undefined;
    };
  }

  private run(command: KeyCommand): void {
    if (this.target !== undefined) {
      this.target.run(command);
      return;
    }
    const board = this.host.shownBoard();
    if (board !== undefined) this.kept.push({ board, command });
  }

  // A key kept for another board is dropped: the person left that board
  // before it could be drawn, and its key was not meant for this one.
  private runKept(target: BoardKeyTarget): void {
    const board = this.host.shownBoard();
    const kept = this.kept;
    this.kept = [];
    for (const key of kept) {
      if (key.board === board && this.target === target) target.run(key.command);
    }
  }

  private stateWithoutCanvas(): WindowKeyState {
    const board = this.host.shownBoard() !== undefined;
    return {
      closing: this.host.closing(),
      syncedSavePending: this.host.syncedSavePending(),
      dialogOpen: this.host.dialogOpen(),
      screen: board ? 'board' : 'other',
      navigating: false,
      boardEmpty: board && this.host.boardEmpty(),
      selectionCount: 0,
    };
  }
}
