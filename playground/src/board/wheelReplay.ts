// The canvas lab's synthetic wheel replay: a fixed series of wheel events at
// one point of the canvas, then a watch over the following frames of where
// the camera goes. It checks that the eased zoom lands on the zoom the
// events ask for and keeps the board point under the anchor still; it says
// nothing of how a physical trackpad feels. The browser is passed in, so the
// replay runs against the real camera model in tests.

import type { BoardView } from '../model/document';
import { clampZoom, toWorld, wheelAction } from './camera';
import type { Point } from './geometry';

export type WheelReplayMode = 'cmd' | 'ctrl' | 'pinch' | 'reverse' | 'pan' | 'interrupt';

export const WHEEL_REPLAY_MODES: readonly WheelReplayMode[] = ['cmd', 'ctrl', 'pinch', 'reverse', 'pan', 'interrupt'];

/** Frames watched after the events. */
export const REPLAY_WATCH_FRAMES = 75;
/** Where on the canvas the events land, as fractions of its size. */
const ANCHOR_WIDTH_FRACTION = 0.45;
const ANCHOR_HEIGHT_FRACTION = 0.37;
const ZOOM_TOLERANCE = 0.0001;
const DRIFT_LIMIT_PX = 0.5;
const INTERRUPT_PAN_PX = 50;

/** One synthetic wheel event; its delta mode is pixels and it has no horizontal delta. */
export interface ReplayWheel {
  readonly deltaY: number;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
}

export interface WheelReplayHost {
  /** The engine's current view, as its viewport transform shows it. */
  readView(): BoardView;
  canvasSize(): { readonly width: number; readonly height: number };
  /** Dispatches the event at the anchor (relative to the canvas) on the element under it. */
  wheel(anchor: Point, event: ReplayWheel): void;
  /** A Control key-down (true) or key-up (false). */
  controlKey(down: boolean): void;
  /** Resolves at the next animation frame. */
  nextFrame(): Promise<unknown>;
}

export interface WheelReplayResult {
  readonly passed: boolean;
  /** The one-line report the lab shows. */
  readonly report: string;
}

function replayWheels(mode: WheelReplayMode): readonly ReplayWheel[] {
  const withMeta = (deltaY: number): ReplayWheel => ({ deltaY, metaKey: true, ctrlKey: false });
  const withCtrl = (deltaY: number): ReplayWheel => ({ deltaY, metaKey: false, ctrlKey: true });
  switch (mode) {
    case 'reverse':
      return [-60, -60, 60, 60].map(withMeta);
    case 'pinch':
      return Array.from({ length: 10 }, () => withCtrl(-4));
    case 'pan':
      return [{ deltaY: 60, metaKey: false, ctrlKey: false }];
    case 'ctrl':
      return [-60, -60, -60].map(withCtrl);
    case 'cmd':
    case 'interrupt':
      return [-60, -60, -60].map(withMeta);
  }
}

/** The sum of the log-zoom changes the camera makes of the events, by its own wheel rules. */
function requestedLogZoom(mode: WheelReplayMode, wheels: readonly ReplayWheel[], canvasHeight: number): number {
  let total = 0;
  for (const wheel of wheels) {
    const action = wheelAction({ ...wheel, deltaMode: 0, deltaX: 0 }, mode === 'ctrl', canvasHeight);
    if (typeof action !== 'string') total += action.delta;
  }
  return total;
}

/** Whether the mode judges the zoom about the anchor (the others move the camera on purpose). */
function checksAnchor(mode: WheelReplayMode): boolean {
  return mode !== 'pan' && mode !== 'interrupt';
}

function anchorDrift(anchor: Point, boardPoint: Point, view: BoardView): number {
  return Math.hypot(boardPoint.x * view.zoom + view.x - anchor.x, boardPoint.y * view.zoom + view.y - anchor.y);
}

const percent = (zoom: number) => (zoom * 100).toFixed(1);

export async function runWheelReplay(mode: WheelReplayMode, host: WheelReplayHost): Promise<WheelReplayResult> {
  const start = host.readView();
  const size = host.canvasSize();
  const anchor = { x: size.width * ANCHOR_WIDTH_FRACTION, y: size.height * ANCHOR_HEIGHT_FRACTION };
  const boardPoint = toWorld(anchor, start);
  const wheels = replayWheels(mode);

  if (mode === 'ctrl') host.controlKey(true);
  for (const wheel of wheels) {
    host.wheel(anchor, wheel);
    await host.nextFrame();
  }
  if (mode === 'ctrl') host.controlKey(false);
  let notedZoom = start.zoom;
  if (mode === 'interrupt') {
    await host.nextFrame();
    host.wheel(anchor, { deltaY: INTERRUPT_PAN_PX, metaKey: false, ctrlKey: false });
    await host.nextFrame();
    notedZoom = host.readView().zoom;
  }

  let previous = host.readView();
  let largestStep = 0;
  let largestDrift = 0;
  for (let frame = 0; frame < REPLAY_WATCH_FRAMES; frame += 1) {
    await host.nextFrame();
    const view = host.readView();
    largestStep = Math.max(largestStep, Math.abs(Math.log(view.zoom) - Math.log(previous.zoom)));
    largestDrift = Math.max(largestDrift, anchorDrift(anchor, boardPoint, view));
    previous = view;
  }

  const end = previous;
  const expected =
    mode === 'pan' ? start.zoom
    : mode === 'interrupt' ? notedZoom
    : clampZoom(start.zoom * Math.exp(requestedLogZoom(mode, wheels, size.height)));
  const anchorChecked = checksAnchor(mode);
  const passed = Math.abs(end.zoom - expected) <= ZOOM_TOLERANCE && (!anchorChecked || largestDrift < DRIFT_LIMIT_PX);
  const movement = anchorChecked
    ? `anchor drift ${largestDrift.toFixed(3)}px`
    : `camera Δy ${(end.y - start.y).toFixed(1)}px`;
  const report =
    `${passed ? 'PASS' : 'FAIL'} · ${mode} wheel replay (synthetic) · ${percent(start.zoom)} → ${percent(end.zoom)}%` +
    ` · ${movement} · ${REPLAY_WATCH_FRAMES} frames · largest step ${(largestStep * 100).toFixed(2)}%`;
  return { passed, report };
}
