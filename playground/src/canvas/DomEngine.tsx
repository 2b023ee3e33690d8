// The DOM and SVG engine: plain elements in one transformed layer, with the
// pointer handled here. Only the cards near the visible area are in the page.

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { easingAway, subscribeViewAndRest, type CameraSource } from '../board/cameraStore';
import { toWorld } from '../board/camera';
import { OVERVIEW_BELOW_ZOOM, zoomBand } from '../board/cards';
import type { Bounds, Point } from '../board/geometry';
import { ownMember, type BoardView, type Id, type Placement } from '../model/document';
import type { Material } from '../model/material';
import { ColumnDropLine, ConnectionLayer, GroupLayer, SectionsLayer } from './BoardLayers';
import {
  CULL_MARGIN_UNITS,
  UNMEASURED_CANVAS,
  boardDrawing,
  displacedPositions,
  domDragChanges,
  draggedIds,
  keptIfSame,
  marqueeBounds,
  marqueeSelection,
  nextRegion,
  pastThreshold,
  pinchView,
  placementsMeeting,
  pressSelection,
  startPositions,
  type CanvasSize,
} from './canvasCore';
import { CanvasContext, useCanvasContextValue, useStableActions, useStableSectionActions } from './CanvasContext';
import { PlacementCard } from './cards/PlacementCard';
import type { EngineInput } from './engineInput';
import { useRestedValue } from './useCamera';

const IGNORED_TARGETS = 'button, a, input, textarea, select, summary';
const NATIVE_SCROLL_TARGETS = 'button, input, textarea, [contenteditable="true"], [contenteditable=""]';
const MIDDLE_BUTTON = 1;
const RIGHT_BUTTON = 2;

interface Press {
  readonly pointerId: number;
  readonly start: Point;
  moved: boolean;
}

type Gesture =
  | (Press & { readonly kind: 'pan'; readonly view: BoardView; readonly card: Id | undefined })
  | (Press & {
      readonly kind: 'drag';
      readonly zoom: number;
      readonly base: ReadonlyMap<Id, Point>;
      readonly ids: readonly Id[];
    })
  | (Press & {
      readonly kind: 'marquee';
      readonly from: Point;
      readonly atStart: readonly Id[];
      readonly additive: boolean;
    });

interface Pinch {
  readonly view: BoardView;
  readonly mid: Point;
  readonly distance: number;
}

function cardIdAt(target: EventTarget | null): Id | undefined {
  if (!(target instanceof Element)) return undefined;
  return target.closest<HTMLElement>('[data-placement]')?.dataset.placement;
}

function midpoint(points: readonly Point[]): { mid: Point; distance: number } {
  const [a, b] = points as [Point, Point];
  return { mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, distance: Math.hypot(a.x - b.x, a.y - b.y) };
}

interface DomNodeProps {
  readonly placement: Placement;
  readonly material: Material;
  readonly endpoint: boolean;
  readonly dragging: boolean;
  readonly order: number;
}

/** One card at its place on the board; redrawn only when its own placement, material or marks change. */
const DomNode = memo(function DomNode({ placement, material, endpoint, dragging, order }: DomNodeProps) {
  return (
    <div
      className={`dom-node${endpoint ? ' connection-endpoint' : ''}`}
      data-node={placement.id}
      data-dragging={dragging ? '' : undefined}
      style={{
        position: 'absolute',
        left: placement.x,
        top: placement.y,
        width: placement.w,
        height: placement.h,
        zIndex: order,
      }}
    >
      <PlacementCard placement={placement} material={material} />
    </div>
  );
});

/**
 * Writes the camera on the world layer at every step, outside React: a pan or
 * zoom step then redraws no component, and the browser has one transform to
 * apply. The layer's style names no transform, so a render never puts back an
 * older one.
 */
function useWorldTransform(world: RefObject<HTMLDivElement | null>, camera: CameraSource): void {
  useLayoutEffect(() => {
    const layer = world.current;
    if (layer === null) return undefined;
    const apply = () => {
      const { x, y, zoom } = camera.get();
      layer.style.transform = `translate(${x}px, ${y}px) scale(${zoom})`;
    };
    apply();
    return camera.subscribe(apply);
  }, [world, camera]);
}

/**
 * The cards in the page: those meeting a region that holds at least the view
 * grown by the culling margin, renewed only when the view leaves it. The
 * engine redraws for the camera only then.
 */
function useDrawnPlacements(camera: CameraSource, visible: readonly Placement[], size: CanvasSize): readonly Placement[] {
  const drawnRef = useRef<{ region: Bounds; visible: readonly Placement[]; drawn: readonly Placement[] } | undefined>(undefined);
  const read = () => {
    const view = camera.get();
    const earlier = drawnRef.current;
    const region = nextRegion(earlier?.region, view, size, CULL_MARGIN_UNITS, easingAway(camera));
    if (earlier?.region === region && earlier.visible === visible) return earlier.drawn;
    const drawn = keptIfSame(earlier?.drawn ?? [], placementsMeeting(visible, region));
    drawnRef.current = { region, visible, drawn };
    return drawn;
  };
  // The settling of a zoom can give up a region the ease kept.
  const subscribe = useCallback((listener: () => void) => subscribeViewAndRest(camera, listener), [camera]);
  return useSyncExternalStore(subscribe, read);
}

const liveZoom = (view: BoardView) => view.zoom;

/**
 * Draws its children for the live zoom, so that a pan redraws nothing and a
 * zoom step only them; held only where something is drawn for the zoom.
 */
function WithZoom({ camera, children }: { readonly camera: CameraSource; readonly children: (zoom: number) => ReactNode }) {
  return <>{children(useSyncExternalStore(camera.subscribe, () => liveZoom(camera.get())))}</>;
}

export function DomEngine(input: EngineInput) {
  const containerRef = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<CanvasSize>(UNMEASURED_CANVAS);
  const [marquee, setMarquee] = useState<Bounds | undefined>(undefined);
  const [dragging, setDragging] = useState<readonly Id[]>([]);
  const gestureRef = useRef<Gesture | undefined>(undefined);
  const touchesRef = useRef(new Map<number, Point>());
  const pinchRef = useRef<Pinch | undefined>(undefined);
  const lastPressedRef = useRef<Id | undefined>(undefined);
  const inputRef = useRef(input);
  inputRef.current = input;

  const drawing = useMemo(
    () => boardDrawing(input.doc, input.expanded, input.draggedSectionChildren),
    [input.doc, input.expanded, input.draggedSectionChildren],
  );
  const drawingRef = useRef(drawing);
  drawingRef.current = drawing;
  const actions = useStableActions(input);
  const sectionActions = useStableSectionActions(input);

  useEffect(() => {
    const container = containerRef.current;
    if (container === null || typeof ResizeObserver === 'undefined') return undefined;
    let frame: number | undefined;
    const observer = new ResizeObserver(() => {
      if (frame !== undefined) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = undefined;
        const box = container.getBoundingClientRect();
        if (box.width > 0 && box.height > 0) setSize({ width: box.width, height: box.height });
      });
    });
    observer.observe(container);
    return () => {
      observer.disconnect();
      if (frame !== undefined) cancelAnimationFrame(frame);
    };
  }, []);

  const localPoint = (clientX: number, clientY: number): Point => {
    const box = containerRef.current?.getBoundingClientRect();
    return { x: clientX - (box?.left ?? 0), y: clientY - (box?.top ?? 0) };
  };

  const endGesture = (cancelled: boolean) => {
    const gesture = gestureRef.current;
    gestureRef.current = undefined;
    pinchRef.current = undefined;
    setMarquee(undefined);
    setDragging([]);
    if (gesture?.kind === 'drag') {
      if (cancelled) inputRef.current.cancel();
      else inputRef.current.finish();
    }
    return gesture;
  };

  useEffect(() => {
    const container = containerRef.current;
    if (container === null) return undefined;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || event.metaKey) return;
      if (event.target instanceof Element && event.target.closest(NATIVE_SCROLL_TARGETS) !== null) return;
      event.preventDefault();
      const view = inputRef.current.readViewport();
      inputRef.current.setViewport({ ...view, x: view.x - event.deltaX, y: view.y - event.deltaY });
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && (gestureRef.current !== undefined || pinchRef.current !== undefined))
        endGesture(true);
    };
    const onBlur = () => {
      touchesRef.current.clear();
      endGesture(true);
    };
    container.addEventListener('wheel', onWheel, { passive: false });
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('blur', onBlur);
    return () => {
      container.removeEventListener('wheel', onWheel);
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('blur', onBlur);
    };
  }, []);

  const startPinch = () => {
    if (gestureRef.current?.kind === 'drag') inputRef.current.cancel();
    gestureRef.current = undefined;
    setDragging([]);
    setMarquee(undefined);
    const { mid, distance } = midpoint([...touchesRef.current.values()]);
    pinchRef.current = { view: inputRef.current.readViewport(), mid, distance };
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button === RIGHT_BUTTON) return;
    if (event.target instanceof Element && event.target.closest(IGNORED_TARGETS) !== null) return;
    const container = event.currentTarget;
    container.focus({ preventScroll: true });
    container.setPointerCapture?.(event.pointerId);
    const point = localPoint(event.clientX, event.clientY);
    if (event.pointerType === 'touch') {
      touchesRef.current.set(event.pointerId, point);
      if (touchesRef.current.size === 2) {
        startPinch();
        return;
      }
    }
    const current = inputRef.current;
    const card = cardIdAt(event.target);
    lastPressedRef.current = card;
    const press = { pointerId: event.pointerId, start: { x: event.clientX, y: event.clientY }, moved: false };
    if (current.hand || event.button === MIDDLE_BUTTON) {
      gestureRef.current = { ...press, kind: 'pan', view: current.readViewport(), card };
      return;
    }
    if (card !== undefined) {
      const selection = pressSelection(current.selected, card, event.shiftKey);
      if (selection !== current.selected) current.select(selection);
      const ids = draggedIds(selection, card);
      current.start();
      gestureRef.current = {
        ...press,
        kind: 'drag',
        zoom: current.readViewport().zoom,
        base: startPositions(drawingRef.current.visible, ids),
        ids,
      };
      return;
    }
    if (!event.shiftKey) current.select([]);
    gestureRef.current = {
      ...press,
      kind: 'marquee',
      from: toWorld(point, current.readViewport()),
      atStart: event.shiftKey ? current.selected : [],
      additive: event.shiftKey,
    };
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const point = localPoint(event.clientX, event.clientY);
    if (touchesRef.current.has(event.pointerId)) touchesRef.current.set(event.pointerId, point);
    const pinch = pinchRef.current;
    if (pinch !== undefined) {
      if (touchesRef.current.size < 2) return;
      const { mid, distance } = midpoint([...touchesRef.current.values()]);
      inputRef.current.setViewport(pinchView(pinch.view, pinch.mid, pinch.distance, distance, mid));
      return;
    }
    const gesture = gestureRef.current;
    if (gesture === undefined || gesture.pointerId !== event.pointerId) return;
    const dx = event.clientX - gesture.start.x;
    const dy = event.clientY - gesture.start.y;
    if (!gesture.moved) {
      if (!pastThreshold(dx, dy)) return;
      gesture.moved = true;
      if (gesture.kind === 'drag') setDragging([...gesture.base.keys()]);
    }
    const current = inputRef.current;
    if (gesture.kind === 'pan') {
      current.setViewport({ ...gesture.view, x: gesture.view.x + dx, y: gesture.view.y + dy });
    } else if (gesture.kind === 'drag') {
      const columnInvolved = current.dragSection(
        gesture.ids,
        toWorld(point, current.readViewport()),
        false,
        event.altKey,
      );
      const positions = displacedPositions(gesture.base, dx, dy, gesture.zoom);
      current.preview(
        domDragChanges(positions, {
          snapToGrid: current.doc.snapToGrid === true,
          altHeld: event.altKey,
          columnInvolved,
        }),
      );
    } else {
      const area = marqueeBounds(gesture.from, toWorld(point, current.readViewport()));
      setMarquee(area);
      current.select(marqueeSelection(drawingRef.current.visible, area, gesture.atStart, gesture.additive));
    }
  };

  const onPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    touchesRef.current.delete(event.pointerId);
    if (pinchRef.current !== undefined) {
      if (touchesRef.current.size < 2) pinchRef.current = undefined;
      return;
    }
    if (gestureRef.current?.pointerId !== event.pointerId) return;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
    const dragged = gestureRef.current;
    if (dragged.kind === 'drag' && dragged.moved) {
      const current = inputRef.current;
      current.dragSection(
        dragged.ids,
        toWorld(localPoint(event.clientX, event.clientY), current.readViewport()),
        true,
        event.altKey,
      );
    }
    const gesture = endGesture(false);
    if (gesture?.kind === 'pan' && !gesture.moved && gesture.card !== undefined)
      inputRef.current.select([gesture.card]);
  };

  const onPointerCancel = (event: ReactPointerEvent<HTMLDivElement>) => {
    touchesRef.current.delete(event.pointerId);
    endGesture(true);
  };

  const onDoubleClick = (event: React.MouseEvent<HTMLDivElement>) => {
    if (event.target instanceof Element && event.target.closest('button') !== null) return;
    const current = inputRef.current;
    const card = cardIdAt(event.target) ?? lastPressedRef.current;
    if (card === undefined) {
      current.onNew(toWorld(localPoint(event.clientX, event.clientY), current.readViewport()));
      return;
    }
    const placement = drawingRef.current.visible.find((each) => each.id === card);
    const material = placement === undefined ? undefined : ownMember(current.doc.objects, placement.objectId);
    if (material === undefined) return;
    if (material.kind === 'note' && material.presentation !== 'title') current.editNote(card);
    else current.open(material.id);
  };

  const worldRef = useRef<HTMLDivElement>(null);
  useWorldTransform(worldRef, input.viewport);
  const drawn = useDrawnPlacements(input.viewport, drawing.visible, size);
  const order = useMemo(
    () => new Map(drawing.visible.map((placement, index) => [placement.id, index + 1])),
    [drawing.visible],
  );
  const endpoints = useMemo(() => {
    const edge =
      input.selectedEdge === undefined ? undefined : drawing.board.edges.find((each) => each.id === input.selectedEdge);
    return new Set(edge === undefined ? [] : [edge.from, edge.to]);
  }, [drawing.board.edges, input.selectedEdge]);
  const band = useRestedValue(input.viewport, (rested) => zoomBand(rested.zoom));
  const overview = useRestedValue(input.viewport, (rested) => rested.zoom < OVERVIEW_BELOW_ZOOM);
  const selectEdge = useMemo(() => (id: Id | undefined) => inputRef.current.selectEdge(id), []);
  const context = useCanvasContextValue('dom', input, drawing, band, undefined, actions);
  const objects = input.doc.objects;
  const cards = useMemo(
    () =>
      drawn.map((placement) => {
        const material = ownMember(objects, placement.objectId);
        if (material === undefined) return null;
        return (
          <DomNode
            key={placement.id}
            placement={placement}
            material={material}
            endpoint={endpoints.has(placement.id)}
            dragging={dragging.includes(placement.id)}
            order={order.get(placement.id) ?? 0}
          />
        );
      }),
    [drawn, objects, endpoints, dragging, order],
  );

  return (
    <div
      ref={containerRef}
      className={`engine dom-engine${input.hand ? ' hand' : ''}`}
      data-engine="dom"
      tabIndex={-1}
      aria-label="Research canvas using custom DOM and SVG"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerCancel}
      onDoubleClick={onDoubleClick}
    >
      <CanvasContext.Provider value={context}>
        <div ref={worldRef} className="world" style={{ transformOrigin: '0 0' }}>
          <ConnectionLayer
            routes={drawing.routes}
            selectedEdge={input.selectedEdge}
            overview={overview}
            hand={input.hand}
            linking={input.linkFrom !== undefined}
            onSelect={selectEdge}
          />
          <GroupLayer visible={drawing.visible} />
          {(drawing.board.sections ?? []).length === 0 ? null : (
            <WithZoom camera={input.viewport}>
              {(zoom) => (
                <SectionsLayer
                  board={drawing.board}
                  dragged={input.draggedSectionChildren}
                  zoom={zoom}
                  hand={input.hand}
                  selectedSection={input.selectedSection}
                  dropTarget={input.columnDropLine?.sectionId}
                  actions={sectionActions}
                />
              )}
            </WithZoom>
          )}
          {cards}
          {input.columnDropLine === undefined ? null : (
            <WithZoom camera={input.viewport}>
              {(zoom) => <ColumnDropLine target={input.columnDropLine} zoom={zoom} />}
            </WithZoom>
          )}
          {marquee === undefined ? null : (
            <div
              className="marquee"
              style={{
                position: 'absolute',
                left: marquee.left,
                top: marquee.top,
                width: marquee.right - marquee.left,
                height: marquee.bottom - marquee.top,
              }}
            />
          )}
        </div>
      </CanvasContext.Provider>
    </div>
  );
}
