/**
 * The complete check of a workspace document that comes from outside the
 * running editor: an archive about to be imported or exported, a sync
 * projection or recovery copy, a document a board template built. The
 * workspace's own load and saved versions are not checked here; the store
 * checked them when they were saved.
 *
 * The check either returns its argument as the very same object or throws an
 * Error whose message names the first rule that failed; the call layer's
 * `WorkspaceValidator` parameter takes it as it is. Nothing is repaired.
 *
 * The document is parsed JSON and may be hostile: every member, of records and
 * of id-keyed maps alike, is read as an own property, ids reach only Sets and
 * Maps, nothing recurses except the rich-text check (which has its own depth
 * bound), and any shape answers with a message, never with a crash.
 */

import {
  allBoards,
  BOARD_VIEW_MAX_ZOOM,
  BOARD_VIEW_MIN_ZOOM,
  COLUMN_MIN_WIDTH_UNITS,
  currentBoardId,
  EDGE_SIDES,
  GEOMETRY_MAX_ABS_UNITS,
  isValidId,
  RELATIONSHIP_TYPES,
  ROOT_BOARD_ID,
  type Id,
  type Relationship,
  type WorkspaceDocument,
} from './document';
import {
  field,
  isBlank,
  isDateText,
  isRecord,
  isValidAccessibility,
  isValidPdfHighlights,
  isValidPdfSelector,
  type JsonRecord,
} from './evidence';
import {
  CHECKLIST_ITEM_TEXT_MAX_CODE_UNITS,
  CHECKLIST_MAX_ITEMS,
  isValidEvidence,
  MATERIAL_KINDS,
  RESEARCH_ROLES,
  REVISION_TEXT_MAX_CODE_UNITS,
  SOURCE_REVISION_KINDS,
  type Evidence,
  type SelectorChecks,
  type SourceRevision,
} from './material';
import { relationshipJoins, relationshipKey } from './relationships';
import { isValidRichText } from './richText';
import { isMediaHash, isValidMediaEvidence, isValidMediaLocator } from './transcripts';

const INVALID_WORKSPACE_PREFIX = 'Invalid Mivora archive. ';

/** One sentence per rule; the first rule that fails names the document's fault. */
const FAILURES = {
  format: 'Unsupported workspace format.',
  currentBoardTwice: 'The current board appears twice.',
  rootBoardMissing: 'The root board is missing.',
  project: "A project's root board is invalid.",
  revision: 'A source revision is invalid or missing its original.',
  material: 'A material has invalid content or references.',
  relationship: 'A material relationship is invalid.',
  board: 'A board is incomplete.',
  placement: 'A placement has invalid geometry or points to missing material.',
  repeatedPlacement: 'A board contains repeated placements.',
  section: 'A section has invalid geometry or membership.',
  edge: 'A connection has invalid or missing endpoints.',
  nestingCycle: 'Nested boards form a cycle.',
  trash: 'A Trash entry is invalid.',
  inbox: 'An Inbox entry is missing its material.',
  boardView: 'A saved camera position is invalid.',
  boardTrail: 'The board path is invalid.',
} as const;

type Failure = (typeof FAILURES)[keyof typeof FAILURES];

const OPTIONAL_MAP_MEMBERS = ['boards', 'trash', 'projects', 'sourceRevisions', 'relationships'] as const;
const METADATA_MEMBERS = ['author', 'publisher', 'published'] as const;
const MATERIAL_STRING_MEMBERS = ['tone', 'locator', 'importedFrom', 'mediaType', 'filename'] as const;
const CHECKLIST_KIND = 'checklist';
const SWATCH_KIND = 'swatch';
const VERSION_2 = 2;
const RICH_TEXT_KINDS = ['note', 'document'] as const;
const SLOT_KINDS = ['image', 'file', 'source'] as const;
const POSTER_KINDS = ['image', 'video'] as const;
const LINK_PREVIEW_STATUSES = ['ready', 'unavailable'] as const;
const TITLE_PRESENTATION = 'title';
const ARTICLE_KIND = 'article';
const CUSTOM_RELATIONSHIP = 'custom';
const COLUMN_LAYOUT = 'vertical';
const SWATCH_COLOR_PATTERN = /^#[0-9A-Fa-f]{6}$/;
const TEMPLATE_CREATED_AT_PATTERN = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const WEB_URL_SCHEME_PATTERN = /^https?:\/\//i;
/** Controls, the space and DEL: a web URL that holds one is not taken as one address. */
const WEB_URL_FORBIDDEN_PATTERN = /[\x00-\x20\x7f]/;

/** The native store's reader refuses text nested deeper than this, counting arrays and objects. */
const MAX_STORED_NESTING = 128;
/** In a Unicode-mode pattern a surrogate pair is one code point, so only a lone surrogate matches. */
const LONE_SURROGATE_PATTERN = /\p{Surrogate}/u;

const SELECTOR_CHECKS: SelectorChecks = { isValidPdfSelector, isValidMediaLocator };

/** The parts of the document every rule after the first reads, each an object. */
interface Workspace {
  readonly document: JsonRecord;
  readonly version: number;
  readonly currentBoardId: Id;
  readonly boards: JsonRecord;
  readonly objects: JsonRecord;
  readonly revisions: JsonRecord;
  readonly relationships: JsonRecord;
}

function isString(value: unknown): value is string {
  return typeof value === 'string';
}

function isBoolean(value: unknown): value is boolean {
  return typeof value === 'boolean';
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function isOneOf(values: readonly string[], value: unknown): boolean {
  return typeof value === 'string' && values.includes(value);
}

/** Absent passes; a member present with any other value, null included, must satisfy the predicate. */
function isOptional(record: JsonRecord, name: string, predicate: (value: unknown) => boolean): boolean {
  const value = field(record, name);
  return value === undefined || predicate(value);
}

function isStringUpTo(value: unknown, maxCodeUnits: number): boolean {
  return typeof value === 'string' && value.length <= maxCodeUnits;
}

function isWebUrl(value: unknown): boolean {
  return typeof value === 'string' && WEB_URL_SCHEME_PATTERN.test(value) && !WEB_URL_FORBIDDEN_PATTERN.test(value);
}

function isMetadata(value: unknown): boolean {
  return isRecord(value) && METADATA_MEMBERS.every((name) => isOptional(value, name, isString));
}

function isCoordinate(value: unknown): boolean {
  return isFiniteNumber(value) && Math.abs(value) <= GEOMETRY_MAX_ABS_UNITS;
}

function isExtent(value: unknown): boolean {
  return isCoordinate(value) && (value as number) > 0;
}

function hasGeometry(record: JsonRecord): boolean {
  return (
    isCoordinate(field(record, 'x')) &&
    isCoordinate(field(record, 'y')) &&
    isExtent(field(record, 'w')) &&
    isExtent(field(record, 'h'))
  );
}

function isTemplateOrigin(value: unknown): boolean {
  if (!isRecord(value) || !isValidId(field(value, 'id'))) return false;
  const version = field(value, 'version');
  const createdAt = field(value, 'createdAt');
  return (
    Number.isSafeInteger(version) &&
    (version as number) > 0 &&
    typeof createdAt === 'string' &&
    TEMPLATE_CREATED_AT_PATTERN.test(createdAt)
  );
}

function isDistinctArray(value: unknown): value is readonly unknown[] {
  return Array.isArray(value) && new Set(value).size === value.length;
}

function hasBoard(workspace: Workspace, boardId: unknown): boolean {
  if (typeof boardId !== 'string') return false;
  return boardId === workspace.currentBoardId || Object.hasOwn(workspace.boards, boardId);
}

function hasMaterial(workspace: Workspace, materialId: unknown): boolean {
  return isValidId(materialId) && Object.hasOwn(workspace.objects, materialId);
}

/** The revision an id names, when the id is an id and the revision exists. */
function revisionOf(workspace: Workspace, revisionId: unknown): JsonRecord | undefined {
  if (!isValidId(revisionId)) return undefined;
  const revision = field(workspace.revisions, revisionId);
  return isRecord(revision) ? revision : undefined;
}

function isObjectOrAbsent(document: JsonRecord, name: string): boolean {
  return isOptional(document, name, isRecord);
}

function isWellFormedText(text: string): boolean {
  return !LONE_SURROGATE_PATTERN.test(text);
}

/**
 * Whether the workspace store could keep the value at all: no string or
 * member name holds a lone surrogate and nothing nests past the store's
 * limit. Walked without recursion, so hostile depth cannot exhaust the stack.
 */
function isStorableJson(root: unknown): boolean {
  const pending: { value: unknown; depth: number }[] = [{ value: root, depth: 0 }];
  for (let next = pending.pop(); next !== undefined; next = pending.pop()) {
    const { value, depth } = next;
    if (typeof value === 'string') {
      if (!isWellFormedText(value)) return false;
      continue;
    }
    if (typeof value !== 'object' || value === null) continue;
    if (depth >= MAX_STORED_NESTING) return false;
    for (const [name, member] of Object.entries(value)) {
      if (!isWellFormedText(name)) return false;
      pending.push({ value: member, depth: depth + 1 });
    }
  }
  return true;
}

function isSupportedFormat(document: unknown): document is JsonRecord {
  if (!isRecord(document) || !isStorableJson(document)) return false;
  const version = field(document, 'version');
  if (version !== 1 && version !== VERSION_2) return false;
  if (!isRecord(field(document, 'objects'))) return false;
  if (!OPTIONAL_MAP_MEMBERS.every((name) => isObjectOrAbsent(document, name))) return false;
  return (
    isOptional(document, 'boardId', isValidId) &&
    isOptional(document, 'libraryId', isValidId) &&
    isOptional(document, 'boardTitle', isString)
  );
}

function mapMember(document: JsonRecord, name: string): JsonRecord {
  const value = field(document, name);
  return isRecord(value) ? value : {};
}

function workspaceOf(document: JsonRecord): Workspace {
  return {
    document,
    version: field(document, 'version') as number,
    currentBoardId: currentBoardId(document as unknown as WorkspaceDocument),
    boards: mapMember(document, 'boards'),
    objects: mapMember(document, 'objects'),
    revisions: mapMember(document, 'sourceRevisions'),
    relationships: mapMember(document, 'relationships'),
  };
}

function areValidProjects(workspace: Workspace): boolean {
  const rootBoardsSeen = new Set<string>();
  for (const [name, project] of Object.entries(mapMember(workspace.document, 'projects'))) {
    if (!isValidId(name) || name === ROOT_BOARD_ID) return false;
    if (!isRecord(project) || field(project, 'id') !== name || !isString(field(project, 'title'))) return false;
    const rootBoardId = field(project, 'rootBoardId');
    if (rootBoardId === ROOT_BOARD_ID || !hasBoard(workspace, rootBoardId)) return false;
    if (rootBoardsSeen.has(rootBoardId as string)) return false;
    rootBoardsSeen.add(rootBoardId as string);
  }
  return true;
}

function hasValidRevisionMembers(workspace: Workspace, name: string, revision: JsonRecord): boolean {
  if (field(revision, 'id') !== name || !hasMaterial(workspace, field(revision, 'sourceId'))) return false;
  if (!isString(field(revision, 'title')) || !isDateText(field(revision, 'capturedAt'))) return false;
  if (!isOneOf(SOURCE_REVISION_KINDS, field(revision, 'kind'))) return false;
  return (
    isOptional(revision, 'metadata', isMetadata) &&
    isOptional(revision, 'originalUrl', isWebUrl) &&
    isOptional(revision, 'filename', isString) &&
    isOptional(revision, 'mediaHash', isMediaHash) &&
    isOptional(revision, 'mediaType', isString) &&
    field(revision, 'posterHash') === undefined
  );
}

function hasValidRevisionEvidence(workspace: Workspace, revision: JsonRecord): boolean {
  return (
    isValidAccessibility(field(revision, 'accessibility'), field(revision, 'kind')) &&
    isValidPdfHighlights(revision) &&
    isValidMediaEvidence(revision, workspace.revisions)
  );
}

/** An article holds its text; every other kind names its original. */
function hasRevisionContent(revision: JsonRecord): boolean {
  if (field(revision, 'kind') !== ARTICLE_KIND) return field(revision, 'mediaHash') !== undefined;
  return isStringUpTo(field(revision, 'text'), REVISION_TEXT_MAX_CODE_UNITS);
}

function areValidRevisions(workspace: Workspace): boolean {
  return Object.entries(workspace.revisions).every(
    ([name, revision]) =>
      isValidId(name) &&
      isRecord(revision) &&
      hasValidRevisionMembers(workspace, name, revision) &&
      hasValidRevisionEvidence(workspace, revision) &&
      hasRevisionContent(revision),
  );
}

function hasValidMaterialFrame(name: string, material: JsonRecord): boolean {
  return (
    field(material, 'id') === name &&
    isOneOf(MATERIAL_KINDS, field(material, 'kind')) &&
    isString(field(material, 'title')) &&
    isString(field(material, 'body')) &&
    isString(field(material, 'role'))
  );
}

function areValidChecklistItems(items: unknown): boolean {
  if (!Array.isArray(items) || items.length > CHECKLIST_MAX_ITEMS) return false;
  const idsSeen = new Set<string>();
  for (const item of items) {
    if (!isRecord(item)) return false;
    const id = field(item, 'id');
    if (!isValidId(id) || idsSeen.has(id)) return false;
    idsSeen.add(id);
    if (!isStringUpTo(field(item, 'text'), CHECKLIST_ITEM_TEXT_MAX_CODE_UNITS)) return false;
    if (!isBoolean(field(item, 'checked'))) return false;
  }
  return true;
}

function isSwatchColor(value: unknown): boolean {
  return typeof value === 'string' && SWATCH_COLOR_PATTERN.test(value);
}

/** Checklists, swatches and slots are version-2 content; rich text belongs to notes and documents. */
function hasValidKindContent(workspace: Workspace, material: JsonRecord): boolean {
  const kind = field(material, 'kind');
  const isVersion2 = workspace.version === VERSION_2;
  const items = field(material, 'items');
  if (kind === CHECKLIST_KIND ? !isVersion2 || !areValidChecklistItems(items) : items !== undefined) return false;
  const color = field(material, 'color');
  if (kind === SWATCH_KIND ? !isVersion2 || !isSwatchColor(color) : color !== undefined) return false;
  const slot = field(material, 'slot');
  if (slot !== undefined && (!isVersion2 || !isBoolean(slot) || !isOneOf(SLOT_KINDS, kind))) return false;
  const richText = field(material, 'richText');
  return richText === undefined || (isOneOf(RICH_TEXT_KINDS, kind) && isValidRichText(richText));
}

function hasValidPlainMembers(material: JsonRecord): boolean {
  return (
    MATERIAL_STRING_MEMBERS.every((name) => isOptional(material, name, isString)) &&
    isOptional(material, 'altText', (value) => value === null || isString(value)) &&
    isOptional(material, 'presentation', (value) => value === TITLE_PRESENTATION) &&
    isOptional(material, 'researchRole', (value) => isOneOf(RESEARCH_ROLES, value)) &&
    isOptional(material, 'url', isWebUrl) &&
    isOptional(material, 'mediaHash', isMediaHash) &&
    isOptional(material, 'sourceMetadata', isMetadata)
  );
}

/** A preview still of an image or video, distinct from the original it requires. */
function hasValidPoster(material: JsonRecord): boolean {
  const posterHash = field(material, 'posterHash');
  if (posterHash === undefined) return true;
  const mediaHash = field(material, 'mediaHash');
  return (
    isOneOf(POSTER_KINDS, field(material, 'kind')) &&
    isMediaHash(mediaHash) &&
    isMediaHash(posterHash) &&
    posterHash !== mediaHash
  );
}

function hasValidOrigin(material: JsonRecord): boolean {
  const origin = field(material, 'origin');
  if (origin === undefined) return true;
  return (
    field(material, 'kind') === 'image' &&
    isRecord(origin) &&
    isOptional(origin, 'imageUrl', isWebUrl) &&
    isOptional(origin, 'pageUrl', isWebUrl) &&
    isOptional(origin, 'attribution', isString)
  );
}

function hasValidLinkPreview(material: JsonRecord): boolean {
  const preview = field(material, 'linkPreview');
  if (preview === undefined) return true;
  if (field(material, 'kind') !== 'source' || !isRecord(preview)) return false;
  const url = field(preview, 'url');
  return (
    url === field(material, 'url') &&
    isWebUrl(url) &&
    isOneOf(LINK_PREVIEW_STATUSES, field(preview, 'status')) &&
    isOptional(preview, 'site', isString) &&
    isOptional(preview, 'description', isString) &&
    isOptional(preview, 'imageUrl', isWebUrl)
  );
}

/** The stored copy of a preview image exists only for a ready preview that has an image. */
function hasValidPreviewHash(material: JsonRecord): boolean {
  const previewHash = field(material, 'previewHash');
  if (previewHash === undefined) return true;
  const preview = field(material, 'linkPreview');
  return (
    isMediaHash(previewHash) &&
    isRecord(preview) &&
    field(preview, 'status') === 'ready' &&
    isWebUrl(field(preview, 'imageUrl'))
  );
}

function isCredit(value: unknown): boolean {
  return (
    isRecord(value) &&
    isString(field(value, 'author')) &&
    isWebUrl(field(value, 'source')) &&
    isString(field(value, 'license'))
  );
}

function hasValidMediaMembers(material: JsonRecord): boolean {
  return (
    hasValidPoster(material) &&
    hasValidOrigin(material) &&
    hasValidLinkPreview(material) &&
    hasValidPreviewHash(material) &&
    isOptional(material, 'credit', isCredit) &&
    field(material, 'image') === undefined
  );
}

function hasValidActiveRevision(workspace: Workspace, name: string, material: JsonRecord): boolean {
  const activeRevisionId = field(material, 'activeRevisionId');
  if (activeRevisionId === undefined) return true;
  return field(revisionOf(workspace, activeRevisionId) ?? {}, 'sourceId') === name;
}

/** An excerpt quotes a revision of its own source, at a place that revision still holds. */
function hasValidEvidence(workspace: Workspace, material: JsonRecord): boolean {
  const evidence = field(material, 'evidence');
  if (evidence === undefined) return true;
  if (!isRecord(evidence) || !isOptional(evidence, 'interpretation', isString)) return false;
  const revision = revisionOf(workspace, field(evidence, 'revisionId'));
  if (revision === undefined || field(revision, 'sourceId') !== field(material, 'sourceId')) return false;
  return isValidEvidence(revision as unknown as SourceRevision, evidence as unknown as Evidence, SELECTOR_CHECKS);
}

function hasValidReferences(workspace: Workspace, name: string, material: JsonRecord): boolean {
  const targetBoardId = field(material, 'targetBoardId');
  return (
    hasValidActiveRevision(workspace, name, material) &&
    hasValidEvidence(workspace, material) &&
    isOptional(material, 'sourceId', (sourceId) => hasMaterial(workspace, sourceId)) &&
    (targetBoardId === undefined ||
      (field(material, 'kind') === 'board' && isValidId(targetBoardId) && hasBoard(workspace, targetBoardId)))
  );
}

function areValidMaterials(workspace: Workspace): boolean {
  return Object.entries(workspace.objects).every(
    ([name, material]) =>
      isValidId(name) &&
      isRecord(material) &&
      hasValidMaterialFrame(name, material) &&
      hasValidKindContent(workspace, material) &&
      hasValidPlainMembers(material) &&
      hasValidMediaMembers(material) &&
      hasValidReferences(workspace, name, material),
  );
}

function isValidRelationship(workspace: Workspace, name: string, relationship: unknown): relationship is Relationship {
  if (!isValidId(name) || !isRecord(relationship) || field(relationship, 'id') !== name) return false;
  const from = field(relationship, 'from');
  const to = field(relationship, 'to');
  if (from === to || !hasMaterial(workspace, from) || !hasMaterial(workspace, to)) return false;
  const type = field(relationship, 'type');
  if (!isOneOf(RELATIONSHIP_TYPES, type)) return false;
  if (!isOptional(relationship, 'label', isString) || !isOptional(relationship, 'note', isString)) return false;
  const label = field(relationship, 'label');
  return type !== CUSTOM_RELATIONSHIP || (typeof label === 'string' && !isBlank(label));
}

function areValidRelationships(workspace: Workspace): boolean {
  const identitiesSeen = new Set<string>();
  for (const [name, relationship] of Object.entries(workspace.relationships)) {
    if (!isValidRelationship(workspace, name, relationship)) return false;
    const identity = relationshipKey(relationship);
    if (identitiesSeen.has(identity)) return false;
    identitiesSeen.add(identity);
  }
  return true;
}

/** A board record whose lists are known to be arrays. */
interface CompleteBoard {
  readonly placements: readonly unknown[];
  readonly edges: readonly unknown[];
  readonly sections: readonly unknown[];
}

function completeBoard(boardId: Id, board: unknown): CompleteBoard | undefined {
  if (!isValidId(boardId) || !isRecord(board) || !isString(field(board, 'boardTitle'))) return undefined;
  if (!isOptional(board, 'templateOrigin', isTemplateOrigin)) return undefined;
  const placements = field(board, 'placements');
  const edges = field(board, 'edges');
  const sections = field(board, 'sections');
  if (!Array.isArray(placements) || !Array.isArray(edges)) return undefined;
  if (sections === undefined) return { placements, edges, sections: [] };
  return Array.isArray(sections) ? { placements, edges, sections } : undefined;
}

function isValidPlacement(workspace: Workspace, placement: unknown): boolean {
  if (!isRecord(placement) || !isValidId(field(placement, 'id'))) return false;
  if (!hasMaterial(workspace, field(placement, 'objectId'))) return false;
  if (!hasGeometry(placement) || !isFiniteNumber(field(placement, 'rotation'))) return false;
  const groupId = field(placement, 'groupId');
  const stackId = field(placement, 'stackId');
  if (groupId !== undefined && stackId !== undefined) return false;
  return isOptional(placement, 'groupId', isValidId) && isOptional(placement, 'stackId', isValidId);
}

/** The board's placements by id; undefined when an id repeats. */
function placementsById(placements: readonly unknown[]): Map<Id, JsonRecord> | undefined {
  const byId = new Map<Id, JsonRecord>();
  for (const placement of placements as readonly JsonRecord[]) {
    const id = field(placement, 'id') as Id;
    if (byId.has(id)) return undefined;
    byId.set(id, placement);
  }
  return byId;
}

/**
 * A column lists placements of its board that are in no group and no stack and
 * in no other column; `columnMembers` carries the claims from column to column.
 */
function isValidColumn(
  workspace: Workspace,
  column: JsonRecord,
  placements: ReadonlyMap<Id, JsonRecord>,
  columnMembers: Set<Id>,
): boolean {
  if (workspace.version !== VERSION_2 || field(column, 'layout') !== COLUMN_LAYOUT) return false;
  if ((field(column, 'w') as number) < COLUMN_MIN_WIDTH_UNITS) return false;
  if (placements.has(field(column, 'id') as Id)) return false;
  if (!isOptional(column, 'collapsed', isBoolean) || !isOptional(column, 'tone', isString)) return false;
  const children = field(column, 'children');
  if (!Array.isArray(children)) return false;
  for (const child of children) {
    if (typeof child !== 'string' || columnMembers.has(child)) return false;
    const placement = placements.get(child);
    if (placement === undefined) return false;
    if (field(placement, 'groupId') !== undefined || field(placement, 'stackId') !== undefined) return false;
    columnMembers.add(child);
  }
  return true;
}

/** The ids of the board's columns; undefined when a section is invalid. */
function columnIds(
  workspace: Workspace,
  sections: readonly unknown[],
  placements: ReadonlyMap<Id, JsonRecord>,
): Set<Id> | undefined {
  const sectionIds = new Set<Id>();
  const columns = new Set<Id>();
  const columnMembers = new Set<Id>();
  for (const section of sections) {
    if (!isRecord(section)) return undefined;
    const id = field(section, 'id');
    if (!isValidId(id) || sectionIds.has(id)) return undefined;
    sectionIds.add(id);
    if (!isString(field(section, 'title')) || !hasGeometry(section)) return undefined;
    if (field(section, 'layout') === undefined && field(section, 'children') === undefined) continue;
    if (!isValidColumn(workspace, section, placements, columnMembers)) return undefined;
    columns.add(id);
  }
  return columns;
}

/** The ends a connection may join on one board: its placements and its columns. */
interface BoardEnds {
  readonly placements: ReadonlyMap<Id, JsonRecord>;
  readonly columns: ReadonlySet<Id>;
}

function isEnd(ends: BoardEnds, end: unknown): boolean {
  return typeof end === 'string' && (ends.placements.has(end) || ends.columns.has(end));
}

function hasValidRelationshipLink(workspace: Workspace, edge: JsonRecord, ends: BoardEnds): boolean {
  const relationshipId = field(edge, 'relationshipId');
  if (relationshipId === undefined) return true;
  const fromPlacement = ends.placements.get(field(edge, 'from') as Id);
  const toPlacement = ends.placements.get(field(edge, 'to') as Id);
  if (fromPlacement === undefined || toPlacement === undefined || !isValidId(relationshipId)) return false;
  const relationship = field(workspace.relationships, relationshipId);
  if (!isRecord(relationship)) return false;
  const fromMaterial = field(fromPlacement, 'objectId') as Id;
  const toMaterial = field(toPlacement, 'objectId') as Id;
  return relationshipJoins(relationship as unknown as Relationship, fromMaterial, toMaterial);
}

function isValidEdge(workspace: Workspace, edge: unknown, ends: BoardEnds): edge is JsonRecord {
  if (!isRecord(edge) || !isValidId(field(edge, 'id')) || !isString(field(edge, 'label'))) return false;
  if (!isOptional(edge, 'showLabel', isBoolean)) return false;
  const from = field(edge, 'from');
  const to = field(edge, 'to');
  if (from === to || !isEnd(ends, from) || !isEnd(ends, to)) return false;
  const isSide = (side: unknown) => isOneOf(EDGE_SIDES, side);
  if (!isOptional(edge, 'fromSide', isSide) || !isOptional(edge, 'toSide', isSide)) return false;
  return hasValidRelationshipLink(workspace, edge, ends);
}

function areValidEdges(workspace: Workspace, edges: readonly unknown[], ends: BoardEnds): boolean {
  const idsSeen = new Set<unknown>();
  for (const edge of edges) {
    if (!isValidEdge(workspace, edge, ends)) return false;
    const id = field(edge, 'id');
    if (idsSeen.has(id)) return false;
    idsSeen.add(id);
  }
  return true;
}

/** The first fault of one board, in the order its parts build on each other. */
function boardFailure(workspace: Workspace, boardId: Id, board: unknown): Failure | undefined {
  const complete = completeBoard(boardId, board);
  if (complete === undefined) return FAILURES.board;
  if (!complete.placements.every((placement) => isValidPlacement(workspace, placement))) return FAILURES.placement;
  const placements = placementsById(complete.placements);
  if (placements === undefined) return FAILURES.repeatedPlacement;
  const columns = columnIds(workspace, complete.sections, placements);
  if (columns === undefined) return FAILURES.section;
  if (!areValidEdges(workspace, complete.edges, { placements, columns })) return FAILURES.edge;
  return undefined;
}

/** The boards that the cards of a valid board open, trashed cards included, repetitions kept. */
function nestedBoardIds(workspace: Workspace, board: unknown): Id[] {
  const placements = field(board as JsonRecord, 'placements') as readonly JsonRecord[];
  const nested: Id[] = [];
  for (const placement of placements) {
    const material = field(workspace.objects, field(placement, 'objectId') as Id) as JsonRecord;
    const targetBoardId = field(material, 'targetBoardId');
    if (typeof targetBoardId === 'string') nested.push(targetBoardId);
  }
  return nested;
}

/** Kahn's algorithm: the boards nest without a cycle when every board can be removed in turn. */
function isNestingAcyclic(nesting: ReadonlyMap<Id, readonly Id[]>): boolean {
  const inDegree = new Map<Id, number>();
  for (const boardId of nesting.keys()) inDegree.set(boardId, 0);
  for (const nested of nesting.values()) {
    for (const boardId of nested) inDegree.set(boardId, (inDegree.get(boardId) ?? 0) + 1);
  }
  const removable = [...inDegree].filter(([, degree]) => degree === 0).map(([boardId]) => boardId);
  let removedCount = 0;
  for (let boardId = removable.pop(); boardId !== undefined; boardId = removable.pop()) {
    removedCount += 1;
    for (const nestedId of nesting.get(boardId) ?? []) {
      const degree = (inDegree.get(nestedId) ?? 0) - 1;
      inDegree.set(nestedId, degree);
      if (degree === 0) removable.push(nestedId);
    }
  }
  return removedCount === nesting.size;
}

function boardsFailure(workspace: Workspace): Failure | undefined {
  const nesting = new Map<Id, Id[]>();
  for (const [boardId, board] of allBoards(workspace.document as unknown as WorkspaceDocument)) {
    const failure = boardFailure(workspace, boardId, board);
    if (failure !== undefined) return failure;
    nesting.set(boardId, nestedBoardIds(workspace, board));
  }
  return isNestingAcyclic(nesting) ? undefined : FAILURES.nestingCycle;
}

function areValidTrashEntries(workspace: Workspace): boolean {
  return Object.entries(mapMember(workspace.document, 'trash')).every(
    ([materialId, trashedAt]) => Object.hasOwn(workspace.objects, materialId) && isDateText(trashedAt),
  );
}

function isValidInbox(workspace: Workspace): boolean {
  const inbox = field(workspace.document, 'inbox');
  if (inbox === undefined) return true;
  return isDistinctArray(inbox) && inbox.every((materialId) => hasMaterial(workspace, materialId));
}

function isBoardView(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const zoom = field(value, 'zoom');
  return (
    isFiniteNumber(field(value, 'x')) &&
    isFiniteNumber(field(value, 'y')) &&
    isFiniteNumber(zoom) &&
    zoom >= BOARD_VIEW_MIN_ZOOM &&
    zoom <= BOARD_VIEW_MAX_ZOOM
  );
}

function areValidBoardViews(workspace: Workspace): boolean {
  const views = field(workspace.document, 'boardViews');
  if (views === undefined) return true;
  if (!isRecord(views)) return false;
  return Object.entries(views).every(([boardId, view]) => hasBoard(workspace, boardId) && isBoardView(view));
}

function isValidBoardTrail(workspace: Workspace): boolean {
  const trail = field(workspace.document, 'boardTrail');
  if (trail === undefined) return true;
  if (!isDistinctArray(trail) || trail.at(-1) !== workspace.currentBoardId) return false;
  return trail.every((boardId) => hasBoard(workspace, boardId));
}

/** The rules after the first, in order: each gives its failure or nothing. */
const WORKSPACE_RULES: readonly ((workspace: Workspace) => Failure | undefined)[] = [
  (workspace) => (Object.hasOwn(workspace.boards, workspace.currentBoardId) ? FAILURES.currentBoardTwice : undefined),
  (workspace) => (hasBoard(workspace, ROOT_BOARD_ID) ? undefined : FAILURES.rootBoardMissing),
  (workspace) => (areValidProjects(workspace) ? undefined : FAILURES.project),
  (workspace) => (areValidRevisions(workspace) ? undefined : FAILURES.revision),
  (workspace) => (areValidMaterials(workspace) ? undefined : FAILURES.material),
  (workspace) => (areValidRelationships(workspace) ? undefined : FAILURES.relationship),
  boardsFailure,
  (workspace) => (areValidTrashEntries(workspace) ? undefined : FAILURES.trash),
  (workspace) => (isValidInbox(workspace) ? undefined : FAILURES.inbox),
  (workspace) => (areValidBoardViews(workspace) ? undefined : FAILURES.boardView),
  (workspace) => (isValidBoardTrail(workspace) ? undefined : FAILURES.boardTrail),
];

function firstFailure(document: unknown): Failure | undefined {
  if (!isSupportedFormat(document)) return FAILURES.format;
  const workspace = workspaceOf(document);
  for (const rule of WORKSPACE_RULES) {
    const failure = rule(workspace);
    if (failure !== undefined) return failure;
  }
  return undefined;
}

/**
 * The document itself when it is a complete, coherent workspace; otherwise
 * throws an Error whose message is "Invalid Mivora archive. " and the sentence
 * of the first rule it breaks, for the caller to show unchanged.
 */
export function validateWorkspace(document: unknown): WorkspaceDocument {
  const failure = firstFailure(document);
  if (failure !== undefined) throw new Error(`${INVALID_WORKSPACE_PREFIX}${failure}`);
  return document as WorkspaceDocument;
}
