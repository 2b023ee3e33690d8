/**
 * Builders of small boards for the board tests. A card is a placement and the
 * material it shows, both under the card's id, so a test names each card once.
 * Add builders at the end; keep the existing ones' defaults stable.
 */

import type { Board, Edge, EdgeSide, Id, Placement, Section } from '../model/document';
import type { ChecklistItem, Material, MaterialKind } from '../model/material';
import { buildBoard, buildMaterial, buildPlacement, byId } from '../model/testing';
import type { PreferenceKey, PreferenceStore } from './device';
import type { Bounds, RotatedRect } from './geometry';
import type { CanvasBoard } from './layout';

export const kTrashedAt = '2024-05-01T10:00:00.000Z';

export interface TestCard {
  readonly placement: Placement;
  readonly material: Material;
}

/** A card whose placement and material both have the id `id`. */
export function buildCard(
  id: Id,
  kind: MaterialKind = 'note',
  placement: Partial<Placement> = {},
  material: Partial<Material> = {},
): TestCard {
  return { placement: buildPlacement(id, id, placement), material: buildMaterial(kind, id, material) };
}

/** Checklist items with the given texts, unchecked. */
export function buildChecklistItems(...texts: string[]): ChecklistItem[] {
  return texts.map((text, index) => ({ id: `item-${index}`, text, checked: false }));
}

export interface CanvasBoardInput {
  readonly cards?: readonly TestCard[];
  readonly sections?: readonly Section[];
  readonly edges?: readonly Edge[];
  /** Ids of cards whose materials are in the Trash. */
  readonly trashed?: readonly Id[];
  /** Materials without a card on this board. */
  readonly materials?: readonly Material[];
}

/** A board with its cards in the given (drawing) order and their materials. */
export function buildCanvasBoard(input: CanvasBoardInput = {}): Board & CanvasBoard {
  const cards = input.cards ?? [];
  const board = buildBoard({
    placements: cards.map((card) => card.placement),
    edges: [...(input.edges ?? [])],
    ...(input.sections === undefined ? {} : { sections: [...input.sections] }),
  });
  const trashed = input.trashed ?? [];
  return {
    ...board,
    objects: byId(...cards.map((card) => card.material), ...(input.materials ?? [])),
    ...(trashed.length === 0 ? {} : { trash: Object.fromEntries(trashed.map((id) => [id, kTrashedAt])) }),
  };
}

/** The placement with the id, failing the test when there is none. */
export function placementById(board: CanvasBoard, id: Id): Placement {
  const placement = board.placements.find((candidate) => candidate.id === id);
  if (placement === undefined) throw new Error(`No placement ${id}`);
  return placement;
}

/** The section with the id, failing the test when there is none. */
export function sectionById(board: CanvasBoard, id: Id): Section {
  const section = (board.sections ?? []).find((candidate) => candidate.id === id);
  if (section === undefined) throw new Error(`No section ${id}`);
  return section;
}

/** The x, y, w, h and rotation of a placement, for comparing where cards are drawn. */
export function geometryOf(board: CanvasBoard, id: Id): Pick<Placement, 'x' | 'y' | 'w' | 'h' | 'rotation'> {
  const { x, y, w, h, rotation } = placementById(board, id);
  return { x, y, w, h, rotation };
}

/** A routing fixture: cards as routing takes them and the connections between them. */
export interface RoutingGrid {
  readonly cards: readonly (RotatedRect & { readonly id: Id })[];
  readonly edges: readonly Edge[];
}

const kRoutingGridCellWidthUnits = 360;
const kRoutingGridCellHeightUnits = 280;
const kRoutingGridTiltedShare = 0.1;
const kRoutingGridMaxTiltDegrees = 8;
const kRoutingGridNearShare = 0.8;
const kRoutingGridNearReachCells = 1;
const kRoutingGridFarReachCells = 3;
/** Draws that land on a pair already joined are retried, within this many draws per connection. */
const kRoutingGridAttemptsPerEdge = 20;
const kRoutingGridSides: readonly EdgeSide[] = ['left', 'right', 'top', 'bottom'];
/** Share of connections whose sides are drawn at random instead of facing each other. */
const kRoutingGridRandomSidesShare = 0.15;

/** The sides a person would pick: those facing each other along the longer axis between the cards. */
function facingSides(columnStep: number, rowStep: number): readonly [EdgeSide, EdgeSide] {
  if (Math.abs(columnStep) >= Math.abs(rowStep)) return columnStep >= 0 ? ['right', 'left'] : ['left', 'right'];
  return rowStep >= 0 ? ['bottom', 'top'] : ['top', 'bottom'];
}

/** Deterministic numbers in [0, 1) from a seed (mulberry32), so a fixture is the same on every run. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(state ^ (state >>> 15), state | 1);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 2 ** 32;
  };
}

/**
 * Cards of varied size on a jittered grid, a few of them tilted, joined by
 * connections that mostly reach a near card and sometimes one further away, so
 * that some curves run through other cards; every fourth connection is labelled.
 */
export function buildRoutingGrid(columns: number, rows: number, edgeCount: number, seed: number): RoutingGrid {
  const random = seededRandom(seed);
  const between = (low: number, high: number) => low + (high - low) * random();
  const cards = Array.from({ length: columns * rows }, (_, index) => {
    const column = index % columns;
    const row = Math.floor(index / columns);
    const tilted = random() < kRoutingGridTiltedShare;
    return {
      id: `card-${index}`,
      x: column * kRoutingGridCellWidthUnits + between(0, 60),
      y: row * kRoutingGridCellHeightUnits + between(0, 60),
      w: between(200, 290),
      h: between(120, 200),
      rotation: tilted ? between(-kRoutingGridMaxTiltDegrees, kRoutingGridMaxTiltDegrees) : 0,
    };
  });
  const joined = new Set<string>();
  const edges: Edge[] = [];
  for (let attempt = 0; edges.length < edgeCount && attempt < edgeCount * kRoutingGridAttemptsPerEdge; attempt += 1) {
    const from = Math.floor(random() * cards.length);
    const reach = random() < kRoutingGridNearShare ? kRoutingGridNearReachCells : kRoutingGridFarReachCells;
    const column = Math.min(columns - 1, Math.max(0, (from % columns) + Math.round(between(-reach, reach))));
    const row = Math.min(rows - 1, Math.max(0, Math.floor(from / columns) + Math.round(between(-reach, reach))));
    const to = row * columns + column;
    const pair = from < to ? `${from}:${to}` : `${to}:${from}`;
    if (from === to || joined.has(pair)) continue;
    joined.add(pair);
    const randomSide = () => kRoutingGridSides[Math.floor(random() * kRoutingGridSides.length)] ?? 'right';
    const [fromSide, toSide] =
      random() < kRoutingGridRandomSidesShare
        ? [randomSide(), randomSide()]
        : facingSides(column - (from % columns), row - Math.floor(from / columns));
    edges.push({
      id: `edge-${edges.length}`,
      from: `card-${from}`,
      to: `card-${to}`,
      label: edges.length % 4 === 0 ? `link ${edges.length}` : '',
      fromSide,
      toSide,
    });
  }
  return { cards, edges };
}

/** A box by its sides, written in the order left, top, right, bottom. */
export function box(left: number, top: number, right: number, bottom: number): Bounds {
  return { left, top, right, bottom };
}

/** Preferences held as stored text, like the page's storage; `refuseWrites` makes every write fail. */
export function memoryPreferences(
  stored: Record<string, string> = {},
  refuseWrites = false,
): PreferenceStore & { readonly stored: Record<string, string> } {
  return {
    stored,
    readJson<Value>(key: PreferenceKey, fallback: Value, accept: (value: unknown) => value is Value): Value {
      const text = stored[key];
      if (text === undefined) return fallback;
      try {
        const value: unknown = JSON.parse(text);
        return accept(value) ? value : fallback;
      } catch {
        return fallback;
      }
    },
    writeJson(key: PreferenceKey, value: unknown): boolean {
      if (refuseWrites) return false;
      stored[key] = JSON.stringify(value);
      return true;
    },
  };
}
