// Runs the synthetic wheel replay on the board canvas in the page: the
// events go to the element under the anchor, as a person's would, and the
// view is read back from the engine's own viewport transform, so the check
// covers everything between the event and what is drawn.

import type { BoardView } from '../../model/document';
import { runWheelReplay, type WheelReplayHost, type WheelReplayMode } from '../../board/wheelReplay';

export const REPLAY_RUNNING = 'Running synthetic wheel replay…';

const CANVAS_SELECTOR = '.board-canvas';
// The React Flow engine's viewport, or the DOM engine's world layer.
const VIEWPORT_SELECTOR = '.react-flow__viewport, .world';
const NUMBER = String.raw`(-?\d+(?:\.\d+)?(?:e[-+]?\d+)?)`;
const TRANSFORM = new RegExp(String.raw`translate\(\s*${NUMBER}px\s*,\s*${NUMBER}px\s*\)\s*scale\(\s*${NUMBER}\s*\)`, 'i');

/** The view a "translate(Xpx, Ypx) scale(Z)" transform draws, or undefined. */
export function viewOfTransform(transform: string): BoardView | undefined {
  const match = TRANSFORM.exec(transform);
  if (match === null) return undefined;
  const [x, y, zoom] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return [x, y, zoom].every(Number.isFinite) && zoom > 0 ? { x, y, zoom } : undefined;
}

const nextFrame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

function pageHost(canvas: HTMLElement, viewport: HTMLElement, fallback: BoardView): WheelReplayHost {
  return {
    readView: () => viewOfTransform(viewport.style.transform) ?? fallback,
    canvasSize: () => ({ width: canvas.clientWidth, height: canvas.clientHeight }),
    wheel: (anchor, wheel) => {
      const box = canvas.getBoundingClientRect();
      const clientX = box.left + anchor.x;
      const clientY = box.top + anchor.y;
      const target = document.elementFromPoint(clientX, clientY) ?? canvas;
      target.dispatchEvent(
        new WheelEvent('wheel', {
          bubbles: true,
          cancelable: true,
          composed: true,
          clientX,
          clientY,
          deltaMode: WheelEvent.DOM_DELTA_PIXEL,
          deltaX: 0,
          deltaY: wheel.deltaY,
          metaKey: wheel.metaKey,
          ctrlKey: wheel.ctrlKey,
        }),
      );
    },
    controlKey: (down) => {
      window.dispatchEvent(new KeyboardEvent(down ? 'keydown' : 'keyup', { key: 'Control', code: 'ControlLeft', ctrlKey: down }));
    },
    nextFrame,
  };
}

/**
 * Shows the running line, waits a frame so the closed dialog is gone, runs the
 * replay on the shown canvas and shows its report.
 */
export async function runLabReplay(mode: WheelReplayMode, camera: () => BoardView, report: (line: string) => void): Promise<void> {
  report(REPLAY_RUNNING);
  await nextFrame();
  const canvas = document.querySelector<HTMLElement>(CANVAS_SELECTOR);
  const viewport = canvas?.querySelector<HTMLElement>(VIEWPORT_SELECTOR);
  if (canvas == null || viewport == null) {
    report(`FAIL · ${mode} wheel replay (synthetic) · no board canvas on screen`);
    return;
  }
  try {
    report((await runWheelReplay(mode, pageHost(canvas, viewport, camera()))).report);
  } catch (failure) {
    report(`FAIL · ${mode} wheel replay (synthetic) · ${String(failure)}`);
  }
}
