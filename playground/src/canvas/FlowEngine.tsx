// The React Flow engine: the library pans, zooms, drags and draws the
// selection rectangle; this adapter gives it one node per visible card,
// passes its camera and selection changes to the workspace window and turns
// its drags into the gesture operations. The decisions live in ./flow; this
// component wires the library's events to them.

import {
  ConnectionMode,
  ReactFlow,
  ReactFlowProvider,
  SelectionMode,
  ViewportPortal,
  useReactFlow,
  type NodeChangeset,
} from '@xyflow/react';
import '@xyflow/react/dist/base.css';
import { useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { OVERVIEW_BELOW_ZOOM, zoomBand } from '../board/cards';
import { canConnect } from '../board/connections';
import type { Point } from '../board/geometry';
import type { BoardView, Id } from '../model/document';
import { ConnectionLayer } from './BoardLayers';
import { boardDrawing } from './canvasCore';
import {
  CanvasContext,
  useCanvasContextValue,
  useStableActions,
  useStableCallbacks,
  useStableSectionActions,
} from './CanvasContext';
import type { EngineInput } from './engineInput';
import { cardsInPage } from './flow/cameraRules';
import { clientPoint, nextSelection, onBlankCanvas, opensOnDoubleClick } from './flow/cardInput';
import { connectByLibrary, edgeClickSelects, type ConnectionEnd, type LibraryConnection } from './flow/connectionInput';
import { EDGE_TYPES, EdgeContext, NODE_TYPES, PortsContext } from './flow/FlowNodes';
import { ViewportReporter, ZoomedLayers } from './flow/FlowLayers';
import type { CardNode, RouteEdge } from './flow/libraryElements';
import { useCameraBridge, useFlowRegion, usePortSizes } from './flow/useFlowCamera';
import { useConnecting } from './flow/useConnecting';
import { useFlowDrag } from './flow/useFlowDrag';
import { useLibraryElements } from './flow/useLibraryElements';
import { usePortRule } from './flow/usePortRule';
import { useRestedValue } from './useCamera';

const CONNECTION_RADIUS_PX = 32;
const CONNECTION_DRAG_THRESHOLD_PX = 5;
const MIDDLE_BUTTON = 1;
// Props the library compares by identity: the same objects at every render.
const MIDDLE_BUTTON_PAN = [MIDDLE_BUTTON];
const PRO_OPTIONS = { hideAttribution: true };

function FlowCanvas(input: EngineInput) {
  const flow = useReactFlow<CardNode, RouteEdge>();
  const inputRef = useRef(input);
  inputRef.current = input;
  const actions = useStableActions(input);
  const sectionActions = useStableSectionActions(input);
  const [initialView] = useState(input.viewport.get);
  const reportedRef = useRef<BoardView>(initialView);
  const pushedRef = useRef<BoardView | undefined>(undefined);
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

  useCameraBridge(flow, input, inputRef, pushedRef);
  const toBoard = (screen: Point) => flow.screenToFlowPosition(screen);
  const { drag, guides, stackTarget } = useFlowDrag(
    {
      inputRef,
      drawingRef,
      toBoard,
      altHeld: () => pressRef.current.alt,
    },
    input.hand,
  );

  const onNodesChange = (changeset: NodeChangeset<CardNode>) => {
    const changes = changeset.toArray();
    drag.preview(changes);
    const selection = nextSelection(inputRef.current.selected, changes);
    if (selection !== undefined) inputRef.current.select(selection);
  };

  const connections = useConnecting(input, inputRef, drawingRef, toBoard);

  const onDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (inputRef.current.hand || !onBlankCanvas(event.target)) return;
    inputRef.current.onNew(toBoard({ x: event.clientX, y: event.clientY }));
  };

  const { portRule, pointAt, leave } = usePortRule(input.viewport, overview, input.linkFrom);

  // The cards in the page: those around the view, and those a gesture or an edit holds wherever they are.
  const region = useFlowRegion(input.viewport);
  const mounted = useMemo(
    () => cardsInPage(drawing.visible, region, [...input.selected, input.editing, input.linkFrom]),
    [drawing.visible, region, input.selected, input.editing, input.linkFrom],
  );

  const { nodes, edges, layerRoutes } = useLibraryElements({
    drawing,
    mounted,
    doc: input.doc,
    selectedIds: input.selected,
    selectedEdgeId: input.selectedEdge,
    stackTarget,
    portRule,
  });

  const context = useCanvasContextValue('flow', input, drawing, band, stackTarget?.id, actions);
  const engineRef = useRef<HTMLDivElement>(null);
  usePortSizes(engineRef, input.viewport);
  const classes = [
    'engine',
    'flow-engine',
    input.hand && 'is-navigating',
    (connections.connecting || input.linkFrom !== undefined) && 'is-connecting',
  ]
    .filter(Boolean)
    .join(' ');

  // The library redraws every card when a handler it is given changes; these never do.
  const handlers = useStableCallbacks({
    isValidConnection: (connection: { readonly source: string; readonly target: string }) =>
      canConnect(drawingRef.current.board, connection.source, connection.target),
    onNodesChange,
    onNodeDragStart: (event: MouseEvent | TouchEvent, _node: CardNode, dragged: readonly CardNode[]) =>
      drag.begin(
        dragged.map((node) => node.id),
        true,
        clientPoint(event),
      ),
    onNodeDrag: (event: MouseEvent | TouchEvent) => drag.follow(clientPoint(event)),
    onNodeDragStop: (event: MouseEvent | TouchEvent) => drag.finish(clientPoint(event)),
    onSelectionDragStart: (event: ReactMouseEvent, dragged: readonly CardNode[]) =>
      drag.begin(
        dragged.map((node) => node.id),
        false,
        clientPoint(event),
      ),
    onSelectionDrag: (event: ReactMouseEvent) => drag.follow(clientPoint(event)),
    onSelectionDragStop: (event: ReactMouseEvent) => drag.finish(clientPoint(event)),
    onNodeMouseEnter: (_event: ReactMouseEvent, node: CardNode) => pointAt(node.id),
    onNodeMouseLeave: (_event: ReactMouseEvent, node: CardNode) => leave(node.id),
    onNodeClick: (event: ReactMouseEvent, node: CardNode) => {
      if (!inputRef.current.hand) inputRef.current.pickPlacement(node.id, event.shiftKey, pressRef.current.selection);
    },
    onNodeDoubleClick: (_event: ReactMouseEvent, node: CardNode) => {
      if (!inputRef.current.hand && opensOnDoubleClick(node.data.material)) inputRef.current.open(node.data.material.id);
    },
    onPaneClick: () => inputRef.current.select([]),
    onEdgeClick: (_event: ReactMouseEvent, edge: RouteEdge) => {
      if (edgeClickSelects(inputRef.current, connections.connectingRef.current)) inputRef.current.selectEdge(edge.id);
    },
    onConnectStart: () => connections.start(),
    onConnect: (connection: LibraryConnection) => connectByLibrary(inputRef.current, connection),
    onConnectEnd: (event: MouseEvent | TouchEvent, end: ConnectionEnd) => connections.end(event, end),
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
        <PortsContext.Provider value={connections.portsState}>
          <EdgeContext.Provider value={connections.edgeState}>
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
