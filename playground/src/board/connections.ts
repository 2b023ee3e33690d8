/**
 * Connections on a board: which ones may exist, how they are shown (which
 * visible card stands for a hidden end, which label is drawn), the ports on the
 * sides of a card, and the two document changes that add and edit a connection
 * while keeping it tied to the typed relationship it stands for.
 *
 * Everything here is a pure function of the document or board it is given; a
 * refused change returns the same document object.
 */

import {
  type Board,
  type Edge,
  type EdgeSide,
  type Id,
  ownMember,
  type Placement,
  type Relationship,
  type WorkspaceDocument,
} from '../model/document';
import {
  edgeMaterials,
  insertRelationship,
  type LinkedEdge,
  linkEdgeRelationship,
  relationshipLabel,
} from '../model/relationships';
import type { Point, RotatedRect } from './geometry';
import { type CanvasBoard, columnsOf, isColumn, isTrashed } from './layout';

/**
 * A board with what decides whether an end may be connected (the Trash) and
 * which label a connection shows (the relationships). The document is one for
 * its current board; for another board join `canvasBoard` with the document's
 * relationships.
 */
export type ConnectionBoard = Pick<Board, 'placements' | 'edges' | 'sections'> &
  CanvasBoard &
  Pick<WorkspaceDocument, 'relationships'>;

export const kDefaultFromSide: EdgeSide = 'right';
export const kDefaultToSide: EdgeSide = 'left';

/** Unit vectors in world coordinates, y growing downwards. */
const kSideDirections: Readonly<Record<EdgeSide, Point>> = {
  left: { x: -1, y: 0 },
  right: { x: 1, y: 0 },
  top: { x: 0, y: -1 },
  bottom: { x: 0, y: 1 },
};

/** Also the tie order of `nearestSide`. */
const kSidesInOrder: readonly EdgeSide[] = ['left', 'right', 'top', 'bottom'];

const kOppositeSides: Readonly<Record<EdgeSide, EdgeSide>> = {
  left: 'right',
  right: 'left',
  top: 'bottom',
  bottom: 'top',
};

export const kLinkedNoteWidthUnits = 300;
export const kLinkedNoteHeightUnits = 240;
/** The connection that joins a linked note to its origin carries this label. */
export const kLinkedNoteLabel = 'related to';

export const kConnectRefusedText = 'These items are already connected, or cannot connect to themselves';
export const kEndMoveRefusedText = 'Choose a different block for this end';
const kSelectConnectionText = 'Select connection';
const kPortTitleSuffix = ' connection · drag or click';

const kDegreesPerHalfTurn = 180;

function isColumnId(board: Pick<Board, 'sections'>, id: Id): boolean {
  return (board.sections ?? []).some((section) => isColumn(section) && section.id === id);
}

/** A placement whose material is not in the Trash, or a column. */
function isConnectableEnd(board: ConnectionBoard, id: Id): boolean {
  const placement = board.placements.find((candidate) => candidate.id === id);
  if (placement !== undefined) return !isTrashed(board, placement.objectId);
  return isColumnId(board, id);
}

function joinsEnds(edge: Edge, a: Id, b: Id): boolean {
  return (edge.from === a && edge.to === b) || (edge.from === b && edge.to === a);
}

/**
 * True when `from` and `to` differ, each is a card outside the Trash or a
 * column of the board, and no connection other than `exceptEdgeId` already
 * joins them in either direction.
 */
export function canConnect(board: ConnectionBoard, from: Id, to: Id, exceptEdgeId?: Id): boolean {
  if (from === to) return false;
  if (!isConnectableEnd(board, from) || !isConnectableEnd(board, to)) return false;
  return !board.edges.some((edge) => edge.id !== exceptEdgeId && joinsEnds(edge, from, to));
}

/**
 * The message that refuses a connection, or undefined when it may be made.
 * Moving an end of an existing connection (`movedEdgeId`) is refused with its
 * own text.
 */
export function connectionRefusal(board: ConnectionBoard, from: Id, to: Id, movedEdgeId?: Id): string | undefined {
  if (canConnect(board, from, to, movedEdgeId)) return undefined;
  return movedEdgeId === undefined ? kConnectRefusedText : kEndMoveRefusedText;
}

/** The ids at either end of the connections. */
function endIds(edges: readonly Edge[]): Set<Id> {
  const ids = new Set<Id>();
  for (const edge of edges) {
    ids.add(edge.from);
    ids.add(edge.to);
  }
  return ids;
}

/** The first placement of each id in `ids`, by id. */
function firstPlacementsOf(placements: readonly Placement[], ids: ReadonlySet<Id>): Map<Id, Placement> {
  const found = new Map<Id, Placement>();
  for (const placement of placements) {
    if (ids.has(placement.id) && !found.has(placement.id)) found.set(placement.id, placement);
  }
  return found;
}

/** The first visible card of each stack in `stackIds`, by stack. */
function firstVisibleOfStacks(visible: readonly Placement[], stackIds: ReadonlySet<Id>): Map<Id, Id> {
  const heads = new Map<Id, Id>();
  for (const placement of visible) {
    const { stackId } = placement;
    if (stackId !== undefined && stackIds.has(stackId) && !heads.has(stackId)) heads.set(stackId, placement.id);
  }
  return heads;
}

/** The collapsed column holding each card of `ids` that one holds; the last such column wins. */
function collapsedColumnOfMembers(board: ConnectionBoard, ids: ReadonlySet<Id>): Map<Id, Id> {
  const columnOfMember = new Map<Id, Id>();
  for (const column of columnsOf(board)) {
    if (column.collapsed !== true) continue;
    for (const child of column.children ?? []) {
      if (ids.has(child)) columnOfMember.set(child, column.id);
    }
  }
  return columnOfMember;
}

/**
 * Placement or column id → the id drawn in its place, for the ends of
 * `edges` only; absent for an end that is not drawn. A board of many cards
 * and few connections is walked a few times, but nothing is kept per card.
 */
function representatives(board: ConnectionBoard, visible: readonly Placement[], edges: readonly Edge[]): Map<Id, Id> {
  const ends = endIds(edges);
  const placements = firstPlacementsOf(board.placements, ends);
  const shown = new Set<Id>();
  for (const placement of visible) {
    if (placements.has(placement.id)) shown.add(placement.id);
  }
  const hidden = [...placements.values()].filter((placement) => !shown.has(placement.id));
  const hiddenStacks = new Set<Id>();
  for (const placement of hidden) {
    if (placement.stackId !== undefined) hiddenStacks.add(placement.stackId);
  }
  const stackHeads = firstVisibleOfStacks(visible, hiddenStacks);
  const collapsedColumnOf = collapsedColumnOfMembers(board, ends);
  const drawnAs = new Map<Id, Id>();
  for (const placement of placements.values()) {
    if (isTrashed(board, placement.objectId)) continue;
    const representative = shown.has(placement.id)
      ? placement.id
      : (collapsedColumnOf.get(placement.id) ??
        (placement.stackId === undefined ? undefined : stackHeads.get(placement.stackId)));
    if (representative !== undefined) drawnAs.set(placement.id, representative);
  }
  for (const column of columnsOf(board)) drawnAs.set(column.id, column.id);
  return drawnAs;
}

function shownLabel(board: ConnectionBoard, edge: Edge): string {
  if (edge.label !== '') return edge.label;
  if (edge.showLabel === false || edge.relationshipId === undefined) return '';
  const relationship = ownMember(board.relationships, edge.relationshipId);
  return relationship === undefined ? '' : relationshipLabel(relationship);
}

/**
 * The board's connections as drawn among `visiblePlacements`: each end
 * replaced by the card that shows it (itself, its collapsed column, or its
 * stack's visible head), the label filled in from the relationship where the
 * connection has none of its own. Connections with an end that is not drawn,
 * or whose ends are drawn as one card, are left out. A connection that needs
 * no change is returned as itself.
 */
export function displayEdges(board: ConnectionBoard, visiblePlacements: readonly Placement[]): Edge[] {
  if (board.edges.length === 0) return [];
  const drawnAs = representatives(board, visiblePlacements, board.edges);
  const displayed: Edge[] = [];
  for (const edge of board.edges) {
    const from = drawnAs.get(edge.from);
    const to = drawnAs.get(edge.to);
    if (from === undefined || to === undefined || from === to) continue;
    const label = shownLabel(board, edge);
    const unchanged = from === edge.from && to === edge.to && label === edge.label;
    displayed.push(unchanged ? edge : { ...edge, from, to, label });
  }
  return displayed;
}

function radiansOf(card: RotatedRect): number {
  return ((card.rotation ?? 0) * Math.PI) / kDegreesPerHalfTurn;
}

export function centreOf(card: RotatedRect): Point {
  return { x: card.x + card.w / 2, y: card.y + card.h / 2 };
}

/** `vector` turned by `radians`, clockwise on screen since y grows downwards. */
function rotateVector(vector: Point, radians: number): Point {
  const cos = Math.cos(radians);
  const sin = Math.sin(radians);
  return { x: vector.x * cos - vector.y * sin, y: vector.x * sin + vector.y * cos };
}

/** The side's outward direction, turned with the card. */
export function sideRay(card: RotatedRect, side: EdgeSide): Point {
  return rotateVector(kSideDirections[side], radiansOf(card));
}

/** The midpoint of a side, turned with the card about its centre. */
export function sidePoint(card: RotatedRect, side: EdgeSide): Point {
  const direction = kSideDirections[side];
  const turned = rotateVector({ x: (direction.x * card.w) / 2, y: (direction.y * card.h) / 2 }, radiansOf(card));
  const centre = centreOf(card);
  return { x: centre.x + turned.x, y: centre.y + turned.y };
}

/** The point in the card's own frame: relative to its centre, with its rotation undone. */
export function intoCardFrame(card: RotatedRect, point: Point): Point {
  const centre = centreOf(card);
  return rotateVector({ x: point.x - centre.x, y: point.y - centre.y }, -radiansOf(card));
}

/** The side whose line lies nearest to the point; ties go to left, right, top, bottom. */
export function nearestSide(card: RotatedRect, point: Point): EdgeSide {
  const local = intoCardFrame(card, point);
  const distances: Record<EdgeSide, number> = {
    left: Math.abs(local.x + card.w / 2),
    right: Math.abs(local.x - card.w / 2),
    top: Math.abs(local.y + card.h / 2),
    bottom: Math.abs(local.y - card.h / 2),
  };
  let nearest: EdgeSide = 'left';
  for (const side of kSidesInOrder) {
    if (distances[side] < distances[nearest]) nearest = side;
  }
  return nearest;
}

/** Whether a value (a port's handle id, say) names one of a card's four sides. */
export function isEdgeSide(value: unknown): value is EdgeSide {
  return typeof value === 'string' && Object.hasOwn(kOppositeSides, value);
}

/** Left and right, top and bottom swapped; anything that is no side gives "left". */
export function oppositeSide(side: unknown): EdgeSide {
  return isEdgeSide(side) ? kOppositeSides[side] : kDefaultToSide;
}

/**
 * The top-left corner of a new card whose side facing the origin card (the
 * side opposite to `originSide`) touches `point` at its middle.
 */
export function linkedNotePosition(
  point: Point,
  originSide: EdgeSide,
  width: number = kLinkedNoteWidthUnits,
  height: number = kLinkedNoteHeightUnits,
): Point {
  switch (oppositeSide(originSide)) {
    case 'left':
      return { x: point.x, y: point.y - height / 2 };
    case 'right':
      return { x: point.x - width, y: point.y - height / 2 };
    case 'top':
      return { x: point.x - width / 2, y: point.y };
    case 'bottom':
      return { x: point.x - width / 2, y: point.y - height };
  }
}

/** The accessible name of a drawn connection. */
export function connectionAriaLabel(label: string): string {
  const trimmed = label.trim();
  return trimmed === '' ? kSelectConnectionText : `${kSelectConnectionText} ${trimmed}`;
}

/** The tooltip of a port. */
export function portTitle(side: EdgeSide): string {
  return `${side.charAt(0).toUpperCase()}${side.slice(1)}${kPortTitleSuffix}`;
}

/** The accessible name of a port; `pending` while a connection waits for its other end. */
export function portAriaLabel(pending: boolean, cardTitle: string, side: EdgeSide): string {
  return `Connect ${pending ? 'to' : 'from'} ${cardTitle} (${side})`;
}

function withoutRelationship(edge: Edge): Edge {
  const { relationshipId: _relationshipId, ...rest } = edge;
  return rest;
}

function withEdges(document: WorkspaceDocument, edges: readonly Edge[]): WorkspaceDocument {
  return { ...document, edges };
}

/**
 * Adds a connection to the current board. A connection to a column carries no
 * relationship; otherwise it stands for `relationship` (whose ends become the
 * cards' materials; an equal stored one is reused) or, without one, for the
 * relationship `linkEdgeRelationship` finds or makes, if any. Refused (same
 * document) when `canConnect` fails, the id is taken on the board, or the given
 * relationship cannot be stored.
 */
export function addConnection(document: WorkspaceDocument, edge: Edge, relationship?: Relationship): WorkspaceDocument {
  if (!canConnect(document, edge.from, edge.to)) return document;
  if (document.edges.some((existing) => existing.id === edge.id)) return document;
  const plain = withoutRelationship(edge);
  if (isColumnId(document, plain.from) || isColumnId(document, plain.to)) {
    return withEdges(document, [...document.edges, plain]);
  }
  if (relationship === undefined) {
    const linked = linkEdgeRelationship(document, plain);
    return withEdges(linked.document, [...document.edges, linked.edge]);
  }
  const ends = edgeMaterials(document, plain);
  if (ends.from === undefined || ends.to === undefined) return document;
  const inserted = insertRelationship(document, { ...relationship, from: ends.from, to: ends.to });
  if (inserted.id === undefined) return document;
  return withEdges(inserted.document, [...document.edges, { ...plain, relationshipId: inserted.id }]);
}

/** The members a connection edit may change; its id stays. */
export type ConnectionFields = Partial<Omit<Edge, 'id'>>;

function changesSomething(edge: Edge, fields: ConnectionFields): boolean {
  return Object.entries(fields).some(([name, value]) => edge[name as keyof Edge] !== value);
}

/** The connection with a new end, linked again to a relationship like the one it stood for. */
function relinked(document: WorkspaceDocument, stored: Edge, edited: Edge): LinkedEdge {
  const previous =
    stored.relationshipId === undefined ? undefined : ownMember(document.relationships, stored.relationshipId);
  const template = previous === undefined ? undefined : { type: previous.type, label: previous.label };
  return linkEdgeRelationship(document, withoutRelationship(edited), template);
}

/**
 * Changes a connection of the current board in place. Unchanged when there is
 * no such connection, the edit changes nothing, or the edited ends may not be
 * connected. A connection that gets a new end gives up its relationship and is
 * linked again with one of the same type and label; the old relationship stays.
 */
export function editConnection(document: WorkspaceDocument, id: Id, fields: ConnectionFields): WorkspaceDocument {
  const position = document.edges.findIndex((edge) => edge.id === id);
  const stored = document.edges[position];
  if (stored === undefined || !changesSomething(stored, fields)) return document;
  const edited: Edge = { ...stored, ...fields, id: stored.id };
  if (!canConnect(document, edited.from, edited.to, id)) return document;
  const endMoved = edited.from !== stored.from || edited.to !== stored.to;
  const result = endMoved ? relinked(document, stored, edited) : { document, edge: edited };
  return withEdges(
    result.document,
    document.edges.map((edge, index) => (index === position ? result.edge : edge)),
  );
}
