// Finding templates and making boards from them. A template is built into a
// self-contained fragment first, then merged into the workspace with fresh
// identities, so a template can never reach or overwrite anything the user
// already has.

import {
  allBoards,
  boardOf,
  currentBoardId,
  isValidId,
  ownMember,
  remapMaterialLinks,
  withRequiredVersion,
  type Board,
  type Id,
  type Placement,
  type WorkspaceDocument,
} from '../model/document';
import type { Material } from '../model/material';
import { validateWorkspace } from '../model/validate';
import { EXAMPLE_IMAGES, PROJECT_TYPE_LABELS, TECHNIQUE_LABELS, TEMPLATE_CATALOG, type ExampleImage, type ProjectType, type Technique, type TemplateEntry } from './templateCatalog';
import { ROOT_PREFIX, buildFragment, type ContentMode } from './templates/build';
import { validateTemplateCatalog } from './templates/validation';

export { exampleImageDocument, type ContentMode } from './templates/build';
export { validateTemplateCatalog } from './templates/validation';

export const TEMPLATE_UNAVAILABLE = 'This template is unavailable.';
export const INVALID_TEMPLATE_REQUEST = 'Invalid template request.';
export const NESTED_TEMPLATE_PARENT_MISSING = 'Choose a board template for an existing parent.';
export const LINK_POSITION_MISSING = 'The new board link needs a position.';
export const TEMPLATE_REQUEST_IN_USE = 'This template request is already in use.';
export const TEMPLATE_IDS_UNAVAILABLE = 'Could not allocate template identities.';

const TITLE_MAX_CHARS = 100;
const REQUEST_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const NESTED_BOARD_ROLE = 'Nested board';
const NESTED_CARD = { w: 315, h: 175 } as const;

/** Fixed for the life of the page; a catalog that breaks its rules stops the front end here. */
const TEMPLATE_INDEX = validateTemplateCatalog(TEMPLATE_CATALOG);

/** The newest version of every listed template, in catalog order. */
export const latestTemplates: readonly TemplateEntry[] = (() => {
  const newest = new Map<string, TemplateEntry>();
  for (const entry of TEMPLATE_INDEX.values()) {
    if (entry.hidden === true) continue;
    const known = newest.get(entry.id);
    if (known === undefined || known.version < entry.version) newest.set(entry.id, entry);
  }
  return [...newest.values()];
})();

/** A listed template, or a kit's child through its kit; hidden ones are never handed out directly. */
export function getTemplate(id: string, version: number): TemplateEntry {
  const entry = TEMPLATE_INDEX.get(`${id}@${version}`);
  if (entry === undefined || entry.hidden === true) throw new Error(TEMPLATE_UNAVAILABLE);
  return entry;
}

function catalogEntry(id: string, version: number): TemplateEntry {
  const entry = TEMPLATE_INDEX.get(`${id}@${version}`);
  if (entry === undefined) throw new Error(TEMPLATE_UNAVAILABLE);
  return entry;
}

/** What the gallery hands its caller when the user creates a board. */
export interface TemplateChoice {
  readonly id: string;
  readonly version: number;
  readonly title: string;
  readonly contentMode: ContentMode;
  /** Kept by the form, so submitting it again repeats the same request. */
  readonly requestId: string;
}

export interface TemplateFilter {
  readonly query?: string;
  readonly project?: ProjectType;
  readonly technique?: Technique;
  readonly featured?: boolean;
  /** Recipes only, for a nested board. */
  readonly child?: boolean;
}

function searchableText(entry: TemplateEntry): string {
  return [
    entry.title,
    entry.description,
    ...entry.categories.map((key) => PROJECT_TYPE_LABELS[key]),
    ...entry.techniques.map((key) => TECHNIQUE_LABELS[key]),
  ]
    .join(' ')
    .toLowerCase();
}

/** The latest templates whose text holds every query word, within the chosen filters. */
export function findTemplates(filter: TemplateFilter): TemplateEntry[] {
  const terms = (filter.query ?? '').toLowerCase().trim().split(/\s+/).filter((term) => term !== '');
  return latestTemplates.filter((entry) => {
    if (filter.project !== undefined && !entry.categories.includes(filter.project)) return false;
    if (filter.technique !== undefined && !entry.techniques.includes(filter.technique)) return false;
    if (filter.featured === true && entry.featured !== true) return false;
    if (filter.child === true && entry.kind !== 'recipe') return false;
    const text = searchableText(entry);
    return terms.every((term) => text.includes(term));
  });
}

/** The fragment a listed template makes, checked by the workspace validator. */
export function buildTemplateDocument(id: string, version: number, mode: ContentMode, title?: string): WorkspaceDocument {
  getTemplate(id, version);
  return buildFragment(catalogEntry, id, version, mode, title);
}

/** The example images the template and its children use, each once. */
export function templateExampleMedia(id: string, version: number): ExampleImage[] {
  const entry = getTemplate(id, version);
  const layouts = [entry.layout, ...(entry.children ?? []).map((reference) => catalogEntry(reference.id, reference.version).layout)];
  const keys = new Set(layouts.flatMap((layout) => layout.cards.flatMap((card) => (card.exampleMedia === undefined ? [] : [card.exampleMedia]))));
  return EXAMPLE_IMAGES.filter((image) => keys.has(image.key));
}

// ---- board-link placement ----------------------------------------------------------

interface Point {
  readonly x: number;
  readonly y: number;
}

const LINK_ROOM = { w: 335, h: 195 } as const;
const LINK_MARGIN = 20;
const LINK_GAP = 24;

function isFree(placements: readonly Placement[], point: Point): boolean {
  const left = point.x - LINK_MARGIN;
  const top = point.y - LINK_MARGIN;
  const right = point.x + LINK_ROOM.w + LINK_MARGIN;
  const bottom = point.y + LINK_ROOM.h + LINK_MARGIN;
  return placements.every((each) => each.x >= right || each.x + each.w <= left || each.y >= bottom || each.y + each.h <= top);
}

/** Where a new board-link card goes: the point when there is room, else the nearest side of a card that leaves room. */
export function freeLinkPosition(board: Board, point: Point): Point {
  const placements = board.placements;
  if (isFree(placements, point)) return point;
  const candidates = placements.flatMap((each) => [
    { x: each.x + each.w + LINK_GAP, y: point.y },
    { x: each.x - NESTED_CARD.w - LINK_GAP, y: point.y },
    { x: point.x, y: each.y + each.h + LINK_GAP },
    { x: point.x, y: each.y - NESTED_CARD.h - LINK_GAP },
  ]);
  let best: Point | undefined;
  let bestDistance = Infinity;
  for (const candidate of candidates) {
    const distance = Math.hypot(candidate.x - point.x, candidate.y - point.y);
    if (distance < bestDistance && isFree(placements, candidate)) {
      best = candidate;
      bestDistance = distance;
    }
  }
  if (best !== undefined) return best;
  const rightmost = Math.max(point.x, ...placements.map((each) => each.x + each.w));
  return { x: rightmost + LINK_GAP, y: point.y };
}

// ---- instantiation -------------------------------------------------------------------

export interface TemplateRequest {
  readonly id: string;
  readonly version: number;
  readonly title: string;
  readonly contentMode: ContentMode;
  /** Lower-case UUID chosen by the caller: the new main board's id, so a repeated request changes nothing. */
  readonly requestId: string;
  /** A board that receives a card linking to the new board. */
  readonly parent?: Id;
  readonly point?: Point;
  /** Example image hash to its picture, for workspaces without a media library. */
  readonly inlineMedia?: ReadonlyMap<string, string>;
  readonly createdAt?: string;
}

export interface InstantiatedTemplate {
  readonly doc: WorkspaceDocument;
  /** The new main board. */
  readonly entry: Id;
  readonly created: boolean;
}

function isLinkedAsRequested(document: WorkspaceDocument, request: TemplateRequest): boolean {
  if (request.parent === undefined) return ownMember(document.projects, request.requestId)?.rootBoardId === request.requestId;
  return (boardOf(document, request.parent)?.placements ?? []).some(
    (placement) => ownMember(document.objects, placement.objectId)?.targetBoardId === request.requestId,
  );
}

function repeatedRequest(document: WorkspaceDocument, request: TemplateRequest): InstantiatedTemplate | undefined {
  const existing = boardOf(document, request.requestId);
  if (existing === undefined) {
    if (ownMember(document.projects, request.requestId) !== undefined) throw new Error(TEMPLATE_REQUEST_IN_USE);
    return undefined;
  }
  const origin = existing.templateOrigin;
  if (origin?.id === request.id && origin.version === request.version && isLinkedAsRequested(document, request)) {
    return { doc: document, entry: request.requestId, created: false };
  }
  throw new Error(TEMPLATE_REQUEST_IN_USE);
}

function idsInUse(document: WorkspaceDocument, requestId: string): Set<string> {
  const used = new Set<string>([requestId]);
  for (const map of [document.projects, document.objects, document.sourceRevisions, document.relationships]) {
    for (const id of Object.keys(map ?? {})) used.add(id);
  }
  for (const [boardId, board] of allBoards(document)) {
    used.add(boardId);
    for (const placement of board.placements) {
      used.add(placement.id);
      if (placement.groupId !== undefined) used.add(placement.groupId);
      if (placement.stackId !== undefined) used.add(placement.stackId);
    }
    for (const edge of board.edges) used.add(edge.id);
    for (const section of board.sections ?? []) used.add(section.id);
  }
  return used;
}

/** Hands out fresh ids from the identity source, refusing any already taken. */
function freshIds(used: Set<string>, newId: () => Id): (old: string, map: Map<string, string>) => string {
  return (old, map) => {
    const known = map.get(old);
    if (known !== undefined) return known;
    const id = newId();
    if (!isValidId(id) || used.has(id)) throw new Error(TEMPLATE_IDS_UNAVAILABLE);
    used.add(id);
    map.set(old, id);
    return id;
  };
}

interface Remapped {
  readonly boards: [Id, Board][];
  readonly objects: [Id, Material][];
  readonly relationships: [Id, NonNullable<WorkspaceDocument['relationships']>[string]][];
}

/** The fragment with every id replaced by a fresh one; the main board takes the request id. */
function remapFragment(fragment: WorkspaceDocument, requestId: string, fresh: ReturnType<typeof freshIds>): Remapped {
  const boardIds = new Map<string, string>([[ROOT_PREFIX, requestId]]);
  const materials = new Map<string, string>();
  const placements = new Map<string, string>();
  const sections = new Map<string, string>();
  const groups = new Map<string, string>();
  const edges = new Map<string, string>();
  const relationshipIds = new Map<string, string>();
  const items = new Map<string, string>();
  const fragmentBoards = allBoards(fragment);
  for (const [key] of fragmentBoards) fresh(key, boardIds);
  for (const id of Object.keys(fragment.objects)) fresh(id, materials);
  for (const id of Object.keys(fragment.relationships ?? {})) fresh(id, relationshipIds);
  const boards = fragmentBoards.map(([key, board]): [Id, Board] => {
    const boardPlacements = board.placements.map((placement) => ({
      ...placement,
      id: fresh(placement.id, placements),
      objectId: materials.get(placement.objectId)!,
      ...(placement.groupId === undefined ? {} : { groupId: fresh(placement.groupId, groups) }),
    }));
    const boardSections = (board.sections ?? []).map((section) => ({
      ...section,
      id: fresh(section.id, sections),
      ...(section.children === undefined ? {} : { children: section.children.map((child) => placements.get(child)!) }),
    }));
    const end = (id: string) => placements.get(id) ?? sections.get(id)!;
    const boardEdges = board.edges.map((edge) => ({
      ...edge,
      id: fresh(edge.id, edges),
      from: end(edge.from),
      to: end(edge.to),
      ...(edge.relationshipId === undefined ? {} : { relationshipId: relationshipIds.get(edge.relationshipId)! }),
    }));
    return [boardIds.get(key)!, { boardTitle: board.boardTitle, placements: boardPlacements, edges: boardEdges, sections: boardSections }];
  });
  const objects = Object.values(fragment.objects).map((material): [Id, Material] => {
    const id = materials.get(material.id)!;
    return [
      id,
      {
        ...material,
        id,
        body: remapMaterialLinks(material.body, materials),
        ...(material.targetBoardId === undefined ? {} : { targetBoardId: boardIds.get(material.targetBoardId)! }),
        ...(material.items === undefined ? {} : { items: material.items.map((item) => ({ ...item, id: fresh(item.id, items) })) }),
      },
    ];
  });
  const relationships = Object.values(fragment.relationships ?? {}).map((relationship): Remapped['relationships'][number] => {
    const id = relationshipIds.get(relationship.id)!;
    const from = materials.get(relationship.from)!;
    const to = materials.get(relationship.to)!;
    const ordered = relationship.type === 'related_to' && to < from ? { from: to, to: from } : { from, to };
    return [id, { ...relationship, id, ...ordered }];
  });
  return { boards, objects, relationships };
}

/** The document with the board's placements replaced, whether or not it is the current board. */
function withPlacements(document: WorkspaceDocument, boardId: Id, placements: readonly Placement[]): WorkspaceDocument {
  if (boardId === currentBoardId(document)) return { ...document, placements };
  const board = ownMember(document.boards, boardId)!;
  return { ...document, boards: { ...document.boards, [boardId]: { ...board, placements } } };
}

function withInlineMedia(document: WorkspaceDocument, created: ReadonlySet<Id>, inline: ReadonlyMap<string, string>): WorkspaceDocument {
  const objects = Object.entries(document.objects).map(([id, material]) => {
    const image = created.has(id) && material.mediaHash !== undefined ? inline.get(material.mediaHash) : undefined;
    if (image === undefined) return [id, material] as const;
    const { mediaHash: _hash, ...rest } = material;
    return [id, { ...rest, image }] as const;
  });
  return { ...document, objects: Object.fromEntries(objects) };
}

function withoutInlineImages(document: WorkspaceDocument, created: ReadonlySet<Id>): WorkspaceDocument {
  const objects = Object.entries(document.objects).map(([id, material]) => {
    if (!created.has(id) || material.image === undefined) return [id, material] as const;
    const { image: _image, ...rest } = material;
    return [id, rest] as const;
  });
  return { ...document, objects: Object.fromEntries(objects) };
}

function checkRequest(document: WorkspaceDocument, request: TemplateRequest): { title: string; entry: TemplateEntry } {
  const title = request.title.trim();
  if (title === '' || title.length > TITLE_MAX_CHARS || !REQUEST_ID_PATTERN.test(request.requestId)) throw new Error(INVALID_TEMPLATE_REQUEST);
  const entry = getTemplate(request.id, request.version);
  if (request.parent !== undefined) {
    if (entry.kind !== 'recipe' || boardOf(document, request.parent) === undefined) throw new Error(NESTED_TEMPLATE_PARENT_MISSING);
    if (request.point === undefined || !Number.isFinite(request.point.x) || !Number.isFinite(request.point.y)) throw new Error(LINK_POSITION_MISSING);
  }
  return { title, entry };
}

/**
 * The workspace with the template's boards added: a new project, or a board
 * linked from the parent at the point. The current board stays current. A
 * request made again with the same id changes nothing.
 */
export function instantiateTemplate(document: WorkspaceDocument, request: TemplateRequest, newId: () => Id): InstantiatedTemplate {
  const { title } = checkRequest(document, request);
  const repeated = repeatedRequest(document, request);
  if (repeated !== undefined) return repeated;
  const fragment = buildTemplateDocument(request.id, request.version, request.contentMode, title);
  const origin = { id: request.id, version: request.version, createdAt: request.createdAt ?? new Date().toISOString() };
  const fresh = freshIds(idsInUse(document, request.requestId), newId);
  const remapped = remapFragment(fragment, request.requestId, fresh);
  const boards = remapped.boards.map(([id, board]): [Id, Board] => [id, id === request.requestId ? { ...board, templateOrigin: origin } : board]);
  let merged: WorkspaceDocument = {
    ...document,
    version: document.version === 2 || fragment.version === 2 ? 2 : 1,
    objects: { ...document.objects, ...Object.fromEntries(remapped.objects) },
    relationships: { ...document.relationships, ...Object.fromEntries(remapped.relationships) },
    boards: { ...document.boards, ...Object.fromEntries(boards) },
  };
  if (request.parent === undefined) {
    merged = { ...merged, projects: { ...merged.projects, [request.requestId]: { id: request.requestId, rootBoardId: request.requestId, title } } };
  } else {
    const parent = boardOf(merged, request.parent)!;
    const linkId = fresh(`${request.requestId}-link`, new Map());
    const placementId = fresh(`${request.requestId}-link-placement`, new Map());
    const link: Material = { id: linkId, kind: 'board', title, body: '', role: NESTED_BOARD_ROLE, targetBoardId: request.requestId };
    const at = freeLinkPosition(parent, request.point!);
    const placement: Placement = { id: placementId, objectId: linkId, x: at.x, y: at.y, ...NESTED_CARD, rotation: 0 };
    merged = withPlacements({ ...merged, objects: { ...merged.objects, [linkId]: link } }, request.parent, [...parent.placements, placement]);
  }
  const created = new Set(remapped.objects.map(([id]) => id));
  const withMedia = request.inlineMedia === undefined ? merged : withInlineMedia(merged, created, request.inlineMedia);
  validateWorkspace(withoutInlineImages(withRequiredVersion(withMedia), created));
  return { doc: withRequiredVersion(withMedia), entry: request.requestId, created: true };
}
