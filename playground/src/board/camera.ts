// The camera through which a board is drawn: a pan offset and a zoom, the
// conversions between screen and board points, fitting, and the eased zoom
// that the wheel and trackpad pinches drive. Plain functions and small state
// machines with the browser passed in, so both canvas engines and the tests
// share one model.

import { BOARD_VIEW_MAX_ZOOM, BOARD_VIEW_MIN_ZOOM, type BoardView } from '../model/document';
import { type Point, type RotatedRect, clamp, unionRotatedBounds } from './geometry';

export const ZOOM_MIN = BOARD_VIEW_MIN_ZOOM;
export const ZOOM_MAX = BOARD_VIEW_MAX_ZOOM;
/** Where a board without a usable stored view, and every new board, starts. */
export const DEFAULT_CAMERA: BoardView = { x: 35, y: 55, zoom: 0.78 };
/** The lower zoom bound of a stored view when the caller gives none. */
export const STORED_VIEW_ZOOM_FLOOR = 0.04;

const EMPTY_BOARD_CAMERA: BoardView = { x: 60, y: 60, zoom: 1 };
const FIT_MARGIN_PX = 120;
const FIT_ZOOM_MAX = 1;
const LOCATE_ZOOM = 0.85;
export const ZOOM_STEP_FACTOR = 1.2;

export const WHEEL_TIME_CONSTANT_MS = 50;
export const PINCH_TIME_CONSTANT_MS = 18;
const WHEEL_GAIN_PER_PX = 0.0012;
const WHEEL_CLAMP_PX = 120;
const LINE_HEIGHT_PX = 16;
const UNKNOWN_PAGE_HEIGHT_PX = 800;
const PINCH_CLAMP = 40;
const PINCH_SCALE = 100;
const FRAME_STEP_MIN_MS = 1;
const FRAME_STEP_MAX_MS = 64;
const SETTLE_THRESHOLD = 0.00008;

const LOG_ZOOM_MIN = Math.log(ZOOM_MIN);
const LOG_ZOOM_MAX = Math.log(ZOOM_MAX);

const WHEEL_DELTA_PIXEL = 0;
const WHEEL_DELTA_LINE = 1;

export function clampZoom(zoom: number): number {
  return clamp(zoom, ZOOM_MIN, ZOOM_MAX);
}

/** The board point drawn at a screen point (relative to the canvas's top-left corner). */
export function toWorld(screen: Point, view: BoardView): Point {
  return { x: (screen.x - view.x) / view.zoom, y: (screen.y - view.y) / view.zoom };
}

/** The view at the given zoom (clamped) that keeps the board point under the screen point where it is. */
export function zoomAbout(view: BoardView, screen: Point, zoom: number): BoardView {
  const anchor = toWorld(screen, view);
  const nextZoom = clampZoom(zoom);
  return { x: screen.x - anchor.x * nextZoom, y: screen.y - anchor.y * nextZoom, zoom: nextZoom };
}

/** The view that shows all the items centred in the canvas, never zoomed in beyond 1. */
export function fitCamera(items: readonly RotatedRect[], width: number, height: number): BoardView {
  const bounds = unionRotatedBounds(items);
  if (bounds === undefined) return EMPTY_BOARD_CAMERA;
  const boundsWidth = bounds.right - bounds.left;
  const boundsHeight = bounds.bottom - bounds.top;
  const zoom = clamp(
    Math.min((width - FIT_MARGIN_PX) / boundsWidth, (height - FIT_MARGIN_PX) / boundsHeight),
    ZOOM_MIN,
    FIT_ZOOM_MAX,
  );
  return {
    x: (width - boundsWidth * zoom) / 2 - bounds.left * zoom,
    y: (height - boundsHeight * zoom) / 2 - bounds.top * zoom,
    zoom,
  };
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** A stored view that can be shown as it is, or undefined. */
export function validBoardView(stored: unknown, lowerZoom = STORED_VIEW_ZOOM_FLOOR): BoardView | undefined {
  if (typeof stored !== 'object' || stored === null) return undefined;
  const { x, y, zoom } = stored as Partial<Record<keyof BoardView, unknown>>;
  if (!isFiniteNumber(x) || !isFiniteNumber(y) || !isFiniteNumber(zoom)) return undefined;
  if (zoom < lowerZoom || zoom > ZOOM_MAX) return undefined;
  return { x, y, zoom };
}

/** The camera a board opens with: its stored view when usable, else the default. */
export function openingCamera(stored: unknown): BoardView {
  return validBoardView(stored, ZOOM_MIN) ?? DEFAULT_CAMERA;
}

/** The view that centres a board point in the canvas at the locating zoom. */
export function locateCamera(center: Point, width: number, height: number): BoardView {
  return { x: width / 2 - center.x * LOCATE_ZOOM, y: height / 2 - center.y * LOCATE_ZOOM, zoom: LOCATE_ZOOM };
}

/** One zoom step in (factor 1.2) or out (1/1.2) about the canvas centre. */
export function stepZoom(view: BoardView, direction: 'in' | 'out', width: number, height: number): BoardView {
  const factor = direction === 'in' ? ZOOM_STEP_FACTOR : 1 / ZOOM_STEP_FACTOR;
  return zoomAbout(view, { x: width / 2, y: height / 2 }, view.zoom * factor);
}

/** The zoom as the zoom display shows it. */
export function zoomLabel(view: BoardView): string {
  return `${Math.round(view.zoom * 100)}%`;
}

/** What the wheel handler reads of a wheel event. */
export interface WheelInput {
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly deltaMode: number;
  readonly deltaX: number;
  readonly deltaY: number;
}

/** A zoom the wheel asks for: a change of log zoom eased with a time constant. */
export interface WheelZoomStep {
  readonly delta: number;
  readonly timeConstantMs: number;
}

/**
 * How a wheel event acts on the camera: 'pan' without Cmd or Ctrl (the
 * engine pans), a zoom step, or 'ignore' for a zero delta. A trackpad pinch
 * arrives with Ctrl set although no Control key was pressed.
 */
export function wheelAction(
  event: WheelInput,
  controlKeyHeld: boolean,
  canvasHeight: number | undefined,
): WheelZoomStep | 'pan' | 'ignore' {
  if (!event.ctrlKey && !event.metaKey) return 'pan';
  const pinch = event.ctrlKey && !controlKeyHeld && event.deltaMode === WHEEL_DELTA_PIXEL && event.deltaX === 0;
  if (pinch) {
    const delta = -clamp(event.deltaY, -PINCH_CLAMP, PINCH_CLAMP) / PINCH_SCALE;
    return delta === 0 ? 'ignore' : { delta, timeConstantMs: PINCH_TIME_CONSTANT_MS };
  }
  const pixels = clamp(event.deltaY * wheelUnitPx(event.deltaMode, canvasHeight), -WHEEL_CLAMP_PX, WHEEL_CLAMP_PX);
  const delta = -pixels * WHEEL_GAIN_PER_PX;
  return delta === 0 ? 'ignore' : { delta, timeConstantMs: WHEEL_TIME_CONSTANT_MS };
}

function wheelUnitPx(deltaMode: number, canvasHeight: number | undefined): number {
  if (deltaMode === WHEEL_DELTA_PIXEL) return 1;
  if (deltaMode === WHEEL_DELTA_LINE) return LINE_HEIGHT_PX;
  return canvasHeight !== undefined && canvasHeight > 0 ? canvasHeight : UNKNOWN_PAGE_HEIGHT_PX;
}

/** What the eased zoom needs of its surroundings. */
export interface SmoothZoomHost {
  readView(): BoardView;
  writeView(view: BoardView): void;
  requestFrame(step: (time: number) => void): number;
  cancelFrame(handle: number): void;
  now(): number;
  prefersReducedMotion(): boolean;
  /** True while an animation runs, false when it ends or is cancelled. */
  onActivity(active: boolean): void;
}

/**
 * Eased zoom toward a target log zoom. Deltas queued while an animation runs
 * add to its target; each frame re-reads the current zoom, so a pan in
 * between is respected.
 */
export class SmoothWheelZoom {
  private frame: number | undefined;
  private target = 0;
  private anchor: Point = { x: 0, y: 0 };
  private timeConstantMs = WHEEL_TIME_CONSTANT_MS;
  private lastStep = 0;

  constructor(private readonly host: SmoothZoomHost) {}

  queue(delta: number, anchor: Point, timeConstantMs = WHEEL_TIME_CONSTANT_MS): void {
    const current = this.host.readView();
    if (this.frame === undefined) {
      this.target = Math.log(current.zoom);
      this.lastStep = this.host.now();
    }
    this.anchor = anchor;
    this.timeConstantMs = timeConstantMs;
    this.target = clamp(this.target + delta, LOG_ZOOM_MIN, LOG_ZOOM_MAX);
    if (this.host.prefersReducedMotion()) {
      this.cancel();
      this.host.writeView(zoomAbout(current, anchor, Math.exp(this.target)));
      return;
    }
    this.host.onActivity(true);
    if (this.frame === undefined) this.frame = this.host.requestFrame((time) => this.step(time));
  }

  cancel(): void {
    if (this.frame !== undefined) this.host.cancelFrame(this.frame);
    this.frame = undefined;
    this.host.onActivity(false);
  }

  get running(): boolean {
    return this.frame !== undefined;
  }

  private step(time: number): void {
    const elapsed = clamp(time - this.lastStep, FRAME_STEP_MIN_MS, FRAME_STEP_MAX_MS);
    this.lastStep = time;
    const current = this.host.readView();
    const logZoom = Math.log(current.zoom);
    const settled = Math.abs(this.target - logZoom) < SETTLE_THRESHOLD;
    const next = settled
      ? this.target
      : logZoom + (this.target - logZoom) * (1 - Math.exp(-elapsed / this.timeConstantMs));
    this.host.writeView(zoomAbout(current, this.anchor, Math.exp(next)));
    if (settled) {
      this.frame = undefined;
      this.host.onActivity(false);
      return;
    }
    this.frame = this.host.requestFrame((frameTime) => this.step(frameTime));
  }
}

/** Temporary panning: Space held, and the pointer that went down while it was. */
export interface SpacePanState {
  readonly held: boolean;
  readonly pointerId: number | undefined;
}

export type SpacePanEvent =
  | { readonly type: 'spaceDown' }
  | { readonly type: 'spaceUp' }
  | { readonly type: 'pointerDown'; readonly pointerId: number; readonly onCanvas: boolean }
  /** Sent one animation frame after the pointer went up. */
  | { readonly type: 'pointerReleased'; readonly pointerId: number }
  | { readonly type: 'pointerCancel' }
  | { readonly type: 'blur' }
  | { readonly type: 'boardGone' };

export const SPACE_PAN_IDLE: SpacePanState = { held: false, pointerId: undefined };

export function nextSpacePan(state: SpacePanState, event: SpacePanEvent): SpacePanState {
  switch (event.type) {
    case 'spaceDown':
      return state.held ? state : { ...state, held: true };
    case 'spaceUp':
      return state.held ? { ...state, held: false } : state;
    case 'pointerDown':
      return state.held && event.onCanvas ? { ...state, pointerId: event.pointerId } : state;
    case 'pointerReleased':
      return state.pointerId === event.pointerId ? { ...state, pointerId: undefined } : state;
    case 'pointerCancel':
    case 'blur':
    case 'boardGone':
      return SPACE_PAN_IDLE;
  }
}

/** Whether the canvas pans instead of editing: the hand tool, Space held, or a drag begun with Space. */
export function isNavigating(state: SpacePanState, handTool: boolean): boolean {
  return handTool || state.held || state.pointerId !== undefined;
}

/** What holds the focus when Space is pressed. */
export interface SpaceKeyContext {
  readonly altKey: boolean;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  /** In a dialog, input, text area, select, button, link or summary. */
  readonly focusInControl: boolean;
  readonly focusInEditableText: boolean;
  readonly navigating: boolean;
}

/** Whether Space starts panning (and is taken from the page) rather than doing its usual work. */
export function spaceStartsPan(context: SpaceKeyContext): boolean {
  if (context.altKey || context.metaKey || context.ctrlKey) return false;
  if (context.focusInControl) return false;
  return !context.focusInEditableText || context.navigating;
}
