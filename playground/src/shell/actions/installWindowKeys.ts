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
   * The frame's host: it answers search and history steps on every screen
   * and every key of the screens other than a board. Without it the host is
   * a board's, answering the board's own keys.
   */
  readonly frame?: boolean;
  /** A board host that follows only these of the board's commands, as the tools around the canvas follow Escape. */
  readonly only?: ReadonlySet<KeyCommand['type']>;
}

// Search and history steps are the frame's on every screen.
const FRAME_COMMANDS: ReadonlySet<KeyCommand['type']> = new Set(['openSearch', 'moveHistory']);

function answers(host: WindowKeyHost, command: KeyCommand, state: WindowKeyState): boolean {
  const frame = host.frame === true;
  if (FRAME_COMMANDS.has(command.type)) return frame;
  if (frame !== (state.screen !== 'board')) return false;
  return host.only === undefined || host.only.has(command.type);
}

interface Installed {
  readonly host: WindowKeyHost;
  readonly selectors: KeyTargetSelectors | undefined;
}

// One keydown listener for each window, whatever installed its hosts and in
// whichever order: every host reads the key as it reached the window, so a
// key one host keeps from its default is not lost to another that also acts
// on it, while a key some other handler took stays ignored by all.
interface WindowDispatch {
  readonly installed: Set<Installed>;
  readonly onKeyDown: (event: KeyboardEvent) => void;
}

const dispatchByWindow = new WeakMap<Window, WindowDispatch>();

function dispatch(event: KeyboardEvent, installed: ReadonlySet<Installed>) {
  const outcomes = [...installed].map(({ host, selectors }) => {
    const state = host.state();
    return { host, state, outcome: windowKeyOutcome(describeKeyPress(event, selectors), state) };
  });
  for (const { host, state, outcome } of outcomes) {
    const command = outcome.command;
    if (command !== undefined && !answers(host, command, state)) continue;
    if (outcome.preventDefault) event.preventDefault();
    if (outcome.stopCameraTransition) host.stopCameraTransition();
    if (command !== undefined) host.run(command);
  }
}

/** Adds the host to the window's key dispatch; the returned function removes it. */
export function installWindowKeys(target: Window, host: WindowKeyHost, selectors?: KeyTargetSelectors): () => void {
  let windowDispatch = dispatchByWindow.get(target);
  if (windowDispatch === undefined) {
    const installed = new Set<Installed>();
    windowDispatch = { installed, onKeyDown: (event) => dispatch(event, installed) };
    dispatchByWindow.set(target, windowDispatch);
    target.addEventListener('keydown', windowDispatch.onKeyDown);
  }
  const { installed, onKeyDown } = windowDispatch;
  const entry: Installed = { host, selectors };
  installed.add(entry);
  return () => {
    installed.delete(entry);
    if (installed.size > 0 || dispatchByWindow.get(target) !== windowDispatch) return;
    target.removeEventListener('keydown', onKeyDown);
    dispatchByWindow.delete(target);
  };
}
