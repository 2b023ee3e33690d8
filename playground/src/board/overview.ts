// What the boards overview, the board miniatures and the board outline show,
// worked out without the page: the views only turn these values into
// elements, so the geometry and the filtering are checked here.

import {
  ROOT_BOARD_ID,
  ownMember,
  projectRoots,
  type Board,
  type BoardAppearance,
  type Id,
  type Placement,
  type WorkspaceDocument,
} from '../model/document';
import type { Material, MaterialKind } from '../model/material';
import { isDarkSurface, validAppearance } from './appearance';
import { showsPicture, toneOf } from './cards';
import { centreOf, displayEdges } from './connections';
import { rotatedBounds, unionBounds, type Bounds, type Point } from './geometry';
import { visiblePlacements } from './groups';
import { canvasBoard, columnsOf, isTrashed, layoutColumns, materialOf, type CanvasBoard } from './layout';
import { isBoardAvailable } from './navigation';

export const KIND_LABELS: Readonly<Record<MaterialKind, string>> = {
  note: 'Note',
  document: 'Document',
  image: 'Image',
  source: 'Source',
  excerpt: 'Excerpt',
  board: 'Board',
  pdf: 'PDF',
  audio: 'Audio',
  video: 'Video',
  file: 'File',
  checklist: 'Checklist',
  swatch: 'Color swatch',
};

export function kindLabel(kind: MaterialKind): string {
  return KIND_LABELS[kind] ?? '';
}

export const THUMBNAIL_WIDTH = 320;
export const THUMBNAIL_HEIGHT = 180;
export const THUMBNAIL_MARGIN_X = 16;
export const THUMBNAIL_MARGIN_Y = 14;
export const THUMBNAIL_MAX_ITEMS = 80;
export const MINIATURE_MAX_ITEMS = 24;
export const OUTLINE_PAGE_ROWS = 60;
const PERCENT = 100;
const DEGREES_PER_HALF_TURN = 180;

/** A box in percent of the thumbnail's width and height, so it scales with the thumbnail. */
export interface PercentBox {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export interface ThumbnailSection extends PercentBox {
  readonly id: Id;
}

/** A straight line from `left`/`top`, `length` in percent of the width, turned by `angle` degrees. */
export interface ThumbnailLine {
  readonly id: Id;
  readonly left: number;
  readonly top: number;
  readonly length: number;
  readonly angle: number;
}

export interface ThumbnailCard extends PercentBox {
  readonly id: Id;
  readonly kind: MaterialKind;
  readonly tone: string | undefined;
  readonly titleCard: boolean;
  readonly rotation: number;
  readonly color: string | undefined;
  /** The material whose picture the card shows, for image cards that are not empty slots. */
  readonly image: Material | undefined;
  /** The text the card shows; none for pictures and in the miniature form. */
  readonly title: string | undefined;
}

export interface ThumbnailScene {
  readonly appearance: BoardAppearance | undefined;
  readonly dark: boolean;
  readonly sections: readonly ThumbnailSection[];
  readonly lines: readonly ThumbnailLine[];
  readonly cards: readonly ThumbnailCard[];
}

interface Projection {
  readonly scale: number;
  readonly centre: Point;
}

function projectionOf(bounds: Bounds | undefined): Projection {
  if (bounds === undefined) return { scale: 1, centre: { x: 0, y: 0 } };
  const width = bounds.right - bounds.left;
  const height = bounds.bottom - bounds.top;
  const scale = Math.min(
    1,
    (THUMBNAIL_WIDTH - 2 * THUMBNAIL_MARGIN_X) / Math.max(1, width),
    (THUMBNAIL_HEIGHT - 2 * THUMBNAIL_MARGIN_Y) / Math.max(1, height),
  );
  return { scale, centre: { x: (bounds.left + bounds.right) / 2, y: (bounds.top + bounds.bottom) / 2 } };
}

/** A board point in thumbnail pixels (320 × 180). */
function project(projection: Projection, point: Point): Point {
  return {
    x: (point.x - projection.centre.x) * projection.scale + THUMBNAIL_WIDTH / 2,
    y: (point.y - projection.centre.y) * projection.scale + THUMBNAIL_HEIGHT / 2,
  };
}

function percentBox(projection: Projection, box: { x: number; y: number; w: number; h: number }): PercentBox {
  const corner = project(projection, box);
  return {
    left: (corner.x / THUMBNAIL_WIDTH) * PERCENT,
    top: (corner.y / THUMBNAIL_HEIGHT) * PERCENT,
    width: ((box.w * projection.scale) / THUMBNAIL_WIDTH) * PERCENT,
    height: ((box.h * projection.scale) / THUMBNAIL_HEIGHT) * PERCENT,
  };
}

interface DrawnCard {
  readonly placement: Placement;
  readonly material: Material;
}

function drawnCards(board: CanvasBoard): DrawnCard[] {
  return visiblePlacements(board).flatMap((placement) => {
    const material = materialOf(board, placement);
    return material === undefined ? [] : [{ placement, material }];
  });
}

function thumbnailCard(projection: Projection, card: DrawnCard, miniature: boolean): ThumbnailCard {
  const { placement, material } = card;
  const picture = showsPicture(material);
  return {
    ...percentBox(projection, placement),
    id: placement.id,
    kind: material.kind,
    tone: toneOf(material),
    titleCard: material.presentation === 'title',
    rotation: placement.rotation,
    color: material.kind === 'swatch' ? material.color : undefined,
    image: picture ? material : undefined,
    title: picture || miniature ? undefined : material.title,
  };
}

function thumbnailLine(id: Id, from: Point, to: Point): ThumbnailLine {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  return {
    id,
    left: (from.x / THUMBNAIL_WIDTH) * PERCENT,
    top: (from.y / THUMBNAIL_HEIGHT) * PERCENT,
    length: (Math.hypot(dx, dy) / THUMBNAIL_WIDTH) * PERCENT,
    angle: (Math.atan2(dy, dx) * DEGREES_PER_HALF_TURN) / Math.PI,
  };
}

/**
 * The miniature of a board: its surface, sections, connections as straight
 * lines and its topmost visible cards, fitted into a 320 × 180 box. Only the
 * last cards are drawn because they lie on top; lines whose ends are not
 * drawn would point at nothing and are left out.
 */
export function boardThumbnail(document: WorkspaceDocument, boardId: Id, miniature = false): ThumbnailScene {
  const limit = miniature ? MINIATURE_MAX_ITEMS : THUMBNAIL_MAX_ITEMS;
  const found = canvasBoard(document, boardId);
  const appearance = validAppearance(found?.appearance);
  const base = { appearance, dark: appearance !== undefined && isDarkSurface(appearance) };
  if (found === undefined) return { ...base, sections: [], lines: [], cards: [] };
  const board = layoutColumns(found);
  const cards = drawnCards(board);
  const sections = board.sections ?? [];
  const projection = projectionOf(
    unionBounds([...cards.map((card) => rotatedBounds(card.placement)), ...sections.map((section) => rotatedBounds(section))]),
  );
  const shown = cards.slice(-limit);
  const ends = new Map<Id, Point>();
  for (const column of columnsOf(board)) ends.set(column.id, centreOf(column));
  for (const card of shown) ends.set(card.placement.id, centreOf(card.placement));
  const lines = displayEdges(board, visiblePlacements(board))
    .slice(0, limit)
    .flatMap((edge) => {
      const from = ends.get(edge.from);
      const to = ends.get(edge.to);
      if (from === undefined || to === undefined) return [];
      return [thumbnailLine(edge.id, project(projection, from), project(projection, to))];
    });
  return {
    ...base,
    sections: sections.map((section) => ({ id: section.id, ...percentBox(projection, section) })),
    lines,
    cards: shown.map((card) => thumbnailCard(projection, card, miniature)),
  };
}

/** Whether a nested board has anything to draw: a live card or a section. */
export function boardHasContent(document: WorkspaceDocument, boardId: Id): boolean {
  const board = canvasBoard(document, boardId);
  if (board === undefined) return false;
  if ((board.sections?.length ?? 0) > 0) return true;
  return board.placements.some(
    (placement) => materialOf(board, placement) !== undefined && !isTrashed(board, placement.objectId),
  );
}

/**
 * The root boards the overview shows as tiles: the workspace root and each
 * project's root, once each and only when available, most recently used
 * first; boards never used keep their own order after the used ones.
 */
export function overviewBoardIds(document: WorkspaceDocument, recent: readonly Id[]): Id[] {
  const ids = [...new Set([ROOT_BOARD_ID, ...projectRoots(document).map((project) => project.rootBoardId)])].filter((id) =>
    isBoardAvailable(document, id),
  );
  const rank = (id: Id) => {
    const position = recent.indexOf(id);
    return position === -1 ? recent.length : position;
  };
  return ids
    .map((id, order) => ({ id, order }))
    .sort((a, b) => rank(a.id) - rank(b.id) || a.order - b.order)
    .map(({ id }) => id);
}

const WORD_SEPARATORS = /[^\p{L}\p{N}]+/u;

function wordsOf(text: string): string[] {
  return text
    .toLowerCase()
    .split(WORD_SEPARATORS)
    .filter((word) => word.length > 0);
}

function revisionTexts(document: WorkspaceDocument, material: Material): (string | undefined)[] {
  if (material.activeRevisionId === undefined) return [];
  const revision = ownMember(document.sourceRevisions, material.activeRevisionId);
  if (revision === undefined) return [];
  return [
    revision.title,
    revision.text,
    revision.accessibility?.transcript,
    revision.originalUrl,
    revision.filename,
    revision.metadata?.author,
    revision.metadata?.publisher,
    revision.metadata?.published,
    ...(revision.accessibility?.captions?.cues ?? []).map((cue) => cue.text),
  ];
}

function searchableText(document: WorkspaceDocument, material: Material): string {
  const parts = [
    material.title,
    material.body,
    material.role,
    material.researchRole,
    material.locator,
    material.url,
    material.filename,
    ...(material.items ?? []).map((item) => item.text),
    material.color,
    material.sourceMetadata?.author,
    material.sourceMetadata?.publisher,
    material.sourceMetadata?.published,
    material.credit?.author,
    material.evidence?.selectedText,
    material.evidence?.interpretation,
    ...revisionTexts(document, material),
  ];
  return parts.filter((part): part is string => typeof part === 'string' && part.length > 0).join(' ');
}

/**
 * The materials whose words start with every term of the query. An empty
 * query keeps everything; a query of separators only has no terms to
 * satisfy and keeps nothing, since it cannot be what the user looks for.
 */
export function materialMatches(
  document: WorkspaceDocument,
  materials: readonly Material[],
  query: string,
): Material[] {
  const terms = wordsOf(query);
  if (terms.length === 0) return query.length === 0 ? [...materials] : [];
  return materials.filter((material) => {
    const words = wordsOf(searchableText(document, material));
    return terms.every((term) => words.some((word) => word.startsWith(term)));
  });
}

/** Materials not in the Trash: all in document order, or the Inbox's, newest first. */
export function workspaceMaterials(document: WorkspaceDocument, inboxOnly: boolean): Material[] {
  const live = (material: Material | undefined): material is Material =>
    material !== undefined && ownMember(document.trash, material.id) === undefined;
  if (!inboxOnly) return Object.values(document.objects).filter(live);
  return [...(document.inbox ?? [])]
    .reverse()
    .map((id) => ownMember(document.objects, id))
    .filter(live);
}

export interface OutlineRow {
  readonly placement: Placement;
  readonly material: Material;
  readonly title: string;
  readonly details: string;
}

function rowOrder(a: Placement, b: Placement): number {
  return a.y - b.y || a.x - b.x || a.id.localeCompare(b.id);
}

function rowDetails(material: Material, placement: Placement): string {
  const parts = [kindLabel(material.kind)];
  if (material.kind === 'source') parts.push(material.activeRevisionId !== undefined ? 'Saved version' : 'Source lead');
  if (material.kind === 'excerpt') parts.push(material.evidence !== undefined ? 'Pinned to a version' : 'Unpinned excerpt');
  if (placement.stackId !== undefined) parts.push('In stack');
  else if (placement.groupId !== undefined) parts.push('In group');
  return [...new Set(parts.filter((part) => part.length > 0))].join(' · ');
}

/**
 * The outline of a board: every placement of a live material, stack members
 * included, in reading order. A material placed more than once numbers its
 * rows so they can be told apart.
 */
export function outlineRows(document: WorkspaceDocument, board: Board, filter: string): OutlineRow[] {
  const cards = board.placements
    .flatMap((placement) => {
      const material = ownMember(document.objects, placement.objectId);
      return material === undefined || ownMember(document.trash, material.id) !== undefined ? [] : [{ placement, material }];
    })
    .sort((a, b) => rowOrder(a.placement, b.placement));
  const totals = new Map<Id, number>();
  for (const { material } of cards) totals.set(material.id, (totals.get(material.id) ?? 0) + 1);
  const seen = new Map<Id, number>();
  const rows = cards.map(({ placement, material }) => {
    const index = (seen.get(material.id) ?? 0) + 1;
    seen.set(material.id, index);
    const total = totals.get(material.id) ?? 1;
    const name = material.title || 'Untitled';
    return {
      placement,
      material,
      title: total > 1 ? `${name} · placement ${index} of ${total}` : name,
      details: rowDetails(material, placement),
    };
  });
  const matching = new Set(materialMatches(document, [...new Set(rows.map((row) => row.material))], filter.trim()));
  return rows.filter((row) => matching.has(row.material));
}
