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
}

export function boardGestures(host: GestureHost): GestureOperations {
  let running: DragGesture | undefined;
  const end = (): DragGesture | undefined => {
    const gesture = running;
    running = undefined;
    host.dragBase.current = undefined;
    return gesture;
  };
  return {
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
