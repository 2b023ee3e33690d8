// Finding templates and making boards from them. A template is built into a
// self-contained fragment first, then merged into the workspace with fresh
// identities, so a template can never reach or overwrite anything the user
// already has.

import {
  allBoards,
  boardOf,
  isValidId,
  ownMember,
  withRequiredVersion,
  type Board,
  type Id,
  type Placement,
  type WorkspaceDocument,
} from '../model/document';
import { validateWorkspace } from '../model/validate';
import { mergeImportedDocument } from '../archive/mergeImportedDocument';
import type { Point } from '../board/geometry';
import { EXAMPLE_IMAGES, PROJECT_TYPE_LABELS, TECHNIQUE_LABELS, TEMPLATE_CATALOG, type ExampleImage, type ProjectType, type Technique, type TemplateEntry } from './templateCatalog';
import { buildFragment, type ContentMode } from './templates/build';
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

/** The identity source, refusing an id the workspace holds or that it handed out before. */
function checkedIds(used: Set<string>, newId: () => Id): () => Id {
  return () => {
    const id = newId();
    if (!isValidId(id) || used.has(id)) throw new Error(TEMPLATE_IDS_UNAVAILABLE);
    used.add(id);
    return id;
  };
}

/** The fragment merged in as a new project, or linked from the parent at the free place nearest the point. */
function mergeTemplate(document: WorkspaceDocument, request: TemplateRequest, fragment: WorkspaceDocument, newId: () => Id): WorkspaceDocument {
  const template = { entry: request.requestId };
  if (request.parent === undefined) return mergeImportedDocument(document, fragment, undefined, newId, { template }).doc;
  const at = freeLinkPosition(boardOf(document, request.parent)!, request.point!);
  return mergeImportedDocument(document, fragment, at, newId, { template, linkBoard: request.parent }).doc;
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
  const origin = { id: request.id, version: request.version, createdAt: request.createdAt ?? new Date().toISOString() };
  const fragment = { ...buildTemplateDocument(request.id, request.version, request.contentMode, title), templateOrigin: origin };
  const merged = mergeTemplate(document, request, fragment, checkedIds(idsInUse(document, request.requestId), newId));
  const created = new Set(Object.keys(merged.objects).filter((id) => ownMember(document.objects, id) === undefined));
  const withMedia = request.inlineMedia === undefined ? merged : withInlineMedia(merged, created, request.inlineMedia);
  validateWorkspace(withoutInlineImages(withRequiredVersion(withMedia), created));
  return { doc: withRequiredVersion(withMedia), entry: request.requestId, created: true };
}
