// What the ports and connection drags of the React Flow engine ask of the
// window: a click on a port starts or ends a pending connection, a drag from
// a port ends on another card, on blank canvas (a new linked note) or on the
// card it began from (nothing).

import { isEdgeSide, nearestSide } from '../../board/connections';
import type { Point } from '../../board/geometry';
import type { EdgeSide, Id, Placement } from '../../model/document';
import type { EngineInput } from '../engineInput';

/** The click that ends a connection drag lands on a port; presses this soon after are that click. */
export const PORT_CLICK_QUIET_MS = 250;
/** The side a connection dragged from a port of unknown side leaves by. */
const FALLBACK_SIDE: EdgeSide = 'right';

export type ConnectionInput = Pick<
  EngineInput,
  'hand' | 'linkFrom' | 'linkSide' | 'beginLink' | 'connectPlacements' | 'newLinkedNote'
>;

/** A port pressed (clicked or Enter): the first press starts a pending connection, the second joins the cards. */
export function pressPort(input: ConnectionInput, id: Id, side: EdgeSide, msSinceConnectEnd: number): void {
  if (msSinceConnectEnd < PORT_CLICK_QUIET_MS) return;
  if (input.linkFrom === undefined) input.beginLink(id, side);
  else input.connectPlacements(input.linkFrom, id, input.linkSide, side);
}

/** A connection the library made by a drag onto a port. */
export interface LibraryConnection {
  readonly source: string;
  readonly target: string;
  readonly sourceHandle?: string | null;
  readonly targetHandle?: string | null;
}

export function connectByLibrary(input: ConnectionInput, connection: LibraryConnection): void {
  if (input.hand) return;
  const fromSide = isEdgeSide(connection.sourceHandle) ? connection.sourceHandle : undefined;
  const toSide = isEdgeSide(connection.targetHandle) ? connection.targetHandle : undefined;
  input.connectPlacements(connection.source, connection.target, fromSide, toSide);
}

/** How the library says a connection drag ended. */
export interface ConnectionEnd {
  readonly isValid: boolean | null;
  readonly fromNode: { readonly id: string } | null;
  readonly fromHandle: { readonly id?: string | null } | null;
}

export interface ConnectionOrigin {
  readonly id: Id;
  readonly side: EdgeSide;
}

/** The card and side of a drag that ended away from any port; none when the library made the connection or navigation runs. */
export function unmadeConnection(input: ConnectionInput, end: ConnectionEnd): ConnectionOrigin | undefined {
  if (end.isValid === true || end.fromNode === null || input.hand) return undefined;
  const side = isEdgeSide(end.fromHandle?.id) ? end.fromHandle.id : FALLBACK_SIDE;
  return { id: end.fromNode.id, side };
}

/**
 * Ends a drag that met no port at a board point, over the card `under` (as
 * the page found it there) or over blank canvas. Only visible cards are joined,
 * at the side nearest the point.
 */
export function dropConnection(
  input: ConnectionInput,
  origin: ConnectionOrigin,
  point: Point,
  under: Id | undefined,
  visible: readonly Placement[],
): void {
  if (under === undefined) {
    input.newLinkedNote(origin.id, point, origin.side);
    return;
  }
  const card = visible.find((placement) => placement.id === under);
  if (card !== undefined && under !== origin.id) input.connectPlacements(origin.id, under, origin.side, nearestSide(card, point));
}

/** A click on a connection the library draws selects it, unless a connection is being made. */
export function edgeClickSelects(input: Pick<EngineInput, 'hand' | 'linkFrom'>, connecting: boolean): boolean {
  return !input.hand && input.linkFrom === undefined && !connecting;
}
