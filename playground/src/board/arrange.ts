// Arrangement of selected cards: alignment and equal spacing, resizing by
// the corner handle, snapping to nearby cards and to the board grid. Each
// returns new geometry; the caller sends it to the reducer as one geometry
// command.

import type { Id, Placement } from '../model/document';
import { type Bounds, type Point, clamp, rotatedBounds, unionBounds } from './geometry';

export const CARD_MIN_WIDTH = 140;
export const CARD_MIN_HEIGHT = 120;
export const CARD_MAX_SIZE = 1600;
/** Position and rotation fields of the properties panel stay within ±this. */
export const NUMERIC_FIELD_LIMIT = 100_000;
export const BOARD_GRID = 24;
export const NUDGE_STEP = 1;
export const NUDGE_STEP_SHIFT = 10;

const SNAP_THRESHOLD_PX = 6;
const SNAP_NEIGHBOURHOOD_PX = 140;
const DEGREES_PER_HALF_TURN = 180;

export type ArrangeMode = 'left' | 'top' | 'distributeX' | 'distributeY';
export type CoordinateChange = { readonly x: number } | { readonly y: number };

/** A width or height field of the properties panel: the card bounds, widened to hold the current value. */
export function sizeFieldBounds(current: number, minimum: number): { readonly min: number; readonly max: number } {
  return { min: Math.min(minimum, current), max: Math.max(CARD_MAX_SIZE, current) };
}

interface Unit {
  readonly members: readonly Placement[];
  readonly bounds: Bounds;
}

function unitsOf(placements: readonly Placement[], byGroup: boolean): Unit[] {
  const groups = new Map<Id, Placement[]>();
  const units: Placement[][] = [];
  for (const placement of placements) {
    const groupId = byGroup ? placement.groupId : undefined;
    if (groupId === undefined) {
      units.push([placement]);
      continue;
    }
    const group = groups.get(groupId);
    if (group !== undefined) {
      group.push(placement);
      continue;
    }
    const members = [placement];
    groups.set(groupId, members);
    units.push(members);
  }
  return units.map((members) => ({ members, bounds: unionBounds(members.map(rotatedBounds)) as Bounds }));
}

/**
 * The coordinate each placement takes when the selection is aligned to its
 * nearest side or spread with equal gaps. Grouped cards move as one unit
 * unless `byGroup` is false.
 */
export function alignOrDistribute(
  placements: readonly Placement[],
  mode: ArrangeMode,
  byGroup = true,
): Map<Id, CoordinateChange> {
  const changes = new Map<Id, CoordinateChange>();
  if (placements.length < 2) return changes;
  const alongX = mode === 'left' || mode === 'distributeX';
  const distributing = mode === 'distributeX' || mode === 'distributeY';
  const near = (bounds: Bounds) => (alongX ? bounds.left : bounds.top);
  const far = (bounds: Bounds) => (alongX ? bounds.right : bounds.bottom);
  const units = unitsOf(placements, byGroup).sort((a, b) => near(a.bounds) - near(b.bounds));
  if (units.length < (distributing ? 3 : 2)) return changes;

  let cursor = near(units[0]!.bounds);
  const span = Math.max(...units.map((unit) => far(unit.bounds))) - cursor;
  const extents = units.reduce((sum, unit) => sum + far(unit.bounds) - near(unit.bounds), 0);
  const gap = Math.max(0, (span - extents) / (units.length - 1));
  for (const unit of units) {
    const shift = cursor - near(unit.bounds);
    for (const member of unit.members) {
      changes.set(member.id, alongX ? { x: member.x + shift } : { y: member.y + shift });
    }
    if (distributing) cursor += far(unit.bounds) - near(unit.bounds) + gap;
  }
  return changes;
}

function rotate(point: Point, degrees: number): Point {
  const radians = (degrees * Math.PI) / DEGREES_PER_HALF_TURN;
  const cos = Math.cos(radians);
  const sin = Math.sin(radians);
  return { x: point.x * cos - point.y * sin, y: point.x * sin + point.y * cos };
}

function resizedExtent(placement: Placement, inner: Point, keepAspect: boolean): { w: number; h: number } {
  const { w, h } = placement;
  if (!keepAspect) {
    return { w: clamp(w + inner.x, CARD_MIN_WIDTH, CARD_MAX_SIZE), h: clamp(h + inner.y, CARD_MIN_HEIGHT, CARD_MAX_SIZE) };
  }
  // The displacement projected on the card's diagonal.
  const scale = clamp(
    1 + (inner.x * w + inner.y * h) / (w * w + h * h),
    Math.max(CARD_MIN_WIDTH / w, CARD_MIN_HEIGHT / h),
    Math.min(CARD_MAX_SIZE / w, CARD_MAX_SIZE / h),
  );
  return { w: w * scale, h: h * scale };
}

/**
 * The card's box after its corner handle moved by a displacement in world
 * units. The top-left corner as drawn (turned about the old centre) stays put.
 */
export function resizePlacement(
  placement: Placement,
  displacement: Point,
  keepAspect: boolean,
): { x: number; y: number; w: number; h: number } {
  const rotation = placement.rotation;
  const inner = rotate(displacement, -rotation);
  const { w, h } = resizedExtent(placement, inner, keepAspect);
  const oldCentre = { x: placement.x + placement.w / 2, y: placement.y + placement.h / 2 };
  const cornerOffset = rotate({ x: -placement.w / 2, y: -placement.h / 2 }, rotation);
  const corner = { x: oldCentre.x + cornerOffset.x, y: oldCentre.y + cornerOffset.y };
  const halfDiagonal = rotate({ x: w / 2, y: h / 2 }, rotation);
  const centre = { x: corner.x + halfDiagonal.x, y: corner.y + halfDiagonal.y };
  return { x: centre.x - w / 2, y: centre.y - h / 2, w, h };
}

export interface GuideLine {
  readonly x1: number;
  readonly y1: number;
  readonly x2: number;
  readonly y2: number;
}

export type DragPositions = ReadonlyMap<Id, Point>;

interface AxisSnap {
  readonly offset: number;
  readonly guide: GuideLine | undefined;
}

function linesAcross(bounds: Bounds, alongX: boolean): readonly number[] {
  return alongX
    ? [bounds.left, (bounds.left + bounds.right) / 2, bounds.right]
    : [bounds.top, (bounds.top + bounds.bottom) / 2, bounds.bottom];
}

function isNeighbour(moving: Bounds, other: Bounds, alongX: boolean, reach: number): boolean {
  return alongX
    ? !(other.top - moving.bottom > reach) && !(moving.top - other.bottom > reach)
    : !(other.left - moving.right > reach) && !(moving.left - other.right > reach);
}

function guideAt(line: number, moving: Bounds, other: Bounds, alongX: boolean): GuideLine {
  return alongX
    ? { x1: line, y1: Math.min(moving.top, other.top), x2: line, y2: Math.max(moving.bottom, other.bottom) }
    : { x1: Math.min(moving.left, other.left), y1: line, x2: Math.max(moving.right, other.right), y2: line };
}

function snapAxis(moving: Bounds, others: readonly Bounds[], alongX: boolean, zoom: number): AxisSnap {
  let best = SNAP_THRESHOLD_PX / zoom;
  let snap: AxisSnap = { offset: 0, guide: undefined };
  const reach = SNAP_NEIGHBOURHOOD_PX / zoom;
  for (const other of others) {
    if (!isNeighbour(moving, other, alongX, reach)) continue;
    for (const movingLine of linesAcross(moving, alongX)) {
      for (const otherLine of linesAcross(other, alongX)) {
        const distance = Math.abs(otherLine - movingLine);
        if (distance >= best) continue;
        best = distance;
        snap = { offset: otherLine - movingLine, guide: guideAt(otherLine, moving, other, alongX) };
      }
    }
  }
  return snap;
}

/**
 * Dragged positions pulled onto the nearest line (side or centre) of a
 * neighbouring card within 6 screen pixels, with at most one guide per axis.
 */
export function snapGuides(
  visible: readonly Placement[],
  positions: DragPositions,
  zoom: number,
): { positions: Map<Id, Point>; guides: GuideLine[] } {
  const moving = visible.filter((placement) => positions.has(placement.id));
  if (moving.length === 0) return { positions: new Map(positions), guides: [] };
  const movedBounds = unionBounds(
    moving.map((placement) => rotatedBounds({ ...placement, ...positions.get(placement.id) })),
  ) as Bounds;
  const others = visible.filter((placement) => !positions.has(placement.id)).map(rotatedBounds);
  const alongX = snapAxis(movedBounds, others, true, zoom);
  const alongY = snapAxis(movedBounds, others, false, zoom);
  const snapped = new Map<Id, Point>();
  for (const placement of moving) {
    const position = positions.get(placement.id);
    snapped.set(placement.id, {
      x: (position?.x ?? placement.x) + alongX.offset,
      y: (position?.y ?? placement.y) + alongY.offset,
    });
  }
  const guides = [alongX.guide, alongY.guide].filter((guide): guide is GuideLine => guide !== undefined);
  return { positions: snapped, guides };
}

function toGrid(value: number): number {
  return Math.round(value / BOARD_GRID) * BOARD_GRID;
}

/** The dragged positions shifted together so that the first lies on the board grid. */
export function snapDragToGrid(positions: DragPositions): Map<Id, Point> {
  const first = [...positions.values()].find((point) => Number.isFinite(point.x) && Number.isFinite(point.y));
  if (first === undefined) return new Map(positions);
  const dx = toGrid(first.x) - first.x;
  const dy = toGrid(first.y) - first.y;
  return new Map([...positions].map(([id, point]) => [id, { x: point.x + dx, y: point.y + dy }]));
}
