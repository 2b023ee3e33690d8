// What the workspace window gives a canvas engine. Both engines take the same
// input and leave every change to the window, which turns their calls into
// reducer commands and undo steps.

import type { CameraSource } from '../board/cameraStore';
import type { Point } from '../board/geometry';
import type { ColumnDropTarget } from '../board/layout';
import type { BoardView, EdgeSide, Id, IdMap, WorkspaceDocument } from '../model/document';
import type { PlacementChange } from '../model/boardCommands';
import type { Material } from '../model/material';
import type { SectionActions } from './SectionView';

export type { EngineId } from '../shell/runMode';

/** The React Flow engine's camera control, handed to the window for animated fits and zoom steps. */
export interface CameraHandle {
  setViewport(view: BoardView, options?: { readonly duration?: number }): void;
  getViewport(): BoardView;
}

/** The drag gesture operations: one undo step per finished drag, none per preview. */
export interface GestureOperations {
  start(): void;
  preview(changes: IdMap<PlacementChange>, isolateGroup?: boolean): void;
  finish(): void;
  cancel(): void;
}

/** The calls a card makes; kept stable across renders so cards redraw only for their own data. */
export interface CardActions {
  open(materialId: Id): void;
  openReference(materialId: Id, fromExcerpt: boolean, action: string): void;
  editNote(placementId: Id): void;
  toggleStack(stackId: Id): void;
  beginText(materialId: Id, placementId?: Id): void;
  draftText(materialId: Id, fields: Partial<Material>): void;
  endText(): void;
  growNote(placementId: Id, height: number): void;
  editCanvasObject(materialId: Id, fields: Partial<Material>): void;
  fillSlot(material: Material): void;
  /** Starts the resize gesture from the handle of a card. */
  resize(
    placementId: Id,
    pointer: { readonly clientX: number; readonly clientY: number; readonly shiftKey: boolean },
  ): void;
}

export interface EngineInput extends GestureOperations, CardActions, SectionActions {
  readonly doc: WorkspaceDocument;
  /** The live camera; an engine follows it without the window redrawing at each step. */
  readonly viewport: CameraSource;
  readViewport(): BoardView;
  setViewport(view: BoardView): void;
  registerCamera(handle: CameraHandle | undefined): void;
  readonly selected: readonly Id[];
  select(ids: readonly Id[]): void;
  pickPlacement(id: Id, shift: boolean, selectionAtPress: readonly Id[]): void;
  readonly selectedEdge: Id | undefined;
  selectEdge(id: Id | undefined): void;
  readonly expanded: readonly Id[];
  /** Navigating: the hand tool or Space. */
  readonly hand: boolean;
  /** A plain new note with its top-left corner at the board point. */
  onNew(point: Point): void;
  readonly editing: Id | undefined;
  readonly focusBody: Id | undefined;
  /**
   * The column drag handler: given the dragged placements, the pointer's board
   * point, whether this is the drop and whether Alt is held; true when a
   * column takes part (the drop is then taken).
   */
  dragSection(ids: readonly Id[], point: Point, final: boolean, altHeld: boolean): boolean;
  /** Dragged cards that came out of a column: laid out where they are dragged, not in the column. */
  readonly draggedSectionChildren: readonly Id[];
  /** The card a pending connection starts from, and the side it leaves by. */
  readonly linkFrom: Id | undefined;
  readonly linkSide: EdgeSide | undefined;
  beginLink(id: Id, side: EdgeSide): void;
  connectPlacements(from: Id, to: Id, fromSide: EdgeSide | undefined, toSide: EdgeSide | undefined): void;
  /** A connection dropped on blank canvas: a new note at the board point, joined to the origin. */
  newLinkedNote(origin: Id, point: Point, side: EdgeSide): void;
  /** Hold-to-stack: cards released after resting on a card join its stack (React Flow engine). */
  dropStack(ids: readonly Id[], target: Id): void;
  /** Cards released on a card before they rested long enough: stacking is offered; called before the drag finishes. */
  offerStack(ids: readonly Id[], target: Id): void;
  /** How long dragged cards rest on a card before a release stacks them. */
  readonly stackHoldMs: number;
  /** Where a column drop would insert the dragged cards, while one would. */
  readonly columnDropLine: ColumnDropTarget | undefined;
  /** The material a voice note is recording into now. */
  readonly recording: Id | undefined;
  /** The selected section or column, at most one. */
  readonly selectedSection: Id | undefined;
}
