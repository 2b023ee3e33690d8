/**
 * Typed relationships between materials, and the connections that stand for them.
 *
 * A relationship lives in the document's `relationships`, independent of any
 * board; a connection shows one through its `relationshipId`, so one relationship
 * may be drawn on several boards. Relationships are kept free of duplicates by
 * their identity key: a "related_to" relationship has no direction and is stored
 * with its ends in order, and labels tell apart only "custom" relationships.
 *
 * Every operation leaves the document it is given untouched: a refused or empty
 * change returns the same object, an accepted one shares every record it did not
 * touch. Maps keyed by id are read through `ownMember` and rebuilt with spreads
 * or `Object.fromEntries`, never by assignment.
 */

import {
  allBoards,
  type Board,
  type Edge,
  type Id,
  type IdMap,
  isValidId,
  ownMember,
  type Placement,
  type Relationship,
  RELATIONSHIP_TYPES,
  type RelationshipType,
  type WorkspaceDocument,
} from './document';

/** Display names of the relationship types, in the order they are offered. */
export const relationshipTypeLabels: Readonly<Record<RelationshipType, string>> = {
  related_to: 'Related to',
  supports: 'Supports',
  contradicts: 'Contradicts',
  illustrates: 'Illustrates',
  derived_from: 'Derived from',
  custom: 'Custom',
};

const UNDIRECTED_TYPE: RelationshipType = 'related_to';
const CUSTOM_TYPE: RelationshipType = 'custom';
const KNOWN_TYPES: ReadonlySet<string> = new Set(RELATIONSHIP_TYPES);

/** Relationships made for a connection are named "relation-", the connection's id, "-" and a counter. */
const AUTOMATIC_RELATIONSHIP_ID_PREFIX = 'relation-';
/** Leaves room for the prefix and the counter within the id length limit. */
const AUTOMATIC_ID_EDGE_PART_MAX_CHARACTERS = 72;
/** Notes of two relationships merged into one are kept apart by a blank line. */
const MERGED_NOTES_SEPARATOR = '\n\n';

/** The materials shown at the two ends of a connection; undefined for an end that is no placement. */
export interface EdgeMaterials {
  readonly from: Id | undefined;
  readonly to: Id | undefined;
}

export interface InsertedRelationship {
  readonly document: WorkspaceDocument;
  /** The new relationship's id or that of an equal one already stored; absent when refused. */
  readonly id?: Id;
}

/** What a connection's new relationship is made of when it must not simply reuse one. */
export interface RelationshipTemplate {
  readonly type?: RelationshipType;
  readonly label?: string;
}

export interface LinkedEdge {
  readonly document: WorkspaceDocument;
  readonly edge: Edge;
}

export interface RelationshipChanges {
  /** Checked here: an unknown type leaves the document unchanged. */
  readonly type?: string;
  readonly label?: string;
  readonly note?: string;
  /** Only turns a "related_to" relationship around, and only between its own two materials. */
  readonly direction?: { readonly from: Id; readonly to: Id };
}

function isRelationshipType(value: unknown): value is RelationshipType {
  return typeof value === 'string' && KNOWN_TYPES.has(value);
}

function isBlank(text: unknown): boolean {
  return typeof text !== 'string' || text.trim() === '';
}

/** The relationship with "related_to" ends in code-unit order; the same object when already so. */
export function normalizeRelationship<R extends Relationship>(relationship: R): R {
  if (relationship.type !== UNDIRECTED_TYPE || !(relationship.from > relationship.to)) return relationship;
  return { ...relationship, from: relationship.to, to: relationship.from };
}

/** Equal keys mean duplicates: type, ordered ends and, for "custom" only, the exact label. */
export function relationshipKey(relationship: Relationship): string {
  const canonical = normalizeRelationship(relationship);
  const label = canonical.type === CUSTOM_TYPE ? (canonical.label ?? null) : null;
  return JSON.stringify([canonical.type, canonical.from, canonical.to, label]);
}

export function relationshipLabel(relationship: Relationship): string {
  if (typeof relationship.label === 'string' && relationship.label !== '') return relationship.label;
  return ownMember(relationshipTypeLabels, relationship.type) ?? relationship.type;
}

/** True when it runs from a to b, or is "related_to" between them in either order. */
export function relationshipJoins(relationship: Relationship, a: Id | undefined, b: Id | undefined): boolean {
  if (a === undefined || b === undefined) return false;
  if (relationship.from === a && relationship.to === b) return true;
  return relationship.type === UNDIRECTED_TYPE && relationship.from === b && relationship.to === a;
}

type MaterialOfPlacement = ReadonlyMap<Id, Id>;

/**
 * The material of each card at an end of `edges`, the first card of an id
 * winning. Only the ends are kept: a board of many cards and few connections
 * builds no map of all its cards.
 */
function placementMaterials(
  placements: readonly Placement[],
  edges: readonly Pick<Edge, 'from' | 'to'>[],
): MaterialOfPlacement {
  const ends = new Set<Id>();
  for (const edge of edges) {
    ends.add(edge.from);
    ends.add(edge.to);
  }
  const materials = new Map<Id, Id>();
  for (const placement of placements) {
    if (ends.has(placement.id) && !materials.has(placement.id)) materials.set(placement.id, placement.objectId);
  }
  return materials;
}

function endsOf(materialOf: MaterialOfPlacement, edge: Pick<Edge, 'from' | 'to'>): EdgeMaterials {
  return { from: materialOf.get(edge.from), to: materialOf.get(edge.to) };
}

export function edgeMaterials(board: Pick<Board, 'placements'>, edge: Pick<Edge, 'from' | 'to'>): EdgeMaterials {
  return endsOf(placementMaterials(board.placements, [edge]), edge);
}

function withoutLabel(relationship: Relationship): Relationship {
  const { label: _label, ...rest } = relationship;
  return rest;
}

function withoutNote(relationship: Relationship): Relationship {
  const { note: _note, ...rest } = relationship;
  return rest;
}

function isInsertable(document: WorkspaceDocument, relationship: Relationship): boolean {
  const { from, to, type } = relationship;
  if (typeof from !== 'string' || typeof to !== 'string' || from === to) return false;
  if (ownMember(document.objects, from) === undefined || ownMember(document.objects, to) === undefined) return false;
  if (!isRelationshipType(type)) return false;
  return type !== CUSTOM_TYPE || !isBlank(relationship.label);
}

/** What is stored for an insertable relationship: label trimmed for "custom", dropped otherwise. */
function insertionCandidate(relationship: Relationship): Relationship {
  const labelled =
    relationship.type === CUSTOM_TYPE
      ? { ...relationship, label: (relationship.label ?? '').trim() }
      : withoutLabel(relationship);
  return normalizeRelationship(labelled);
}

function endsKey(from: Id, to: Id): string {
  return JSON.stringify([from, to]);
}

/**
 * The relationships of one document plus those added while one operation runs,
 * indexed so that linking every connection of a large workspace stays linear.
 */
class RelationshipIndex {
  private readonly base: WorkspaceDocument;
  private readonly idsByKey = new Map<string, Id>();
  private readonly idsByEnds = new Map<string, { readonly id: Id; readonly type: string }[]>();
  private readonly added: (readonly [Id, Relationship])[] = [];
  private readonly addedIds = new Set<Id>();

  constructor(document: WorkspaceDocument) {
    this.base = document;
    for (const [id, relationship] of Object.entries(document.relationships ?? {})) this.remember(id, relationship);
  }

  private remember(id: Id, relationship: Relationship): void {
    const key = relationshipKey(relationship);
    if (!this.idsByKey.has(key)) this.idsByKey.set(key, id);
    const ends = endsKey(relationship.from, relationship.to);
    const sameEnds = this.idsByEnds.get(ends) ?? [];
    sameEnds.push({ id, type: relationship.type });
    this.idsByEnds.set(ends, sameEnds);
  }

  private has(id: Id): boolean {
    return ownMember(this.base.relationships, id) !== undefined || this.addedIds.has(id);
  }

  /** The ids of the relationships that `relationshipJoins` a to b. */
  private joining(a: Id, b: Id): Id[] {
    const forward = (this.idsByEnds.get(endsKey(a, b)) ?? []).map(({ id }) => id);
    const backward = (this.idsByEnds.get(endsKey(b, a)) ?? []).filter(({ type }) => type === UNDIRECTED_TYPE);
    return [...forward, ...backward.map(({ id }) => id)];
  }

  private automaticId(edgeId: Id): Id {
    const stem = `${AUTOMATIC_RELATIONSHIP_ID_PREFIX}${edgeId.slice(0, AUTOMATIC_ID_EDGE_PART_MAX_CHARACTERS)}-`;
    let counter = 0;
    while (this.has(`${stem}${counter}`)) counter += 1;
    return `${stem}${counter}`;
  }

  insert(relationship: Relationship): Id | undefined {
    if (!isInsertable(this.base, relationship)) return undefined;
    const candidate = insertionCandidate(relationship);
    const equalId = this.idsByKey.get(relationshipKey(candidate));
    if (equalId !== undefined) return equalId;
    if (!isValidId(candidate.id) || this.has(candidate.id)) return undefined;
    this.added.push([candidate.id, candidate]);
    this.addedIds.add(candidate.id);
    this.remember(candidate.id, candidate);
    return candidate.id;
  }

  link(materialOf: MaterialOfPlacement, edge: Edge, template?: RelationshipTemplate): Edge {
    if (edge.relationshipId !== undefined) return edge;
    const { from, to } = endsOf(materialOf, edge);
    if (from === undefined || to === undefined || from === to) return edge;
    const joining = template === undefined ? this.joining(from, to) : [];
    const reusedId = joining.length === 1 ? joining[0] : undefined;
    const id =
      reusedId ??
      this.insert({
        id: this.automaticId(edge.id),
        from,
        to,
        type: template?.type ?? UNDIRECTED_TYPE,
        ...(template?.label !== undefined && { label: template.label }),
      });
    return id === undefined ? edge : { ...edge, relationshipId: id };
  }

  /** `document` with the relationships added so far; the same object when none were. */
  withAdded(document: WorkspaceDocument): WorkspaceDocument {
    if (this.added.length === 0) return document;
    return { ...document, relationships: { ...this.base.relationships, ...Object.fromEntries(this.added) } };
  }
}

/**
 * Adds a relationship in canonical form. An equal relationship already stored is
 * reused (same document, its id); a relationship with missing, equal or unknown
 * ends, an unknown type, a blank "custom" label, or an id that is invalid or
 * taken is refused (same document, no id).
 */
export function insertRelationship(document: WorkspaceDocument, relationship: Relationship): InsertedRelationship {
  const index = new RelationshipIndex(document);
  const id = index.insert(relationship);
  return id === undefined ? { document } : { document: index.withAdded(document), id };
}

/**
 * Gives a connection of the current board a relationship: without a template the
 * one relationship that already joins its materials, else a new one of the
 * template's type and label ("related_to" by default), which reuses an equal
 * relationship. A connection that has one already, touches a column or joins two
 * cards of one material comes back unchanged. To link a connection of another
 * board, pass the document with that board's `placements`.
 */
export function linkEdgeRelationship(
  document: WorkspaceDocument,
  edge: Edge,
  template?: RelationshipTemplate,
): LinkedEdge {
  const index = new RelationshipIndex(document);
  const linked = index.link(placementMaterials(document.placements, [edge]), edge, template);
  return { document: index.withAdded(document), edge: linked };
}

function mapShared<T>(items: readonly T[], transform: (item: T) => T): readonly T[] {
  const mapped = items.map(transform);
  return mapped.every((item, position) => item === items[position]) ? items : mapped;
}

/**
 * The document with each board's edges replaced by `edgesOf` of that board,
 * visiting the current board first; boards whose edges come back as the same
 * array keep their record, and the same document comes back when all do.
 */
function withBoardEdges(document: WorkspaceDocument, edgesOf: (board: Board) => readonly Edge[]): WorkspaceDocument {
  let currentEdges = document.edges;
  let otherBoardsChanged = false;
  const otherBoards: (readonly [Id, Board])[] = [];
  for (const [position, [id, board]] of allBoards(document).entries()) {
    const edges = edgesOf(board);
    if (position === 0) {
      currentEdges = edges;
      continue;
    }
    if (edges !== board.edges) otherBoardsChanged = true;
    otherBoards.push([id, edges === board.edges ? board : { ...board, edges }]);
  }
  if (currentEdges === document.edges && !otherBoardsChanged) return document;
  return {
    ...document,
    edges: currentEdges,
    ...(otherBoardsChanged && { boards: Object.fromEntries(otherBoards) }),
  };
}

/**
 * Links every connection of every board, the current board first, each against
 * its own board's cards and the relationships gathered so far. The same document
 * comes back when every connection is linked already or cannot be.
 */
export function reconcileEdgeRelationships(document: WorkspaceDocument): WorkspaceDocument {
  const index = new RelationshipIndex(document);
  const linked = withBoardEdges(document, (board) => {
    if (board.edges.length === 0) return board.edges;
    const materialOf = placementMaterials(board.placements, board.edges);
    return mapShared(board.edges, (edge) => index.link(materialOf, edge));
  });
  return linked === document ? document : index.withAdded(linked);
}

function reversedEdge(edge: Edge): Edge {
  const { fromSide, toSide, ...rest } = edge;
  return {
    ...rest,
    from: edge.to,
    to: edge.from,
    ...(toSide !== undefined && { fromSide: toSide }),
    ...(fromSide !== undefined && { toSide: fromSide }),
  };
}

/** Whether a directed relationship runs against the connection, so the line must turn round. */
function runsAgainst(relationship: Relationship | undefined, ends: EdgeMaterials): boolean {
  if (relationship === undefined || relationship.type === UNDIRECTED_TYPE) return false;
  return relationship.from === ends.to && relationship.to === ends.from;
}

/**
 * Every connection of every board that stands for `oldId` then stands for
 * `newId`, turned round where the new relationship runs the other way; without a
 * new id those connections are removed.
 */
export function repointRelationshipEdges(document: WorkspaceDocument, oldId: Id, newId?: Id): WorkspaceDocument {
  const target = newId === undefined ? undefined : ownMember(document.relationships, newId);
  return withBoardEdges(document, (board) => {
    if (!board.edges.some((edge) => edge.relationshipId === oldId)) return board.edges;
    if (newId === undefined) return board.edges.filter((edge) => edge.relationshipId !== oldId);
    const materialOf = placementMaterials(
      board.placements,
      board.edges.filter((edge) => edge.relationshipId === oldId),
    );
    return mapShared(board.edges, (edge) => {
      if (edge.relationshipId !== oldId) return edge;
      const repointed = edge.relationshipId === newId ? edge : { ...edge, relationshipId: newId };
      return runsAgainst(target, endsOf(materialOf, edge)) ? reversedEdge(repointed) : repointed;
    });
  });
}

function withRelationships(document: WorkspaceDocument, relationships: IdMap<Relationship>): WorkspaceDocument {
  return { ...document, relationships };
}

function joinsSameMaterials(relationship: Relationship, direction: RelationshipChanges['direction']): boolean {
  if (direction === undefined) return false;
  const { from, to } = direction;
  return (from === relationship.from && to === relationship.to) || (from === relationship.to && to === relationship.from);
}

/** The stored relationship with the changes applied, before it is checked and put in canonical form. */
function editedRelationship(stored: Relationship, type: RelationshipType, changes: RelationshipChanges): Relationship {
  const direction =
    stored.type === UNDIRECTED_TYPE && changes.direction !== undefined && joinsSameMaterials(stored, changes.direction)
      ? changes.direction
      : stored;
  const givenLabel = changes.label?.trim();
  const label =
    changes.type !== undefined && changes.type !== CUSTOM_TYPE
      ? undefined
      : givenLabel !== undefined && givenLabel !== ''
        ? givenLabel
        : stored.label;
  const note = changes.note === undefined ? stored.note : changes.note.trim();
  return {
    ...withoutNote(withoutLabel(stored)),
    from: direction.from,
    to: direction.to,
    type,
    ...(label !== undefined && { label }),
    ...(note !== undefined && { note }),
  };
}

function haveSameMembers(first: Relationship, second: Relationship): boolean {
  const firstEntries = Object.entries(first);
  const secondMembers = new Map<string, unknown>(Object.entries(second));
  if (firstEntries.length !== secondMembers.size) return false;
  return firstEntries.every(([name, value]) => secondMembers.has(name) && secondMembers.get(name) === value);
}

function idOfOtherWithKey(document: WorkspaceDocument, editedId: Id, key: string): Id | undefined {
  const match = Object.entries(document.relationships ?? {}).find(
    ([id, relationship]) => id !== editedId && relationshipKey(relationship) === key,
  );
  return match?.[0];
}

/** The other relationship carrying the distinct non-empty notes of both, its own first. */
function withMergedNote(kept: Relationship, absorbed: Relationship): Relationship {
  const notes = [...new Set([kept.note, absorbed.note])].filter(
    (note): note is string => typeof note === 'string' && note !== '',
  );
  const note = notes.length === 0 ? undefined : notes.join(MERGED_NOTES_SEPARATOR);
  if (note === kept.note) return kept;
  return note === undefined ? withoutNote(kept) : { ...kept, note };
}

function mergeInto(document: WorkspaceDocument, editedId: Id, keptId: Id, candidate: Relationship): WorkspaceDocument {
  const relationships = Object.fromEntries(
    Object.entries(document.relationships ?? {})
      .filter(([id]) => id !== editedId)
      .map(([id, relationship]) => [id, id === keptId ? withMergedNote(relationship, candidate) : relationship]),
  );
  return repointRelationshipEdges(withRelationships(document, relationships), editedId, keptId);
}

/**
 * Changes a relationship's type, label, note or (for "related_to") direction.
 * One that becomes equal to another merges into it, notes joined; connections
 * follow the relationship they stand for. Unknown ids, unknown types, a "custom"
 * relationship left without a label and changes that change nothing return the
 * same document.
 */
export function updateRelationship(document: WorkspaceDocument, id: Id, changes: RelationshipChanges): WorkspaceDocument {
  const stored = ownMember(document.relationships, id);
  if (stored === undefined) return document;
  const type = changes.type ?? stored.type;
  if (!isRelationshipType(type)) return document;
  const candidate = normalizeRelationship(editedRelationship(stored, type, changes));
  if (type === CUSTOM_TYPE && isBlank(candidate.label)) return document;
  const equalId = idOfOtherWithKey(document, id, relationshipKey(candidate));
  if (equalId !== undefined) return mergeInto(document, id, equalId, candidate);
  if (haveSameMembers(candidate, stored)) return document;
  const relationships = { ...document.relationships, [id]: candidate };
  return repointRelationshipEdges(withRelationships(document, relationships), id, id);
}

/** Removes a relationship and every connection that stands for it, on every board. */
export function deleteRelationship(document: WorkspaceDocument, id: Id): WorkspaceDocument {
  if (ownMember(document.relationships, id) === undefined) return document;
  const relationships = Object.fromEntries(Object.entries(document.relationships ?? {}).filter(([name]) => name !== id));
  return repointRelationshipEdges(withRelationships(document, relationships), id);
}
