// Merges a whole workspace document into the open one: every board,
// material, revision, relationship and placement of the added document takes
// a fresh id, so a copy of the open workspace itself (an archive made from
// it, a sync recovery copy, a template built from the same ids) lands beside
// it without touching a single id it already has.

import {
  allBoards,
  boardOf,
  currentBoardId,
  remapMaterialLinks,
  ROOT_BOARD_ID,
  type Board,
  type Id,
  type IdMap,
  type Placement,
  type Project,
  type Relationship,
  type WorkspaceDocument,
} from '../model/document';
import type { Material, SourceRevision } from '../model/material';
import { onBoard } from '../model/commandRecords';
import { normalizeRelationship } from '../model/relationships';
import { remapRichTextLinks } from '../model/richText';
import type { Point } from '../board/geometry';

const IMPORTED_BOARD_ROLE = 'Imported board';
const NESTED_BOARD_ROLE = 'Nested board';
const BOARD_CARD_SIZE = { w: 315, h: 175 } as const;
const MISSING_ENTRY_BOARD = 'The project board is unavailable.';
const MISSING_LINK_BOARD = 'The board for the link card is unavailable.';

export interface MergeOptions {
  /** Nest even into an empty workspace instead of replacing it. */
  readonly alwaysNest?: boolean;
  /** The added document is one project: this board becomes a new project's root. */
  readonly projectRoot?: Id;
  /** The added document is a template: its board "root" takes the id `entry`. */
  readonly template?: { readonly entry: Id };
  /** The board that receives the board card; the shown board when not given. */
  readonly linkBoard?: Id;
}

export interface MergeResult {
  readonly doc: WorkspaceDocument;
  /** The board to open. */
  readonly entry: Id;
  /** True when the added document replaced an empty workspace as it is. */
  readonly restored: boolean;
}

/** Old id to new id of everything a material can name. */
interface IdMaps {
  readonly materials: ReadonlyMap<Id, Id>;
  readonly boards: ReadonlyMap<Id, Id>;
  readonly revisions: ReadonlyMap<Id, Id>;
  /** The new id of a link to a material the added document lacks, or none to keep the link as it is. */
  readonly foreignLink: (oldId: Id) => Id | undefined;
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

function freshIds(oldIds: readonly Id[], newId: () => Id): Map<Id, Id> {
  return new Map(oldIds.map((id) => [id, newId()] as const));
}

function mappedMembers<T>(map: IdMap<T> | undefined, ids: ReadonlyMap<Id, Id>, copy: (value: T, id: Id) => T): [Id, T][] {
  return Object.entries(map ?? {}).flatMap(([oldId, value]) => {
    const id = ids.get(oldId);
    return id === undefined ? [] : [[id, copy(value, id)] as [Id, T]];
  });
}

/** The member set to the mapped id, or left out when the old one names nothing taken. */
function mappedRef<K extends string>(key: K, oldId: Id | undefined, ids: ReadonlyMap<Id, Id>): Partial<Record<K, Id>> {
  const id = oldId === undefined ? undefined : ids.get(oldId);
  return (id === undefined ? {} : { [key]: id }) as Partial<Record<K, Id>>;
}

/** True when the workspace holds nothing a merge could be placed beside. */
function isEmptyWorkspace(document: WorkspaceDocument): boolean {
  const board = boardOf(document);
  return (
    Object.keys(document.objects).length === 0 &&
    (board?.placements.length ?? 0) === 0 &&
    (board?.sections?.length ?? 0) === 0 &&
    Object.keys(document.boards ?? {}).length === 0
  );
}

function copyMaterial(material: Material, id: Id, ids: IdMaps, template: boolean, newId: () => Id): Material {
  const { sourceId, targetBoardId, activeRevisionId, evidence, items, richText, importedFrom, ...rest } = material;
  const links = (text: string) => remapMaterialLinks(text, ids.materials, ids.foreignLink);
  const copied: Material = {
    ...rest,
    id,
    body: links(material.body),
    ...(!template && { importedFrom: importedFrom ?? material.id }),
    ...mappedRef('sourceId', sourceId, ids.materials),
    ...mappedRef('targetBoardId', targetBoardId, ids.boards),
    ...mappedRef('activeRevisionId', activeRevisionId, ids.revisions),
    ...(items !== undefined && { items: items.map((item) => ({ ...item, id: newId() })) }),
    ...(richText !== undefined && { richText: remapRichTextLinks(richText, ids.materials, ids.foreignLink) }),
  };
  // Evidence cannot stand without its revision.
  const mappedRevision = evidence === undefined ? undefined : ids.revisions.get(evidence.revisionId);
  if (evidence === undefined || mappedRevision === undefined) return copied;
  const { interpretation } = evidence;
  return {
    ...copied,
    evidence: { ...evidence, revisionId: mappedRevision, ...(interpretation !== undefined && { interpretation: links(interpretation) }) },
  };
}

function copyRevision(revision: SourceRevision, id: Id, ids: IdMaps): SourceRevision {
  const { derivedAudio, ...rest } = revision;
  const derivedFrom = derivedAudio === undefined ? undefined : ids.revisions.get(derivedAudio.revisionId);
  return {
    ...rest,
    id,
    sourceId: ids.materials.get(revision.sourceId) ?? revision.sourceId,
    ...(derivedAudio !== undefined && derivedFrom !== undefined && { derivedAudio: { ...derivedAudio, revisionId: derivedFrom } }),
  };
}

function copyRelationship(relationship: Relationship, id: Id, ids: IdMaps): Relationship {
  const { note } = relationship;
  return normalizeRelationship({
    ...relationship,
    id,
    from: ids.materials.get(relationship.from) ?? relationship.from,
    to: ids.materials.get(relationship.to) ?? relationship.to,
    ...(note !== undefined && { note: remapMaterialLinks(note, ids.materials, ids.foreignLink) }),
  });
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

function boardsToTake(imported: WorkspaceDocument, projectRoot: Id | undefined): (readonly [Id, Board])[] {
  // A project's document carries "root" only as an empty stand-in.
  const dropRoot = projectRoot !== undefined && projectRoot !== ROOT_BOARD_ID;
  return allBoards(imported).filter(([id]) => !(dropRoot && id === ROOT_BOARD_ID));
}

function boardIdsFor(boards: readonly (readonly [Id, Board])[], options: MergeOptions, newId: () => Id): Map<Id, Id> {
  const templateEntry = options.template?.entry;
  return new Map(boards.map(([id]) => [id, templateEntry !== undefined && id === ROOT_BOARD_ID ? templateEntry : newId()] as const));
}

/** How the open workspace reaches the added one: a new project, or a board card at `point`. */
function entryLink(
  entry: Id,
  title: string,
  point: Point | undefined,
  options: MergeOptions,
  newId: () => Id,
): { readonly project?: Project; readonly card?: Material; readonly placement?: Placement } {
  if (options.projectRoot !== undefined || (options.template !== undefined && point === undefined)) {
    return { project: { id: entry, rootBoardId: entry, title } };
  }
  const role = options.template === undefined ? IMPORTED_BOARD_ROLE : NESTED_BOARD_ROLE;
  const card: Material = { id: newId(), title, kind: 'board', targetBoardId: entry, body: '', role };
  const at = point ?? { x: 0, y: 0 };
  return { card, placement: { id: newId(), objectId: card.id, x: at.x, y: at.y, ...BOARD_CARD_SIZE, rotation: 0 } };
}

/** The document with `placement` after the other placements of board `boardId`, shown or not. */
function withPlacementOn(document: WorkspaceDocument, boardId: Id, placement: Placement): WorkspaceDocument {
  if (boardOf(document, boardId) === undefined) throw new Error(MISSING_LINK_BOARD);
  return onBoard(document, boardId, (shown) => ({ ...shown, placements: [...shown.placements, placement] }));
}

/**
 * `imported` added to `current` under fresh ids and reached from a new
 * project or a new board card at `point` on `linkBoard` (the current board
 * unless named). Everything else `current` holds stays as it was, its current
 * board, path and view state included. Without any option an empty `current`
 * is replaced by `imported` as it is.
 */
export function mergeImportedDocument(
  current: WorkspaceDocument,
  imported: WorkspaceDocument,
  point: Point | undefined,
  newId: () => Id,
  options: MergeOptions = {},
): MergeResult {
  const { alwaysNest, projectRoot, template, linkBoard = currentBoardId(current) } = options;
  if (alwaysNest !== true && projectRoot === undefined && template === undefined && isEmptyWorkspace(current)) {
    return { doc: imported, entry: currentBoardId(imported), restored: true };
  }

  const boards = boardsToTake(imported, projectRoot);
  const boardIds = boardIdsFor(boards, options, newId);
  const materialIds = freshIds(Object.keys(imported.objects), newId);
  const revisionIds = freshIds(Object.keys(imported.sourceRevisions ?? {}), newId);
  const relationshipIds = freshIds(Object.keys(imported.relationships ?? {}), newId);
  // A project's links to materials it left behind must not reach the open
  // workspace's materials of the same id.
  const foreign = idMapper(newId);
  const ids: IdMaps = {
    materials: materialIds,
    boards: boardIds,
    revisions: revisionIds,
    foreignLink: projectRoot === undefined ? () => undefined : (oldId) => foreign.fresh(oldId),
  };

  const entryBoard = projectRoot ?? ROOT_BOARD_ID;
  const entry = boardIds.get(entryBoard);
  if (entry === undefined) throw new Error(MISSING_ENTRY_BOARD);
  const title = boardOf(imported, entryBoard)?.boardTitle ?? '';
  const link = entryLink(entry, title, point, options, newId);

  const objects = mappedMembers(imported.objects, materialIds, (material, id) => copyMaterial(material, id, ids, template !== undefined, newId));
  const copiedBoards = boards.map(([oldId, board]) => [boardIds.get(oldId) as Id, copyBoard(board, materialIds, relationshipIds, newId)] as const);
  const revisions = mappedMembers(imported.sourceRevisions, revisionIds, (revision, id) => copyRevision(revision, id, ids));
  const relationships = mappedMembers(imported.relationships, relationshipIds, (relationship, id) => copyRelationship(relationship, id, ids));
  const projects = Object.values(imported.projects ?? {})
    .filter((project) => projectRoot === undefined || project.rootBoardId !== projectRoot)
    .map((project): [Id, Project] => {
      const id = newId();
      return [id, { ...project, id, rootBoardId: boardIds.get(project.rootBoardId) ?? project.rootBoardId }];
    });

  const merged: WorkspaceDocument = {
    ...current,
    version: Math.max(current.version, imported.version) as WorkspaceDocument['version'],
    objects: { ...current.objects, ...Object.fromEntries(objects), ...(link.card !== undefined && { [link.card.id]: link.card }) },
    boards: { ...current.boards, ...Object.fromEntries(copiedBoards) },
    sourceRevisions: { ...current.sourceRevisions, ...Object.fromEntries(revisions) },
    relationships: { ...current.relationships, ...Object.fromEntries(relationships) },
    projects: { ...current.projects, ...(link.project !== undefined && { [entry]: link.project }), ...Object.fromEntries(projects) },
    trash: { ...current.trash, ...Object.fromEntries(mappedMembers(imported.trash, materialIds, (when) => when)) },
    boardViews: { ...current.boardViews, ...Object.fromEntries(mappedMembers(imported.boardViews, boardIds, (view) => view)) },
    inbox: [...(current.inbox ?? []), ...(imported.inbox ?? []).flatMap((id) => materialIds.get(id) ?? [])],
  };
  const doc = link.placement === undefined ? merged : withPlacementOn(merged, linkBoard, link.placement);
  return { doc, entry, restored: false };
}
