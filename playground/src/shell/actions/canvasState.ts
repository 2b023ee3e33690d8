// The window's canvas state (selection, tools, linking, stacking) and how an
// action's result changes it. The document, the camera, announcements and
// the reader are the window's other effects; this covers only what the
// canvas draws around the cards.

import type { Id } from '../../model/document';
import type { ActionResult, Linking, StackProposal } from './boardActions';
import type { ArmedTool } from './menus';

export interface CanvasUiState {
  readonly selection: readonly Id[];
  readonly selectedConnection?: Id;
  readonly selectedSection?: Id;
  readonly singledOutGroup?: Id;
  readonly linking?: Linking;
  readonly armed?: ArmedTool;
  readonly handTool: boolean;
  readonly stackProposal?: StackProposal;
  readonly stackTray?: Id;
  /** The placement being written on in place. */
  readonly editing?: Id;
  readonly propertiesOpen: boolean;
}

export const INITIAL_CANVAS_STATE: CanvasUiState = { selection: [], handTool: false, propertiesOpen: false };

type Optional = 'selectedConnection' | 'selectedSection' | 'singledOutGroup' | 'linking' | 'armed' | 'stackProposal' | 'stackTray' | 'editing';

function without<K extends Optional>(state: CanvasUiState, key: K): CanvasUiState {
  if (state[key] === undefined) return state;
  const copy = { ...state };
  delete copy[key];
  return copy;
}

function withOptional<K extends Optional>(state: CanvasUiState, key: K, value: CanvasUiState[K] | null | undefined): CanvasUiState {
  if (value === undefined) return state;
  if (value === null) return without(state, key);
  return { ...state, [key]: value };
}

/**
 * The canvas state after an action. A new placement selection ends the
 * connection and section selections and the singled-out group unless the
 * result sets them itself.
 */
export function applyActionResult(state: CanvasUiState, result: ActionResult): CanvasUiState {
  let next = state;
  if (result.selection !== undefined) {
    next = { ...next, selection: result.selection };
    if (result.selectedConnection === undefined) next = without(next, 'selectedConnection');
    if (result.selectedSection === undefined) next = without(next, 'selectedSection');
    if (result.singledOutGroup === undefined) next = without(next, 'singledOutGroup');
  }
  next = withOptional(next, 'selectedConnection', result.selectedConnection);
  next = withOptional(next, 'selectedSection', result.selectedSection);
  next = withOptional(next, 'singledOutGroup', result.singledOutGroup);
  next = withOptional(next, 'linking', result.linking);
  next = withOptional(next, 'stackTray', result.stackTray);
  if (result.clearStackProposal === true) next = without(next, 'stackProposal');
  if (result.disarm === true) next = without(next, 'armed');
  if (result.handToolOff === true && next.handTool) next = { ...next, handTool: false };
  if (result.closePropertiesPopover === true && next.propertiesOpen) next = { ...next, propertiesOpen: false };
  if (result.endText === true) next = without(next, 'editing');
  if (result.editInPlace !== undefined) next = { ...next, editing: result.editInPlace };
  return next;
}
