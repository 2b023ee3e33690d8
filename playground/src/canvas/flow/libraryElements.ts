// The React Flow library's nodes and edges for a board drawing: one node per
// card in the page, the connections the library can draw between measured
// ports, and the rest left to the connection layer. Nodes made from unchanged
// parts are kept, so the library redraws only the cards that changed.

import type { Edge as FlowEdge, Node as FlowNode } from '@xyflow/react';
import type { Route } from '../../board/routing';
import { ownMember, type Id, type Placement, type WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import type { BoardDrawing } from '../canvasCore';

// Cards a zoom brought into the page get their ports over a few frames once it
// settles: all at once, the library measured every port of hundreds of cards
// in the one frame.
export const CARDS_PORTED_PER_FRAME = 24;

/** The card dragged cards would stack onto, and whether they have rested on it long enough. */
export interface StackTarget {
  readonly id: Id;
  readonly ready: boolean;
}

export type StackDrop = 'pending' | 'ready' | undefined;

export interface CardData extends Record<string, unknown> {
  readonly placement: Placement;
  readonly material: Material;
  readonly ports: boolean;
  readonly stackDrop: StackDrop;
}

export interface RouteData extends Record<string, unknown> {
  readonly route: Route;
}

export type CardNode = FlowNode<CardData, 'research'>;
export type RouteEdge = FlowEdge<RouteData, 'material'>;

/** Which cards carry ports. */
export interface PortRule {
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

/** What the library's elements are made from at one render. */
export interface ElementSources {
  readonly drawing: BoardDrawing;
  /** The cards in the page. */
  readonly mounted: ReadonlySet<Id>;
  readonly doc: WorkspaceDocument;
  readonly selectedIds: readonly Id[];
  readonly selectedEdgeId: Id | undefined;
  readonly stackTarget: StackTarget | undefined;
  readonly portRule: PortRule;
}

export interface LibraryElements {
  readonly nodes: CardNode[];
  readonly edges: RouteEdge[];
  /** The routes the connection layer draws itself. */
  readonly layerRoutes: readonly Route[];
  /** Cards are still waiting for their ports: another frame should give them. */
  readonly portsWaiting: boolean;
}

function stackDropState(target: StackTarget | undefined, id: Id): StackDrop {
  if (target?.id !== id) return undefined;
  return target.ready ? 'ready' : 'pending';
}

function nodeClasses(endpoint: boolean, stackDrop: StackDrop): string | undefined {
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
  readonly stackDrop: StackDrop;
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

function cardNodes(sources: ElementSources, earlier: ReadonlyMap<Id, CardNode>, budget: PortBudget): CardNode[] {
  const { drawing, mounted, doc, stackTarget, portRule } = sources;
  const selected = new Set(sources.selectedIds);
  const selectedEdge = drawing.board.edges.find((edge) => edge.id === sources.selectedEdgeId);
  const endpoints = new Set(selectedEdge === undefined ? [] : [selectedEdge.from, selectedEdge.to]);
  // A loop, not flatMap: most of a large board's cards are out of the page, and
  // each would leave an empty list behind at every camera move.
  const nodes: CardNode[] = [];
  drawing.visible.forEach((placement, index) => {
    if (!mounted.has(placement.id)) return;
    const material = ownMember(doc.objects, placement.objectId);
    if (material === undefined) return;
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
    nodes.push(madeFrom(kept, parts) ? kept : cardNode(parts));
  });
  return nodes;
}

function routeEdge(route: Route): RouteEdge {
  return {
    id: route.edge.id,
    source: route.edge.from,
    target: route.edge.to,
    type: 'material',
    data: { route },
    selectable: false,
    focusable: false,
    className: 'material-edge',
  };
}

/**
 * The library's nodes and edges for a drawing, and the routes the connection
 * layer draws itself. A card whose node would be made from the same parts
 * keeps its earlier node: the library redraws a card whose node object is new,
 * so a change to the cards in the page (a camera leaving its region) redraws
 * only the cards it adds instead of every card.
 */
export function libraryElements(sources: ElementSources, earlier: ReadonlyMap<Id, CardNode>): LibraryElements {
  const { drawing, portRule } = sources;
  const budget: PortBudget = { left: CARDS_PORTED_PER_FRAME, waiting: false };
  const nodes = cardNodes(sources, earlier, budget);
  // The library draws a connection only between measured ports; the layer draws the rest.
  const ported = new Set(nodes.filter((node) => node.data.ports).map((node) => node.id));
  const libraryRoutes = portRule.overview
    ? []
    : drawing.routes.filter((route) => !route.detour && ported.has(route.edge.from) && ported.has(route.edge.to));
  const libraryRouteIds = new Set(libraryRoutes.map((route) => route.edge.id));
  const layerRoutes = drawing.routes.filter((route) => !libraryRouteIds.has(route.edge.id));
  return { nodes, edges: libraryRoutes.map(routeEdge), layerRoutes, portsWaiting: !portRule.zoomEasing && budget.waiting };
}
