/**
 * The shapes every board test shares. Cards are measured by their rotated
 * bounds for every containment, overlap, fit and routing test, so that a
 * tilted card counts by what it covers on screen; sections and columns are
 * never rotated and are measured by their plain box.
 */

/** An axis-aligned box in world units (CSS pixels at zoom 1); y grows downwards. */
export interface Bounds {
  readonly left: number;
  readonly right: number;
  readonly top: number;
  readonly bottom: number;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

/** Anything placed by a top-left corner and a size: placements, sections, laid-out nodes. */
export interface Rect {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

/** A rectangle turned about its centre, such as a placement. */
export interface RotatedRect extends Rect {
  /** Degrees; absent means 0. */
  readonly rotation?: number;
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

const DEGREES_PER_HALF_TURN = 180;
const DEGREES_PER_QUARTER_TURN = 90;

/**
 * |cos| and |sin| of an angle in degrees. Quarter turns are exact, so that a
 * card turned upright touching a frame's edge still counts as inside it
 * (floating-point sine of π is not 0).
 */
function absoluteCosSin(degrees: number): readonly [number, number] {
  if (degrees % DEGREES_PER_QUARTER_TURN === 0) {
    return (degrees / DEGREES_PER_QUARTER_TURN) % 2 === 0 ? [1, 0] : [0, 1];
  }
  const radians = (degrees * Math.PI) / DEGREES_PER_HALF_TURN;
  return [Math.abs(Math.cos(radians)), Math.abs(Math.sin(radians))];
}

/** The unrotated box of a rectangle: how sections and columns are measured. */
export function rectBounds(rect: Rect): Bounds {
  return { left: rect.x, right: rect.x + rect.w, top: rect.y, bottom: rect.y + rect.h };
}

/** The axis-aligned box covered by the rectangle turned by its rotation about its centre. */
export function rotatedBounds(rect: RotatedRect): Bounds {
  const [cos, sin] = absoluteCosSin(rect.rotation ?? 0);
  const halfWidth = (rect.w * cos + rect.h * sin) / 2;
  const halfHeight = (rect.w * sin + rect.h * cos) / 2;
  const centreX = rect.x + rect.w / 2;
  const centreY = rect.y + rect.h / 2;
  return {
    left: centreX - halfWidth,
    right: centreX + halfWidth,
    top: centreY - halfHeight,
    bottom: centreY + halfHeight,
  };
}

/** Whether `inner` lies entirely within `outer`; shared edges still count as inside. */
export function boundsWithin(inner: Bounds, outer: Bounds): boolean {
  return (
    inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom
  );
}

/** Whether two boxes share interior area; boxes that only touch do not overlap. */
export function boundsOverlap(a: Bounds, b: Bounds): boolean {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

/** Whether the point lies in the box or on its edge. */
export function boundsContainPoint(bounds: Bounds, point: Point): boolean {
  return point.x >= bounds.left && point.x <= bounds.right && point.y >= bounds.top && point.y <= bounds.bottom;
}

/** The box grown by `margin` on every side (shrunk when negative). */
export function growBounds(bounds: Bounds, margin: number): Bounds {
  return {
    left: bounds.left - margin,
    right: bounds.right + margin,
    top: bounds.top - margin,
    bottom: bounds.bottom + margin,
  };
}

/** The box moved by (dx, dy). */
export function translateBounds(bounds: Bounds, dx: number, dy: number): Bounds {
  return { left: bounds.left + dx, right: bounds.right + dx, top: bounds.top + dy, bottom: bounds.bottom + dy };
}

/** The smallest box around all the given boxes, or none for an empty list (used to fit a view to items). */
export function unionBounds(boxes: readonly Bounds[]): Bounds | undefined {
  const [first, ...rest] = boxes;
  if (first === undefined) return undefined;
  return rest.reduce<Bounds>(
    (union, box) => ({
      left: Math.min(union.left, box.left),
      right: Math.max(union.right, box.right),
      top: Math.min(union.top, box.top),
      bottom: Math.max(union.bottom, box.bottom),
    }),
    first,
  );
}

/** The union of the items' rotated bounds; sections pass through unchanged since they carry no rotation. */
export function unionRotatedBounds(items: readonly RotatedRect[]): Bounds | undefined {
  return unionBounds(items.map(rotatedBounds));
}
