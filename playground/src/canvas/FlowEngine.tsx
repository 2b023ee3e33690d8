// The React Flow engine: the library pans, zooms, drags and draws the
// selection rectangle; this adapter gives it one node per visible card,
// passes its camera and selection changes to the workspace window and turns
// its drags into the gesture operations.

import {
  ConnectionMode,
  Handle,
  Position,
  ReactFlow,
  ReactFlowProvider,
  SelectionMode,
  ViewportPortal,
  useReactFlow,
  useUpdateNodeInternals,
  useViewport,
  useViewportStore,
  type Edge as FlowEdge,
  type EdgeProps,
  type Node as FlowNode,
  type NodeChange,
  type NodeChangeset,
  type NodeProps,
  type Viewport,
  type ViewportStore,
} from '@xyflow/react';
import '@xyflow/react/dist/base.css';
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type MouseEvent as ReactMouseEvent,
  type RefObject,
} from 'react';
import type { GuideLine } from '../board/arrange';
import { OVERVIEW_BELOW_ZOOM, zoomBand } from '../board/cards';
import { canConnect, nearestSide, portAriaLabel, portTitle } from '../board/connections';
import type { Bounds, Point } from '../board/geometry';
import { stackDropTarget } from '../board/groups';
import { columnOf } from '../board/layout';
import type { Route } from '../board/routing';
import { easingAway, sameView, subscribeViewAndRest, type CameraSource } from '../board/cameraStore';
import {
  EDGE_SIDES,
  ownMember,
  type BoardView,
  type EdgeSide,
  type Id,
  type Placement,
  type WorkspaceDocument,
} from '../model/document';
import type { Material } from '../model/material';
import { ColumnDropLine, ConnectionGroup, ConnectionLayer, GroupLayer, GuideLayer, SectionsLayer } from './BoardLayers';
import {
  UNMEASURED_CANVAS,
  boardDrawing,
  cardRegion,
  flowDragChanges,
  nextRegion,
  pastThreshold,
  placementsMeeting,
  type BoardDrawing,
  type CanvasSize,
} from './canvasCore';
import {
  CanvasContext,
  useCanvasContextValue,
  useStableActions,
  useStableCallbacks,
  useStableSectionActions,
} from './CanvasContext';
import { PlacementCard } from './cards/PlacementCard';
import type { EngineInput } from './engineInput';
import type { SectionActions } from './SectionView';
import { useRestedValue } from './useCamera';

const CONNECTION_RADIUS_PX = 32;
const CONNECTION_DRAG_THRESHOLD_PX = 5;
const PORT_CLICK_QUIET_MS = 250;
// Port and control sizes on screen, whatever the zoom.
const PORT_SIZE_PX = 44;
const PORT_FACE_PX = 32;
const PORT_OFFSET_PX = 14;
const MIDDLE_BUTTON = 1;
// Cards a zoom brought into the page get their ports over a few frames once it
// settles: all at once, the library measured every port of hundreds of cards
// in the one frame.
const CARDS_PORTED_PER_FRAME = 24;
// Props the library compares by identity: the same objects at every render.
const MIDDLE_BUTTON_PAN = [MIDDLE_BUTTON];
const PRO_OPTIONS = { hideAttribution: true };
const SIDES = [
  ['left', Position.Left],
  ['right', Position.Right],
  ['top', Position.Top],
  ['bottom', Position.Bottom],
] as const;

/** The card dragged cards would stack onto, and whether they have rested on it long enough. */
interface StackTarget {
  readonly id: Id;
  readonly ready: boolean;
}

interface CardData extends Record<string, unknown> {
  readonly placement: Placement;
  readonly material: Material;
  readonly ports: boolean;
  readonly stackDrop: 'pending' | 'ready' | undefined;
}

interface RouteData extends Record<string, unknown> {
  readonly route: Route;
}

type CardNode = FlowNode<CardData, 'research'>;
type RouteEdge = FlowEdge<RouteData, 'material'>;

/** What the ports of every card need: the pending connection and what a port press does. */
interface PortsState {
  readonly linkFrom: Id | undefined;
  readonly hand: boolean;
  readonly press: (id: Id, side: EdgeSide) => void;
}

const PortsContext = createContext<PortsState>({ linkFrom: undefined, hand: false, press: () => undefined });

function isEdgeSide(value: unknown): value is EdgeSide {
  return EDGE_SIDES.includes(value as EdgeSide);
}

function Ports({
  placementId,
  title,
  isConnectable,
}: {
  readonly placementId: Id;
  readonly title: string;
  readonly isConnectable: boolean;
}) {
  const { linkFrom, hand, press } = useContext(PortsContext);
  if (hand) return null;
  const origin = linkFrom === placementId;
  return (
    <>
      {SIDES.map(([side, position]) => (
        <Handle
          key={side}
          id={side}
          type="source"
          position={position}
          isConnectable={isConnectable && !origin}
          className={`port nodrag nopan${origin ? ' link-origin' : ''}`}
          role="button"
          aria-label={portAriaLabel(linkFrom !== undefined, title, side)}
          aria-disabled={origin}
          title={portTitle(side)}
          tabIndex={origin ? -1 : 0}
          onClick={(event) => {
            event.stopPropagation();
            if (!origin) press(placementId, side);
          }}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' || origin) return;
            event.preventDefault();
            press(placementId, side);
          }}
        >
          <span className="port-face" aria-hidden>
            {linkFrom === undefined ? '+' : '↗'}
          </span>
        </Handle>
      ))}
    </>
  );
}

const ResearchNode = memo(function ResearchNode({ data, isConnectable }: NodeProps<CardNode>) {
  return (
    <>
      {data.stackDrop === undefined ? null : (
        <span className={`stack-drop-label${data.stackDrop === 'ready' ? ' ready' : ''}`}>
          {data.stackDrop === 'ready' ? 'Release to stack' : 'Hold to stack'}
        </span>
      )}
      <PlacementCard placement={data.placement} material={data.material} />
      {data.ports ? (
        <Ports
          placementId={data.placement.id}
          title={data.material.title || 'Untitled'}
          isConnectable={isConnectable}
        />
      ) : null}
    </>
  );
});

/** What the connections React Flow draws itself need beyond their route. */
interface EdgeState {
  readonly selectedEdge: Id | undefined;
  readonly hand: boolean;
  readonly linking: boolean;
  readonly select: (id: Id) => void;
}

const EdgeContext = createContext<EdgeState>({
  selectedEdge: undefined,
  hand: false,
  linking: false,
  select: () => undefined,
});

// React Flow reports clicks on its edges through onEdgeClick; keys on the
// line's own group select it here.
function MaterialEdge({ data }: EdgeProps<RouteEdge>) {
  const { selectedEdge, hand, linking, select } = useContext(EdgeContext);
  if (data === undefined) return null;
  return (
    <ConnectionGroup
      route={data.route}
      selected={data.route.edge.id === selectedEdge}
      overview={false}
      hand={hand}
      linking={linking}
      clickable={false}
      onSelect={select}
    />
  );
}

const NODE_TYPES = { research: ResearchNode };
const EDGE_TYPES = { material: MaterialEdge };

function fromViewport(viewport: Viewport): BoardView {
  return { x: viewport.x, y: viewport.y, zoom: viewport.zoom };
}

interface Drag {
  /** Where each dragged card is drawn at the start. */
  readonly drawn: Map<Id, Point>;
  /** Card drags go to the column handler; a drag of the selection rectangle does not. */
  readonly withColumns: boolean;
  moved: boolean;
  cancelled: boolean;
  /** The pointer in screen coordinates, as last reported. */
  pointer: Point | undefined;
}

function clientPoint(event: MouseEvent | TouchEvent | { readonly clientX: number; readonly clientY: number }): Point {
  const touch = 'changedTouches' in event ? event.changedTouches[0] : undefined;
  const source = touch ?? ('clientX' in event ? event : undefined);
  return source === undefined ? { x: 0, y: 0 } : { x: source.clientX, y: source.clientY };
}

function stackDropState(target: StackTarget | undefined, id: Id): CardData['stackDrop'] {
  if (target?.id !== id) return undefined;
  return target.ready ? 'ready' : 'pending';
}

function nodeClasses(endpoint: boolean, stackDrop: CardData['stackDrop']): string | undefined {
  const classes = [
    endpoint && 'connection-endpoint',
    stackDrop !== undefined && 'stack-drop-target',
    stackDrop === 'ready' && 'drop-ready',
  ];
  return classes.filter(Boolean).join(' ') || undefined;
}

/** What a card's node is made from; a node made from equal parts is the same node. */
interface NodeParts {
  readonly placement: Placement;
  readonly material: Material;
  readonly ports: boolean;
  readonly stackDrop: CardData['stackDrop'];
  readonly selected: boolean;
  readonly zIndex: number;
  readonly className: string | undefined;
}

function madeFrom(node: CardNode | undefined, parts: NodeParts): node is CardNode {
  return (
    node !== undefined &&
    node.data.placement === parts.placement &&
    node.data.material === parts.material &&
    node.data.ports === parts.ports &&
    node.data.stackDrop === parts.stackDrop &&
    node.selected === parts.selected &&
    node.zIndex === parts.zIndex &&
    node.className === parts.className
  );
}

function cardNode(parts: NodeParts): CardNode {
  const { placement, material, ports, stackDrop, selected, zIndex, className } = parts;
  return {
    id: placement.id,
    type: 'research',
    position: { x: placement.x, y: placement.y },
    width: placement.w,
    height: placement.h,
    measured: { width: placement.w, height: placement.h },
    data: { placement, material, ports, stackDrop },
    selected,
    dragHandle: '.material-drag-zone',
    zIndex,
    className,
  };
}

/** Which cards carry ports. */
interface PortRule {
  /** Far out, only the cards in `overviewPorts` do. */
  readonly overview: boolean;
  readonly overviewPorts: ReadonlySet<Id>;
  /**
   * While a wheel zoom eases the ports are hidden, and a card it brings into
   * the page gets them only once the zoom settles: the library measures every
   * port of a card it mounts, four boxes a card in every frame of a zoom out.
   */
  readonly zoomEasing: boolean;
}

/** How many more cards waiting for their ports may get them in this frame. */
interface PortBudget {
  left: number;
  waiting: boolean;
}

function carriesPorts(rule: PortRule, id: Id, earlier: CardNode | undefined, budget: PortBudget): boolean {
  if (rule.overview && !rule.overviewPorts.has(id)) return false;
  if (earlier?.data.ports === true) return true;
  if (earlier === undefined) return !rule.zoomEasing;
  if (rule.zoomEasing || budget.left === 0) {
    budget.waiting = true;
    return false;
  }
  budget.left -= 1;
  return true;
}

/**
 * The library's nodes and edges for a drawing, and the routes the connection
 * layer draws itself. A card whose node would be made from the same parts
 * keeps its earlier node: the library redraws a card whose node object is new,
 * so a change to the cards in the page (a camera leaving its region) redraws
 * only the cards it adds instead of every card.
 */
function libraryElements(
  drawing: BoardDrawing,
  mounted: ReadonlySet<Id>,
  doc: WorkspaceDocument,
  selectedIds: readonly Id[],
  selectedEdgeId: Id | undefined,
  stackTarget: StackTarget | undefined,
  portRule: PortRule,
  earlier: ReadonlyMap<Id, CardNode>,
): { nodes: CardNode[]; edges: RouteEdge[]; layerRoutes: readonly Route[]; portsWaiting: boolean } {
  const selected = new Set(selectedIds);
  const budget: PortBudget = { left: CARDS_PORTED_PER_FRAME, waiting: false };
  const selectedEdge = drawing.board.edges.find((edge) => edge.id === selectedEdgeId);
  const endpoints = new Set(selectedEdge === undefined ? [] : [selectedEdge.from, selectedEdge.to]);
  const nodes: CardNode[] = drawing.visible.flatMap((placement, index) => {
    if (!mounted.has(placement.id)) return [];
    const material = ownMember(doc.objects, placement.objectId);
    if (material === undefined) return [];
    const stackDrop = stackDropState(stackTarget, placement.id);
    const kept = earlier.get(placement.id);
    const parts: NodeParts = {
      placement,
      material,
      ports: carriesPorts(portRule, placement.id, kept, budget),
      stackDrop,
      selected: selected.has(placement.id),
      zIndex: index,
      className: nodeClasses(endpoints.has(placement.id), stackDrop),
    };
    return [madeFrom(kept, parts) ? kept : cardNode(parts)];
  });
  // The library draws a connection only between measured ports; the layer draws the rest.
  const ported = new Set(nodes.filter((node) => node.data.ports).map((node) => node.id));
  const libraryRoutes = portRule.overview
    ? []
    : drawing.routes.filter((route) => !route.detour && ported.has(route.edge.from) && ported.has(route.edge.to));
  const libraryRouteIds = new Set(libraryRoutes.map((route) => route.edge.id));
  const edges: RouteEdge[] = libraryRoutes.map((route) => ({
    id: route.edge.id,
    source: route.edge.from,
    target: route.edge.to,
    type: 'material',
    data: { route },
    selectable: false,
    focusable: false,
    className: 'material-edge',
  }));
  const layerRoutes = drawing.routes.filter((route) => !libraryRouteIds.has(route.edge.id));
  return { nodes, edges, layerRoutes, portsWaiting: !portRule.zoomEasing && budget.waiting };
}

/**
 * Passes every camera the library draws to the window, except while one the
 * window pushed in has not been drawn yet. A component of its own, so a
 * camera step redraws it alone and not the canvas around it. The hook only
 * says when to look: its first value can precede the library's own.
 */
function ViewportReporter({
  reportedRef,
  pushedRef,
  inputRef,
}: {
  readonly reportedRef: { current: BoardView };
  readonly pushedRef: { current: BoardView | undefined };
  readonly inputRef: { readonly current: EngineInput };
}) {
  const flow = useReactFlow();
  const libraryView = useViewport();
  useEffect(() => {
    const view = fromViewport(flow.getViewport());
    if (sameView(reportedRef.current, view)) return;
    reportedRef.current = view;
    const pushed = pushedRef.current;
    if (pushed !== undefined) {
      if (sameView(pushed, view)) pushedRef.current = undefined;
      return;
    }
    if (!sameView(view, inputRef.current.viewport.get())) inputRef.current.setViewport(view);
  }, [libraryView.x, libraryView.y, libraryView.zoom]);
  return null;
}

const libraryZoom = (state: ViewportStore) => state.transform[2];

interface ZoomedLayersProps {
  readonly drawing: BoardDrawing;
  readonly draggedSectionChildren: readonly Id[];
  readonly hand: boolean;
  readonly selectedSection: Id | undefined;
  readonly columnDropLine: EngineInput['columnDropLine'];
  readonly guides: readonly GuideLine[];
  readonly sectionActions: SectionActions;
}

/** What inside the viewport is drawn for the zoom: it reads the library's zoom, so the rest of the canvas need not. */
function ZoomedLayers(props: ZoomedLayersProps) {
  const zoom = useViewportStore(libraryZoom);
  return (
    <>
      <GroupLayer visible={props.drawing.visible} />
      <SectionsLayer
        board={props.drawing.board}
        dragged={props.draggedSectionChildren}
        zoom={zoom}
        hand={props.hand}
        selectedSection={props.selectedSection}
        dropTarget={props.columnDropLine?.sectionId}
        actions={props.sectionActions}
      />
      <GuideLayer guides={props.guides} zoom={zoom} />
      <ColumnDropLine target={props.columnDropLine} zoom={zoom} />
    </>
  );
}

/**
 * Keeps the port and control sizes at the zoom, written on the engine element
 * itself so that a camera step redraws no component. The ports are hidden
 * while a wheel zoom eases, so the sizes wait for it to settle: a size changed
 * on the engine restyles every card, and would do so in every frame of the zoom.
 */
function usePortSizes(engineRef: RefObject<HTMLElement | null>, camera: CameraSource): void {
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
      engine.style.setProperty('--port-size', `${PORT_SIZE_PX / zoom}px`);
      engine.style.setProperty('--port-face', `${PORT_FACE_PX / zoom}px`);
      engine.style.setProperty('--port-offset', `${PORT_OFFSET_PX / zoom}px`);
      engine.style.setProperty('--control-scale', `${1 / zoom}`);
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
function useFlowRegion(camera: CameraSource): Bounds {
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
function useZoomEasing(camera: CameraSource): boolean {
  const subscribe = useCallback((listener: () => void) => subscribeViewAndRest(camera, listener), [camera]);
  return useSyncExternalStore(subscribe, () => easingAway(camera));
}

/**
 * The library measures a card's ports when it mounts the card; ports given
 * to a card already in the page are measured here, so that connections can
 * be drawn to them and dragged onto them.
 */
function useMeasuredPorts(nodes: readonly CardNode[]): void {
  const updateNodeInternals = useUpdateNodeInternals();
  const portlessRef = useRef<ReadonlySet<Id>>(new Set());
  useEffect(() => {
    const gained = nodes.filter((node) => node.data.ports && portlessRef.current.has(node.id)).map((node) => node.id);
    portlessRef.current = new Set(nodes.filter((node) => !node.data.ports).map((node) => node.id));
    if (gained.length > 0) updateNodeInternals(gained);
  }, [nodes, updateNodeInternals]);
}

function FlowCanvas(input: EngineInput) {
  const flow = useReactFlow<CardNode, RouteEdge>();
  const inputRef = useRef(input);
  inputRef.current = input;
  const actions = useStableActions(input);
  const sectionActions = useStableSectionActions(input);
  const [guides, setGuides] = useState<readonly GuideLine[]>([]);
  const [stackTarget, setStackTarget] = useState<StackTarget | undefined>(undefined);
  const stackTargetRef = useRef<StackTarget | undefined>(undefined);
  const stackTimerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [initialView] = useState(input.viewport.get);
  const reportedRef = useRef<BoardView>(initialView);
  const pushedRef = useRef<BoardView | undefined>(undefined);
  const dragRef = useRef<Drag | undefined>(undefined);
  const pressRef = useRef<{ selection: readonly Id[]; alt: boolean }>({ selection: [], alt: false });

  const drawing = useMemo(
    () => boardDrawing(input.doc, input.expanded, input.draggedSectionChildren),
    [input.doc, input.expanded, input.draggedSectionChildren],
  );
  const drawingRef = useRef(drawing);
  drawingRef.current = drawing;
  // The canvas redraws for the camera only when its rested zoom crosses into another band.
  const band = useRestedValue(input.viewport, (view) => zoomBand(view.zoom));
  const overview = useRestedValue(input.viewport, (view) => view.zoom < OVERVIEW_BELOW_ZOOM);

  useEffect(() => {
    input.registerCamera({
      setViewport: (view, options) => void flow.setViewport(view, { duration: options?.duration ?? 0 }),
      getViewport: () => fromViewport(flow.getViewport()),
    });
    return () => inputRef.current.registerCamera(undefined);
  }, [flow]);

  // A camera the window sets (a fit, a located card, a loaded board) is pushed
  // into the library; the library's own camera, passed up, is already there.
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

  const showStackTarget = (target: StackTarget | undefined) => {
    stackTargetRef.current = target;
    setStackTarget(target);
  };

  // A new target starts pending; resting on it for the hold time makes it ready.
  const aimStack = (id: Id | undefined) => {
    if (id === stackTargetRef.current?.id) return;
    clearTimeout(stackTimerRef.current);
    stackTimerRef.current = undefined;
    showStackTarget(id === undefined ? undefined : { id, ready: false });
    if (id === undefined) return;
    stackTimerRef.current = setTimeout(() => {
      if (stackTargetRef.current?.id === id) showStackTarget({ id, ready: true });
    }, inputRef.current.stackHoldMs);
  };

  const endDrag = (cancelled: boolean) => {
    const drag = dragRef.current;
    if (drag === undefined || drag.cancelled) return;
    drag.cancelled = cancelled;
    setGuides([]);
    aimStack(undefined);
    if (cancelled) inputRef.current.cancel();
  };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') endDrag(true);
    };
    const onCancel = () => endDrag(true);
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('blur', onCancel);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('blur', onCancel);
      window.removeEventListener('pointercancel', onCancel);
    };
  }, []);

  useEffect(() => {
    if (!input.hand) return;
    setGuides([]);
    aimStack(undefined);
  }, [input.hand]);

  useEffect(() => () => clearTimeout(stackTimerRef.current), []);

  const beginDrag = (ids: readonly Id[], withColumns: boolean, pointer: Point) => {
    const drawn = new Map<Id, Point>();
    for (const placement of drawingRef.current.visible) {
      if (ids.includes(placement.id)) drawn.set(placement.id, { x: placement.x, y: placement.y });
    }
    dragRef.current = { drawn, withColumns, moved: false, cancelled: false, pointer };
    inputRef.current.start();
  };

  const followPointer = (pointer: Point) => {
    if (dragRef.current !== undefined) dragRef.current.pointer = pointer;
  };

  const finishDrag = (pointer: Point) => {
    const drag = dragRef.current;
    dragRef.current = undefined;
    setGuides([]);
    const target = stackTargetRef.current;
    aimStack(undefined);
    if (drag === undefined || drag.cancelled) return;
    const current = inputRef.current;
    const ids = [...drag.drawn.keys()];
    const columnTaken =
      drag.moved &&
      drag.withColumns &&
      current.dragSection(ids, flow.screenToFlowPosition(pointer), true, pressRef.current.alt);
    const stacking = !columnTaken && target !== undefined && !pressRef.current.alt;
    if (stacking && target.ready) current.dropStack(ids, target.id);
    else if (stacking && drag.moved) current.offerStack(ids, target.id);
    current.finish();
  };

  const previewDrag = (changes: readonly NodeChange<CardNode>[]) => {
    const drag = dragRef.current;
    if (drag === undefined || drag.cancelled) return;
    const positions = new Map<Id, Point>();
    for (const change of changes) {
      if (change.type === 'position' && change.position !== undefined && drag.drawn.has(change.id))
        positions.set(change.id, change.position);
    }
    if (positions.size === 0) return;
    const current = inputRef.current;
    const zoomNow = current.readViewport().zoom;
    if (!drag.moved) {
      const moved = [...positions].some(([id, point]) => {
        const start = drag.drawn.get(id) as Point;
        return pastThreshold((point.x - start.x) * zoomNow, (point.y - start.y) * zoomNow, true);
      });
      if (!moved) return;
      drag.moved = true;
    }
    for (const [id, start] of drag.drawn) if (!positions.has(id)) positions.set(id, start);
    if (drag.withColumns && drag.pointer !== undefined) {
      const ids = [...drag.drawn.keys()];
      const point = flow.screenToFlowPosition(drag.pointer);
      const columnInvolved = current.dragSection(ids, point, false, pressRef.current.alt);
      aimStack(
        columnInvolved || pressRef.current.alt ? undefined : stackDropTarget(drawingRef.current.board, ids, point),
      );
    }
    const board = drawingRef.current.board;
    const rule = {
      snapToGrid: current.doc.snapToGrid === true,
      altHeld: pressRef.current.alt,
      columnInvolved: [...positions.keys()].some((id) => columnOf(board, id) !== undefined),
    };
    const snapped = flowDragChanges(drawingRef.current.visible, positions, zoomNow, rule);
    setGuides(snapped.guides);
    current.preview(snapped.changes);
  };

  const onNodesChange = (changeset: NodeChangeset<CardNode>) => {
    const changes = changeset.toArray();
    previewDrag(changes);
    const selections = changes.filter((change) => change.type === 'select');
    if (selections.length === 0) return;
    const current = inputRef.current;
    const next = new Set(current.selected);
    for (const change of selections) {
      if (change.selected) next.add(change.id);
      else next.delete(change.id);
    }
    const ids = [...next];
    if (ids.length !== current.selected.length || ids.some((id, index) => id !== current.selected[index]))
      current.select(ids);
  };

  // The click that ends a connection drag must not start a pending connection.
  const connectEndedAtRef = useRef(-Infinity);
  const [connecting, setConnecting] = useState(false);
  const edgeState = useMemo<EdgeState>(
    () => ({
      selectedEdge: input.selectedEdge,
      hand: input.hand,
      linking: input.linkFrom !== undefined,
      select: (id) => inputRef.current.selectEdge(id),
    }),
    [input.selectedEdge, input.hand, input.linkFrom],
  );
  const portsState = useMemo<PortsState>(
    () => ({
      linkFrom: input.linkFrom,
      hand: input.hand,
      press: (id, side) => {
        const current = inputRef.current;
        if (performance.now() - connectEndedAtRef.current < PORT_CLICK_QUIET_MS) return;
        if (current.linkFrom === undefined) current.beginLink(id, side);
        else current.connectPlacements(current.linkFrom, id, current.linkSide, side);
      },
    }),
    [input.linkFrom, input.hand],
  );

  const onConnectEnd = (
    event: MouseEvent | TouchEvent,
    state: {
      readonly isValid: boolean | null;
      readonly fromNode: { readonly id: string } | null;
      readonly fromHandle: { readonly id?: string | null } | null;
    },
  ) => {
    setConnecting(false);
    connectEndedAtRef.current = performance.now();
    const current = inputRef.current;
    if (state.isValid === true || state.fromNode === null || current.hand) return;
    const origin = state.fromNode.id;
    const originSide = isEdgeSide(state.fromHandle?.id) ? state.fromHandle.id : 'right';
    const pointer = clientPoint(event);
    const point = flow.screenToFlowPosition(pointer);
    const under = document.elementFromPoint(pointer.x, pointer.y)?.closest<HTMLElement>('[data-placement]')
      ?.dataset.placement;
    if (under === undefined) {
      current.newLinkedNote(origin, point, originSide);
      return;
    }
    const card = drawingRef.current.visible.find((placement) => placement.id === under);
    if (card !== undefined && under !== origin)
      current.connectPlacements(origin, under, originSide, nearestSide(card, point));
  };

  const onDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const current = inputRef.current;
    if (current.hand || !(event.target instanceof Element)) return;
    if (
      event.target.closest('.react-flow__node, button') !== null ||
      event.target.closest('.react-flow__pane') === null
    )
      return;
    current.onNew(flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }));
  };

  // Far out, ports show only while connecting: on the origin card and the card under the pointer.
  const [pointedCard, setPointedCard] = useState<Id | undefined>(undefined);
  const portsOrigin = overview ? input.linkFrom : undefined;
  const portsPointed = portsOrigin === undefined ? undefined : pointedCard;
  const overviewPorts = useMemo(
    () => new Set([portsOrigin, portsPointed].filter((id): id is Id => id !== undefined)),
    [portsOrigin, portsPointed],
  );

  // The cards in the page: those around the view, and those a gesture or an edit holds wherever they are.
  const region = useFlowRegion(input.viewport);
  const mounted = useMemo(() => {
    const kept = new Set(placementsMeeting(drawing.visible, region).map((placement) => placement.id));
    for (const id of [...input.selected, input.editing, input.linkFrom]) if (id !== undefined) kept.add(id);
    return kept;
  }, [drawing.visible, region, input.selected, input.editing, input.linkFrom]);

  const zoomEasing = useZoomEasing(input.viewport);
  const portRule = useMemo<PortRule>(
    () => ({ overview, overviewPorts, zoomEasing }),
    [overview, overviewPorts, zoomEasing],
  );

  // Rebuilt only when what the library draws changes, not on camera moves.
  const nodesRef = useRef<ReadonlyMap<Id, CardNode>>(new Map());
  // Bumped at each frame while cards wait for their ports, so that the next ones get them.
  const [portWave, setPortWave] = useState(0);
  const { nodes, edges, layerRoutes, portsWaiting } = useMemo(() => {
    const elements = libraryElements(
      drawing,
      mounted,
      input.doc,
      input.selected,
      input.selectedEdge,
      stackTarget,
      portRule,
      nodesRef.current,
    );
    nodesRef.current = new Map(elements.nodes.map((node) => [node.id, node]));
    return elements;
  }, [drawing, mounted, input.doc, input.selected, input.selectedEdge, stackTarget, portRule, portWave]);
  useEffect(() => {
    if (!portsWaiting) return undefined;
    const frame = requestAnimationFrame(() => setPortWave((wave) => wave + 1));
    return () => cancelAnimationFrame(frame);
  }, [portsWaiting, nodes]);
  useMeasuredPorts(nodes);

  const context = useCanvasContextValue('flow', input, drawing, band, stackTarget?.id, actions);
  const engineRef = useRef<HTMLDivElement>(null);
  usePortSizes(engineRef, input.viewport);
  const classes = [
    'engine',
    'flow-engine',
    input.hand && 'is-navigating',
    (connecting || input.linkFrom !== undefined) && 'is-connecting',
  ]
    .filter(Boolean)
    .join(' ');

  // The library redraws every card when a handler it is given changes; these never do.
  const connectingRef = useRef(connecting);
  connectingRef.current = connecting;
  const handlers = useStableCallbacks({
    isValidConnection: (connection: { readonly source: string; readonly target: string }) =>
      canConnect(drawingRef.current.board, connection.source, connection.target),
    onNodesChange,
    onNodeDragStart: (event: MouseEvent | TouchEvent, _node: CardNode, dragged: readonly CardNode[]) =>
      beginDrag(
        dragged.map((node) => node.id),
        true,
        clientPoint(event),
      ),
    onNodeDrag: (event: MouseEvent | TouchEvent) => followPointer(clientPoint(event)),
    onNodeDragStop: (event: MouseEvent | TouchEvent) => finishDrag(clientPoint(event)),
    onSelectionDragStart: (event: ReactMouseEvent, dragged: readonly CardNode[]) =>
      beginDrag(
        dragged.map((node) => node.id),
        false,
        clientPoint(event),
      ),
    onSelectionDrag: (event: ReactMouseEvent) => followPointer(clientPoint(event)),
    onSelectionDragStop: (event: ReactMouseEvent) => finishDrag(clientPoint(event)),
    onNodeMouseEnter: (_event: ReactMouseEvent, node: CardNode) => setPointedCard(node.id),
    onNodeMouseLeave: (_event: ReactMouseEvent, node: CardNode) =>
      setPointedCard((pointed) => (pointed === node.id ? undefined : pointed)),
    onNodeClick: (event: ReactMouseEvent, node: CardNode) => {
      if (!inputRef.current.hand) inputRef.current.pickPlacement(node.id, event.shiftKey, pressRef.current.selection);
    },
    onNodeDoubleClick: (_event: ReactMouseEvent, node: CardNode) => {
      if (!inputRef.current.hand && node.data.material.kind !== 'note' && node.data.material.kind !== 'document')
        inputRef.current.open(node.data.material.id);
    },
    onPaneClick: () => inputRef.current.select([]),
    onEdgeClick: (_event: ReactMouseEvent, edge: RouteEdge) => {
      const current = inputRef.current;
      if (!current.hand && current.linkFrom === undefined && !connectingRef.current) current.selectEdge(edge.id);
    },
    onConnectStart: () => setConnecting(true),
    onConnect: (connection: {
      readonly source: string;
      readonly target: string;
      readonly sourceHandle?: string | null;
      readonly targetHandle?: string | null;
    }) => {
      const current = inputRef.current;
      if (current.hand) return;
      const fromSide = isEdgeSide(connection.sourceHandle) ? connection.sourceHandle : undefined;
      const toSide = isEdgeSide(connection.targetHandle) ? connection.targetHandle : undefined;
      current.connectPlacements(connection.source, connection.target, fromSide, toSide);
    },
    onConnectEnd,
    selectEdge: (id: Id | undefined) => inputRef.current.selectEdge(id),
  });

  return (
    <div
      ref={engineRef}
      className={classes}
      data-engine="flow"
      onPointerDownCapture={(event) => {
        pressRef.current = { selection: inputRef.current.selected, alt: event.altKey };
      }}
      onPointerMoveCapture={(event) => {
        pressRef.current = { ...pressRef.current, alt: event.altKey };
      }}
      onDoubleClick={onDoubleClick}
    >
      <CanvasContext.Provider value={context}>
        <PortsContext.Provider value={portsState}>
          <EdgeContext.Provider value={edgeState}>
            <ReactFlow<CardNode, RouteEdge>
              aria-label="Research canvas using React Flow"
              nodes={nodes}
              edges={edges}
              nodeTypes={NODE_TYPES}
              edgeTypes={EDGE_TYPES}
              defaultViewport={initialView}
              minZoom={0.1}
              maxZoom={2.5}
              panOnScroll
              panOnScrollSpeed={1}
              zoomOnScroll={false}
              zoomOnPinch
              zoomOnDoubleClick={false}
              panOnDrag={input.hand ? true : MIDDLE_BUTTON_PAN}
              selectionOnDrag={!input.hand}
              selectionMode={SelectionMode.Partial}
              multiSelectionKeyCode="Shift"
              selectionKeyCode={null}
              panActivationKeyCode={null}
              deleteKeyCode={null}
              nodesDraggable={!input.hand}
              nodesConnectable={!input.hand}
              elementsSelectable={!input.hand}
              connectionMode={ConnectionMode.Loose}
              connectOnClick={false}
              connectionRadius={CONNECTION_RADIUS_PX}
              connectionDragThreshold={CONNECTION_DRAG_THRESHOLD_PX}
              isValidConnection={handlers.isValidConnection}
              disableKeyboardA11y
              nodeDragThreshold={0}
              autoPanOnNodeDrag={!input.hand}
              preventScrolling
              elevateNodesOnSelect={false}
              onNodesChange={handlers.onNodesChange}
              onNodeDragStart={handlers.onNodeDragStart}
              onNodeDrag={handlers.onNodeDrag}
              onNodeDragStop={handlers.onNodeDragStop}
              onSelectionDragStart={handlers.onSelectionDragStart}
              onSelectionDrag={handlers.onSelectionDrag}
              onSelectionDragStop={handlers.onSelectionDragStop}
              onNodeMouseEnter={handlers.onNodeMouseEnter}
              onNodeMouseLeave={handlers.onNodeMouseLeave}
              onNodeClick={handlers.onNodeClick}
              onNodeDoubleClick={handlers.onNodeDoubleClick}
              onPaneClick={handlers.onPaneClick}
              onEdgeClick={handlers.onEdgeClick}
              onConnectStart={handlers.onConnectStart}
              onConnect={handlers.onConnect}
              onConnectEnd={handlers.onConnectEnd}
              proOptions={PRO_OPTIONS}
            >
              <ViewportReporter reportedRef={reportedRef} pushedRef={pushedRef} inputRef={inputRef} />
              <ViewportPortal>
                <ConnectionLayer
                  routes={layerRoutes}
                  selectedEdge={input.selectedEdge}
                  overview={overview}
                  hand={input.hand}
                  linking={input.linkFrom !== undefined}
                  onSelect={handlers.selectEdge}
                />
                <ZoomedLayers
                  drawing={drawing}
                  draggedSectionChildren={input.draggedSectionChildren}
                  hand={input.hand}
                  selectedSection={input.selectedSection}
                  columnDropLine={input.columnDropLine}
                  guides={guides}
                  sectionActions={sectionActions}
                />
              </ViewportPortal>
            </ReactFlow>
          </EdgeContext.Provider>
        </PortsContext.Provider>
      </CanvasContext.Provider>
    </div>
  );
}

export function FlowEngine(input: EngineInput) {
  return (
    <ReactFlowProvider>
      <FlowCanvas {...input} />
    </ReactFlowProvider>
  );
}
