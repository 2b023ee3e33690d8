// The window's one keydown listener: it reads each key press, asks the key
// rules what to do, keeps acted-on keys from their default and hands the
// command to the window. Board commands become board actions here, so the
// window only applies their results.

import type { Point } from '../../board/geometry';
import {
  type ActionResult,
  type BoardActionContext,
  enterSelection,
  ESCAPE_RESULT,
  fitBoard,
  newNote,
  nudgeSelection,
  removeSelection,
  reusePlacement,
  selectAll,
  zoomStep,
} from './boardActions';
import { describeKeyPress, type KeyTargetSelectors } from './keyTarget';
import { type KeyCommand, windowKeyOutcome, type WindowKeyState } from './windowKeys';

/** The key commands a board action answers; the rest (search, history, undo, menus) are the window's own. */
export function boardKeyResult(
  command: KeyCommand,
  context: BoardActionContext,
  pointer: Point | undefined,
): ActionResult | undefined {
  switch (command.type) {
    case 'newNote':
      return newNote(context, { kind: 'note', ...(command.centred || pointer === undefined ? {} : { point: pointer }) });
    case 'reuse':
      return reusePlacement(context);
    case 'selectAll':
      return selectAll(context);
    case 'remove':
      return removeSelection(context);
    case 'enter':
      return enterSelection(context);
    case 'fit':
      return fitBoard(context);
    case 'zoom':
      return zoomStep(context, command.direction);
    case 'nudge':
      return nudgeSelection(context, command.direction, command.shift);
    case 'escape':
      return ESCAPE_RESULT;
    default:
      return undefined;
  }
}

export interface WindowKeyHost {
  state(): WindowKeyState;
  stopCameraTransition(): void;
  run(command: KeyCommand): void;
  /**
   * The frame's listener: it answers search and history steps on every screen
   * and every key of the screens other than a board. Without it the listener
   * is a board's, answering the board's own keys.
   */
  readonly frame?: boolean;
}

// Search and history steps are the frame's on every screen. The frame and a
// shown board each install a listener, in either order (a page that opens
// straight onto a board installs the board's first); each acts on its own
// commands only and leaves the others, default included, to the other, since
// a key kept from its default is ignored by every later listener.
const FRAME_COMMANDS: ReadonlySet<KeyCommand['type']> = new Set(['openSearch', 'moveHistory']);

function answers(host: WindowKeyHost, command: KeyCommand, state: WindowKeyState): boolean {
  const frame = host.frame === true;
  if (FRAME_COMMANDS.has(command.type)) return frame;
  return frame === (state.screen !== 'board');
}

/** Installs the listener on the window; the returned function removes it. */
export function installWindowKeys(target: Window, host: WindowKeyHost, selectors?: KeyTargetSelectors): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    const state = host.state();
    const outcome = windowKeyOutcome(describeKeyPress(event, selectors), state);
    if (outcome.command !== undefined && !answers(host, outcome.command, state)) return;
    if (outcome.preventDefault) event.preventDefault();
    if (outcome.stopCameraTransition) host.stopCameraTransition();
    if (outcome.command !== undefined) host.run(outcome.command);
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
