// The DOM side of the camera: the eased Cmd/Ctrl-wheel and pinch zoom on a
// canvas element, and temporary panning while Space is held. The rules are
// the board camera's; this only wires browser events to them.

import { useEffect, useRef, useState, type RefObject } from 'react';
import {
  SPACE_PAN_IDLE,
  SmoothWheelZoom,
  isNavigating,
  nextSpacePan,
  spaceStartsPan,
  wheelAction,
  type SpacePanEvent,
} from '../board/camera';
import type { BoardView } from '../model/document';

const MODIFIER_KEYS: ReadonlySet<string> = new Set(['Meta', 'Control', 'Alt', 'Shift']);
// A focused button takes Space for itself, also a drawn one such as a connection line.
const CONTROL_FOCUS = 'dialog, [role="dialog"], input, textarea, select, button, a, summary, [role="button"]';

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/**
 * Installs the wheel zoom on a canvas element: Cmd or Ctrl with the wheel, and
 * trackpad pinches, ease the zoom about the pointer; plain wheel events are
 * left to the engine, which pans. `onEasing` hears when an ease begins and
 * ends. Returns the function that removes it all.
 */
export function attachWheelZoom(
  canvas: HTMLElement,
  read: () => BoardView,
  write: (view: BoardView) => void,
  onEasing: (easing: boolean) => void = () => undefined,
): () => void {
  let controlHeld = false;
  // The canvas box, read once per zoom: a layout read in a wheel event that
  // follows a camera write forces the page to lay out twice in that frame.
  let box: DOMRect | undefined;
  canvas.dataset.wheelZooming = 'false';
  const zoom = new SmoothWheelZoom({
    readView: read,
    writeView: write,
    requestFrame: (step) => window.requestAnimationFrame(step),
    cancelFrame: (handle) => window.cancelAnimationFrame(handle),
    now: () => performance.now(),
    prefersReducedMotion,
    onActivity: (active) => {
      if (!active) box = undefined;
      onEasing(active);
      // Setting the attribute again restyles what depends on it, so only a change is written.
      const value = String(active);
      if (canvas.dataset.wheelZooming !== value) canvas.dataset.wheelZooming = value;
    },
  });
  const canvasBox = () => {
    box ??= canvas.getBoundingClientRect();
    return box;
  };
  const onWheel = (event: WheelEvent) => {
    // Only a page-mode delta needs the canvas height; a pan reads no layout at all.
    const pageHeight = event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? canvasBox().height || undefined : undefined;
    const action = wheelAction(event, controlHeld, pageHeight);
    if (action === 'pan') {
      zoom.cancel();
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    if (action === 'ignore') return;
    const { left, top } = canvasBox();
    zoom.queue(action.delta, { x: event.clientX - left, y: event.clientY - top }, action.timeConstantMs);
  };
  const stop = () => zoom.cancel();
  const onKeyDown = (event: KeyboardEvent) => {
    controlHeld = event.ctrlKey;
    if (!MODIFIER_KEYS.has(event.key)) zoom.cancel();
  };
  const onKeyUp = (event: KeyboardEvent) => {
    controlHeld = event.ctrlKey;
  };
  const onBlur = () => {
    controlHeld = false;
    zoom.cancel();
  };
  canvas.addEventListener('wheel', onWheel, { capture: true, passive: false });
  window.addEventListener('pointerdown', stop, true);
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', onBlur);
  window.addEventListener('resize', stop);
  return () => {
    zoom.cancel();
    canvas.removeEventListener('wheel', onWheel, { capture: true });
    window.removeEventListener('pointerdown', stop, true);
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('keyup', onKeyUp);
    window.removeEventListener('blur', onBlur);
    window.removeEventListener('resize', stop);
  };
}

export interface SpacePan {
  /** For drawing. */
  readonly navigating: boolean;
  /** Always current, for event handlers. */
  readonly active: RefObject<boolean>;
}

function spaceContext(event: KeyboardEvent, navigating: boolean) {
  const focused = document.activeElement instanceof Element ? document.activeElement : null;
  return {
    altKey: event.altKey,
    metaKey: event.metaKey,
    ctrlKey: event.ctrlKey,
    focusInControl: focused?.closest(CONTROL_FOCUS) != null,
    focusInEditableText: focused instanceof HTMLElement && focused.isContentEditable,
    navigating,
  };
}

/** Panning with Space held, or with the hand tool; a drag begun with Space pans until the pointer is released. */
export function useSpacePan(handTool: boolean, canvas: RefObject<HTMLElement | null>, enabled: boolean): SpacePan {
  const [state, setState] = useState(SPACE_PAN_IDLE);
  const stateRef = useRef(state);
  const active = useRef(isNavigating(state, handTool));
  active.current = isNavigating(state, handTool);

  useEffect(() => {
    const apply = (event: SpacePanEvent) => {
      const next = nextSpacePan(stateRef.current, event);
      if (next === stateRef.current) return;
      stateRef.current = next;
      active.current = isNavigating(next, handTool);
      setState(next);
    };
    if (!enabled) {
      apply({ type: 'boardGone' });
      return undefined;
    }
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.code !== 'Space' && event.key !== ' ') return;
      if (!spaceStartsPan(spaceContext(event, active.current))) return;
      event.preventDefault();
      event.stopPropagation();
      apply({ type: 'spaceDown' });
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.code === 'Space' || event.key === ' ') apply({ type: 'spaceUp' });
    };
    const onPointerDown = (event: PointerEvent) => {
      const onCanvas = event.target instanceof Node && canvas.current?.contains(event.target) === true;
      apply({ type: 'pointerDown', pointerId: event.pointerId, onCanvas });
    };
    const onPointerUp = (event: PointerEvent) => {
      const pointerId = event.pointerId;
      window.requestAnimationFrame(() => apply({ type: 'pointerReleased', pointerId }));
    };
    const onCancel = () => apply({ type: 'pointerCancel' });
    const onBlur = () => apply({ type: 'blur' });
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('pointerup', onPointerUp, true);
    window.addEventListener('pointercancel', onCancel, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
      window.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('pointerup', onPointerUp, true);
      window.removeEventListener('pointercancel', onCancel, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [enabled, handTool]);

  return { navigating: isNavigating(state, handTool), active };
}
