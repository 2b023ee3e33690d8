// Which cards move when a command changes a board, and the keyframes each
// kind of move plays. Kept free of the page so the choices can be checked
// without animating anything; the canvas hook runs what this returns.

import type { BoardView, Id, Placement } from '../model/document';
import { rotatedBounds } from './geometry';
import { stackCount, visiblePlacements } from './groups';
import type { CanvasBoard } from './layout';

export type CubicBezier = readonly [number, number, number, number];

export const STANDARD_EASE: CubicBezier = [0.2, 0.72, 0.25, 1];
export const GATHER_EASE: CubicBezier = [0.36, 0.02, 0.18, 1];

export const MAX_CARD_TRANSITIONS = 14;
export const MAX_NEW_CONNECTIONS = 6;
export const CHANGE_STOP_MS = 650;
export const TARGET_SEARCH_FRAMES = 4;
export const ON_SCREEN_SLACK_PX = 80;
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

const STAGGER_S = 0.014;
const STAGGER_MS = 14;
const MOTION_MARK_MS = 390;
const GATHER_TILT_DEG = 5;
const GATHER_MAX_SCALE = 0.87;
const RELEASE_TILT_DEG = 4;
const ADD_MAX_RISE_PX = 24;
const ADD_RISE_SCREEN_PX = 6;
const CONNECTION_DRAW_S = 0.29;

export type TransitionKind = 'gather' | 'remove' | 'move' | 'cover' | 'release' | 'add';

/**
 * One card's part in a change. `from` is a placement before the change and
 * `to` one after: for a gather `to` is the stack head the card flies into,
 * for a release `from` is the head the card slides out of.
 */
export interface CardTransition {
  readonly kind: TransitionKind;
  readonly from?: Placement;
  readonly to?: Placement;
}

function geometryChanged(before: Placement, after: Placement): boolean {
  return (
    before.x !== after.x ||
    before.y !== after.y ||
    before.w !== after.w ||
    before.h !== after.h ||
    before.rotation !== after.rotation
  );
}

function visibleHead(visible: ReadonlyMap<Id, Placement>, board: CanvasBoard, stackId: Id | undefined): Placement | undefined {
  if (stackId === undefined) return undefined;
  const head = board.placements.find((placement) => placement.stackId === stackId && visible.has(placement.id));
  return head === undefined ? undefined : visible.get(head.id);
}

function byIdOf(placements: readonly Placement[]): Map<Id, Placement> {
  return new Map(placements.map((placement) => [placement.id, placement]));
}

function stackCountChanged(before: CanvasBoard, after: CanvasBoard, stackId: Id | undefined): boolean {
  return stackId !== undefined && stackCount(before, stackId) !== stackCount(after, stackId);
}

/**
 * The transitions between two states of one board: first the cards that
 * leave the view (into a stack, or away), then those that stay or arrive,
 * in the order they are drawn after the change.
 */
export function cardTransitions(before: CanvasBoard, after: CanvasBoard, animateMoves = false): CardTransition[] {
  const shownBefore = byIdOf(visiblePlacements(before));
  const shownAfter = byIdOf(visiblePlacements(after));
  const placedAfter = byIdOf(after.placements);
  const placedBefore = byIdOf(before.placements);
  const transitions: CardTransition[] = [];
  for (const [id, from] of shownBefore) {
    if (shownAfter.has(id)) continue;
    const head = visibleHead(shownAfter, after, placedAfter.get(id)?.stackId);
    transitions.push(head === undefined ? { kind: 'remove', from } : { kind: 'gather', from, to: head });
  }
  for (const [id, to] of shownAfter) {
    const from = shownBefore.get(id);
    if (from === undefined) {
      const head = visibleHead(shownBefore, before, placedBefore.get(id)?.stackId);
      transitions.push(head === undefined ? { kind: 'add', to } : { kind: 'release', from: head, to });
    } else if (animateMoves && geometryChanged(from, to)) {
      transitions.push({ kind: 'move', from, to });
    } else if (from.stackId !== to.stackId || stackCountChanged(before, after, to.stackId)) {
      transitions.push({ kind: 'cover', from, to });
    }
  }
  return transitions;
}

/** Whether a card, seen through `camera`, reaches within 80 pixels of a canvas of this size. */
export function isOnScreen(placement: Placement, camera: BoardView, width: number, height: number): boolean {
  const bounds = rotatedBounds(placement);
  const left = bounds.left * camera.zoom + camera.x;
  const top = bounds.top * camera.zoom + camera.y;
  const right = bounds.right * camera.zoom + camera.x;
  const bottom = bounds.bottom * camera.zoom + camera.y;
  return (
    right >= -ON_SCREEN_SLACK_PX &&
    bottom >= -ON_SCREEN_SLACK_PX &&
    left <= width + ON_SCREEN_SLACK_PX &&
    top <= height + ON_SCREEN_SLACK_PX
  );
}

/** The transitions worth playing: a card in view before or after, at most 14. */
export function shownTransitions(
  transitions: readonly CardTransition[],
  camera: BoardView,
  width: number,
  height: number,
): CardTransition[] {
  const inView = (placement: Placement | undefined) =>
    placement !== undefined && isOnScreen(placement, camera, width, height);
  return transitions.filter((transition) => inView(transition.from) || inView(transition.to)).slice(0, MAX_CARD_TRANSITIONS);
}

/** Connections that did not exist before the change, at most 6. */
export function newConnectionIds(before: readonly { id: Id }[], after: readonly { id: Id }[]): Id[] {
  const known = new Set(before.map((edge) => edge.id));
  return after
    .filter((edge) => !known.has(edge.id))
    .map((edge) => edge.id)
    .slice(0, MAX_NEW_CONNECTIONS);
}

export interface Keyframes {
  readonly transform?: readonly string[];
  readonly opacity?: readonly number[];
}

/** What one animation plays; durations and delays in seconds as the animation library takes them. */
export interface MotionStep {
  readonly keyframes: Keyframes;
  readonly duration: number;
  readonly delay: number;
  readonly ease: CubicBezier;
  /** How long the element keeps its marker or, for an echo, stays in the page. */
  readonly holdMs: number;
}

function transform(dx: number, dy: number, rotate: number, scaleX: number, scaleY = scaleX): string {
  return `translate(${dx}px, ${dy}px) rotate(${rotate}deg) scale(${scaleX}, ${scaleY})`;
}

const REST = transform(0, 0, 0, 1);

function centre(placement: Placement): { x: number; y: number } {
  return { x: placement.x + placement.w / 2, y: placement.y + placement.h / 2 };
}

/** Odd cards turn one way and even cards the other, so a pile does not look stamped. */
function alternate(index: number, degrees: number): number {
  return index % 2 === 1 ? degrees : -degrees;
}

/**
 * An echo of a card that left the view, drawn in screen pixels: it flies
 * into the stack head it joined, or sinks away.
 */
export function echoStep(transition: CardTransition, index: number, zoom: number): MotionStep | undefined {
  const { from, to } = transition;
  if (from === undefined) return undefined;
  if (transition.kind === 'remove') {
    return {
      keyframes: { transform: [REST, transform(0, 7, 0, 0.92)], opacity: [1, 0] },
      duration: 0.17,
      delay: 0,
      ease: STANDARD_EASE,
      holdMs: 202,
    };
  }
  if (transition.kind !== 'gather' || to === undefined) return undefined;
  const start = centre(from);
  const end = centre(to);
  const scale = Math.min(GATHER_MAX_SCALE, to.w / from.w, to.h / from.h);
  const turn = to.rotation - from.rotation + alternate(index, GATHER_TILT_DEG);
  return {
    keyframes: {
      transform: [REST, transform((end.x - start.x) * zoom, (end.y - start.y) * zoom, turn, scale)],
      opacity: [1, 0.95, 0],
    },
    duration: 0.31,
    delay: STAGGER_S * index,
    ease: GATHER_EASE,
    holdMs: 345 + STAGGER_MS * index,
  };
}

/**
 * The motion of a card element that stays in the view, in the card's own
 * (board) units since the element sits inside the camera's transform.
 */
export function cardStep(transition: CardTransition, index: number, zoom: number): MotionStep | undefined {
  const { from, to } = transition;
  if (to === undefined) return undefined;
  const holdMs = MOTION_MARK_MS + STAGGER_MS * index;
  const step = (keyframes: Keyframes, duration: number, delay = 0): MotionStep => ({
    keyframes,
    duration,
    delay,
    ease: STANDARD_EASE,
    holdMs,
  });
  const offset = from === undefined ? { x: 0, y: 0 } : { x: centre(from).x - centre(to).x, y: centre(from).y - centre(to).y };
  switch (transition.kind) {
    case 'move':
      if (from === undefined) return undefined;
      return step(
        { transform: [transform(offset.x, offset.y, from.rotation - to.rotation, from.w / to.w, from.h / to.h), REST] },
        0.23,
      );
    case 'release': {
      if (from === undefined) return undefined;
      const turn = from.rotation - to.rotation + alternate(index, RELEASE_TILT_DEG);
      return step(
        { transform: [transform(offset.x, offset.y, turn, 0.84), REST], opacity: [0.25, 1] },
        0.33,
        STAGGER_S * index,
      );
    }
    case 'cover':
      return step({ transform: [REST, transform(0, 0, 0, 0.985), transform(0, 0, 0, 1.015), REST] }, 0.32);
    case 'add': {
      const rise = Math.min(ADD_MAX_RISE_PX, ADD_RISE_SCREEN_PX / zoom);
      return step({ transform: [transform(0, rise, 0, 0.975), REST], opacity: [0.62, 1] }, 0.19);
    }
    default:
      return undefined;
  }
}

/** A new connection draws itself: the dash offset runs from the path's length to nothing. */
export function connectionDrawStep(length: number): { readonly dash: string; readonly offsets: readonly number[]; readonly duration: number } {
  return { dash: `${length} ${length}`, offsets: [length, 0], duration: CONNECTION_DRAW_S };
}

export type PanelPreset = 'page' | 'canvas' | 'tools' | 'palette' | 'dialog' | 'search';

export interface PanelPresetValues {
  readonly duration: number;
  readonly offsetPx: number;
  readonly scale: number;
  readonly opacity: number;
}

export const PANEL_PRESETS: Readonly<Record<PanelPreset, PanelPresetValues>> = {
  page: { duration: 0.22, offsetPx: 6, scale: 1, opacity: 0.68 },
  canvas: { duration: 0.18, offsetPx: 0, scale: 1, opacity: 0.62 },
  tools: { duration: 0.16, offsetPx: 4, scale: 0.98, opacity: 0.6 },
  palette: { duration: 0.17, offsetPx: 4, scale: 0.96, opacity: 0.5 },
  dialog: { duration: 0.23, offsetPx: 8, scale: 0.985, opacity: 0.4 },
  search: { duration: 0.18, offsetPx: -5, scale: 0.99, opacity: 0.5 },
};

export function panelEntranceKeyframes(preset: PanelPreset): { keyframes: Keyframes; duration: number } {
  const values = PANEL_PRESETS[preset];
  return {
    keyframes: {
      opacity: [values.opacity, 1],
      transform: [`translateY(${values.offsetPx}px) scale(${values.scale})`, 'translateY(0px) scale(1)'],
    },
    duration: values.duration,
  };
}
