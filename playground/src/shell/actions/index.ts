// The board actions of the workspace window, its keys and its floating tools.
// The window builds a `BoardActionContext` from its state, runs an action,
// commits the result's command (or shows `replace.document` and records
// `replace.base`), applies the rest to its canvas state with
// `applyActionResult`, and carries out the effects: camera, announcement,
// reader, text edits. Keys: `installWindowKeys(window, host)` once at mount;
// the host answers `boardKeyResult` for board commands and runs the others.
// The board's keys are a `BoardKeys` the window installs; the canvas attaches
// to it, and keys pressed before it did are kept for it.

export * from './boardActions';
export { applyActionResult, type CanvasUiState, INITIAL_CANVAS_STATE } from './canvasState';
export { ConnectionToolbar, LinkingHint, PlacementHint, StackProposalHint } from './ConnectionTools';
export { CreationDock } from './CreationDock';
export { InPageMenu } from './InPageMenu';
export { BoardKeys, type BoardKeysWindow, type BoardKeyTarget, type BoardKeyTargets } from './boardKeys';
export * from './floatingTools';
export { boardKeyResult, installWindowKeys, type WindowKeyHost } from './installWindowKeys';
export { describeKeyPress, describeKeyTarget } from './keyTarget';
export * from './materialsFromOutside';
export { contextMenuResult } from './menuActions';
export * from './menus';
export { type PropertiesContent, SelectionToolbar } from './SelectionToolbar';
export type { KeyCommand, KeyOutcome, KeyPress, ScreenKind, WindowKeyState } from './windowKeys';
export { windowKeyOutcome } from './windowKeys';
export { ZoomControls } from './ZoomControls';
