/**
 * The workspace document: the whole workspace as one plain JSON value.
 *
 * The current board's fields (`boardTitle`, `templateOrigin`, `appearance`,
 * `snapToGrid`, `placements`, `edges`, `sections`) sit at the top level and every
 * other board sits in `boards`. Code outside this module reads and switches boards
 * only through `currentBoardId`, `boardOf`, `allBoards` and `switchBoard`, so that
 * convention stays in one place.
 *
 * Documents are immutable values: an operation returns a new document that shares
 * every record it did not change, and returns the very same object when nothing
 * changed, so callers may compare by identity.
 *
 * Id-keyed maps (`objects`, `boards`, `projects`, ...) come from parsed JSON and may
 * hold any name, "__proto__" included. They are read only through `ownMember`, and
 * new maps are built with computed keys or `Object.fromEntries`, never by
 * assignment, so no name can reach or replace a prototype member.
 */

import { ID_CHARACTERS, ID_MAX_CODE_UNITS, type Id, type IdMap, ownMember } from './ids';
import type { Material, SourceRevision } from './material';

export { ID_MAX_CODE_UNITS, type Id, type IdMap, isValidId, ownMember } from './ids';

export type DocumentVersion = 1 | 2;

export const ROOT_BOARD_ID: Id = 'root';
export const DEFAULT_BOARD_TITLE = 'Research board';
/** A current board without a title of its own is named after this material. */
const QUESTION_MATERIAL_ID: Id = 'question';

/** Largest absolute coordinate, width or height of a placement or section, in world units. */
export const GEOMETRY_MAX_ABS_UNITS = 10_000_000;
export const COLUMN_MIN_WIDTH_UNITS = 240;
export const BOARD_VIEW_MIN_ZOOM = 0.1;
export const BOARD_VIEW_MAX_ZOOM = 2.5;
/** Undo and redo states kept with a saved document, each. */
export const LOCAL_HISTORY_MAX_STATES = 20;

export interface TemplateOrigin {
  readonly id: Id;
  /** Positive integer. */
  readonly version: number;
  /** YYYY-MM-DDTHH:MM:SS.mmmZ */
  readonly createdAt: string;
}

export const BOARD_SURFACES = ['chalk', 'paper', 'concrete', 'sand', 'graphite', 'carbon'] as const;
export type BoardSurface = (typeof BOARD_SURFACES)[number];
export const BOARD_TEXTURES = ['solid', 'dots', 'grid', 'grain'] as const;
export type BoardTexture = (typeof BOARD_TEXTURES)[number];

export interface BoardAppearance {
  readonly version: 1;
  readonly surface: BoardSurface;
  readonly texture: BoardTexture;
  /** 0.02 to 0.4. */
  readonly intensity: number;
}

/** One card on a board. Coordinates are world units (CSS pixels at zoom 1). */
export interface Placement {
  readonly id: Id;
  readonly objectId: Id;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  /** Degrees about the card's centre. */
  readonly rotation: number;
  /** At most one of `groupId` and `stackId`; a group or stack lives while two placements share it. */
  readonly groupId?: Id;
  readonly stackId?: Id;
}

/** A freeform section, or a column when `layout` is "vertical" (version 2 only). */
export interface Section {
  readonly id: Id;
  readonly title: string;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  /** Stored for a column too, whose drawn height is derived from its members. */
  readonly h: number;
  readonly layout?: 'vertical';
  /** A column's member placements in order; absent on a freeform section. */
  readonly children?: readonly Id[];
  readonly collapsed?: boolean;
  readonly tone?: string;
}

export const EDGE_SIDES = ['left', 'right', 'top', 'bottom'] as const;
export type EdgeSide = (typeof EDGE_SIDES)[number];

export interface Edge {
  readonly id: Id;
  /** A placement or a column of the same board. */
  readonly from: Id;
  readonly to: Id;
  readonly label: string;
  /** False hides the relationship label an unlabelled edge would otherwise show. */
  readonly showLabel?: boolean;
  /** Absent means the side is chosen automatically. */
  readonly fromSide?: EdgeSide;
  readonly toSide?: EdgeSide;
  readonly relationshipId?: Id;
}

export interface Board {
  readonly boardTitle: string;
  readonly templateOrigin?: TemplateOrigin;
  readonly appearance?: BoardAppearance | null;
  readonly snapToGrid?: boolean | null;
  /** Stacking order: a later placement is drawn above an earlier one. */
  readonly placements: readonly Placement[];
  readonly edges: readonly Edge[];
  readonly sections?: readonly Section[];
}

export interface Project {
  /** Equal to its member name; never "root". */
  readonly id: Id;
  /** An existing board other than "root", the root of no other project. */
  readonly rootBoardId: Id;
  readonly title: string;
}

export const RELATIONSHIP_TYPES = [
  'related_to',
  'supports',
  'contradicts',
  'illustrates',
  'derived_from',
  'custom',
] as const;
export type RelationshipType = (typeof RELATIONSHIP_TYPES)[number];

export interface Relationship {
  readonly id: Id;
  /** For "related_to", which has no direction, `from` is not greater than `to`. */
  readonly from: Id;
  readonly to: Id;
  readonly type: RelationshipType;
  /** Required and not blank for "custom". */
  readonly label?: string;
  readonly note?: string;
}

/** The last camera of a board. */
export interface BoardView {
  readonly x: number;
  readonly y: number;
  /** BOARD_VIEW_MIN_ZOOM to BOARD_VIEW_MAX_ZOOM. */
  readonly zoom: number;
}

export interface LocalHistory {
  /** Newest states last; each without `localHistory`, and without `image` where a material has `mediaHash`. */
  readonly past: readonly WorkspaceDocument[];
  readonly future: readonly WorkspaceDocument[];
}

export type LastScreen = 'board' | 'boards';

/**
 * Members this type does not name are kept by every operation here (object
 * spreads copy them along) but are not part of the entity map, so sync does not
 * carry them.
 */
export interface WorkspaceDocument {
  readonly version: DocumentVersion;
  /** Assigned on load when absent (`withLibraryId`). */
  readonly libraryId?: Id;
  /** Absent means the board "root" is current. */
  readonly boardId?: Id;
  readonly boardTitle?: string;
  readonly templateOrigin?: TemplateOrigin | null;
  readonly appearance?: BoardAppearance | null;
  readonly snapToGrid?: boolean | null;
  readonly placements: readonly Placement[];
  readonly edges: readonly Edge[];
  readonly sections?: readonly Section[];
  /** Every board except the current one. */
  readonly boards?: IdMap<Board>;
  /** Every material, placed or not. */
  readonly objects: IdMap<Material>;
  /** Root boards besides "root". */
  readonly projects?: IdMap<Project>;
  readonly sourceRevisions?: IdMap<SourceRevision>;
  readonly relationships?: IdMap<Relationship>;
  /** Material id to the time it was trashed, ISO 8601; a trashed material stays in `objects` and on its boards. */
  readonly trash?: IdMap<string>;
  /** Oldest first, each material at most once. */
  readonly inbox?: readonly Id[];
  readonly boardViews?: IdMap<BoardView>;
  /** A root board first, the current board last. */
  readonly boardTrail?: readonly Id[];
  readonly lastScreen?: LastScreen;
  /** Present only in the stored text; taken off on load and handed to the undo history. */
  readonly localHistory?: LocalHistory;
}

/** A fresh random id (a version-4 UUID), for every record the front end creates. */
export function newId(): Id {
  return crypto.randomUUID();
}

/** The document the workspace starts from when nothing was saved: an empty root board. */
export function newDocument(): WorkspaceDocument {
  return { version: 1, libraryId: newId(), boardTitle: '', objects: {}, placements: [], edges: [] };
}

/** A loaded document gets a library identity before use when it has none. */
export function withLibraryId(document: WorkspaceDocument): WorkspaceDocument {
  if (document.libraryId !== undefined) return document;
  return { ...document, libraryId: newId() };
}

/** True when the document holds a checklist, a swatch, a material with `slot` or a column. */
export function requiresVersion2(document: WorkspaceDocument): boolean {
  const materials = Object.values(document.objects);
  if (materials.some((material) => material.kind === 'checklist' || material.kind === 'swatch')) return true;
  if (materials.some((material) => Object.hasOwn(material, 'slot'))) return true;
  return allBoards(document).some(([, board]) => board.sections?.some((section) => section.layout === 'vertical'));
}

/** The document at version 2 once its content needs it; a version is never lowered. */
export function withRequiredVersion(document: WorkspaceDocument): WorkspaceDocument {
  if (document.version === 2 || !requiresVersion2(document)) return document;
  return { ...document, version: 2 };
}

export function currentBoardId(document: WorkspaceDocument): Id {
  return document.boardId ?? ROOT_BOARD_ID;
}

function currentBoardTitle(document: WorkspaceDocument): string {
  if (typeof document.boardTitle === 'string') return document.boardTitle;
  const questionTitle = ownMember(document.objects, QUESTION_MATERIAL_ID)?.title;
  return typeof questionTitle === 'string' ? questionTitle : DEFAULT_BOARD_TITLE;
}

function currentBoard(document: WorkspaceDocument): Board {
  const { templateOrigin, appearance, snapToGrid, sections } = document;
  return {
    boardTitle: currentBoardTitle(document),
    ...(templateOrigin != null && { templateOrigin }),
    ...(appearance !== undefined && { appearance }),
    ...(snapToGrid !== undefined && { snapToGrid }),
    placements: document.placements,
    edges: document.edges,
    ...(sections !== undefined && { sections }),
  };
}

/**
 * The board `boardId` (the current board when omitted). The current board's
 * record is assembled from the top-level fields; any other board is its member of
 * `boards`, or undefined when there is none.
 */
export function boardOf(document: WorkspaceDocument, boardId: Id = currentBoardId(document)): Board | undefined {
  if (boardId === currentBoardId(document)) return currentBoard(document);
  return ownMember(document.boards, boardId);
}

/** Every board as (id, board): the current board first, then `boards` in their order. */
export function allBoards(document: WorkspaceDocument): (readonly [Id, Board])[] {
  return [[currentBoardId(document), currentBoard(document)], ...Object.entries(document.boards ?? {})];
}

/** Record without the named members; copies through entries so any member name is safe. */
function withoutMembers<T extends object, K extends keyof T>(record: T, names: readonly K[]): Omit<T, K> {
  const dropped: ReadonlySet<PropertyKey> = new Set(names);
  return Object.fromEntries(Object.entries(record).filter(([name]) => !dropped.has(name))) as Omit<T, K>;
}

/** The top-level board fields that must not survive a switch to a board that lacks them. */
const OPTIONAL_CURRENT_BOARD_FIELDS = ['sections', 'templateOrigin', 'appearance', 'snapToGrid'] as const;

/**
 * The document with board `boardId` current: that board's fields move to the top
 * level and the previous current board moves into `boards`. Switching to the
 * current board, or to a board `boards` does not hold, returns the same document.
 */
export function switchBoard(document: WorkspaceDocument, boardId: Id): WorkspaceDocument {
  const previousId = currentBoardId(document);
  const target = ownMember(document.boards, boardId);
  if (boardId === previousId || target === undefined) return document;
  const otherBoards = withoutMembers(document.boards ?? {}, [boardId]);
  return {
    ...withoutMembers(document, OPTIONAL_CURRENT_BOARD_FIELDS),
    ...target,
    boardId,
    boards: { ...otherBoards, [previousId]: currentBoard(document) },
  };
}

/** The roots of the board tree: the board "root" as a pseudo-project, then `projects` in their order. */
export function projectRoots(document: WorkspaceDocument): Project[] {
  const rootProject: Project = {
    id: ROOT_BOARD_ID,
    rootBoardId: ROOT_BOARD_ID,
    title: boardOf(document, ROOT_BOARD_ID)?.boardTitle ?? DEFAULT_BOARD_TITLE,
  };
  return [rootProject, ...Object.values(document.projects ?? {})];
}

/** Boards opened by the cards of a board, in placement order, leaving out trashed materials. */
function nestedBoardIds(document: WorkspaceDocument, boardId: Id): Id[] {
  const nested: Id[] = [];
  for (const placement of boardOf(document, boardId)?.placements ?? []) {
    if (document.trash !== undefined && Object.hasOwn(document.trash, placement.objectId)) continue;
    const targetBoardId = ownMember(document.objects, placement.objectId)?.targetBoardId;
    if (targetBoardId !== undefined) nested.push(targetBoardId);
  }
  return nested;
}

/** Breadth-first, so the shortest path wins and ties go to the earlier card. */
function pathFromRoot(document: WorkspaceDocument, root: Id, target: Id): Id[] | undefined {
  const reached = new Set<Id>([root]);
  const paths: Id[][] = [[root]];
  for (const path of paths) {
    const last = path[path.length - 1] ?? root;
    if (last === target) return path;
    for (const next of nestedBoardIds(document, last)) {
      if (reached.has(next)) continue;
      reached.add(next);
      paths.push([...path, next]);
    }
  }
  return undefined;
}

/**
 * The board ids from a root (or from `start`) down to `target` through board
 * cards; the target alone when no root reaches it.
 */
export function boardPathFrom(document: WorkspaceDocument, target: Id, start?: Id): Id[] {
  const projectRootIds = Object.values(document.projects ?? {}).map((project) => project.rootBoardId);
  const roots = new Set<Id>([...(start === undefined ? [] : [start]), ROOT_BOARD_ID, ...projectRootIds]);
  for (const root of roots) {
    const path = pathFromRoot(document, root, target);
    if (path !== undefined) return path;
  }
  return [target];
}

/**
 * Base of internal material links. The ".invalid" top-level name is reserved and
 * never resolves, so a link that escapes the program leads nowhere.
 */
export const MATERIAL_LINK_BASE = 'https://materials.mivora.invalid/';

export type MaterialLinkKind = 'material' | 'source';

export interface ParsedMaterialLink {
  readonly id: Id;
  /** True for a link to the place in the source that the material's evidence names. */
  readonly source: boolean;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

/** A link ends where its id ends; a following id character, "/", "?" or "#" makes it no link. */
const MATERIAL_LINK_SOURCE =
  `${escapeRegExp(MATERIAL_LINK_BASE)}(material|source)/` +
  `([${ID_CHARACTERS}]{1,${ID_MAX_CODE_UNITS}})(?![${ID_CHARACTERS}/?#])`;

function materialLinksPattern(): RegExp {
  return new RegExp(MATERIAL_LINK_SOURCE, 'g');
}

const WHOLE_MATERIAL_LINK = new RegExp(`^${MATERIAL_LINK_SOURCE}$`);

export function materialLink(materialId: Id, kind: MaterialLinkKind = 'material'): string {
  return `${MATERIAL_LINK_BASE}${kind}/${materialId}`;
}

/** The link the whole text consists of, or undefined when the text is anything else. */
export function parseMaterialLink(text: string | null | undefined): ParsedMaterialLink | undefined {
  if (typeof text !== 'string') return undefined;
  const match = WHOLE_MATERIAL_LINK.exec(text);
  if (match === null) return undefined;
  return { id: match[2] ?? '', source: match[1] === 'source' };
}

/** The distinct ids of the internal links in a text, in order of first appearance. */
export function linkedMaterialIds(text: string): Id[] {
  const ids = new Set<Id>();
  for (const match of text.matchAll(materialLinksPattern())) ids.add(match[2] ?? '');
  return [...ids];
}

/**
 * The text with each internal link whose id maps (through `idMap`, else through
 * `fallback`) rebuilt with the same kind and the new id; everything else stays.
 */
export function remapMaterialLinks(
  text: string,
  idMap: ReadonlyMap<Id, Id>,
  fallback?: (oldId: Id) => Id | undefined,
): string {
  return text.replace(materialLinksPattern(), (link: string, kind: MaterialLinkKind, oldId: Id) => {
    const mappedId = idMap.get(oldId) ?? fallback?.(oldId);
    return mappedId === undefined ? link : materialLink(mappedId, kind);
  });
}
