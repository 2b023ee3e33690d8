// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { BoardView } from '../model/document';
import { SmoothWheelZoom, wheelAction, zoomAbout } from './camera';
import type { Point } from './geometry';
import { REPLAY_WATCH_FRAMES, runWheelReplay, type WheelReplayHost, type WheelReplayMode } from './wheelReplay';

const FRAME_MS = 16;
const CANVAS = { width: 1000, height: 800 } as const;
const START: BoardView = { x: 35, y: 55, zoom: 0.78 };

interface Faults {
  /** Zooms about the canvas centre instead of the pointer. */
  readonly wrongAnchor?: boolean;
  /** A plain wheel pans but leaves a running zoom going. */
  readonly panKeepsZoom?: boolean;
}

/**
 * A canvas wired as the page wires it: wheel events go through the camera's
 * wheel rules into the eased zoom, plain wheel events pan; frames come when
 * the replay asks for them.
 */
function simulatedCanvas(start: BoardView = START, faults: Faults = {}) {
  let view = start;
  let time = 0;
  let controlHeld = false;
  let nextHandle = 1;
  const pending = new Map<number, (time: number) => void>();
  const centre = { x: CANVAS.width / 2, y: CANVAS.height / 2 };
  const zoom = new SmoothWheelZoom({
    readView: () => view,
    writeView: (next) => {
      view = next;
    },
    requestFrame: (step) => {
      pending.set(nextHandle, step);
      return nextHandle++;
    },
    cancelFrame: (handle) => pending.delete(handle),
    now: () => time,
    prefersReducedMotion: () => false,
    onActivity: () => undefined,
  });
  const host: WheelReplayHost = {
    readView: () => view,
    canvasSize: () => CANVAS,
    wheel: (anchor: Point, event) => {
      const action = wheelAction({ ...event, deltaMode: 0, deltaX: 0 }, controlHeld, CANVAS.height);
      if (action === 'pan') {
        if (!faults.panKeepsZoom) zoom.cancel();
        view = { ...view, y: view.y - event.deltaY };
        return;
      }
      if (action !== 'ignore') zoom.queue(action.delta, faults.wrongAnchor ? centre : anchor, action.timeConstantMs);
    },
    controlKey: (down) => {
      controlHeld = down;
    },
    nextFrame: async () => {
      time += FRAME_MS;
      const steps = [...pending.values()];
      pending.clear();
      for (const step of steps) step(time);
    },
  };
  return host;
}

describe('the synthetic wheel replay', () => {
  it.each<[WheelReplayMode, string]>([
    // Three Cmd notches of -60 px: e^(3·60·0.0012) = e^0.216.
    ['cmd', 'PASS · cmd wheel replay (synthetic) · 78.0 → 96.8% · anchor drift 0.000px'],
    // Control held as a key: the same notches count as wheel, not pinch.
    ['ctrl', 'PASS · ctrl wheel replay (synthetic) · 78.0 → 96.8% · anchor drift 0.000px'],
    // Ten pinch events of -4: e^(10·0.04) = e^0.4.
    ['pinch', 'PASS · pinch wheel replay (synthetic) · 78.0 → 116.4% · anchor drift 0.000px'],
    ['reverse', 'PASS · reverse wheel replay (synthetic) · 78.0 → 78.0% · anchor drift 0.000px'],
    ['pan', 'PASS · pan wheel replay (synthetic) · 78.0 → 78.0% · camera Δy -60.0px'],
  ])('%s: the camera lands on the requested zoom about the anchor', async (mode, expected) => {
    const result = await runWheelReplay(mode, simulatedCanvas());
    expect(result.passed).toBe(true);
    expect(result.report.startsWith(`${expected} · ${REPLAY_WATCH_FRAMES} frames · largest step `)).toBe(true);
    expect(result.report).toMatch(/ · largest step \d+\.\d{2}%$/);
  });

  it('interrupt: the pan stops the zoom where it is, and the zoom stays there', async () => {
    const result = await runWheelReplay('interrupt', simulatedCanvas());
    expect(result.passed).toBe(true);
    const [, end] = /78\.0 → (\d+\.\d)%/.exec(result.report) ?? [];
    // Stopped on the way: short of the full three notches.
    expect(Number(end)).toBeGreaterThan(78);
    expect(Number(end)).toBeLessThan(96.8);
    expect(result.report).toMatch(/^PASS · interrupt wheel replay \(synthetic\) · .* · camera Δy -?\d+\.\dpx · 75 frames/);
  });

  it('fails when the board point under the anchor drifts, and reports the drift', async () => {
    const result = await runWheelReplay('cmd', simulatedCanvas(START, { wrongAnchor: true }));
    expect(result.passed).toBe(false);
    expect(result.report).toMatch(/^FAIL · cmd wheel replay \(synthetic\) · 78\.0 → 96\.8% · anchor drift \d+\.\d{3}px/);
    const drift = Number(/anchor drift (\d+\.\d{3})px/.exec(result.report)?.[1]);
    expect(drift).toBeGreaterThan(0.5);
  });

  it('fails the interrupt when a pan does not stop a running zoom', async () => {
    const result = await runWheelReplay('interrupt', simulatedCanvas(START, { panKeepsZoom: true }));
    expect(result.passed).toBe(false);
    expect(result.report.startsWith('FAIL · interrupt wheel replay (synthetic) · 78.0 → 96.8%')).toBe(true);
  });

  it('expects the zoom clamped at its bound, so a replay at the top zoom passes', async () => {
    const top = zoomAbout(START, { x: 0, y: 0 }, 2.5);
    const result = await runWheelReplay('cmd', simulatedCanvas(top));
    expect(result.passed).toBe(true);
    expect(result.report).toContain('· 250.0 → 250.0% ·');
  });
});
