/**
 * Groups and stacks. A group keeps cards moving together while all of them
 * stay drawn; a stack lays cards on top of each other and draws only its
 * head, the first member in board order. Neither has a record of its own:
 * they exist while two placements share the id.
 */

import type { Id, Placement } from '../model/document';
import { type Bounds, type Point, type Rect, boundsOverlap, growBounds, rectBounds, rotatedBounds, translateBounds, unionRotatedBounds } from './geometry';
import {
  type CanvasBoard,
  collapsedMemberIds,
  columnMemberIds,
  isTrashed,
  layoutColumns,
  mapKeepingIdentity,
  materialOf,
} from './layout';

/** Clearance a card moved off a dissolved stack keeps from every other card. */
export const kStackDissolveGapUnits = 24;
/** Dragged cards stack onto a card when the pointer is inside this fraction from each side of it. */
export const kStackTargetInsetFraction = 0.18;
/** How long the pointer must rest on a card before a drop stacks onto it. */
export const kStackHoldMs = 600;

export type Axis = 'x' | 'y';
export type Direction = 1 | -1;

/**
 * The placements that are drawn, in board order: not in the Trash, not in a
 * collapsed column, and of each stack only the head unless the stack is
 * expanded.
 */
export function visiblePlacements(board: CanvasBoard, expandedStacks: readonly Id[] = []): Placement[] {
  const hidden = collapsedMemberIds(board);
  const expanded = new Set(expandedStacks);
  const seenStacks = new Set<Id>();
  return board.placements.filter((placement) => {
    const stackId = placement.stackId;
    const isHead = stackId !== undefined && !seenStacks.has(stackId);
    if (stackId !== undefined) seenStacks.add(stackId);
    if (isTrashed(board, placement.objectId) || hidden.has(placement.id)) return false;
    return stackId === undefined || isHead || expanded.has(stackId);
  });
}

/** The members of a stack, in board order; the first is its head. */
export function stackMembers(board: CanvasBoard, stackId: Id): Placement[] {
  return board.placements.filter((placement) => placement.stackId === stackId);
}

/** The number a stack's head shows: its members whose material is not in the Trash. */
export function stackCount(board: CanvasBoard, stackId: Id): number {
  return stackMembers(board, stackId).filter((placement) => !isTrashed(board, placement.objectId)).length;
}

/** What ties a card to others: its group, else its stack; none for a loose card. */
export function membershipKey(placement: Placement): string | undefined {
  if (placement.groupId !== undefined) return `group:${placement.groupId}`;
  if (placement.stackId !== undefined) return `stack:${placement.stackId}`;
  return undefined;
}

/** The placements with every group and stack of a single member dissolved; the same list when there is none. */
export function dropLoneMembership(placements: readonly Placement[]): readonly Placement[] {
  const counts = new Map<string, number>();
  for (const placement of placements) {
    const key = membershipKey(placement);
    if (key !== undefined) counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return mapKeepingIdentity(placements, (placement) => {
    const key = membershipKey(placement);
    if (key === undefined || counts.get(key) !== 1) return placement;
    const { groupId: _group, stackId: _stack, ...loose } = placement;
    return loose;
  });
}

interface AxisSides {
  readonly near: number;
  readonly far: number;
  readonly crossNear: number;
  readonly crossFar: number;
}

function sidesAlong(bounds: Bounds, axis: Axis): AxisSides {
  return axis === 'x'
    ? { near: bounds.left, far: bounds.right, crossNear: bounds.top, crossFar: bounds.bottom }
    : { near: bounds.top, far: bounds.bottom, crossNear: bounds.left, crossFar: bounds.right };
}

/**
 * The smallest shift of `bounds` along the axis in the direction that keeps
 * `gap` from every obstacle, signed by the direction. Obstacles beside the
 * path (further than `gap` across it) do not count.
 */
export function clearanceShift(
  bounds: Bounds,
  obstacles: readonly Bounds[],
  axis: Axis,
  direction: Direction,
  gap: number,
): number {
  const t = sidesAlong(bounds, axis);
  const collisions = obstacles
    .map((obstacle) => sidesAlong(obstacle, axis))
    .filter((o) => t.crossNear < o.crossFar + gap && t.crossFar > o.crossNear - gap)
    .map((o) =>
      direction === 1
        ? { start: o.near - t.far - gap, end: o.far - t.near + gap }
        : { start: t.near - o.far - gap, end: t.far - o.near + gap },
    )
    .sort((a, b) => a.start - b.start);
  let shift = 0;
  for (const collision of collisions) {
    if (collision.start >= shift) break;
    shift = Math.max(shift, collision.end);
  }
  return shift * direction;
}

const kDissolveMoves: readonly { readonly axis: Axis; readonly direction: Direction }[] = [
  { axis: 'x', direction: 1 },
  { axis: 'y', direction: 1 },
  { axis: 'x', direction: -1 },
  { axis: 'y', direction: -1 },
];

/** The shortest of the four moves that clears the obstacles; right, down, left, up win ties in that order. */
function nearestClearMove(bounds: Bounds, obstacles: readonly Bounds[]): { dx: number; dy: number } {
  let best = { dx: 0, dy: 0 };
  let bestLength = Number.POSITIVE_INFINITY;
  for (const { axis, direction } of kDissolveMoves) {
    const shift = clearanceShift(bounds, obstacles, axis, direction, kStackDissolveGapUnits);
    if (Math.abs(shift) < bestLength) {
      bestLength = Math.abs(shift);
      best = axis === 'x' ? { dx: shift, dy: 0 } : { dx: 0, dy: shift };
    }
  }
  return best;
}

function withoutStack(placement: Placement, dx: number, dy: number): Placement {
  const { stackId: _stack, ...loose } = placement;
  return dx === 0 && dy === 0 ? loose : { ...loose, x: placement.x + dx, y: placement.y + dy };
}

/**
 * Releases every member of the stack. Members that overlap no other card
 * stay where they are; the others, in board order, move right, down, left or
 * up by the least that keeps the dissolve gap from everything placed so far.
 * Other cards are measured where they are drawn. Unknown stacks give the same
 * board.
 */
export function dissolveStack<B extends CanvasBoard>(board: B, stackId: Id): B {
  const members = stackMembers(board, stackId);
  if (members.length === 0) return board;
  const obstacles = visiblePlacements(layoutColumns(board))
    .filter((placement) => placement.stackId !== stackId)
    .map(rotatedBounds);

  const released = new Map<Placement, Placement>();
  const waiting: Placement[] = [];
  for (const member of members) {
    const bounds = rotatedBounds(member);
    if (obstacles.some((obstacle) => boundsOverlap(bounds, obstacle))) {
      waiting.push(member);
      continue;
    }
    released.set(member, withoutStack(member, 0, 0));
    obstacles.push(bounds);
  }
  for (const member of waiting) {
    const bounds = rotatedBounds(member);
    const { dx, dy } = nearestClearMove(bounds, obstacles);
    released.set(member, withoutStack(member, dx, dy));
    obstacles.push(translateBounds(bounds, dx, dy));
  }
  return { ...board, placements: board.placements.map((placement) => released.get(placement) ?? placement) };
}

/** Where the cards drawn on the board lie, as obstacles for a new card. */
export function drawnCardBounds(board: CanvasBoard): Bounds[] {
  return visiblePlacements(layoutColumns(board)).map(rotatedBounds);
}

/**
 * Where a new card of this box goes so that it covers none of the obstacles:
 * its own place when that is free, otherwise moved right, down, left or up
 * by the least that keeps the dissolve gap from them.
 */
export function clearSpot(rect: Rect, obstacles: readonly Bounds[]): Point {
  const bounds = rectBounds(rect);
  if (!obstacles.some((obstacle) => boundsOverlap(bounds, obstacle))) return { x: rect.x, y: rect.y };
  const { dx, dy } = nearestClearMove(bounds, obstacles);
  return { x: rect.x + dx, y: rect.y + dy };
}

/** Whether the point lies strictly inside the central part of the card's stored, unrotated box. */
function inCentralBox(placement: Placement, point: Point): boolean {
  const insetX = placement.w * kStackTargetInsetFraction;
  const insetY = placement.h * kStackTargetInsetFraction;
  return (
    placement.x + insetX < point.x &&
    point.x < placement.x + placement.w - insetX &&
    placement.y + insetY < point.y &&
    point.y < placement.y + placement.h - insetY
  );
}

/**
 * The card that cards dragged to `point` would stack onto: the topmost drawn
 * card whose central part holds the point and that may take a stack. None
 * when a dragged card is grouped or in a column.
 */
export function stackDropTarget(board: CanvasBoard, draggedIds: readonly Id[], point: Point): Id | undefined {
  const dragged = new Set(draggedIds);
  const members = columnMemberIds(board);
  const draggedPlacements = board.placements.filter((placement) => dragged.has(placement.id));
  if (draggedPlacements.some((placement) => members.has(placement.id) || placement.groupId !== undefined)) {
    return undefined;
  }
  const draggedStacks = new Set(draggedPlacements.flatMap((placement) => placement.stackId ?? []));
  const target = visiblePlacements(board)
    .reverse()
    .find(
      (placement) =>
        !dragged.has(placement.id) &&
        placement.groupId === undefined &&
        !members.has(placement.id) &&
        (placement.stackId === undefined || !draggedStacks.has(placement.stackId)) &&
        materialOf(board, placement)?.presentation !== 'title' &&
        inCentralBox(placement, point),
    );
  return target?.id;
}

/** How far a group's outline stands off its cards, in board units. */
export const kGroupOutlineMarginUnits = 14;

export interface GroupOutline {
  readonly groupId: Id;
  readonly bounds: Bounds;
}

/**
 * The outline of each group with two or more drawn members: the rotated
 * bounds of its drawn cards, grown by the margin, in the order the groups
 * first appear among the drawn placements.
 */
export function groupOutlines(visible: readonly Placement[]): GroupOutline[] {
  const members = new Map<Id, Placement[]>();
  for (const placement of visible) {
    if (placement.groupId === undefined) continue;
    const known = members.get(placement.groupId);
    if (known === undefined) members.set(placement.groupId, [placement]);
    else known.push(placement);
  }
  return [...members].flatMap(([groupId, placements]) => {
    const bounds = placements.length < 2 ? undefined : unionRotatedBounds(placements);
    return bounds === undefined ? [] : [{ groupId, bounds: growBounds(bounds, kGroupOutlineMarginUnits) }];
  });
}
