/**
 * The arithmetic of the drag-to-adjust number field: one pixel of horizontal
 * pointer travel is one unit, and the outcome of a finished drag decides what
 * the field shows and what its owner hears. No DOM here, so every rule can be
 * checked on plain values.
 */

/** Horizontal travel below this is a click, not a drag. */
export const SCRUB_THRESHOLD_PX = 4;

const SCRUB_DECIMAL_PLACES = 8;

/** `value` kept within [min, max]; a missing bound does not limit. */
export function clampToRange(value: number, min?: number, max?: number): number {
  let clamped = value;
  if (max !== undefined && clamped > max) clamped = max;
  if (min !== undefined && clamped < min) clamped = min;
  return clamped;
}

// Rounding removes the binary noise of adding whole pixels to a fractional start
// (0.1 + 3 shows as 3.1, not 3.1000000000000001).
function roundToScrubPlaces(value: number): number {
  const scale = 10 ** SCRUB_DECIMAL_PLACES;
  return Math.round(value * scale) / scale;
}

/** The number a field's text holds, or null when it holds none. */
export function parseFiniteNumber(text: string): number | null {
  if (text.trim() === '') return null;
  const parsed = Number(text);
  return Number.isFinite(parsed) ? parsed : null;
}

/** True once the pointer has travelled far enough for a press to be a drag. */
export function isDragDistance(deltaXPx: number): boolean {
  return Math.abs(deltaXPx) >= SCRUB_THRESHOLD_PX;
}

/** The value after dragging `deltaXPx` pixels from `start`. */
export function scrubValue(start: number, deltaXPx: number, min?: number, max?: number): number {
  return roundToScrubPlaces(clampToRange(start + Math.round(deltaXPx), min, max));
}

export interface ScrubEnd {
  /** Released normally (true), or ended by Escape, lost focus or a cancelled pointer. */
  readonly committed: boolean;
  /** The pointer passed the drag threshold. */
  readonly dragged: boolean;
  readonly initial: number;
  readonly value: number;
  /** The typed text the field held when the drag began. */
  readonly previousPending: string | null;
  /** The owner listens to drags (it gave onScrub). */
  readonly reportsScrub: boolean;
}

export interface ScrubOutcome {
  /** The typed text the field shows next; null shows the owner's value. */
  readonly pending: string | null;
  /** The final report to the owner: the new value, null for no change, or none at all. */
  readonly report: { readonly value: number | null } | null;
  /** The press was a click: the field takes the focus for typing. */
  readonly focusInput: boolean;
}

/** What a finished drag leaves behind. */
export function settleScrub(end: ScrubEnd): ScrubOutcome {
  if (!end.committed) {
    return { pending: end.previousPending, report: end.reportsScrub ? { value: null } : null, focusInput: false };
  }
  if (!end.dragged) {
    return { pending: end.previousPending, report: null, focusInput: true };
  }
  const changed = end.value !== end.initial;
  if (end.reportsScrub) {
    return { pending: null, report: { value: changed ? end.value : null }, focusInput: false };
  }
  return { pending: changed ? String(end.value) : end.previousPending, report: null, focusInput: false };
}
