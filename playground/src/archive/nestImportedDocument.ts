// Adds a whole workspace to the open one as a separate nested board: every
// board, material, revision, relationship and placement of the added
// workspace takes a fresh id, so a copy of the open workspace itself (a sync
// recovery copy, an archive made from it) lands beside it without touching
// a single id it already has.

import { allBoards, remapMaterialLinks, currentBoardId, ROOT_BOARD_ID, type Board, type Id, type IdMap, type Placement, type WorkspaceDocument } from '../model/document';
import type { Material, SourceRevision } from '../model/material';
import { normalizeRelationship } from '../model/relationships';
import { remapRichTextLinks } from '../model/richText';
import type { Point } from '../board/geometry';

const IMPORTED_BOARD_ROLE = 'Imported board';
const BOARD_CARD_SIZE = { w: 315, h: 175 } as const;

export interface NestResult {
  readonly doc: WorkspaceDocument;
  /** The new board that holds the added workspace's root board. */
  readonly entry: Id;
}

/** One fresh id per old id, made on first use. */
function idMapper(newId: () => Id) {
  const ids = new Map<Id, Id>();
  return {
    ids,
    fresh(oldId: Id): Id {
      const known = ids.get(oldId);
      if (known !== undefined) return known;
      const made = newId();
      ids.set(oldId, made);
      return made;
    },
  };
}

function mappedMembers<T>(map: IdMap<T> | undefined, ids: ReadonlyMap<Id, Id>, copy: (value: T) => T): [Id, T][] {
  return Object.entries(map ?? {}).flatMap(([oldId, value]) => {
    const id = ids.get(oldId);
    return id === undefined ? [] : [[id, copy(value)] as [Id, T]];
  });
}

/** The member set to the mapped id, or left out when the old one names nothing taken. */
function mappedRef<K extends string>(key: K, oldId: Id | undefined, ids: ReadonlyMap<Id, Id>): Partial<Record<K, Id>> {
  const id = oldId === undefined ? undefined : ids.get(oldId);
  return (id === undefined ? {} : { [key]: id }) as Partial<Record<K, Id>>;
}

function copyMaterial(material: Material, id: Id, ids: { materials: Map<Id, Id>; boards: Map<Id, Id>; revisions: Map<Id, Id> }, newId: () => Id): Material {
  const { sourceId, targetBoardId, activeRevisionId, evidence, items, richText, ...rest } = material;
  const links = ids.materials;
  const copied: Material = {
    ...rest,
    id,
    body: remapMaterialLinks(material.body, links),
    importedFrom: material.importedFrom ?? material.id,
    ...mappedRef('sourceId', sourceId, links),
    ...mappedRef('targetBoardId', targetBoardId, ids.boards),
    ...mappedRef('activeRevisionId', activeRevisionId, ids.revisions),
    ...(items !== undefined && { items: items.map((item) => ({ ...item, id: newId() })) }),
    ...(richText !== undefined && { richText: remapRichTextLinks(richText, links) }),
  };
  if (evidence === undefined) return copied;
  const { revisionId, interpretation, ...kept } = evidence;
  const mappedRevision = ids.revisions.get(revisionId);
  if (mappedRevision === undefined) return copied;
  return {
    ...copied,
    evidence: {
      ...kept,
      revisionId: mappedRevision,
      ...(interpretation !== undefined && { interpretation: remapMaterialLinks(interpretation, links) }),
    },
  };
}

function copyRevision(revision: SourceRevision, id: Id, materials: ReadonlyMap<Id, Id>, revisions: ReadonlyMap<Id, Id>): SourceRevision {
  const { derivedAudio } = revision;
  const derivedFrom = derivedAudio === undefined ? undefined : revisions.get(derivedAudio.revisionId);
  const { derivedAudio: _dropped, ...rest } = revision;
  return {
    ...rest,
    id,
    sourceId: materials.get(revision.sourceId) ?? revision.sourceId,
    ...(derivedAudio !== undefined && derivedFrom !== undefined && { derivedAudio: { ...derivedAudio, revisionId: derivedFrom } }),
  };
}

function copyBoard(board: Board, materials: ReadonlyMap<Id, Id>, relationships: ReadonlyMap<Id, Id>, newId: () => Id): Board {
  // Placement and section ids, and stacks and groups, are local to their board.
  const local = idMapper(newId);
  const shared = idMapper(newId);
  const placements = board.placements.map((placement): Placement => {
    const { stackId, groupId, ...rest } = placement;
    return {
      ...rest,
      id: local.fresh(placement.id),
      objectId: materials.get(placement.objectId) ?? placement.objectId,
      ...(stackId !== undefined && { stackId: shared.fresh(`stack:${stackId}`) }),
      ...(groupId !== undefined && { groupId: shared.fresh(`group:${groupId}`) }),
    };
  });
  const sections = board.sections?.map((section) => ({ ...section, id: local.fresh(section.id) }));
  const withChildren = sections?.map((section) =>
    section.children === undefined ? section : { ...section, children: section.children.map((child) => local.ids.get(child) ?? child) },
  );
  const edges = board.edges.map((edge) => {
    const { relationshipId, ...rest } = edge;
    return {
      ...rest,
      id: newId(),
      from: local.ids.get(edge.from) ?? edge.from,
      to: local.ids.get(edge.to) ?? edge.to,
      ...mappedRef('relationshipId', relationshipId, relationships),
    };
  });
  return { ...board, placements, edges, ...(withChildren !== undefined && { sections: withChildren }) };
}

/**
 * `imported` merged into `current` under fresh ids, reached from a new board
 * card placed at `point` on the current board. Everything `current` holds
 * stays as it was, its current board, trail and view state included.
 */
export function nestImportedDocument(current: WorkspaceDocument, imported: WorkspaceDocument, point: Point, newId: () => Id): NestResult {
  const boards = allBoards(imported);
  const boardIds = new Map(boards.map(([id]) => [id, newId()] as const));
  const materialIds = new Map(Object.keys(imported.objects).map((id) => [id, newId()] as const));
  const revisionIds = new Map(Object.keys(imported.sourceRevisions ?? {}).map((id) => [id, newId()] as const));
  const relationshipIds = new Map(Object.keys(imported.relationships ?? {}).map((id) => [id, newId()] as const));
  const ids = { materials: materialIds, boards: boardIds, revisions: revisionIds };

  const rootId = boardIds.has(ROOT_BOARD_ID) ? ROOT_BOARD_ID : currentBoardId(imported);
  const entry = boardIds.get(rootId) as Id;
  const title = boards.find(([id]) => id === rootId)?.[1].boardTitle ?? '';

  const objects = Object.fromEntries(
    Object.entries(imported.objects).map(([oldId, material]) => {
      const id = materialIds.get(oldId) as Id;
      return [id, copyMaterial(material, id, ids, newId)];
    }),
  );
  const card: Material = { id: newId(), title, kind: 'board', targetBoardId: entry, body: '', role: IMPORTED_BOARD_ROLE };
  const cardPlacement: Placement = { id: newId(), objectId: card.id, x: point.x, y: point.y, ...BOARD_CARD_SIZE, rotation: 0 };

  const revisions = mappedMembers(imported.sourceRevisions, revisionIds, (revision) =>
    copyRevision(revision, revisionIds.get(revision.id) ?? revision.id, materialIds, revisionIds),
  );
  const relationships = mappedMembers(imported.relationships, relationshipIds, (relationship) =>
    normalizeRelationship({
      ...relationship,
      id: relationshipIds.get(relationship.id) ?? relationship.id,
      from: materialIds.get(relationship.from) ?? relationship.from,
      to: materialIds.get(relationship.to) ?? relationship.to,
      ...(relationship.note !== undefined && { note: remapMaterialLinks(relationship.note, materialIds) }),
    }),
  );
  const projects = Object.values(imported.projects ?? {}).map((project) => {
    const id = newId();
    return [id, { ...project, id, rootBoardId: boardIds.get(project.rootBoardId) ?? project.rootBoardId }] as const;
  });

  const doc: WorkspaceDocument = {
    ...current,
    version: Math.max(current.version, imported.version) as WorkspaceDocument['version'],
    placements: [...current.placements, cardPlacement],
    objects: { ...current.objects, ...objects, [card.id]: card },
    boards: {
      ...current.boards,
      ...Object.fromEntries(boards.map(([oldId, board]) => [boardIds.get(oldId) as Id, copyBoard(board, materialIds, relationshipIds, newId)])),
    },
    sourceRevisions: { ...current.sourceRevisions, ...Object.fromEntries(revisions) },
    relationships: { ...current.relationships, ...Object.fromEntries(relationships) },
    projects: { ...current.projects, ...Object.fromEntries(projects) },
    trash: { ...current.trash, ...Object.fromEntries(mappedMembers(imported.trash, materialIds, (when) => when)) },
    boardViews: { ...current.boardViews, ...Object.fromEntries(mappedMembers(imported.boardViews, boardIds, (view) => view)) },
    inbox: [...(current.inbox ?? []), ...(imported.inbox ?? []).flatMap((id) => materialIds.get(id) ?? [])],
  };
  return { doc, entry };
}
