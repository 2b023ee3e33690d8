import { afterEach, describe, expect, it, vi } from 'vitest';
import { attachWheelZoom } from '../canvas/cameraInput';
import type { BoardView } from '../model/document';
import { PAGE_PINCH_ENTRY, installPinchSeam } from './pinchSeam';

const FRAME_LIMIT = 200;
// What the shell sends for a spread from scale 1 to 1.5: 100·ln 1.5 split in
// two so that neither passes the camera's pinch clamp of 40.
const SPREAD_TO_ONE_AND_A_HALF = [-50 * Math.log(1.5), -50 * Math.log(1.5)];

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

function pageWithCard() {
  const canvas = document.createElement('div');
  const card = document.createElement('div');
  canvas.append(card);
  document.body.append(canvas);
  cleanups.push(installPinchSeam(window));
  // jsdom lays nothing out: the card is what lies under every point.
  const elementFromPoint = vi.fn((): Element | null => card);
  document.elementFromPoint = elementFromPoint;
  return { canvas, card, elementFromPoint };
}

function boardWithCard() {
  const page = pageWithCard();
  const state = { view: { x: 0, y: 0, zoom: 1 } as BoardView };
  cleanups.push(attachWheelZoom(page.canvas, () => state.view, (view) => {
    state.view = view;
  }));
  return { ...page, state };
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

async function settle(canvas: HTMLElement): Promise<void> {
  for (let count = 0; count < FRAME_LIMIT && canvas.dataset.wheelZooming === 'true'; count += 1) await frame();
}

describe('the pinch entry the desktop shell calls', () => {
  it('zooms the board by the pinch scale about the gesture centre, as a pinch and not as a Ctrl-wheel', async () => {
    const { canvas, state, elementFromPoint } = boardWithCard();
    window[PAGE_PINCH_ENTRY]?.(120, 80, SPREAD_TO_ONE_AND_A_HALF);
    expect(elementFromPoint).toHaveBeenCalledWith(120, 80);
    expect(canvas.dataset.wheelZooming).toBe('true');
    await settle(canvas);
    // As a Ctrl-wheel these deltas would give e^(2·20.27·0.0012) ≈ 1.05.
    expect(state.view.zoom).toBeCloseTo(1.5, 6);
    expect(state.view.x).toBeCloseTo(120 - 120 * 1.5, 6);
    expect(state.view.y).toBeCloseTo(80 - 80 * 1.5, 6);
  });

  it('dispatches what a browser sends for a pinch: Ctrl set, pixel deltas, no horizontal delta', () => {
    const { card } = pageWithCard();
    const seen: WheelEvent[] = [];
    card.addEventListener('wheel', (event) => seen.push(event));
    window[PAGE_PINCH_ENTRY]?.(10, 20, [-4, 6]);
    expect(seen.map((event) => [event.ctrlKey, event.metaKey, event.deltaMode, event.deltaX, event.deltaY, event.clientX, event.clientY]))
      .toEqual([[true, false, 0, 0, -4, 10, 20], [true, false, 0, 0, 6, 10, 20]]);
    expect(seen.every((event) => event.bubbles && event.cancelable)).toBe(true);
  });

  it('does nothing with no element under the point or with numbers that are not finite', () => {
    const { card, elementFromPoint } = pageWithCard();
    const seen: number[] = [];
    card.addEventListener('wheel', (event) => seen.push(event.deltaY));
    elementFromPoint.mockReturnValueOnce(null);
    window[PAGE_PINCH_ENTRY]?.(10, 20, [-4]);
    window[PAGE_PINCH_ENTRY]?.(Number.NaN, 20, [-4]);
    window[PAGE_PINCH_ENTRY]?.(10, 20, [Number.POSITIVE_INFINITY, -4]);
    expect(seen).toEqual([-4]);
  });

  it('is removed by its own cleanup only', () => {
    const removeFirst = installPinchSeam(window);
    const removeSecond = installPinchSeam(window);
    const second = window[PAGE_PINCH_ENTRY];
    removeFirst();
    expect(window[PAGE_PINCH_ENTRY]).toBe(second);
    removeSecond();
    expect(window[PAGE_PINCH_ENTRY]).toBeUndefined();
  });
});
