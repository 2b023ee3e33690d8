/**
 * Test support for the command reducer: a small workspace that exercises every
 * board rule, a check that unchanged records keep their identity, and tables
 * of accepted and refused commands built on both.
 */

import { expect, it } from 'vitest';
import type { Id, Placement, Relationship, Section, WorkspaceDocument } from './document';
import type { Material } from './material';
import { type Command, CommandReducer } from './reducer';
import {
  buildBoard,
  buildBoardCard,
  buildColumn,
  buildDocument,
  buildEdge,
  buildMaterial,
  buildPlacement,
  buildSection,
  byId,
} from './testing';

export const TRASHED_AT = '2024-05-01T10:00:00.000Z';

function note(id: Id, overrides: Partial<Material> = {}): Material {
  return buildMaterial('note', id, overrides);
}

/**
 * The current board "root" holds:
 * - loose notes a (0, 0), b (400, 0), c (800, 0) and an image d (0, 400);
 * - a group "grp" of g1, g2, g3 and a stack "stk" of s1, s2 (s1 is the head);
 * - a column "col" (collapsed false) of m1, m2, and a frame "frame" at (2000, 0) holding card f;
 * - the card t of a trashed note, and a connection "e-ab" from a to b standing for "r-ab".
 * The board "other" is empty; the board "parent" holds a card of "root", so a
 * card of "parent" may not go on "root". The material "inboxed" waits in the Inbox.
 */
export function buildReducerWorkspace(): WorkspaceDocument {
  const placements: Placement[] = [
    buildPlacement('a', 'a'),
    buildPlacement('b', 'b', { x: 400 }),
    buildPlacement('c', 'c', { x: 800 }),
    buildPlacement('d', 'd', { y: 400 }),
    buildPlacement('g1', 'g1', { y: 800, groupId: 'grp' }),
    buildPlacement('g2', 'g2', { x: 300, y: 800, groupId: 'grp' }),
    buildPlacement('g3', 'g3', { x: 600, y: 800, groupId: 'grp' }),
    buildPlacement('s1', 's1', { y: 1200, stackId: 'stk' }),
    buildPlacement('s2', 's2', { y: 1200, stackId: 'stk' }),
    buildPlacement('m1', 'm1', { x: 5000, y: 5000 }),
    buildPlacement('m2', 'm2', { x: 5000, y: 5400 }),
    buildPlacement('f', 'f', { x: 2050, y: 60 }),
    buildPlacement('t', 't', { y: 1600 }),
  ];
  const materials = placements.map((placement) => note(placement.id));
  const image = buildMaterial('image', 'd');
  const sections: Section[] = [
    buildColumn('col', ['m1', 'm2'], { x: 1200, y: 0 }),
    buildSection('frame', { x: 2000, y: 0, w: 600, h: 600 }),
  ];
  const relationship: Relationship = { id: 'r-ab', from: 'a', to: 'b', type: 'related_to' };
  return buildDocument({
    version: 2,
    boardTitle: 'Root',
    placements,
    edges: [buildEdge('e-ab', 'a', 'b', { relationshipId: 'r-ab' })],
    sections,
    objects: byId(
      ...materials.map((material) => (material.id === 'd' ? image : material)),
      note('inboxed'),
      buildBoardCard('card-of-root', 'root'),
      buildBoardCard('card-of-parent', 'parent'),
      buildBoardCard('card-of-other', 'other'),
    ),
    boards: {
      other: buildBoard({ boardTitle: 'Other' }),
      parent: buildBoard({ boardTitle: 'Parent', placements: [buildPlacement('p-root', 'card-of-root')] }),
    },
    relationships: byId(relationship),
    trash: { t: TRASHED_AT },
    inbox: ['inboxed'],
  });
}

type Keyed = { readonly id: Id };

function expectSameWhenEqual<T>(label: string, before: T | undefined, after: T | undefined): void {
  if (before === undefined || after === undefined || before === after) return;
  if (JSON.stringify(before) === JSON.stringify(after)) {
    expect.fail(`${label} is equal but no longer the same object`);
  }
}

function expectListShared(label: string, before: readonly Keyed[] | undefined, after: readonly Keyed[] | undefined) {
  const previous = new Map((before ?? []).map((record) => [record.id, record]));
  for (const record of after ?? []) expectSameWhenEqual(`${label} ${record.id}`, previous.get(record.id), record);
}

function expectMapShared(label: string, before: object | undefined, after: object | undefined) {
  for (const [id, record] of Object.entries(after ?? {})) {
    const previous: unknown = before !== undefined && Object.hasOwn(before, id) ? (before as never)[id] : undefined;
    expectSameWhenEqual(`${label} ${id}`, previous, record);
  }
}

const LIST_COLLECTIONS = ['placements', 'edges', 'sections'] as const;
const MAP_COLLECTIONS = ['objects', 'boards', 'projects', 'relationships', 'sourceRevisions', 'trash'] as const;

/**
 * Fails when the result rebuilt something it did not change: a collection or
 * a record equal to the one before (by id) that is not the very same object.
 */
export function expectUnchangedShared(before: WorkspaceDocument, after: WorkspaceDocument, context = ''): void {
  const prefix = context === '' ? '' : `${context}: `;
  for (const name of [...LIST_COLLECTIONS, ...MAP_COLLECTIONS, 'inbox'] as const) {
    expectSameWhenEqual(prefix + name, before[name], after[name]);
  }
  for (const name of LIST_COLLECTIONS) expectListShared(prefix + name, before[name], after[name]);
  for (const name of MAP_COLLECTIONS) expectMapShared(prefix + name, before[name], after[name]);
}

/** Placement `id` of the current board. */
export function placementIn(document: WorkspaceDocument, id: Id): Placement | undefined {
  return document.placements.find((candidate) => candidate.id === id);
}

/** Section `id` of the current board. */
export function sectionIn(document: WorkspaceDocument, id: Id): Section | undefined {
  return document.sections?.find((candidate) => candidate.id === id);
}

export function placementIds(document: WorkspaceDocument): Id[] {
  return document.placements.map((candidate) => candidate.id);
}

export interface CommandCase {
  readonly name: string;
  readonly command: Command;
  /** The table's base document when absent. */
  readonly document?: WorkspaceDocument;
  /** Collections the accepted command must leave as the very same objects. */
  readonly shares?: readonly (keyof WorkspaceDocument)[];
  readonly check?: (after: WorkspaceDocument, before: WorkspaceDocument) => void;
}

/**
 * One test per case: an accepted command gives a new document that shares what
 * it kept, a refused one gives back the very same document.
 */
export function runCommandTable(
  base: WorkspaceDocument,
  accepted: readonly CommandCase[],
  refused: readonly CommandCase[],
): void {
  it.each(accepted)('accepts $name', ({ command, document = base, shares = [], check }) => {
    const after = CommandReducer(document, command);
    expect(after).not.toBe(document);
    for (const name of shares) expect(after[name], name).toBe(document[name]);
    expectUnchangedShared(document, after);
    check?.(after, document);
  });
  it.each(refused)('refuses $name', ({ command, document = base }) => {
    expect(CommandReducer(document, command)).toBe(document);
  });
}
