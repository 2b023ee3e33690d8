/**
 * Routes of the connections on a board: each connection is drawn as a smooth
 * curve between its two ports and, when that curve would run through another
 * card (or back through one of its own), as a detour around the cards in the
 * way, with its label put where it covers no card.
 *
 * Routing runs on every drag frame, so the cards are entered once per pass in a
 * coarse grid of their rotated bounds, every geometric test first asks the grid
 * for the few cards near it, and a detour learns of obstacles only when a path
 * actually crosses them. `rerouteConnections` also keeps the routes that a
 * change of card geometry cannot have affected: each route remembers the boxes
 * it asked the grid about, and a card that overlaps none of them, before or
 * after its move, cannot change what the route saw.
 */

import type { Edge, EdgeSide, Id } from '../model/document';
import { kDefaultFromSide, kDefaultToSide, intoCardFrame, sidePoint, sideRay } from './connections';
import { type Bounds, boundsOverlap, clamp, growBounds, type Point, type RotatedRect, rotatedBounds } from './geometry';

/** A card routes are drawn between and around: a visible placement or a column node. */
export interface RouteCard extends RotatedRect {
  readonly id: Id;
}

/** Where a label is drawn: the centre of its box and the box's width. */
export interface RouteLabel {
  readonly x: number;
  readonly y: number;
  readonly width: number;
}

export interface Route {
  /** The displayed connection this route draws. */
  readonly edge: Edge;
  /** SVG path data. */
  readonly path: string;
  /** True when the route goes around cards instead of following the curve. */
  readonly detour: boolean;
  /** Absent when the connection has no label text or no free place for it. */
  readonly label?: RouteLabel;
}

/** Tolerance of every geometric test; box interiors are shrunk by it. */
export const kRouteEpsilonUnits = 0.001;
const kGridCellUnits = 512;
/** An item or a query covering more cells than this bypasses the grid. */
const kGridCellLimit = 256;
const kCurveHandleShare = 0.45;
const kCurveHandleMinUnits = 6;
const kCurveHandleMaxUnits = 180;
/** Other cards are grown by this for the curve's crossing test. */
const kCurveClearanceUnits = 5;
/** A wide berth first, then a tight one for cards that sit close together. */
const kDetourMarginUnits: readonly number[] = [14, 2];
/** Detour corners are rounded with the margin less this. */
const kCornerRadiusInsetUnits = 1;
const kOrthogonalFallbackTriggerObstacles = 8;
const kOrthogonalCandidatesMax = 32;
const kDetourObstaclesMax = 64;
const kCurveSubdivisionDepth = 8;
export const kLabelHeightUnits = 20;
const kLabelMinWidthUnits = 24;
const kLabelWidthPerCharacterUnits = 10;
const kLabelWidthPaddingUnits = 10;
/** Points of the curve tried for its label, in order. */
const kCurveLabelParameters: readonly number[] = [0.5, 0.35, 0.65, 0.2, 0.8];
/** Keeps cell keys of both axes apart in one number; cells of entered items lie well within it. */
const kGridKeyStride = 2 ** 20;

/**
 * The cards' rotated bounds entered in square cells. Queries answer the cards
 * whose bounds strictly overlap a box, in card order, whichever way they were
 * found, so a route never depends on how the grid is laid out.
 */
class BoundsGrid {
  private readonly cells = new Map<number, number[]>();
  private readonly alwaysChecked: number[] = [];
  private readonly seenInQuery: Uint32Array;
  private queryCount = 0;

  constructor(readonly bounds: readonly Bounds[]) {
    this.seenInQuery = new Uint32Array(bounds.length);
    bounds.forEach((box, index) => this.enter(box, index));
  }

  private static cellRange(box: Bounds): { x0: number; x1: number; y0: number; y1: number; count: number } {
    const x0 = Math.floor(box.left / kGridCellUnits);
    const x1 = Math.floor(box.right / kGridCellUnits);
    const y0 = Math.floor(box.top / kGridCellUnits);
    const y1 = Math.floor(box.bottom / kGridCellUnits);
    return { x0, x1, y0, y1, count: (x1 - x0 + 1) * (y1 - y0 + 1) };
  }

  private enter(box: Bounds, index: number): void {
    const range = BoundsGrid.cellRange(box);
    if (!(range.count <= kGridCellLimit)) {
      this.alwaysChecked.push(index);
      return;
    }
    for (let cellX = range.x0; cellX <= range.x1; cellX += 1) {
      for (let cellY = range.y0; cellY <= range.y1; cellY += 1) {
        const key = cellX * kGridKeyStride + cellY;
        const items = this.cells.get(key);
        if (items === undefined) this.cells.set(key, [index]);
        else items.push(index);
      }
    }
  }

  /** Indices of the cards whose bounds strictly overlap the box, ascending. */
  query(box: Bounds): number[] {
    const range = BoundsGrid.cellRange(box);
    if (!(range.count <= kGridCellLimit)) return this.overlapping(this.bounds.keys(), box);
    this.queryCount += 1;
    const candidates: number[] = [...this.alwaysChecked];
    for (const index of this.alwaysChecked) this.seenInQuery[index] = this.queryCount;
    for (let cellX = range.x0; cellX <= range.x1; cellX += 1) {
      for (let cellY = range.y0; cellY <= range.y1; cellY += 1) {
        for (const index of this.cells.get(cellX * kGridKeyStride + cellY) ?? []) {
          if (this.seenInQuery[index] === this.queryCount) continue;
          this.seenInQuery[index] = this.queryCount;
          candidates.push(index);
        }
      }
    }
    return this.overlapping(candidates.sort((first, second) => first - second), box);
  }

  private overlapping(indices: Iterable<number>, box: Bounds): number[] {
    const found: number[] = [];
    for (const index of indices) {
      const bounds = this.bounds[index];
      if (bounds !== undefined && boundsOverlap(bounds, box)) found.push(index);
    }
    return found;
  }
}

/**
 * The cards of one routing pass. The grid is built on first use, so a pass
 * that reuses every route does not pay for it, and cards are found by id only
 * for the ends of the connections routed, so few connections on a large board
 * keep no map of all its cards.
 */
class RoutingPassContext {
  private builtGrid: BoundsGrid | undefined;
  private readonly indexById = new Map<Id, number>();
  private askedBoxes: Bounds[] | undefined;

  constructor(
    readonly cards: readonly RouteCard[],
    edges: readonly Edge[],
  ) {
    const ends = new Set<Id>();
    for (const edge of edges) {
      ends.add(edge.from);
      ends.add(edge.to);
    }
    cards.forEach((card, index) => {
      if (ends.has(card.id) && !this.indexById.has(card.id)) this.indexById.set(card.id, index);
    });
  }

  private get grid(): BoundsGrid {
    this.builtGrid ??= new BoundsGrid(this.cards.map(rotatedBounds));
    return this.builtGrid;
  }

  indexOf(id: Id): number | undefined {
    return this.indexById.get(id);
  }

  boundsOf(index: number): Bounds {
    return this.grid.bounds[index] as Bounds;
  }

  query(box: Bounds): number[] {
    this.askedBoxes?.push(box);
    return this.grid.query(box);
  }

  /** Runs `work` with every box it asks the grid about recorded in `asked`. */
  listening<T>(asked: Bounds[], work: () => T): T {
    this.askedBoxes = asked;
    try {
      return work();
    } finally {
      this.askedBoxes = undefined;
    }
  }
}

function distance(first: Point, second: Point): number {
  const dx = second.x - first.x;
  const dy = second.y - first.y;
  return Math.sqrt(dx * dx + dy * dy);
}

function boxAround(points: readonly Point[]): Bounds {
  let left = Infinity;
  let right = -Infinity;
  let top = Infinity;
  let bottom = -Infinity;
  for (const point of points) {
    left = Math.min(left, point.x);
    right = Math.max(right, point.x);
    top = Math.min(top, point.y);
    bottom = Math.max(bottom, point.y);
  }
  return { left, right, top, bottom };
}

/**
 * Whether the segment from (x0, y0) to (x1, y1) passes through the box's
 * interior shrunk by the tolerance: its parameter range is clipped against the
 * two slabs, and an axis it hardly moves along only checks that it lies within
 * that slab, so a segment that is a point crosses exactly when it lies inside.
 * Written out on plain numbers because the detour search runs it most.
 */
function crosses(x0: number, y0: number, x1: number, y1: number, box: Bounds): boolean {
  let t0 = 0;
  let t1 = 1;
  const left = box.left + kRouteEpsilonUnits;
  const right = box.right - kRouteEpsilonUnits;
  const dx = x1 - x0;
  if (Math.abs(dx) < kRouteEpsilonUnits) {
    if (!(x0 > left && x0 < right)) return false;
  } else {
    const enter = (left - x0) / dx;
    const leave = (right - x0) / dx;
    t0 = Math.max(t0, Math.min(enter, leave));
    t1 = Math.min(t1, Math.max(enter, leave));
    if (!(t0 < t1)) return false;
  }
  const top = box.top + kRouteEpsilonUnits;
  const bottom = box.bottom - kRouteEpsilonUnits;
  const dy = y1 - y0;
  if (Math.abs(dy) < kRouteEpsilonUnits) return y0 > top && y0 < bottom;
  const enter = (top - y0) / dy;
  const leave = (bottom - y0) / dy;
  return Math.max(t0, Math.min(enter, leave)) < Math.min(t1, Math.max(enter, leave));
}

/** Whether the segment passes through the box's interior shrunk by the tolerance; a point, whether it lies inside. */
export function segmentCrossesBox(start: Point, end: Point, box: Bounds): boolean {
  return crosses(start.x, start.y, end.x, end.y, box);
}

/** A cubic Bézier curve by its four control points. */
type Cubic = readonly [Point, Point, Point, Point];

function midpoint(first: Point, second: Point): Point {
  return { x: (first.x + second.x) / 2, y: (first.y + second.y) / 2 };
}

/**
 * Whether the box of the control points (x0, y0) … (x3, y3) strictly overlaps
 * the box and, while depth remains, one of the curve's two halves (split at
 * t = 0.5) does. On plain numbers, since every curve is tested this way
 * against every card near it.
 */
function cubicHits(
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  x2: number,
  y2: number,
  x3: number,
  y3: number,
  box: Bounds,
  depth: number,
): boolean {
  const overlaps =
    Math.min(x0, x1, x2, x3) < box.right &&
    Math.max(x0, x1, x2, x3) > box.left &&
    Math.min(y0, y1, y2, y3) < box.bottom &&
    Math.max(y0, y1, y2, y3) > box.top;
  if (!overlaps) return false;
  if (depth >= kCurveSubdivisionDepth) return true;
  const x01 = (x0 + x1) / 2;
  const y01 = (y0 + y1) / 2;
  const x12 = (x1 + x2) / 2;
  const y12 = (y1 + y2) / 2;
  const x23 = (x2 + x3) / 2;
  const y23 = (y2 + y3) / 2;
  const x012 = (x01 + x12) / 2;
  const y012 = (y01 + y12) / 2;
  const x123 = (x12 + x23) / 2;
  const y123 = (y12 + y23) / 2;
  const xMid = (x012 + x123) / 2;
  const yMid = (y012 + y123) / 2;
  return (
    cubicHits(x0, y0, x01, y01, x012, y012, xMid, yMid, box, depth + 1) ||
    cubicHits(xMid, yMid, x123, y123, x23, y23, x3, y3, box, depth + 1)
  );
}

/**
 * Conservative: the curve counts as hitting the box when its control points'
 * box overlaps it and one of its halves does, down to a fixed depth where an
 * overlap counts as a hit.
 */
export function curveHitsBox([p0, p1, p2, p3]: Cubic, box: Bounds): boolean {
  return cubicHits(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, box, 0);
}

function pointOnCubic([p0, p1, p2, p3]: Cubic, t: number): Point {
  const u = 1 - t;
  const w0 = u * u * u;
  const w1 = 3 * u * u * t;
  const w2 = 3 * u * t * t;
  const w3 = t * t * t;
  return { x: w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, y: w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y };
}

/** Where a ray from `origin` leaves the box: the nearer of its far x and far y sides. */
function exitPoint(origin: Point, ray: Point, box: Bounds): Point {
  let travel = Infinity;
  if (Math.abs(ray.x) >= kRouteEpsilonUnits) {
    travel = Math.min(travel, ((ray.x > 0 ? box.right : box.left) - origin.x) / ray.x);
  }
  if (Math.abs(ray.y) >= kRouteEpsilonUnits) {
    travel = Math.min(travel, ((ray.y > 0 ? box.bottom : box.top) - origin.y) / ray.y);
  }
  if (!Number.isFinite(travel)) return origin;
  return { x: origin.x + ray.x * travel, y: origin.y + ray.y * travel };
}

/** Path coordinates are written to a thousandth of a unit, far below a pixel at any zoom. */
const kPathCoordinateSteps = 1000;

function formatCoordinate(value: number): string {
  return String(Math.round(value * kPathCoordinateSteps) / kPathCoordinateSteps);
}

function formatPoint(point: Point): string {
  return `${formatCoordinate(point.x)},${formatCoordinate(point.y)}`;
}

function curvePath([p0, p1, p2, p3]: Cubic): string {
  return `M ${formatPoint(p0)} C ${formatPoint(p1)} ${formatPoint(p2)} ${formatPoint(p3)}`;
}

function towards(from: Point, to: Point, length: number): Point {
  const span = distance(from, to);
  return { x: from.x + ((to.x - from.x) * length) / span, y: from.y + ((to.y - from.y) * length) / span };
}

/** Straight legs joined by quadratic corners of at most `radius`, each no longer than half its legs. */
export function roundedPath(points: readonly Point[], radius: number): string {
  const [first] = points;
  if (first === undefined) return '';
  const commands = [`M ${formatPoint(first)}`];
  for (let index = 1; index < points.length - 1; index += 1) {
    const previous = points[index - 1] as Point;
    const corner = points[index] as Point;
    const next = points[index + 1] as Point;
    const cut = Math.min(radius, distance(previous, corner) / 2, distance(corner, next) / 2);
    if (cut < kRouteEpsilonUnits) {
      commands.push(`L ${formatPoint(corner)}`);
      continue;
    }
    commands.push(`L ${formatPoint(towards(corner, previous, cut))}`);
    commands.push(`Q ${formatPoint(corner)} ${formatPoint(towards(corner, next, cut))}`);
  }
  if (points.length > 1) commands.push(`L ${formatPoint(points[points.length - 1] as Point)}`);
  return commands.join(' ');
}

/** The width of a label's box: ten units a character (a code point) and a little padding. */
export function labelWidth(text: string): number {
  return Math.max(kLabelMinWidthUnits, kLabelWidthPerCharacterUnits * [...text].length + kLabelWidthPaddingUnits);
}

function corners(box: Bounds): Point[] {
  return [
    { x: box.left, y: box.top },
    { x: box.left, y: box.bottom },
    { x: box.right, y: box.top },
    { x: box.right, y: box.bottom },
  ];
}

/**
 * Obstacles of one shortest-path search. Segments of a search tend to be
 * blocked by the box that blocked the previous one, so that box is tried
 * first; the answer does not depend on the order.
 */
class Obstacles {
  private lastBlocker = 0;

  constructor(readonly boxes: readonly Bounds[]) {}

  blocks(start: Point, end: Point): boolean {
    const count = this.boxes.length;
    for (let offset = 0; offset < count; offset += 1) {
      const index = (this.lastBlocker + offset) % count;
      if (crosses(start.x, start.y, end.x, end.y, this.boxes[index] as Bounds)) {
        this.lastBlocker = index;
        return true;
      }
    }
    return false;
  }

  holds(point: Point): boolean {
    return this.blocks(point, point);
  }
}

const kStartNode = 0;
const kEndNode = 1;
const kNoNode = -1;

function pathThrough(nodes: readonly Point[], predecessors: Int32Array): Point[] {
  const path: Point[] = [];
  for (let node = kEndNode; node !== kNoNode; node = predecessors[node] ?? kNoNode) path.push(nodes[node] as Point);
  return path.reverse();
}

/** The unvisited node with the smallest cost plus estimate, the first on ties; kNoNode when none is reachable. */
function cheapestOpenNode(costs: Float64Array, estimates: Float64Array, visited: Uint8Array): number {
  let picked = kNoNode;
  let pickedScore = Infinity;
  for (let node = 0; node < costs.length; node += 1) {
    const score = (costs[node] as number) + (estimates[node] as number);
    if (visited[node] === 0 && score < pickedScore) {
      picked = node;
      pickedScore = score;
    }
  }
  return picked;
}

/**
 * The shortest path from `start` to `end` that crosses no box, through the
 * boxes' free corners (A* with the straight distance as estimate; ties go to
 * the earlier node). Undefined when an end lies inside a box or no path exists.
 */
export function shortestPathAround(start: Point, end: Point, boxes: readonly Bounds[]): Point[] | undefined {
  const obstacles = new Obstacles(boxes);
  if (!obstacles.blocks(start, end)) return [start, end];
  if (obstacles.holds(start) || obstacles.holds(end)) return undefined;
  const freeCorners = boxes.flatMap(corners).filter((corner) => !obstacles.holds(corner));
  const nodes = [start, end, ...freeCorners];
  const estimates = new Float64Array(nodes.length);
  const costs = new Float64Array(nodes.length);
  for (let node = 0; node < nodes.length; node += 1) {
    estimates[node] = distance(nodes[node] as Point, end);
    costs[node] = node === kStartNode ? 0 : Infinity;
  }
  const predecessors = new Int32Array(nodes.length).fill(kNoNode);
  const visited = new Uint8Array(nodes.length);
  for (;;) {
    const picked = cheapestOpenNode(costs, estimates, visited);
    if (picked === kNoNode) return undefined;
    if (picked === kEndNode) return pathThrough(nodes, predecessors);
    visited[picked] = 1;
    const from = nodes[picked] as Point;
    const costSoFar = costs[picked] as number;
    for (let node = 0; node < nodes.length; node += 1) {
      if (visited[node] === 1) continue;
      const to = nodes[node] as Point;
      const cost = costSoFar + distance(from, to);
      if (cost < (costs[node] as number) && !obstacles.blocks(from, to)) {
        costs[node] = cost;
        predecessors[node] = picked;
      }
    }
  }
}

/** Whether the segment crosses the bounds, grown by `margin`, of any card of the pass. */
function segmentCrossesCards(context: RoutingPassContext, start: Point, end: Point, margin: number): boolean {
  const near = context.query(growBounds(boxAround([start, end]), margin + kRouteEpsilonUnits));
  return near.some((index) => segmentCrossesBox(start, end, growBounds(context.boundsOf(index), margin)));
}

interface ChannelCandidate {
  readonly points: readonly Point[];
  readonly cost: number;
  readonly offset: number;
}

function channelCandidates(start: Point, end: Point, obstacles: readonly Bounds[]): ChannelCandidate[] {
  const centreX = (start.x + end.x) / 2;
  const centreY = (start.y + end.y) / 2;
  const alongX = [start.x, end.x, centreX, ...obstacles.flatMap((box) => [box.left, box.right])].map((x) => ({
    points: [start, { x, y: start.y }, { x, y: end.y }, end],
    cost: Math.abs(end.y - start.y) + Math.abs(start.x - x) + Math.abs(end.x - x),
    offset: Math.abs(x - centreX),
  }));
  const alongY = [start.y, end.y, centreY, ...obstacles.flatMap((box) => [box.top, box.bottom])].map((y) => ({
    points: [start, { x: start.x, y }, { x: end.x, y }, end],
    cost: Math.abs(end.x - start.x) + Math.abs(start.y - y) + Math.abs(end.y - y),
    offset: Math.abs(y - centreY),
  }));
  return [...alongX, ...alongY].sort((first, second) => first.cost - second.cost || first.offset - second.offset);
}

/** A three-leg route through one vertical or horizontal channel that clears every card. */
function orthogonalRoute(
  context: RoutingPassContext,
  start: Point,
  end: Point,
  obstacles: readonly Bounds[],
  margin: number,
): readonly Point[] | undefined {
  const candidates = channelCandidates(start, end, obstacles).slice(0, kOrthogonalCandidatesMax);
  return candidates.find(({ points }) =>
    points.slice(1).every((point, index) => !segmentCrossesCards(context, points[index] as Point, point, margin)),
  )?.points;
}

interface RouteEnds {
  readonly from: number;
  readonly to: number;
  readonly fromPort: Point;
  readonly toPort: Point;
  readonly fromRay: Point;
  readonly toRay: Point;
}

/** Whether the segment crosses the plain bounds of any card but `except`. */
function stubBlocked(context: RoutingPassContext, start: Point, end: Point, except: number): boolean {
  return context
    .query(boxAround([start, end]))
    .some((index) => index !== except && segmentCrossesBox(start, end, context.boundsOf(index)));
}

/** Cards not yet known whose grown bounds a segment of the path crosses. */
function newObstacles(
  context: RoutingPassContext,
  path: readonly Point[],
  margin: number,
  known: ReadonlySet<number>,
): number[] {
  const found: number[] = [];
  for (let index = 1; index < path.length; index += 1) {
    const start = path[index - 1] as Point;
    const end = path[index] as Point;
    for (const card of context.query(growBounds(boxAround([start, end]), margin + kRouteEpsilonUnits))) {
      if (known.has(card) || found.includes(card)) continue;
      if (segmentCrossesBox(start, end, growBounds(context.boundsOf(card), margin))) found.push(card);
    }
  }
  return found;
}

/** The points of a detour from the start card's grown box to the end card's, or undefined. */
function detourPoints(context: RoutingPassContext, ends: RouteEnds, margin: number): readonly Point[] | undefined {
  const start = exitPoint(ends.fromPort, ends.fromRay, growBounds(context.boundsOf(ends.from), margin));
  const end = exitPoint(ends.toPort, ends.toRay, growBounds(context.boundsOf(ends.to), margin));
  if (stubBlocked(context, ends.fromPort, start, ends.from) || stubBlocked(context, end, ends.toPort, ends.to)) {
    return undefined;
  }
  const known = new Set<number>([ends.from, ends.to]);
  const obstacleBoxes = () => [...known].map((index) => growBounds(context.boundsOf(index), margin));
  let orthogonalTried = false;
  let path = shortestPathAround(start, end, obstacleBoxes());
  while (path !== undefined) {
    const added = newObstacles(context, path, margin, known);
    if (added.length === 0) return path;
    for (const index of added) known.add(index);
    if (known.size >= kOrthogonalFallbackTriggerObstacles && !orthogonalTried) {
      orthogonalTried = true;
      const channel = orthogonalRoute(context, start, end, obstacleBoxes(), margin);
      if (channel !== undefined) return channel;
    }
    if (known.size > kDetourObstaclesMax) return undefined;
    path = shortestPathAround(start, end, obstacleBoxes());
  }
  return undefined;
}

function curveIsClear(context: RoutingPassContext, curve: Cubic, ends: RouteEnds): boolean {
  const near = context.query(growBounds(boxAround(curve), kCurveClearanceUnits));
  return near.every((index) => {
    if (index !== ends.from && index !== ends.to) {
      return !curveHitsBox(curve, growBounds(context.boundsOf(index), kCurveClearanceUnits));
    }
    // An end card is tested in its own frame against its own box, so a curve that leaves it at the port is clear.
    const card = context.cards[index] as RouteCard;
    const [p0, p1, p2, p3] = curve;
    const local: Cubic = [
      intoCardFrame(card, p0),
      intoCardFrame(card, p1),
      intoCardFrame(card, p2),
      intoCardFrame(card, p3),
    ];
    const ownBox = { left: -card.w / 2, right: card.w / 2, top: -card.h / 2, bottom: card.h / 2 };
    return !curveHitsBox(local, growBounds(ownBox, -kRouteEpsilonUnits));
  });
}

function segmentMidpointsLongestFirst(points: readonly Point[]): Point[] {
  const segments = points.slice(1).map((end, index) => {
    const start = points[index] as Point;
    return { middle: midpoint(start, end), length: distance(start, end) };
  });
  return segments.sort((first, second) => second.length - first.length).map(({ middle }) => middle);
}

function placeLabel(context: RoutingPassContext, text: string, candidates: readonly Point[]): RouteLabel | undefined {
  if (text === '') return undefined;
  const width = labelWidth(text);
  const free = candidates.find(
    (centre) =>
      context.query({
        left: centre.x - width / 2,
        right: centre.x + width / 2,
        top: centre.y - kLabelHeightUnits / 2,
        bottom: centre.y + kLabelHeightUnits / 2,
      }).length === 0,
  );
  return free === undefined ? undefined : { x: free.x, y: free.y, width };
}

function routeEnds(context: RoutingPassContext, edge: Edge): RouteEnds | undefined {
  const from = context.indexOf(edge.from);
  const to = context.indexOf(edge.to);
  if (from === undefined || to === undefined) return undefined;
  const fromSide: EdgeSide = edge.fromSide ?? kDefaultFromSide;
  const toSide: EdgeSide = edge.toSide ?? kDefaultToSide;
  const fromCard = context.cards[from] as RouteCard;
  const toCard = context.cards[to] as RouteCard;
  return {
    from,
    to,
    fromPort: sidePoint(fromCard, fromSide),
    toPort: sidePoint(toCard, toSide),
    fromRay: sideRay(fromCard, fromSide),
    toRay: sideRay(toCard, toSide),
  };
}

function routeEdge(context: RoutingPassContext, edge: Edge): Route | undefined {
  const ends = routeEnds(context, edge);
  if (ends === undefined) return undefined;
  const { fromPort, toPort, fromRay, toRay } = ends;
  const handle = clamp(kCurveHandleShare * distance(fromPort, toPort), kCurveHandleMinUnits, kCurveHandleMaxUnits);
  const curve: Cubic = [
    fromPort,
    { x: fromPort.x + fromRay.x * handle, y: fromPort.y + fromRay.y * handle },
    { x: toPort.x + toRay.x * handle, y: toPort.y + toRay.y * handle },
    toPort,
  ];
  if (!curveIsClear(context, curve, ends)) {
    for (const margin of kDetourMarginUnits) {
      const detour = detourPoints(context, ends, margin);
      if (detour === undefined) continue;
      const points = [fromPort, ...detour, toPort];
      const label = placeLabel(context, edge.label, segmentMidpointsLongestFirst(points));
      return {
        edge,
        path: roundedPath(points, margin - kCornerRadiusInsetUnits),
        detour: true,
        ...(label !== undefined && { label }),
      };
    }
  }
  const curveLabelPoints = kCurveLabelParameters.map((t) => pointOnCubic(curve, t));
  const label = placeLabel(context, edge.label, curveLabelPoints);
  return { edge, path: curvePath(curve), detour: false, ...(label !== undefined && { label }) };
}

/**
 * One route per displayed connection, in connection order, drawn between and
 * around `cards` (the visible placements as laid out, and the column nodes).
 * A connection with an end that is not among the cards gets no route.
 */
export function routeConnections(cards: readonly RouteCard[], edges: readonly Edge[]): Route[] {
  if (edges.length === 0) return [];
  const context = new RoutingPassContext(cards, edges);
  const routes: Route[] = [];
  for (const edge of edges) {
    const route = routeEdge(context, edge);
    if (route !== undefined) routes.push(route);
  }
  return routes;
}

/** What a route was computed from, so a later pass can tell whether it still holds. */
interface RememberedRoute {
  readonly route: Route;
  readonly askedBoxes: readonly Bounds[];
}

/** The routes of one pass, with what `rerouteConnections` needs to reuse them. */
export interface RoutingPass {
  readonly routes: readonly Route[];
  readonly cards: readonly RouteCard[];
  /** By connection id; the first connection wins where ids repeat. */
  readonly remembered: ReadonlyMap<Id, RememberedRoute>;
}

/** Cards that moved, appeared or went away since the previous pass, with their bounds before and after. */
interface CardChanges {
  readonly ids: ReadonlySet<Id>;
  readonly boxes: readonly Bounds[];
}

function sameRoutedEdge(first: Edge, second: Edge): boolean {
  return (
    first.id === second.id &&
    first.from === second.from &&
    first.to === second.to &&
    first.fromSide === second.fromSide &&
    first.toSide === second.toSide &&
    first.label === second.label
  );
}

function sameGeometry(first: RouteCard, second: RouteCard): boolean {
  return (
    first.x === second.x &&
    first.y === second.y &&
    first.w === second.w &&
    first.h === second.h &&
    (first.rotation ?? 0) === (second.rotation ?? 0)
  );
}

/** Position of each card by id; undefined when an id repeats. */
function positionsById(cards: readonly RouteCard[]): Map<Id, number> | undefined {
  const positions = new Map<Id, number>();
  for (const [position, card] of cards.entries()) {
    if (positions.has(card.id)) return undefined;
    positions.set(card.id, position);
  }
  return positions;
}

/**
 * What changed among the cards since the previous pass. Undefined, which
 * invalidates every route, when ids repeat or the cards kept on both sides
 * changed their order: order decides which obstacle a detour meets first.
 */
function cardChanges(previous: readonly RouteCard[], cards: readonly RouteCard[]): CardChanges | undefined {
  const previousPositions = positionsById(previous);
  const positions = positionsById(cards);
  if (previousPositions === undefined || positions === undefined) return undefined;
  const ids = new Set<Id>();
  const boxes: Bounds[] = [];
  let lastKeptPosition = -1;
  for (const card of cards) {
    const previousPosition = previousPositions.get(card.id);
    const before = previousPosition === undefined ? undefined : previous[previousPosition];
    if (previousPosition === undefined || before === undefined) {
      ids.add(card.id);
      boxes.push(rotatedBounds(card));
      continue;
    }
    if (previousPosition < lastKeptPosition) return undefined;
    lastKeptPosition = previousPosition;
    if (before === card || sameGeometry(before, card)) continue;
    ids.add(card.id);
    boxes.push(rotatedBounds(before), rotatedBounds(card));
  }
  for (const card of previous) {
    if (positions.has(card.id)) continue;
    ids.add(card.id);
    boxes.push(rotatedBounds(card));
  }
  return { ids, boxes };
}

function findRemembered(previous: RoutingPass, edge: Edge): RememberedRoute | undefined {
  const remembered = previous.remembered.get(edge.id);
  if (remembered === undefined) return undefined;
  const earlierEdge = remembered.route.edge;
  return earlierEdge === edge || sameRoutedEdge(earlierEdge, edge) ? remembered : undefined;
}

function stillHolds(remembered: RememberedRoute, changes: CardChanges): boolean {
  const { edge } = remembered.route;
  if (changes.ids.has(edge.from) || changes.ids.has(edge.to)) return false;
  return !remembered.askedBoxes.some((asked) => changes.boxes.some((box) => boundsOverlap(asked, box)));
}

/**
 * The same routes as `routeConnections`, reusing those of the previous pass
 * that the change cannot have affected: the connection is drawn the same,
 * neither of its cards changed, and no card that moved, appeared or went away
 * overlaps, before or after, any box the route asked the grid about. Keep the
 * returned pass for the next call.
 */
export function rerouteConnections(
  previous: RoutingPass | undefined,
  cards: readonly RouteCard[],
  edges: readonly Edge[],
): RoutingPass {
  const changes = previous === undefined ? undefined : cardChanges(previous.cards, cards);
  const context = new RoutingPassContext(cards, edges);
  const routes: Route[] = [];
  const remembered = new Map<Id, RememberedRoute>();
  const remember = (route: Route, askedBoxes: readonly Bounds[]) => {
    routes.push(route);
    if (!remembered.has(route.edge.id)) remembered.set(route.edge.id, { route, askedBoxes });
  };
  for (const edge of edges) {
    const earlier = previous === undefined || changes === undefined ? undefined : findRemembered(previous, edge);
    if (earlier !== undefined && changes !== undefined && stillHolds(earlier, changes)) {
      remember(earlier.route.edge === edge ? earlier.route : { ...earlier.route, edge }, earlier.askedBoxes);
      continue;
    }
    const askedBoxes: Bounds[] = [];
    const route = context.listening(askedBoxes, () => routeEdge(context, edge));
    if (route !== undefined) remember(route, askedBoxes);
  }
  return { routes, cards, remembered };
}
