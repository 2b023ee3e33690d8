/**
 * Random commands for property tests and the benchmark. Each command source is
 * a plain function in a list; `ALL_COMMAND_SOURCES` joins the material
 * commands' own generator to the board commands. No test framework is
 * imported here, so benchmarks can use it too.
 */

import type { Id, Placement, WorkspaceDocument } from './document';
import type { Material } from './material';
import { randomMaterialCommand } from './materialCommands.testing';
import type { Command } from './reducer';
import { buildColumn, buildEdge, buildMaterial, buildPlacement, buildSection } from './testing';

/** Deterministic numbers in [0, 1) from a seed (mulberry32). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(state ^ (state >>> 15), state | 1);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 2 ** 32;
  };
}

/** What a command source draws from: the random numbers and a supply of fresh ids. */
export interface CommandDraw {
  readonly random: () => number;
  readonly freshId: () => Id;
  /** A random element, or undefined for an empty list. */
  pick<T>(items: readonly T[]): T | undefined;
}

export function commandDraw(seed: number): CommandDraw {
  const random = seededRandom(seed);
  let counter = 0;
  return {
    random,
    freshId: () => {
      counter += 1;
      return `fresh-${counter}`;
    },
    pick: (items) => items[Math.floor(random() * items.length)],
  };
}

/** One kind of random command for a document; undefined when the document offers nothing for it. */
export type CommandSource = (document: WorkspaceDocument, draw: CommandDraw) => Command | undefined;

function placementIds(document: WorkspaceDocument): Id[] {
  return document.placements.map((placement) => placement.id);
}

/** Mostly ids of the board, now and then one that names nothing, so refusals are exercised too. */
function someId(document: WorkspaceDocument, draw: CommandDraw): Id {
  return draw.random() < 0.9 ? (draw.pick(placementIds(document)) ?? 'missing') : 'missing';
}

function someIds(document: WorkspaceDocument, draw: CommandDraw): Id[] {
  const count = 1 + Math.floor(draw.random() * 3);
  return Array.from({ length: count }, () => someId(document, draw));
}

function columnIds(document: WorkspaceDocument): Id[] {
  return (document.sections ?? []).filter((section) => section.layout === 'vertical').map((section) => section.id);
}

function someEnd(document: WorkspaceDocument, draw: CommandDraw): Id {
  return draw.random() < 0.15 ? (draw.pick(columnIds(document)) ?? someId(document, draw)) : someId(document, draw);
}

function newCard(draw: CommandDraw, kind: Material['kind'] = 'note'): { object: Material; placement: Placement } {
  const id = draw.freshId();
  const x = Math.round(draw.random() * 4000);
  const y = Math.round(draw.random() * 4000);
  const object: Material =
    kind === 'checklist' ? buildMaterial('checklist', id, { items: [] }) : buildMaterial(kind, id);
  return { object, placement: buildPlacement(draw.freshId(), id, { x, y }) };
}

const TONES = ['sage', 'rose', 'coral', undefined] as const;
const BOARD_IDS = ['root', 'other', 'parent', 'missing'] as const;

/** Random board commands, each kind equally likely, with fields drawn from the document. */
export const BOARD_COMMAND_SOURCES: readonly CommandSource[] = [
  (_, draw) => ({ type: 'add', ...newCard(draw, draw.random() < 0.2 ? 'checklist' : 'note') }),
  (document, draw) => {
    const card = newCard(draw);
    const sectionId = draw.pick(columnIds(document));
    return { type: 'add', ...card, ...(sectionId !== undefined && { sectionId, sectionIndex: 0 }) };
  },
  (document, draw) => {
    const objectId = draw.pick(Object.keys(document.objects)) ?? 'missing';
    return { type: 'placeObject', placement: buildPlacement(draw.freshId(), objectId) };
  },
  (document, draw) => {
    const objectId = draw.pick(document.inbox ?? []) ?? 'missing';
    return { type: 'placeInbox', placement: buildPlacement(draw.freshId(), objectId) };
  },
  (_, draw) => {
    const card = newCard(draw, 'board');
    return { type: 'addBoard', boardId: draw.freshId(), ...card };
  },
  (document, draw) => ({ type: 'addLinked', ...newCard(draw), edge: buildEdge(draw.freshId(), someId(document, draw), 'x') }),
  (document, draw) => {
    const card = newCard(draw);
    const from = someId(document, draw);
    return { type: 'addLinked', ...card, edge: buildEdge(draw.freshId(), from, card.placement.id) };
  },
  (document, draw) => ({ type: 'reuse', id: someId(document, draw), newId: draw.freshId() }),
  (document, draw) => ({ type: 'remove', ids: someIds(document, draw) }),
  (document, draw) => ({ type: 'movePlacement', id: someId(document, draw), boardId: draw.pick(BOARD_IDS) ?? 'root' }),
  (document, draw) => ({
    type: 'geometry',
    changes: { [someId(document, draw)]: { x: Math.round(draw.random() * 3000), y: Math.round(draw.random() * 3000) } },
    isolateGroup: draw.random() < 0.5,
  }),
  (document, draw) => ({ type: 'layer', ids: someIds(document, draw), front: draw.random() < 0.5 }),
  (document, draw) => {
    const tone = draw.pick(TONES);
    return { type: 'setCardTone', ids: someIds(document, draw), ...(tone !== undefined && { tone }) };
  },
  (document, draw) => {
    const id = draw.pick(Object.keys(document.objects)) ?? 'missing';
    return { type: 'editCanvasObject', id, fields: { title: `Title ${Math.floor(draw.random() * 3)}` } };
  },
  (document, draw) => ({ type: 'connect', edge: buildEdge(draw.freshId(), someEnd(document, draw), someEnd(document, draw)) }),
  (document, draw) => {
    const edge = draw.pick(document.edges);
    if (edge === undefined) return undefined;
    const fields = draw.random() < 0.5 ? { label: `label ${Math.floor(draw.random() * 3)}` } : { to: someEnd(document, draw) };
    return { type: 'editConnection', id: edge.id, fields };
  },
  (document, draw) => ({ type: 'removeConnection', id: draw.pick(document.edges)?.id ?? 'missing' }),
  (document, draw) => ({ type: 'group', ids: someIds(document, draw), groupId: draw.freshId() }),
  (document, draw) => {
    const groupId = draw.pick(document.placements.flatMap((placement) => placement.groupId ?? []));
    return { type: 'ungroup', groupId: groupId ?? 'missing' };
  },
  (document, draw) => {
    const ids = someIds(document, draw);
    return { type: 'stack', ids, stackId: draw.freshId(), ...(draw.random() < 0.5 && { headId: ids.at(-1) }) };
  },
  (document, draw) => ({ type: 'unstack', ids: someIds(document, draw) }),
  (document, draw) => {
    const stackId = draw.pick(document.placements.flatMap((placement) => placement.stackId ?? []));
    return { type: 'dissolve', stackId: stackId ?? 'missing' };
  },
  (document, draw) => {
    const existing = draw.pick(document.sections ?? []);
    if (existing === undefined || draw.random() < 0.3) {
      const column = draw.random() < 0.5;
      const id = draw.freshId();
      return {
        type: 'section',
        section: column ? buildColumn(id, [], { x: 6000, y: 0 }) : buildSection(id, { x: 6000, y: 3000 }),
      };
    }
    return { type: 'section', section: { ...existing, x: existing.x + 50, collapsed: draw.random() < 0.2 } };
  },
  (document, draw) => {
    const into = draw.random() < 0.6;
    const sectionId = into ? draw.pick(columnIds(document)) : undefined;
    return { type: 'reparentSection', ids: [someId(document, draw)], ...(sectionId !== undefined && { sectionId }) };
  },
  (document, draw) => ({
    type: 'removeSection',
    id: draw.pick(document.sections ?? [])?.id ?? 'missing',
    removeChildren: draw.random() < 0.5,
  }),
  (document, draw) => ({
    type: 'duplicateSection',
    id: draw.pick(columnIds(document)) ?? 'missing',
    newId: draw.freshId(),
    nextId: draw.freshId,
  }),
  (_, draw) => ({
    type: 'setBoardAppearance',
    appearance: { version: 1, surface: draw.pick(['chalk', 'paper']), texture: 'dots', intensity: 0.2 },
  }),
  (_, draw) => ({ type: 'setBoardSnap', enabled: draw.random() < 0.5 }),
  (_, draw) => ({ type: 'renameBoard', title: draw.pick(['Root', 'Renamed', '  ', 'Other']) ?? '' }),
];

/** Board commands, and material commands drawn as often as all board commands together. */
export const ALL_COMMAND_SOURCES: readonly CommandSource[] = [
  ...BOARD_COMMAND_SOURCES,
  ...BOARD_COMMAND_SOURCES.map(() => (document: WorkspaceDocument, draw: CommandDraw) =>
    randomMaterialCommand(document, draw.random),
  ),
];

/** A random command from the sources; sources with nothing to offer are drawn again. */
export function randomCommand(
  document: WorkspaceDocument,
  draw: CommandDraw,
  sources: readonly CommandSource[] = BOARD_COMMAND_SOURCES,
): Command {
  for (;;) {
    const command = draw.pick(sources)?.(document, draw);
    if (command !== undefined) return command;
  }
}
