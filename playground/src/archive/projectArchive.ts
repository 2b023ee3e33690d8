// The document of one project's archive, cut out of the workspace: the boards
// the project's root reaches, the materials they place and everything those
// materials need, with the links that cannot travel cut and listed, so the
// review can say what the archive will include, lose and need.

import {
  ROOT_BOARD_ID,
  boardOf,
  linkedMaterialIds,
  ownMember,
  projectRoots,
  type Board,
  type Edge,
  type Id,
  type Placement,
  type Project,
  type Relationship,
  type Section,
  type WorkspaceDocument,
} from '../model/document';
import { field, isRecord } from '../model/evidence';
import type { Material, RichTextValue, SourceRevision } from '../model/material';
import { RICH_TEXT_MAX_DEPTH } from '../model/richText';
import { validateWorkspace } from '../model/validate';

export interface ProjectArchive {
  readonly document: WorkspaceDocument;
  readonly root: Id;
  readonly boardCount: number;
  /** Titles of materials the project needs but does not place. */
  readonly dependencies: readonly string[];
  /** Links the archive cannot keep. */
  readonly unresolved: readonly string[];
  /** Web links that were never captured. */
  readonly external: readonly string[];
}

/** What the native side reckons the export needs: its size and the originals it lacks. */
export interface ArchiveEstimate {
  readonly minimum_bytes: number;
  readonly missing: readonly string[];
}

export const NO_PROJECT_BOARD = 'Open a project board first.';
const UNTITLED = 'Untitled';
const BYTES_PER_MIB = 1_048_576;
const HASH_PREFIX_LENGTH = 12;

function displayTitle(material: Pick<Material, 'title'> | undefined): string {
  return material === undefined || material.title === '' ? UNTITLED : material.title;
}

/** The root board of the project holding the shown board: the first board of its path, when that is a root. */
export function projectRootOf(document: WorkspaceDocument): Id {
  const first = document.boardTrail?.[0];
  const roots = new Set(projectRoots(document).map((project) => project.rootBoardId));
  if (first === undefined || !roots.has(first)) throw new Error(NO_PROJECT_BOARD);
  return first;
}

/** The material ids the link marks of a stored rich text point at. */
function richTextLinkIds(value: RichTextValue | undefined): Id[] {
  const ids: Id[] = [];
  const visit = (node: unknown, depth: number) => {
    if (!isRecord(node) || depth > RICH_TEXT_MAX_DEPTH) return;
    const marks = field(node, 'marks');
    if (Array.isArray(marks)) {
      for (const mark of marks) {
        const attrs = isRecord(mark) ? field(mark, 'attrs') : undefined;
        const href = isRecord(attrs) ? field(attrs, 'href') : undefined;
        if (typeof href === 'string') ids.push(...linkedMaterialIds(href));
      }
    }
    const content = field(node, 'content');
    if (Array.isArray(content)) for (const child of content) visit(child, depth + 1);
  };
  visit(isRecord(value) ? field(value, 'doc') : undefined, 0);
  return ids;
}

function linkedFrom(material: Material): Id[] {
  return [
    ...(material.sourceId === undefined ? [] : [material.sourceId]),
    ...linkedMaterialIds(material.body),
    ...linkedMaterialIds(material.evidence?.interpretation ?? ''),
    ...richTextLinkIds(material.richText),
  ];
}

interface BoardWalk {
  readonly boards: Map<Id, Board>;
  /** Placed materials, in the order their cards were met. */
  readonly placed: Id[];
  /** Board cards whose target is another project's root. */
  readonly leaving: Set<Id>;
}

function isTrashed(document: WorkspaceDocument, materialId: Id): boolean {
  return document.trash !== undefined && Object.hasOwn(document.trash, materialId);
}

function keptBoard(document: WorkspaceDocument, board: Board): Board {
  const placements: Placement[] = board.placements.filter((placement) => !isTrashed(document, placement.objectId));
  const placementIds = new Set(placements.map((placement) => placement.id));
  const sections: Section[] | undefined = board.sections?.map((section) =>
    section.children === undefined ? section : { ...section, children: section.children.filter((id) => placementIds.has(id)) },
  );
  const columnIds = new Set((sections ?? []).filter((section) => section.layout !== undefined).map((section) => section.id));
  const joinable = (end: Id) => placementIds.has(end) || columnIds.has(end);
  const edges: Edge[] = board.edges.filter((edge) => joinable(edge.from) && joinable(edge.to));
  return { ...board, placements, edges, ...(sections !== undefined && { sections }) };
}

function walkBoards(document: WorkspaceDocument, root: Id): BoardWalk {
  const otherRoots = new Set(projectRoots(document).map((project) => project.rootBoardId).filter((id) => id !== root));
  const walk: BoardWalk = { boards: new Map(), placed: [], leaving: new Set() };
  const placedSet = new Set<Id>();
  const stack: Id[] = [root];
  for (let boardId = stack.pop(); boardId !== undefined; boardId = stack.pop()) {
    const board = boardOf(document, boardId);
    if (board === undefined || walk.boards.has(boardId)) continue;
    const kept = keptBoard(document, board);
    walk.boards.set(boardId, kept);
    for (const placement of kept.placements) {
      if (!placedSet.has(placement.objectId)) {
        placedSet.add(placement.objectId);
        walk.placed.push(placement.objectId);
      }
      const target = ownMember(document.objects, placement.objectId)?.targetBoardId;
      if (target === undefined) continue;
      if (otherRoots.has(target)) walk.leaving.add(placement.objectId);
      else stack.push(target);
    }
  }
  return walk;
}

interface MaterialWalk {
  readonly objects: Map<Id, Material>;
  readonly revisions: Map<Id, SourceRevision>;
  readonly dependencies: string[];
  readonly unresolved: string[];
  readonly external: string[];
}

function revisionsBySource(document: WorkspaceDocument): Map<Id, SourceRevision[]> {
  const bySource = new Map<Id, SourceRevision[]>();
  for (const revision of Object.values(document.sourceRevisions ?? {})) {
    const list = bySource.get(revision.sourceId) ?? [];
    list.push(revision);
    bySource.set(revision.sourceId, list);
  }
  return bySource;
}

function walkMaterials(document: WorkspaceDocument, boards: BoardWalk): MaterialWalk {
  const walk: MaterialWalk = { objects: new Map(), revisions: new Map(), dependencies: [], unresolved: [], external: [] };
  const placed = new Set(boards.placed);
  const revisions = revisionsBySource(document);
  const visited = new Set<Id>();
  // Reversed so the stack hands out the placed materials in the order they were met.
  const stack: Id[] = [...boards.placed].reverse();
  for (let id = stack.pop(); id !== undefined; id = stack.pop()) {
    if (visited.has(id)) continue;
    visited.add(id);
    const material = ownMember(document.objects, id);
    if (material === undefined) {
      walk.unresolved.push(`Unavailable material · ${id}`);
      continue;
    }
    const title = displayTitle(material);
    if (!placed.has(id)) walk.dependencies.push(title);
    stack.push(...linkedFrom(material).reverse());
    for (const revision of revisions.get(id) ?? []) {
      walk.revisions.set(revision.id, revision);
      const originalId = revision.derivedAudio?.revisionId;
      if (originalId === undefined) continue;
      const original = ownMember(document.sourceRevisions, originalId);
      if (original === undefined) throw new Error(`The original revision for “${title}” is unavailable.`);
      stack.push(original.sourceId);
    }
    if (material.url !== undefined && material.activeRevisionId === undefined && material.mediaHash === undefined) {
      walk.external.push(`${title} · ${material.url}`);
    }
    walk.objects.set(id, takenMaterial(document, material, boards, walk.unresolved));
  }
  return walk;
}

/** A board card keeps its target only when that board travels with the project. */
function takenMaterial(document: WorkspaceDocument, material: Material, boards: BoardWalk, unresolved: string[]): Material {
  const target = material.targetBoardId;
  if (target === undefined || (!boards.leaving.has(material.id) && boards.boards.has(target))) return material;
  const targetTitle = boardOf(document, target)?.boardTitle;
  unresolved.push(`Board outside project · ${targetTitle === undefined || targetTitle === '' ? displayTitle(material) : targetTitle}`);
  const { targetBoardId: _cut, ...rest } = material;
  return rest;
}

function keptRelationships(document: WorkspaceDocument, taken: ReadonlyMap<Id, Material>, unresolved: string[]) {
  const kept: Record<Id, Relationship> = {};
  const titleOf = (id: Id) => displayTitle(ownMember(document.objects, id));
  for (const [id, relationship] of Object.entries(document.relationships ?? {})) {
    const fromTaken = taken.has(relationship.from);
    const toTaken = taken.has(relationship.to);
    if (fromTaken !== toTaken) unresolved.push(`Relationship outside project · ${titleOf(fromTaken ? relationship.to : relationship.from)}`);
    if (!fromTaken || !toTaken) continue;
    kept[id] = relationship;
    for (const linked of linkedMaterialIds(relationship.note ?? '')) {
      if (taken.has(linked)) continue;
      const material = ownMember(document.objects, linked);
      unresolved.push(`Relationship link outside project · ${material === undefined ? linked : displayTitle(material)}`);
    }
  }
  return kept;
}

function projectRecord(document: WorkspaceDocument, root: Id, title: string): Project | undefined {
  if (root === ROOT_BOARD_ID) return undefined;
  const existing = Object.values(document.projects ?? {}).find((project) => project.rootBoardId === root);
  return existing ?? { id: root, rootBoardId: root, title };
}

function sortedDistinct(list: readonly string[]): string[] {
  return [...new Set(list)].sort();
}

function withoutImages(document: WorkspaceDocument): WorkspaceDocument {
  const objects = Object.fromEntries(
    Object.entries(document.objects).map(([id, material]) => {
      const { image: _image, ...rest } = material;
      return [id, rest];
    }),
  );
  return { ...document, objects };
}

/**
 * The archive of the project whose root board is `root`. Throws with a
 * message for the user when that board is gone, when a derived recording's
 * original is missing, or when the cut-out document would not be valid.
 */
export function buildProjectArchive(document: WorkspaceDocument, root: Id): ProjectArchive {
  if (boardOf(document, root) === undefined) throw new Error('The project board is unavailable.');
  const boards = walkBoards(document, root);
  const materials = walkMaterials(document, boards);
  const relationships = keptRelationships(document, materials.objects, materials.unresolved);
  const { boardTitle, ...rootFields } = boards.boards.get(root) ?? { boardTitle: '', placements: [], edges: [] };
  const project = projectRecord(document, root, boardTitle);
  const boardCount = boards.boards.size;
  boards.boards.delete(root);
  if (root !== ROOT_BOARD_ID) boards.boards.set(ROOT_BOARD_ID, { boardTitle: '', placements: [], edges: [] });
  const trash = Object.fromEntries(Object.entries(document.trash ?? {}).filter(([id]) => materials.objects.has(id)));
  const archived: WorkspaceDocument = {
    ...rootFields,
    boardTitle,
    boardId: root,
    version: document.version,
    ...(document.libraryId !== undefined && { libraryId: document.libraryId }),
    objects: Object.fromEntries(materials.objects),
    boards: Object.fromEntries(boards.boards),
    ...(project !== undefined && { projects: { [project.id]: project } }),
    sourceRevisions: Object.fromEntries(materials.revisions),
    relationships,
    trash,
  };
  validateWorkspace(withoutImages(archived));
  return {
    document: archived,
    root,
    boardCount,
    dependencies: [...materials.dependencies].sort(),
    unresolved: sortedDistinct(materials.unresolved),
    external: sortedDistinct(materials.external),
  };
}

/** A name the user knows for each missing original, in the order of `hashes`. */
export function missingOriginalNames(document: WorkspaceDocument, hashes: readonly string[]): string[] {
  const names = new Map<string, string>();
  for (const material of Object.values(document.objects)) {
    const title = displayTitle(material);
    if (material.mediaHash !== undefined) names.set(material.mediaHash, material.filename ?? (material.title === '' ? UNTITLED : material.title));
    if (material.posterHash !== undefined) names.set(material.posterHash, `${title} preview`);
    if (material.previewHash !== undefined) names.set(material.previewHash, `${title} web preview`);
  }
  const nameOnce = (hash: string | undefined, name: string) => {
    if (hash !== undefined && !names.has(hash)) names.set(hash, name);
  };
  for (const revision of Object.values(document.sourceRevisions ?? {})) {
    nameOnce(revision.mediaHash, revision.filename ?? revision.title);
    for (const capture of revision.mediaCaptures ?? []) {
      nameOnce(capture.locator.frameHash, capture.label === '' ? revision.title : capture.label);
    }
  }
  return hashes.map((hash) => names.get(hash) ?? `Original ${hash.slice(0, HASH_PREFIX_LENGTH)}`);
}

/** "3 boards · About 2 MiB on disk": whole MiB rounded up, never below one. */
export function archiveSizeLine(boardCount: number, minimumBytes: number): string {
  const mebibytes = Math.max(1, Math.ceil(minimumBytes / BYTES_PER_MIB));
  return `${boardCount} ${boardCount === 1 ? 'board' : 'boards'} · About ${mebibytes} MiB on disk`;
}

/** The native estimate as the review reads it; anything malformed is refused rather than shown as zero. */
export function readArchiveEstimate(value: unknown): ArchiveEstimate {
  const bytes = isRecord(value) ? field(value, 'minimum_bytes') : undefined;
  const missing = isRecord(value) ? field(value, 'missing') : undefined;
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0 || !Array.isArray(missing) || !missing.every((hash) => typeof hash === 'string')) {
    throw new Error('The archive estimate could not be read.');
  }
  return { minimum_bytes: bytes, missing };
}
