import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BoardView } from '../model/document';
import { attachWheelZoom } from './cameraInput';

const START: BoardView = { x: 0, y: 0, zoom: 1 };
const FRAME_LIMIT = 200;

let detach: (() => void) | undefined;
afterEach(() => {
  detach?.();
  detach = undefined;
  document.body.replaceChildren();
});

function canvasWithZoom() {
  const canvas = document.createElement('div');
  document.body.append(canvas);
  const state = { view: START, writes: 0 };
  detach = attachWheelZoom(
    canvas,
    () => state.view,
    (view) => {
      state.view = view;
      state.writes += 1;
    },
  );
  return { canvas, state };
}

function wheel(target: HTMLElement, init: WheelEventInit): WheelEvent {
  const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: 100, clientY: 100, ...init });
  target.dispatchEvent(event);
  return event;
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

async function settle(canvas: HTMLElement): Promise<void> {
  for (let count = 0; count < FRAME_LIMIT && canvas.dataset.wheelZooming === 'true'; count += 1) await frame();
}

describe('wheel zoom on the canvas', () => {
  it('lets a plain wheel event through to the engine and leaves the camera alone', () => {
    const { canvas, state } = canvasWithZoom();
    const event = wheel(canvas, { deltaY: 60 });
    expect(event.defaultPrevented).toBe(false);
    expect(state.writes).toBe(0);
  });

  it('consumes Cmd-wheel notches and eases to their summed target about the pointer', async () => {
    const { canvas, state } = canvasWithZoom();
    for (let notch = 0; notch < 3; notch += 1)
      expect(wheel(canvas, { deltaY: -60, metaKey: true }).defaultPrevented).toBe(true);
    expect(canvas.dataset.wheelZooming).toBe('true');
    await settle(canvas);
    expect(canvas.dataset.wheelZooming).toBe('false');
    expect(state.view.zoom).toBeCloseTo(Math.exp(0.216), 6);
    expect(state.view.x).toBeCloseTo(100 - 100 * state.view.zoom, 6);
  });

  it('reads the canvas box once per zoom and not at all for a pan, so a wheel event forces no extra layout', async () => {
    const { canvas } = canvasWithZoom();
    const reads = vi.spyOn(canvas, 'getBoundingClientRect');
    wheel(canvas, { deltaY: 60 });
    expect(reads).not.toHaveBeenCalled();
    for (let notch = 0; notch < 3; notch += 1) {
      wheel(canvas, { deltaY: -60, ctrlKey: true, deltaX: 1 });
      await frame();
    }
    expect(reads).toHaveBeenCalledTimes(1);
    await settle(canvas);
    wheel(canvas, { deltaY: -60, ctrlKey: true, deltaX: 1 });
    expect(reads).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a', true],
    ['Shift', false],
  ])('a key-down of %j during the zoom stops it where it is: %s', async (key, stops) => {
    const { canvas, state } = canvasWithZoom();
    wheel(canvas, { deltaY: -120, ctrlKey: true, deltaX: 1 });
    await frame();
    window.dispatchEvent(new KeyboardEvent('keydown', { key }));
    const zoomAtKey = state.view.zoom;
    await settle(canvas);
    if (stops) expect(state.view.zoom).toBe(zoomAtKey);
    else expect(state.view.zoom).toBeCloseTo(Math.exp(0.144), 6);
  });
});
