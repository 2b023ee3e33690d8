// Card and selection drags in the React Flow engine. The library moves the
// nodes; this decides what the window hears of it: nothing until the pointer
// passes the threshold, then snapped previews, the column under the pointer,
// the card the dragged cards would stack onto, and at the drop the one call
// that takes it: a column, a stack, an offered stack or a plain move.

import type { NodeChange } from '@xyflow/react';
import type { GuideLine } from '../../board/arrange';
import type { Point } from '../../board/geometry';
import { stackDropTarget } from '../../board/groups';
import { columnOf } from '../../board/layout';
import type { Id } from '../../model/document';
import { flowDragChanges, pastThreshold, startPositions, type BoardDrawing } from '../canvasCore';
import type { EngineInput } from '../engineInput';
import type { CardNode, StackTarget } from './libraryElements';

export type FlowDragInput = Pick<
  EngineInput,
  'doc' | 'start' | 'preview' | 'finish' | 'cancel' | 'readViewport' | 'dragSection' | 'dropStack' | 'offerStack' | 'stackHoldMs'
>;

export interface FlowDragHost {
  /** The window's input as of the latest render. */
  input(): FlowDragInput;
  drawing(): BoardDrawing;
  /** The board point under a screen point. */
  toBoard(screen: Point): Point;
  /** Alt held since the press: no column, no stack and no grid. */
  altHeld(): boolean;
  showGuides(guides: readonly GuideLine[]): void;
  showStackTarget(target: StackTarget | undefined): void;
  /** Runs `run` after `ms`; answers the function that calls it off. */
  later(run: () => void, ms: number): () => void;
}

export interface FlowDrag {
  /** Card drags go to the column handler; a drag of the selection rectangle does not. */
  begin(ids: readonly Id[], withColumns: boolean, pointer: Point): void;
  /** The pointer in screen coordinates, as the library reports it. */
  follow(pointer: Point): void;
  preview(changes: readonly NodeChange<CardNode>[]): void;
  finish(pointer: Point): void;
  /** Puts the dragged cards back; the library's own drop that follows is then ignored. */
  cancel(): void;
  /** Takes down the guides and the stack target, as when navigation starts. */
  clearMarks(): void;
  dispose(): void;
}

interface Drag {
  /** Where each dragged card is drawn at the start. */
  readonly drawn: Map<Id, Point>;
  readonly withColumns: boolean;
  moved: boolean;
  cancelled: boolean;
  pointer: Point | undefined;
}

export function flowDrag(host: FlowDragHost): FlowDrag {
  let drag: Drag | undefined;
  let stackTarget: StackTarget | undefined;
  let stopHold: (() => void) | undefined;

  const showStackTarget = (target: StackTarget | undefined) => {
    stackTarget = target;
    host.showStackTarget(target);
  };

  // A new target starts pending; resting on it for the hold time makes it ready.
  const aimStack = (id: Id | undefined) => {
    if (id === stackTarget?.id) return;
    stopHold?.();
    stopHold = undefined;
    showStackTarget(id === undefined ? undefined : { id, ready: false });
    if (id === undefined) return;
    stopHold = host.later(() => {
      if (stackTarget?.id === id) showStackTarget({ id, ready: true });
    }, host.input().stackHoldMs);
  };

  const clearMarks = () => {
    host.showGuides([]);
    aimStack(undefined);
  };

  const draggedPositions = (running: Drag, changes: readonly NodeChange<CardNode>[]) => {
    const positions = new Map<Id, Point>();
    for (const change of changes) {
      if (change.type === 'position' && change.position !== undefined && running.drawn.has(change.id))
        positions.set(change.id, change.position);
    }
    return positions;
  };

  const passedThreshold = (running: Drag, positions: ReadonlyMap<Id, Point>, zoom: number) =>
    [...positions].some(([id, point]) => {
      const start = running.drawn.get(id) as Point;
      return pastThreshold((point.x - start.x) * zoom, (point.y - start.y) * zoom, true);
    });

  const aimAtPointer = (running: Drag) => {
    if (!running.withColumns || running.pointer === undefined) return;
    const ids = [...running.drawn.keys()];
    const point = host.toBoard(running.pointer);
    const columnInvolved = host.input().dragSection(ids, point, false, host.altHeld());
    aimStack(columnInvolved || host.altHeld() ? undefined : stackDropTarget(host.drawing().board, ids, point));
  };

  return {
    begin(ids, withColumns, pointer) {
      drag = { drawn: startPositions(host.drawing().visible, ids), withColumns, moved: false, cancelled: false, pointer };
      host.input().start();
    },
    follow(pointer) {
      if (drag !== undefined) drag.pointer = pointer;
    },
    preview(changes) {
      const running = drag;
      if (running === undefined || running.cancelled) return;
      const positions = draggedPositions(running, changes);
      if (positions.size === 0) return;
      const input = host.input();
      const zoom = input.readViewport().zoom;
      if (!running.moved) {
        if (!passedThreshold(running, positions, zoom)) return;
        running.moved = true;
      }
      for (const [id, start] of running.drawn) if (!positions.has(id)) positions.set(id, start);
      aimAtPointer(running);
      const board = host.drawing().board;
      const rule = {
        snapToGrid: input.doc.snapToGrid === true,
        altHeld: host.altHeld(),
        columnInvolved: [...positions.keys()].some((id) => columnOf(board, id) !== undefined),
      };
      const snapped = flowDragChanges(host.drawing().visible, positions, zoom, rule);
      host.showGuides(snapped.guides);
      input.preview(snapped.changes);
    },
    finish(pointer) {
      const running = drag;
      drag = undefined;
      host.showGuides([]);
      const target = stackTarget;
      aimStack(undefined);
      if (running === undefined || running.cancelled) return;
      const input = host.input();
      const ids = [...running.drawn.keys()];
      const alt = host.altHeld();
      const columnTaken =
        running.moved && running.withColumns && input.dragSection(ids, host.toBoard(pointer), true, alt);
      const stacking = !columnTaken && target !== undefined && !alt;
      if (stacking && target.ready) input.dropStack(ids, target.id);
      else if (stacking && running.moved) input.offerStack(ids, target.id);
      input.finish();
    },
    cancel() {
      if (drag === undefined || drag.cancelled) return;
      drag.cancelled = true;
      clearMarks();
      host.input().cancel();
    },
    clearMarks,
    dispose() {
      stopHold?.();
    },
  };
}
