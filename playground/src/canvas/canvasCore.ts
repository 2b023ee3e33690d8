// The decisions both canvas engines share, kept free of React and the DOM:
// what is drawn, when a press becomes a drag, where dragged and resized cards
// go, which cards a selection rectangle takes, and the note a double click
// makes. The engines only translate events into these calls.

import { resizePlacement, snapDragToGrid, snapGuides, type GuideLine } from '../board/arrange';
import { zoomAbout } from '../board/camera';
import { growBounds, rotatedBounds, type Bounds, type Point } from '../board/geometry';
import { displayEdges } from '../board/connections';
import { visiblePlacements } from '../board/groups';
import { columnMemberIds, columnNodes, isTrashed, layoutColumns } from '../board/layout';
import { routeConnections, type Route, type RouteCard } from '../board/routing';
import type { BoardView, Id, IdMap, Placement, WorkspaceDocument } from '../model/document';
import type { PlacementChange } from '../model/boardCommands';

/** A press turns into a drag, pan or selection rectangle once the pointer has moved this far. */
export const DRAG_THRESHOLD_PX = 4;
/** The DOM engine draws at least the cards within the visible area grown by this many world units. */
export const CULL_MARGIN_UNITS = 180;
/** The canvas size assumed until it is measured. */
export const UNMEASURED_CANVAS = { width: 1000, height: 800 } as const;

export interface CanvasSize {
  readonly width: number;
  readonly height: number;
}

/** The part of the board the canvas shows, in world units. */
export function visibleWorld(view: BoardView, size: CanvasSize): Bounds {
  const left = -view.x / view.zoom;
  const top = -view.y / view.zoom;
  return { left, top, right: left + size.width / view.zoom, bottom: top + size.height / view.zoom };
}

/** Whether a box and a closed area share a point: touching counts. */
function touches(box: Bounds, area: Bounds): boolean {
  return box.left <= area.right && box.right >= area.left && box.top <= area.bottom && box.bottom >= area.top;
}

/** The placements meeting an area, by stored geometry. */
export function placementsMeeting(placements: readonly Placement[], area: Bounds): Placement[] {
  // Runs every frame of a pan over thousands of cards: plain comparisons, no box per card.
  return placements.filter(
    (placement) =>
      placement.x <= area.right &&
      placement.x + placement.w >= area.left &&
      placement.y <= area.bottom &&
      placement.y + placement.h >= area.top,
  );
}

/**
 * An engine's cards are those meeting a region around the view, kept while
 * the view stays inside it: a zoom or pan that stays near where it began
 * mounts and unmounts no card, where a region cut at the view's edge would
 * mount a row of cards every few frames of a pan or zoom, and each such change
 * has the page lay out and paint the layer of cards again. The region reaches
 * this share of the view's size beyond each side.
 */
export const REGION_MARGIN_SHARE = 0.25;
/** A region is given up once the view, zoomed in, covers less than this share of it. */
const REGION_RELEASE_SHARE = 1 / 9;

/** The region for a view: grown by the share of its size, and by at least `leastMargin` world units. */
export function cardRegion(view: BoardView, size: CanvasSize, leastMargin = 0): Bounds {
  const seen = visibleWorld(view, size);
  const marginX = Math.max(leastMargin, (seen.right - seen.left) * REGION_MARGIN_SHARE);
  const marginY = Math.max(leastMargin, (seen.bottom - seen.top) * REGION_MARGIN_SHARE);
  return { left: seen.left - marginX, top: seen.top - marginY, right: seen.right + marginX, bottom: seen.bottom + marginY };
}

const area = (box: Bounds) => (box.right - box.left) * (box.bottom - box.top);

/**
 * Whether a region still serves the view: the view, grown by `leastMargin`,
 * lies inside it and, unless a zoom is easing, is not far smaller. An easing
 * zoom keeps its cards: one that swings in and out would otherwise unmount
 * them on the way in and mount them again on the way out, and the React Flow
 * library measures every card it mounts.
 */
export function regionHolds(region: Bounds, view: BoardView, size: CanvasSize, leastMargin = 0, easing = false): boolean {
  const seen = growBounds(visibleWorld(view, size), leastMargin);
  const inside = seen.left >= region.left && seen.top >= region.top && seen.right <= region.right && seen.bottom <= region.bottom;
  return inside && (easing || area(seen) >= area(region) * REGION_RELEASE_SHARE);
}

/**
 * The region for the view after `earlier`: the same object while it holds;
 * otherwise a new region that also keeps the earlier one while the view is not
 * far smaller than both, so a zoom that swings in and out mounts the cards at
 * its widest once instead of at every swing.
 */
export function nextRegion(
  earlier: Bounds | undefined,
  view: BoardView,
  size: CanvasSize,
  leastMargin = 0,
  easing = false,
): Bounds {
  if (earlier !== undefined && regionHolds(earlier, view, size, leastMargin, easing)) return earlier;
  const fresh = cardRegion(view, size, leastMargin);
  if (earlier === undefined) return fresh;
  const both = {
    left: Math.min(earlier.left, fresh.left),
    top: Math.min(earlier.top, fresh.top),
    right: Math.max(earlier.right, fresh.right),
    bottom: Math.max(earlier.bottom, fresh.bottom),
  };
  return regionHolds(both, view, size, leastMargin, easing) ? both : fresh;
}

/** The earlier list when it holds the same placements, so what is drawn from it need not be drawn again. */
export function keptIfSame(earlier: readonly Placement[], next: readonly Placement[]): readonly Placement[] {
  if (earlier.length !== next.length) return next;
  for (let index = 0; index < next.length; index += 1) if (earlier[index] !== next[index]) return next;
  return earlier;
}

/** Whether a pointer has gone far enough to act. The React Flow engine waits for more than the threshold. */
export function pastThreshold(dx: number, dy: number, strictly = false): boolean {
  const distance = Math.hypot(dx, dy);
  return strictly ? distance > DRAG_THRESHOLD_PX : distance >= DRAG_THRESHOLD_PX;
}

/** The rectangle between two board points. */
export function marqueeBounds(from: Point, to: Point): Bounds {
  return {
    left: Math.min(from.x, to.x),
    right: Math.max(from.x, to.x),
    top: Math.min(from.y, to.y),
    bottom: Math.max(from.y, to.y),
  };
}

/** The selection a rectangle gives: the cards it meets, after the ones selected at the start when Shift was held. */
export function marqueeSelection(
  visible: readonly Placement[],
  area: Bounds,
  atStart: readonly Id[],
  additive: boolean,
): Id[] {
  const taken = visible.filter((placement) => touches(rotatedBounds(placement), area)).map((placement) => placement.id);
  if (!additive) return taken;
  return [...atStart, ...taken.filter((id) => !atStart.includes(id))];
}

/** The selection after pressing a card: Shift toggles it, an already selected card keeps the selection. */
export function pressSelection(selected: readonly Id[], id: Id, shift: boolean): readonly Id[] {
  if (shift) return selected.includes(id) ? selected.filter((each) => each !== id) : [...selected, id];
  return selected.includes(id) ? selected : [id];
}

/** The cards a drag moves: the selection when the pressed card is in it, else the pressed card. */
export function draggedIds(selected: readonly Id[], pressed: Id): readonly Id[] {
  return selected.includes(pressed) ? selected : [pressed];
}

/** Where each dragged card goes: its position at the start plus the screen displacement in world units. */
export function displacedPositions(
  start: ReadonlyMap<Id, Point>,
  screenDx: number,
  screenDy: number,
  zoom: number,
): Map<Id, Point> {
  const moved = new Map<Id, Point>();
  for (const [id, point] of start) moved.set(id, { x: point.x + screenDx / zoom, y: point.y + screenDy / zoom });
  return moved;
}

export function startPositions(placements: readonly Placement[], ids: readonly Id[]): Map<Id, Point> {
  const positions = new Map<Id, Point>();
  for (const placement of placements) {
    if (ids.includes(placement.id) && !positions.has(placement.id))
      positions.set(placement.id, { x: placement.x, y: placement.y });
  }
  return positions;
}

/** When a drag snaps to the board grid. */
export interface GridSnapRule {
  readonly snapToGrid: boolean;
  readonly altHeld: boolean;
  /** A column takes part (the DOM engine) or a dragged card is a column member (the React Flow engine). */
  readonly columnInvolved: boolean;
}

function gridApplies(rule: GridSnapRule): boolean {
  return rule.snapToGrid && !rule.altHeld && !rule.columnInvolved;
}

export function positionChanges(positions: ReadonlyMap<Id, Point>): IdMap<PlacementChange> {
  return Object.fromEntries([...positions].map(([id, point]) => [id, { x: point.x, y: point.y }]));
}

/** The DOM engine's preview of a drag: grid snapping only. */
export function domDragChanges(positions: ReadonlyMap<Id, Point>, rule: GridSnapRule): IdMap<PlacementChange> {
  return positionChanges(gridApplies(rule) ? snapDragToGrid(positions) : positions);
}

/** The React Flow engine's preview of a drag: guides first, the grid only when no guide was found. */
export function flowDragChanges(
  visible: readonly Placement[],
  positions: ReadonlyMap<Id, Point>,
  zoom: number,
  rule: GridSnapRule,
): { readonly changes: IdMap<PlacementChange>; readonly guides: readonly GuideLine[] } {
  const guided = snapGuides(visible, positions, zoom);
  const snapped = guided.guides.length === 0 && gridApplies(rule) ? snapDragToGrid(guided.positions) : guided.positions;
  return { changes: positionChanges(snapped), guides: guided.guides };
}

/** The new geometry of a card dragged by its resize handle by a screen displacement. */
export function resizeChange(
  placement: Placement,
  screenDx: number,
  screenDy: number,
  zoom: number,
  keepAspect: boolean,
): PlacementChange {
  return resizePlacement(placement, { x: screenDx / zoom, y: screenDy / zoom }, keepAspect);
}

/** The camera of a two-finger pinch: zoomed about the start midpoint, then moved with the midpoint. */
export function pinchView(
  start: BoardView,
  startMid: Point,
  startDistance: number,
  distance: number,
  mid: Point,
): BoardView {
  const zoomed = zoomAbout(start, startMid, (start.zoom * distance) / Math.max(1, startDistance));
  return { ...zoomed, x: zoomed.x + mid.x - startMid.x, y: zoomed.y + mid.y - startMid.y };
}

/** What an engine draws of a document: the laid-out board, its visible cards and the routes between them. */
export interface BoardDrawing {
  readonly board: WorkspaceDocument;
  readonly visible: readonly Placement[];
  readonly routes: readonly Route[];
  /** Worked out once per drawing, so that no card scans the board. */
  readonly columnMembers: ReadonlySet<Id>;
  readonly stackSizes: ReadonlyMap<Id, number>;
}

/** The number each stack's head shows: its members whose material is not in the Trash. */
function sizesOfStacks(board: WorkspaceDocument): Map<Id, number> {
  const sizes = new Map<Id, number>();
  for (const placement of board.placements) {
    if (placement.stackId === undefined || isTrashed(board, placement.objectId)) continue;
    sizes.set(placement.stackId, (sizes.get(placement.stackId) ?? 0) + 1);
  }
  return sizes;
}

export function boardDrawing(
  doc: WorkspaceDocument,
  expanded: readonly Id[],
  excluded: readonly Id[] = [],
): BoardDrawing {
  const board = layoutColumns(doc, excluded);
  const visible = visiblePlacements(board, expanded);
  const cards: RouteCard[] = [...visible, ...columnNodes(board)];
  return {
    board,
    visible,
    routes: routeConnections(cards, displayEdges(board, visible)),
    columnMembers: columnMemberIds(board),
    stackSizes: sizesOfStacks(board),
  };
}

/** Menus on the canvas keep this many pixels from its edges. */
export const MENU_EDGE_MARGIN_PX = 8;
/** The space between a menu opened above its button and the button. */
const MENU_BUTTON_GAP_PX = 4;

function clampShift(start: number, end: number, low: number, high: number): number {
  if (end - start > high - low) return low - start;
  if (start < low) return low - start;
  if (end > high) return high - end;
  return 0;
}

/**
 * The screen shift that keeps a menu, drawn below its button, inside the
 * canvas: it goes above the button when it would run past the bottom and
 * there is room above, then is pushed in from any edge it still crosses.
 */
export function menuShiftInside(menu: Bounds, button: Bounds, canvas: Bounds, margin = MENU_EDGE_MARGIN_PX): Point {
  const height = menu.bottom - menu.top;
  const runsPastBottom = menu.bottom > canvas.bottom - margin;
  const roomAbove = button.top - MENU_BUTTON_GAP_PX - height >= canvas.top + margin;
  const top = runsPastBottom && roomAbove ? button.top - MENU_BUTTON_GAP_PX - height : menu.top;
  const dy = top - menu.top + clampShift(top, top + height, canvas.top + margin, canvas.bottom - margin);
  const dx = clampShift(menu.left, menu.right, canvas.left + margin, canvas.right - margin);
  return { x: dx, y: dy };
}
