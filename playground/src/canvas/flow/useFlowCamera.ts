// The React Flow engine's camera hooks: the window's camera and the
// library's kept in step, the port sizes written for the zoom, the region
// whose cards are in the page, and whether a wheel zoom is easing.

import { useViewportStore, type ReactFlowInstance, type ViewportStore } from '@xyflow/react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type RefObject } from 'react';
import { easingAway, sameView, subscribeViewAndRest, type CameraSource } from '../../board/cameraStore';
import type { Bounds } from '../../board/geometry';
import type { BoardView } from '../../model/document';
import { UNMEASURED_CANVAS, cardRegion, nextRegion, type CanvasSize } from '../canvasCore';
import type { EngineInput } from '../engineInput';
import { fromViewport, portSizes } from './cameraRules';
import type { CardNode, RouteEdge } from './libraryElements';

/**
 * Hands the library's camera to the window, and pushes a camera the window
 * sets (a fit, a located card, a loaded board) into the library; the
 * library's own camera, passed up, is already there. `pushedRef` holds a
 * pushed camera until the library has drawn it.
 */
export function useCameraBridge(
  flow: ReactFlowInstance<CardNode, RouteEdge>,
  input: EngineInput,
  inputRef: { readonly current: EngineInput },
  pushedRef: { current: BoardView | undefined },
): void {
  useEffect(() => {
    input.registerCamera({
      setViewport: (view, options) => void flow.setViewport(view, { duration: options?.duration ?? 0 }),
      getViewport: () => fromViewport(flow.getViewport()),
    });
    return () => inputRef.current.registerCamera(undefined);
  }, [flow]);

  useEffect(() => {
    const camera = input.viewport;
    const push = () => {
      const wanted = camera.get();
      if (sameView(wanted, fromViewport(flow.getViewport()))) return;
      pushedRef.current = wanted;
      void flow.setViewport(wanted, { duration: 0 });
    };
    push();
    return camera.subscribe(push);
  }, [input.viewport, flow]);
}

/**
 * Keeps the port and control sizes at the zoom, written on the engine element
 * itself so that a camera step redraws no component. The ports are hidden
 * while a wheel zoom eases, so the sizes wait for it to settle: a size changed
 * on the engine restyles every card, and would do so in every frame of the zoom.
 */
export function usePortSizes(engineRef: RefObject<HTMLElement | null>, camera: CameraSource): void {
  useLayoutEffect(() => {
    const engine = engineRef.current;
    if (engine === null) return undefined;
    const canvas = engine.closest<HTMLElement>('.board-canvas');
    let applied: number | undefined;
    const apply = () => {
      if (canvas?.dataset.wheelZooming === 'true') return;
      const { zoom } = camera.get();
      if (zoom === applied) return;
      applied = zoom;
      for (const [property, value] of portSizes(zoom)) engine.style.setProperty(property, value);
    };
    apply();
    const stopFollowing = camera.subscribe(apply);
    const observer = new MutationObserver(apply);
    if (canvas !== null) observer.observe(canvas, { attributes: true, attributeFilter: ['data-wheel-zooming'] });
    return () => {
      stopFollowing();
      observer.disconnect();
    };
  }, [engineRef, camera]);
}

const paneWidth = (state: ViewportStore) => state.width;
const paneHeight = (state: ViewportStore) => state.height;

/** The region of the board whose cards are in the page; it changes only when the view leaves it. */
export function useFlowRegion(camera: CameraSource): Bounds {
  const width = useViewportStore(paneWidth);
  const height = useViewportStore(paneHeight);
  const measured = width > 0 && height > 0;
  const sizeRef = useRef<CanvasSize>(UNMEASURED_CANVAS);
  sizeRef.current = measured ? { width, height } : UNMEASURED_CANVAS;
  const [region, setRegion] = useState(() => cardRegion(camera.get(), sizeRef.current));
  const regionRef = useRef(region);
  useEffect(() => {
    const place = () => {
      regionRef.current = cardRegion(camera.get(), sizeRef.current);
      setRegion(regionRef.current);
    };
    // Drawn first for the size assumed until the pane is measured, and again for every new size.
    place();
    // The settling of a zoom can give up a region the ease kept.
    return subscribeViewAndRest(camera, () => {
      const region = nextRegion(regionRef.current, camera.get(), sizeRef.current, 0, easingAway(camera));
      if (region === regionRef.current) return;
      regionRef.current = region;
      setRegion(region);
    });
  }, [camera, width, height]);
  return region;
}

/** Whether a wheel zoom has moved the view from where it rested; changes only when one starts moving or settles. */
export function useZoomEasing(camera: CameraSource): boolean {
  const subscribe = useCallback((listener: () => void) => subscribeViewAndRest(camera, listener), [camera]);
  return useSyncExternalStore(subscribe, () => easingAway(camera));
}
