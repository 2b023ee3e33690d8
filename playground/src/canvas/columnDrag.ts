// Dragging cards into, within and out of columns: where they would land
// while the drag runs, and the board the drop leaves. A drop that changes
// nothing gives back the board the drag started from, so no undo step is
// recorded for it.

import type { Point } from '../board/geometry';
import {
  columnDropTarget,
  columnMemberIds,
  orderForColumn,
  type ColumnDropTarget,
  type PlacementGeometry,
} from '../board/layout';
import type { Id, IdMap, WorkspaceDocument } from '../model/document';
import { CommandReducer } from '../model/reducer';

export interface ColumnDragState {
  /** Where the cards would land in a column; none outside columns or with Alt held. */
  readonly target: ColumnDropTarget | undefined;
  /** The dragged cards that came out of a column; drawn where the pointer takes them. */
  readonly cameOut: readonly Id[];
}

export const NO_COLUMN_DRAG: ColumnDragState = { target: undefined, cameOut: [] };

export function columnDragState(
  base: WorkspaceDocument,
  ids: readonly Id[],
  point: Point,
  altHeld: boolean,
): ColumnDragState {
  const members = columnMemberIds(base);
  return {
    target: altHeld ? undefined : columnDropTarget(base, ids, point),
    cameOut: ids.filter((id) => members.has(id)),
  };
}

export function isColumnInvolved(state: ColumnDragState): boolean {
  return state.target !== undefined || state.cameOut.length > 0;
}

function sameBoardState(a: WorkspaceDocument, b: WorkspaceDocument): boolean {
  return JSON.stringify([a.placements, a.sections]) === JSON.stringify([b.placements, b.sections]);
}

function basePositions(base: WorkspaceDocument, current: WorkspaceDocument, ids: readonly Id[]): WorkspaceDocument {
  const moved = new Set(ids);
  const kept = new Map(
    base.placements.filter((placement) => moved.has(placement.id)).map((placement) => [placement.id, placement]),
  );
  return { ...current, placements: current.placements.map((placement) => kept.get(placement.id) ?? placement) };
}

function draggedGeometry(current: WorkspaceDocument, ids: readonly Id[]): IdMap<PlacementGeometry> {
  const moved = new Set(ids);
  return Object.fromEntries(
    current.placements
      .filter((placement) => moved.has(placement.id))
      .map(({ id, x, y, w, h, rotation }) => [id, { x, y, w, h, rotation }]),
  );
}

/**
 * The board after dropping the dragged cards at a point, or none when no
 * column takes part: into the column under the point (in column order), or
 * out of their columns where they were dragged to.
 */
export function columnDrop(
  base: WorkspaceDocument,
  current: WorkspaceDocument,
  ids: readonly Id[],
  point: Point,
  altHeld: boolean,
): WorkspaceDocument | undefined {
  const state = columnDragState(base, ids, point, altHeld);
  if (!isColumnInvolved(state)) return undefined;
  const dropped =
    state.target === undefined
      ? CommandReducer(current, {
          type: 'reparentSection',
          ids: state.cameOut,
          positions: draggedGeometry(current, state.cameOut),
        })
      : CommandReducer(basePositions(base, current, ids), {
          type: 'reparentSection',
          ids: orderForColumn(base, ids),
          sectionId: state.target.sectionId,
          index: state.target.index,
        });
  return sameBoardState(dropped, base) ? base : dropped;
}
