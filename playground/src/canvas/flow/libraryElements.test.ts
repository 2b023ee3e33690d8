// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Route } from '../../board/routing';
import { newDocument, type Id, type WorkspaceDocument } from '../../model/document';
import { buildEdge, buildMaterial, buildPlacement, byId } from '../../model/testing';
import type { BoardDrawing } from '../canvasCore';
import {
  CARDS_PORTED_PER_FRAME,
  libraryElements,
  type CardNode,
  type ElementSources,
  type PortRule,
} from './libraryElements';

const NO_NODES: ReadonlyMap<Id, CardNode> = new Map();
const NEAR: PortRule = { overview: false, overviewPorts: new Set(), zoomEasing: false };

function cardsDoc(count: number): WorkspaceDocument {
  const ids = Array.from({ length: count }, (_, index) => String.fromCharCode(97 + (index % 26)) + String(index));
  return {
    ...newDocument(),
    placements: ids.map((id, index) => buildPlacement(`p-${id}`, id, { x: index * 300, y: 0, w: 200, h: 150 })),
    objects: byId(...ids.map((id) => buildMaterial('source', id))),
  };
}

/** A drawing of the document's cards with the given routes; the routes' geometry does not matter here. */
function drawn(doc: WorkspaceDocument, routes: readonly { from: Id; to: Id; detour?: boolean }[] = []): BoardDrawing {
  const edges = routes.map((route, index) => buildEdge(`e${index}`, route.from, route.to));
  const board = { ...doc, edges };
  return {
    board,
    visible: doc.placements,
    routes: edges.map((edge, index): Route => ({ edge, path: '', detour: routes[index]?.detour === true })),
    columnMembers: new Set(),
    stackSizes: new Map(),
  };
}

function sources(drawing: BoardDrawing, overrides: Partial<ElementSources> = {}): ElementSources {
  return {
    drawing,
    mounted: new Set(drawing.visible.map((placement) => placement.id)),
    doc: drawing.board,
    selectedIds: [],
    selectedEdgeId: undefined,
    stackTarget: undefined,
    portRule: NEAR,
    ...overrides,
  };
}

const byNodeId = (nodes: readonly CardNode[]) => new Map(nodes.map((node) => [node.id, node]));

describe('the ports of the cards the library draws', () => {
  const doc = cardsDoc(2);
  const drawing = drawn(doc);
  const withPorts = byNodeId(libraryElements(sources(drawing), NO_NODES).nodes);
  const withoutPorts = byNodeId(libraryElements(sources(drawing, { portRule: { ...NEAR, zoomEasing: true } }), NO_NODES).nodes);

  it.each([
    { name: 'a card new to the page, near', rule: NEAR, earlier: NO_NODES, ports: true, waiting: false },
    { name: 'a card new to the page while a zoom eases', rule: { ...NEAR, zoomEasing: true }, earlier: NO_NODES, ports: false, waiting: false },
    { name: 'a card that had ports, while a zoom eases', rule: { ...NEAR, zoomEasing: true }, earlier: withPorts, ports: true, waiting: false },
    { name: 'a card without ports, while a zoom eases', rule: { ...NEAR, zoomEasing: true }, earlier: withoutPorts, ports: false, waiting: false },
    { name: 'a card without ports, once the zoom settled', rule: NEAR, earlier: withoutPorts, ports: true, waiting: false },
    { name: 'a card far out, neither origin nor pointed at', rule: { ...NEAR, overview: true }, earlier: withPorts, ports: false, waiting: false },
    {
      name: 'a card far out that a connection starts from',
      rule: { ...NEAR, overview: true, overviewPorts: new Set([doc.placements[0]?.id ?? '']) },
      earlier: NO_NODES,
      ports: true,
      waiting: false,
    },
  ])('$name: ports $ports', ({ rule, earlier, ports, waiting }) => {
    const elements = libraryElements(sources(drawing, { portRule: rule }), earlier);
    expect(elements.nodes[0]?.data.ports).toBe(ports);
    expect(elements.portsWaiting).toBe(waiting);
  });

  it('gives the cards a settled zoom left without ports theirs a frame at a time, until every card has them', () => {
    const many = drawn(cardsDoc(CARDS_PORTED_PER_FRAME + 6));
    const eased = libraryElements(sources(many, { portRule: { ...NEAR, zoomEasing: true } }), NO_NODES);
    const first = libraryElements(sources(many), byNodeId(eased.nodes));
    expect(first.nodes.filter((node) => node.data.ports)).toHaveLength(CARDS_PORTED_PER_FRAME);
    expect(first.portsWaiting).toBe(true);
    const second = libraryElements(sources(many), byNodeId(first.nodes));
    expect(second.nodes.every((node) => node.data.ports)).toBe(true);
    expect(second.portsWaiting).toBe(false);
  });
});

describe('the nodes the library is given', () => {
  const doc = cardsDoc(3);
  const drawing = drawn(doc, [{ from: 'p-a0', to: 'p-b1' }]);
  const [first, second, third] = doc.placements.map((placement) => placement.id) as [Id, Id, Id];

  it('keeps every earlier node whose parts are unchanged, so the library redraws only the changed card', () => {
    const before = libraryElements(sources(drawing), NO_NODES).nodes;
    const after = libraryElements(sources(drawing, { selectedIds: [second] }), byNodeId(before)).nodes;
    expect(after.map((node, index) => node === before[index])).toEqual([true, false, true]);
    expect(after[1]?.selected).toBe(true);
  });

  it('leaves out cards not in the page and cards whose material is missing', () => {
    const { [doc.placements[2]?.objectId ?? '']: _missing, ...objects } = doc.objects;
    const elements = libraryElements(sources(drawing, { mounted: new Set([first, third]), doc: { ...doc, objects } }), NO_NODES);
    expect(elements.nodes.map((node) => node.id)).toEqual([first]);
  });

  it.each([
    { name: 'the ends of the selected connection', overrides: { selectedEdgeId: 'e0' }, classes: ['connection-endpoint', 'connection-endpoint', undefined] },
    { name: 'a pending stack target', overrides: { stackTarget: { id: second, ready: false } }, classes: [undefined, 'stack-drop-target', undefined] },
    { name: 'a ready stack target', overrides: { stackTarget: { id: third, ready: true } }, classes: [undefined, undefined, 'stack-drop-target drop-ready'] },
  ])('marks $name', ({ overrides, classes }) => {
    const nodes = libraryElements(sources(drawing, overrides), NO_NODES).nodes;
    expect(nodes.map((node) => node.className)).toEqual(classes);
  });
});

describe('the connections the library draws and those left to the layer', () => {
  const doc = cardsDoc(3);
  const [a, b, c] = doc.placements.map((placement) => placement.id) as [Id, Id, Id];
  const drawing = drawn(doc, [
    { from: a, to: b },
    { from: b, to: c, detour: true },
    { from: a, to: c },
  ]);
  const eased = byNodeId(libraryElements(sources(drawing, { portRule: { ...NEAR, zoomEasing: true } }), NO_NODES).nodes);
  const portedAB = new Map([...eased].map(([id, node]) => [id, id === c ? node : { ...node, data: { ...node.data, ports: true } }]));

  it.each([
    { name: 'near, every card ported: all but the detour', rule: NEAR, earlier: NO_NODES, library: ['e0', 'e2'] },
    { name: 'a card still without ports: none to it', rule: { ...NEAR, zoomEasing: true }, earlier: portedAB, library: ['e0'] },
    { name: 'far out: none', rule: { ...NEAR, overview: true, overviewPorts: new Set([a, b]) }, earlier: NO_NODES, library: [] },
  ])('$name', ({ rule, earlier, library }) => {
    const elements = libraryElements(sources(drawing, { portRule: rule }), earlier);
    expect(elements.edges.map((edge) => edge.id)).toEqual(library);
    const layer = elements.layerRoutes.map((route) => route.edge.id);
    expect([...layer, ...library].sort()).toEqual(['e0', 'e1', 'e2']);
  });
});
