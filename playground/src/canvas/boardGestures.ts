// The drag gesture operations over the workspace window's document: previews
// are shown without undo steps, a finished drag that changed the board is one
// step, a cancelled drag puts the kept board back.

import type { IdMap, WorkspaceDocument } from '../model/document';
import type { PlacementChange } from '../model/boardCommands';
import { cancelGesture, previewGesture, startGesture, type DragGesture } from '../model/undo';
import type { GestureOperations } from './engineInput';

export interface GestureHost {
  current(): WorkspaceDocument;
  show(document: WorkspaceDocument): void;
  /** Records one undo step whose state is `before`. */
  record(before: WorkspaceDocument): void;
  /** The kept board while a drag runs, so that a save never stores a half-dragged board. */
  readonly dragBase: { current: WorkspaceDocument | undefined };
  /** Takes back the newest undo step when its state is `expected`; answers whether it did. */
  dropNewestStep?(expected: WorkspaceDocument): boolean;
}

/** The gesture operations with what the window's column drop needs of the running drag. */
export interface BoardGestures extends GestureOperations {
  /** The board the running drag started from, if one runs. */
  base(): WorkspaceDocument | undefined;
  current(): WorkspaceDocument;
  /** Shows a board as the drag's result; finishing records it as one step. */
  show(document: WorkspaceDocument): void;
  /** Shows a board made on a base of its own, with that base as its undo step; a running drag records it when it finishes. */
  replace(base: WorkspaceDocument, document: WorkspaceDocument): void;
  /**
   * Turns the newest undo step, whose state is `base`, into the step that leads
   * to `document`, so that one undo returns to `base`. False when the newest
   * step is another, which leaves everything as it was.
   */
  replaceNewest(base: WorkspaceDocument, document: WorkspaceDocument): boolean;
}

export function boardGestures(host: GestureHost): BoardGestures {
  let running: DragGesture | undefined;
  const end = (): DragGesture | undefined => {
    const gesture = running;
    running = undefined;
    host.dragBase.current = undefined;
    return gesture;
  };
  return {
    base: () => running?.base,
    current: () => host.current(),
    show(document: WorkspaceDocument) {
      if (document !== host.current()) host.show(document);
    },
    replace(base: WorkspaceDocument, document: WorkspaceDocument) {
      const current = host.current();
      if (document === current) return;
      host.show(document);
      if (running === undefined) host.record(base);
    },
    replaceNewest(base: WorkspaceDocument, document: WorkspaceDocument) {
      if (running !== undefined || host.dropNewestStep?.(base) !== true) return false;
      host.show(document);
      host.record(base);
      return true;
    },
    start() {
      running = startGesture(running, host.current());
      host.dragBase.current = running.base;
    },
    preview(changes: IdMap<PlacementChange>, isolateGroup = false) {
      const current = host.current();
      const next = previewGesture(running, current, changes, isolateGroup);
      if (next !== current) host.show(next);
    },
    finish() {
      const gesture = end();
      if (gesture !== undefined && gesture.base !== host.current()) host.record(gesture.base);
    },
    cancel() {
      const gesture = end();
      if (gesture !== undefined) host.show(cancelGesture(gesture, host.current()));
    },
  };
}
