/**
 * Builders of small, valid workspace documents for tests. Each builder gives a
 * record with plain defaults and takes overrides, so a test states only what it
 * is about.
 */

import type { Board, Edge, Id, IdMap, Placement, Section, WorkspaceDocument } from './document';
import type { Material, MaterialKind, SourceRevision } from './material';

/** A shared test-vector file as both the native and the front-end suites read it. */
export interface VectorFile<Input, Expected> {
  readonly function: string;
  readonly cases: readonly { readonly name: string; readonly input: Input; readonly expected: Expected }[];
}

/** A vector file imported as JSON; its inferred literal type says nothing useful. */
export function vectorFile<Input, Expected>(json: unknown): VectorFile<Input, Expected> {
  return json as VectorFile<Input, Expected>;
}

/** The expectation of a case where the two sides differ on purpose. */
export interface SplitExpectation<Expected> {
  readonly native: Expected;
  readonly frontend: Expected;
}

/** The front end's expectation, whether the case is shared or split. */
export function frontendExpectation<Expected extends object>(expected: Expected | SplitExpectation<Expected>): Expected {
  return 'frontend' in expected ? expected.frontend : expected;
}

/** An id map built the way parsed JSON holds one, so any id is an own member. */
export function byId<T extends { readonly id: Id }>(...records: T[]): IdMap<T> {
  return Object.fromEntries(records.map((record) => [record.id, record]));
}

export function buildMaterial(kind: MaterialKind, id: Id, overrides: Partial<Material> = {}): Material {
  return { id, kind, title: id, body: '', role: '', ...overrides };
}

/** A board card: a material of kind "board" that opens `targetBoardId`. */
export function buildBoardCard(id: Id, targetBoardId: Id): Material {
  return buildMaterial('board', id, { targetBoardId, role: 'Nested board' });
}

export function buildPlacement(id: Id, objectId: Id, overrides: Partial<Placement> = {}): Placement {
  return { id, objectId, x: 0, y: 0, w: 240, h: 160, rotation: 0, ...overrides };
}

export function buildSection(id: Id, overrides: Partial<Section> = {}): Section {
  return { id, title: id, x: 0, y: 0, w: 400, h: 300, ...overrides };
}

export function buildColumn(id: Id, children: readonly Id[], overrides: Partial<Section> = {}): Section {
  return buildSection(id, { layout: 'vertical', children, w: 280, ...overrides });
}

export function buildEdge(id: Id, from: Id, to: Id, overrides: Partial<Edge> = {}): Edge {
  return { id, from, to, label: '', ...overrides };
}

export function buildBoard(overrides: Partial<Board> = {}): Board {
  return { boardTitle: 'Board', placements: [], edges: [], ...overrides };
}

/** An article revision by default; give `kind` and `mediaHash` for the others. */
export function buildRevision(id: Id, sourceId: Id, overrides: Partial<SourceRevision> = {}): SourceRevision {
  return {
    id,
    sourceId,
    title: 'Revision',
    capturedAt: '2024-05-01T10:00:00.000Z',
    kind: 'article',
    text: '',
    ...overrides,
  };
}

/** A version-1 document whose current board is an empty "root". */
export function buildDocument(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return {
    version: 1,
    libraryId: 'library-test',
    boardTitle: 'Root',
    objects: {},
    placements: [],
    edges: [],
    ...overrides,
  };
}
