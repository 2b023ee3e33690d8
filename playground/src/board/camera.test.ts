// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { BoardView } from '../model/document';
import {
  DEFAULT_CAMERA,
  SPACE_PAN_IDLE,
  SmoothWheelZoom,
  type SpacePanEvent,
  fitCamera,
  isNavigating,
  locateCamera,
  nextSpacePan,
  openingCamera,
  spaceStartsPan,
  stepZoom,
  toWorld,
  validBoardView,
  wheelAction,
  zoomAbout,
  zoomLabel,
} from './camera';

const FRAME_MS = 16;

describe('camera geometry', () => {
  it('zooms about a screen point, keeping the board point under it, within 0.1 to 2.5', () => {
    const view: BoardView = { x: 35, y: 55, zoom: 0.78 };
    const anchor = { x: 400, y: 300 };
    const before = toWorld(anchor, view);
    for (const zoom of [0.5, 1.7, 2.5]) {
      const after = toWorld(anchor, zoomAbout(view, anchor, zoom));
      expect(after.x).toBeCloseTo(before.x, 9);
      expect(after.y).toBeCloseTo(before.y, 9);
    }
    expect(zoomAbout(view, anchor, 9).zoom).toBe(2.5);
    expect(zoomAbout(view, anchor, 0.01).zoom).toBe(0.1);
  });

  it('fits an empty board at 60, 60 and zoom 1, and never zooms in beyond 1', () => {
    expect(fitCamera([], 1000, 800)).toEqual({ x: 60, y: 60, zoom: 1 });
    const small = fitCamera([{ x: 10, y: 20, w: 100, h: 50 }], 1000, 800);
    expect(small).toEqual({ x: (1000 - 100) / 2 - 10, y: (800 - 50) / 2 - 20, zoom: 1 });
  });

  it('fits wide content by its rotated bounds, centred', () => {
    const view = fitCamera([{ x: 0, y: 0, w: 4000, h: 100 }, { x: 0, y: 0, w: 100, h: 100, rotation: 45 }], 1000, 800);
    expect(view.zoom).toBeCloseTo(880 / (4000 + (Math.SQRT2 * 100 - 100) / 2), 9);
    expect(view.zoom).toBeLessThan(1);
  });

  it.each<[string, unknown, BoardView]>([
    ['a usable stored view', { x: 1, y: 2, zoom: 1.5 }, { x: 1, y: 2, zoom: 1.5 }],
    ['a zoom of 0.05', { x: 1, y: 2, zoom: 0.05 }, DEFAULT_CAMERA],
    ['a missing x', { y: 2, zoom: 1 }, DEFAULT_CAMERA],
    ['an infinite y', { x: 1, y: Infinity, zoom: 1 }, DEFAULT_CAMERA],
    ['a zoom above 2.5', { x: 1, y: 2, zoom: 2.6 }, DEFAULT_CAMERA],
    ['no stored view', undefined, DEFAULT_CAMERA],
  ])('a board opens on %s with the right camera', (_name, stored, expected) => {
    expect(openingCamera(stored)).toEqual(expected);
  });

  it('takes 0.04 as the lower zoom bound of a stored view when none is given', () => {
    expect(validBoardView({ x: 0, y: 0, zoom: 0.05 })).toEqual({ x: 0, y: 0, zoom: 0.05 });
    expect(validBoardView({ x: 0, y: 0, zoom: 0.03 })).toBeUndefined();
  });

  it('steps the zoom by 1.2 about the centre, and leaves a camera at 2.5 unchanged', () => {
    expect(stepZoom({ x: 0, y: 0, zoom: 1 }, 'in', 1000, 800)).toEqual({ x: -100, y: -80, zoom: 1.2 });
    const atMax: BoardView = { x: 12, y: 34, zoom: 2.5 };
    expect(stepZoom(atMax, 'in', 1000, 800)).toEqual(atMax);
    expect(zoomLabel({ x: 0, y: 0, zoom: 0.784 })).toBe('78%');
  });

  it('locates a point at zoom 0.85 in the middle of the canvas', () => {
    expect(locateCamera({ x: 100, y: 200 }, 1000, 800)).toEqual({ x: 500 - 85, y: 400 - 170, zoom: 0.85 });
  });
});

describe('wheelAction', () => {
  const wheel = { ctrlKey: false, metaKey: false, deltaMode: 0, deltaX: 0, deltaY: -60 };
  it.each([
    ['a plain wheel pans', wheel, false, 'pan'],
    ['Cmd with the wheel zooms with the wheel constant', { ...wheel, metaKey: true }, false, { delta: 0.072, timeConstantMs: 50 }],
    ['a pinch: Ctrl set without a Control key', { ...wheel, ctrlKey: true, deltaY: -4 }, false, { delta: 0.04, timeConstantMs: 18 }],
    ['a pinch is clamped to 40', { ...wheel, ctrlKey: true, deltaY: 90 }, false, { delta: -0.4, timeConstantMs: 18 }],
    ['Ctrl with the Control key held is a wheel', { ...wheel, ctrlKey: true }, true, { delta: 0.072, timeConstantMs: 50 }],
    ['a horizontal component makes Ctrl a wheel', { ...wheel, ctrlKey: true, deltaX: 1 }, false, { delta: 0.072, timeConstantMs: 50 }],
    ['lines count 16 px, clamped to 120', { ...wheel, metaKey: true, deltaMode: 1, deltaY: 3 }, false, { delta: -0.0576, timeConstantMs: 50 }],
    ['a page counts the canvas height, clamped', { ...wheel, metaKey: true, deltaMode: 2, deltaY: 1 }, false, { delta: -0.144, timeConstantMs: 50 }],
    ['a zero delta is ignored', { ...wheel, metaKey: true, deltaY: 0 }, false, 'ignore'],
  ] as const)('%s', (_name, event, controlHeld, expected) => {
    const action = wheelAction(event, controlHeld, 600);
    if (typeof expected === 'string') expect(action).toBe(expected);
    else expect(action).toEqual({ delta: expect.closeTo(expected.delta, 12), timeConstantMs: expected.timeConstantMs });
  });
});

/** A host whose frames run only when the test steps them. */
function manualHost(start: BoardView, reducedMotion = false) {
  let view = start;
  let clock = 0;
  let nextHandle = 1;
  const frames = new Map<number, (time: number) => void>();
  const activity: boolean[] = [];
  const host = {
    readView: () => view,
    writeView: (next: BoardView) => {
      view = next;
    },
    requestFrame: (step: (time: number) => void) => {
      frames.set(nextHandle, step);
      return nextHandle++;
    },
    cancelFrame: (handle: number) => void frames.delete(handle),
    now: () => clock,
    prefersReducedMotion: () => reducedMotion,
    onActivity: (active: boolean) => void activity.push(active),
  };
  const runFrame = () => {
    clock += FRAME_MS;
    const pending = [...frames.entries()];
    frames.clear();
    for (const [, step] of pending) step(clock);
  };
  const settle = () => {
    for (let frame = 0; frame < 1000 && frames.size > 0; frame += 1) runFrame();
    expect(frames.size).toBe(0);
  };
  return {
    host,
    view: () => view,
    setView: (next: BoardView) => {
      view = next;
    },
    runFrame,
    settle,
    activity,
    pendingFrames: () => frames.size,
  };
}

describe('SmoothWheelZoom', () => {
  const anchor = { x: 300, y: 200 };

  it('adds up quick notches: three Cmd-wheel notches of -60 px reach e^0.216 times the start zoom', () => {
    const harness = manualHost({ x: 0, y: 0, zoom: 1 });
    const zoom = new SmoothWheelZoom(harness.host);
    zoom.queue(0.072, anchor);
    harness.runFrame();
    zoom.queue(0.072, anchor);
    harness.runFrame();
    zoom.queue(0.072, anchor);
    harness.settle();
    expect(harness.view().zoom).toBeCloseTo(Math.exp(0.216), 9);
    expect(harness.activity.at(-1)).toBe(false);
  });

  it('keeps the anchor still while it eases, and stops at 2.5', () => {
    const harness = manualHost({ x: 10, y: 20, zoom: 2 });
    const before = toWorld(anchor, harness.view());
    const zoom = new SmoothWheelZoom(harness.host);
    zoom.queue(5, anchor);
    harness.settle();
    const after = toWorld(anchor, harness.view());
    expect(harness.view().zoom).toBeCloseTo(2.5, 9);
    expect(after.x).toBeCloseTo(before.x, 6);
    expect(after.y).toBeCloseTo(before.y, 6);
  });

  it('respects a pan made between frames', () => {
    const harness = manualHost({ x: 0, y: 0, zoom: 1 });
    const zoom = new SmoothWheelZoom(harness.host);
    zoom.queue(0.2, anchor);
    harness.runFrame();
    const panned = { ...harness.view(), y: harness.view().y + 50 };
    harness.setView(panned);
    harness.runFrame();
    expect(harness.view().y).toBeGreaterThan(panned.y - 50);
    harness.settle();
    expect(harness.view().zoom).toBeCloseTo(Math.exp(0.2), 9);
  });

  it('stops where it is when cancelled, and starts from the real zoom next time', () => {
    const harness = manualHost({ x: 0, y: 0, zoom: 1 });
    const zoom = new SmoothWheelZoom(harness.host);
    zoom.queue(0.5, anchor);
    harness.runFrame();
    zoom.cancel();
    const stopped = harness.view().zoom;
    expect(harness.pendingFrames()).toBe(0);
    harness.settle();
    expect(harness.view().zoom).toBe(stopped);
    zoom.queue(0.1, anchor);
    harness.settle();
    expect(harness.view().zoom).toBeCloseTo(stopped * Math.exp(0.1), 9);
  });

  it('writes the target at once when the user prefers reduced motion', () => {
    const harness = manualHost({ x: 0, y: 0, zoom: 1 }, true);
    new SmoothWheelZoom(harness.host).queue(0.3, anchor);
    expect(harness.pendingFrames()).toBe(0);
    expect(harness.view().zoom).toBeCloseTo(Math.exp(0.3), 12);
  });

  it('eases a pinch faster than a wheel', () => {
    const firstFrameZoom = (timeConstantMs: number) => {
      const harness = manualHost({ x: 0, y: 0, zoom: 1 });
      new SmoothWheelZoom(harness.host).queue(0.3, anchor, timeConstantMs);
      harness.runFrame();
      return harness.view().zoom;
    };
    expect(firstFrameZoom(18)).toBeGreaterThan(firstFrameZoom(50));
  });
});

describe('Space panning', () => {
  const run = (events: readonly SpacePanEvent[]) => events.reduce(nextSpacePan, SPACE_PAN_IDLE);

  it('keeps panning after Space is released in the middle of a drag, until the pointer is released', () => {
    const dragging = run([{ type: 'spaceDown' }, { type: 'pointerDown', pointerId: 3, onCanvas: true }, { type: 'spaceUp' }]);
    expect(isNavigating(dragging, false)).toBe(true);
    expect(isNavigating(nextSpacePan(dragging, { type: 'pointerReleased', pointerId: 7 }), false)).toBe(true);
    expect(isNavigating(nextSpacePan(dragging, { type: 'pointerReleased', pointerId: 3 }), false)).toBe(false);
  });

  it.each<[string, readonly SpacePanEvent[], boolean]>([
    ['Space alone', [{ type: 'spaceDown' }], true],
    ['a pointer down without Space', [{ type: 'pointerDown', pointerId: 1, onCanvas: true }], false],
    ['Space with a pointer off the canvas, then released', [{ type: 'spaceDown' }, { type: 'pointerDown', pointerId: 1, onCanvas: false }, { type: 'spaceUp' }], false],
    ['a blur in the middle of a drag', [{ type: 'spaceDown' }, { type: 'pointerDown', pointerId: 1, onCanvas: true }, { type: 'blur' }], false],
    ['a cancelled pointer', [{ type: 'spaceDown' }, { type: 'pointerDown', pointerId: 1, onCanvas: true }, { type: 'pointerCancel' }], false],
  ])('%s', (_name, events, navigating) => {
    expect(isNavigating(run(events), false)).toBe(navigating);
  });

  it('the hand tool navigates on its own', () => {
    expect(isNavigating(SPACE_PAN_IDLE, true)).toBe(true);
  });

  const keys = { altKey: false, metaKey: false, ctrlKey: false, focusInControl: false, focusInEditableText: false, navigating: false };
  it.each([
    ['on the canvas', keys, true],
    ['with Alt', { ...keys, altKey: true }, false],
    ['with Ctrl', { ...keys, ctrlKey: true }, false],
    ['in a button or input', { ...keys, focusInControl: true }, false],
    ['in editable text', { ...keys, focusInEditableText: true }, false],
    ['in editable text while already navigating', { ...keys, focusInEditableText: true, navigating: true }, true],
  ])('Space %s starts panning: %s', (_name, context, expected) => {
    expect(spaceStartsPan(context)).toBe(expected);
  });
});
