/**
 * Columns and the cards they own. A column member keeps its stored geometry
 * untouched while it belongs to the column; the column decides where and how
 * large it is drawn, and the stored geometry comes back into force when the
 * card is released. Every function here is pure: a board that does not change
 * comes back as the same object, and unchanged records keep their identity.
 */

import {
  type Board,
  type Id,
  type IdMap,
  type Placement,
  type Section,
  type WorkspaceDocument,
  boardOf,
  currentBoardId,
  ownMember,
} from '../model/document';
import type { Material } from '../model/material';
import { type Point, boundsContainPoint, rectBounds } from './geometry';

/** Height of a column's or section's header band. */
export const kSectionHeaderUnits = 42;
/** Inner margin of a column: left, right, below the header and at the bottom. */
export const kColumnPaddingUnits = 14;
/** Vertical gap between column members. */
export const kColumnGapUnits = 11;
/** Minimum drawn height of an expanded column. */
export const kColumnEmptyHeightUnits = 132;
/** Drawn height of a collapsed column: the header and a little more. */
export const kColumnCollapsedHeightUnits = 46;
/** A column accepts drops this far below its drawn bottom. */
export const kColumnDropSlackUnits = 18;
/** The insertion line sits this far above the member it precedes, or below the last member. */
export const kColumnInsertionOffsetUnits = 5;
export const kSectionMinWidthUnits = 220;
export const kSectionMinHeightUnits = 150;
/** Horizontal distance of a duplicated column from the column it copies. */
export const kColumnDuplicateSpacingUnits = 38;
/** Clearance a duplicated column keeps from other items. */
export const kColumnDuplicateClearanceUnits = 24;
/** Where the first member of a column starts, below its top. */
export const kColumnContentTopUnits = kSectionHeaderUnits + kColumnPaddingUnits;

// Ties between ids sort the same on every machine, whatever the user's locale.
const ID_COLLATOR = new Intl.Collator('en', { sensitivity: 'variant', numeric: false });

const kMinCharsPerRow = 12;

const kChecklistRowInsetUnits = 108;
const kChecklistCharWidthUnits = 7;
const kChecklistMinHeightUnits = 118;
const kChecklistChromeHeightUnits = 83;
const kChecklistRowMinHeightUnits = 31;
const kChecklistLineHeightUnits = 18;
const kChecklistRowPaddingUnits = 9;

const kNoteBaseHeightUnits = 88;
const kNoteLineHeightUnits = 28;
const kNoteParagraphSpacingUnits = 6;
const kNoteTitleInsetUnits = 83;
const kNoteTitleCharWidthUnits = 11;
const kNoteBodyInsetUnits = 70;
const kNoteBodyCharWidthUnits = 9.2;

/**
 * A board together with what its cards show: the materials and the Trash.
 * A `WorkspaceDocument` is one (its top level holds the current board), so
 * the reducer and the engines can pass the document itself and get a
 * document back.
 */
export interface CanvasBoard {
  readonly placements: readonly Placement[];
  readonly sections?: readonly Section[];
  readonly objects: IdMap<Material>;
  readonly trash?: IdMap<string>;
}

/** The geometry a placement is drawn with. */
export type PlacementGeometry = Pick<Placement, 'x' | 'y' | 'w' | 'h' | 'rotation'>;

/** A column as an end of connections and an obstacle of routing: never rotated. */
export type ColumnNode = Section & { readonly rotation: 0 };

/** Where dragged cards would land in a column, and the insertion line to show for it. */
export interface ColumnDropTarget {
  readonly sectionId: Id;
  /** Position among the column's children once the dragged cards are taken out. */
  readonly index: number;
  readonly x: number;
  readonly y: number;
  readonly w: number;
}

export interface ReparentRequest {
  readonly ids: readonly Id[];
  /** The column to move the cards into; absent releases them to the canvas. */
  readonly sectionId?: Id;
  /** Position among the column's children once the cards are taken out; absent appends. */
  readonly index?: number;
  /** Where released cards go; a card without an entry stays where it was drawn. */
  readonly positions?: IdMap<PlacementGeometry>;
  /** Filing into a collapsed column is allowed for placing materials and captures. */
  readonly allowCollapsed?: boolean;
}

/** A board of the document joined with the document's materials and Trash, or none when the board is missing. */
export function canvasBoard(
  document: WorkspaceDocument,
  boardId: Id = currentBoardId(document),
): (Board & CanvasBoard) | undefined {
  const board = boardOf(document, boardId);
  if (board === undefined) return undefined;
  return { ...board, objects: document.objects, trash: document.trash };
}

export function isColumn(section: Section): boolean {
  return section.layout === 'vertical';
}

export function columnsOf(board: CanvasBoard): Section[] {
  return (board.sections ?? []).filter(isColumn);
}

export function materialOf(board: CanvasBoard, placement: Placement): Material | undefined {
  return ownMember(board.objects, placement.objectId);
}

export function isTrashed(board: CanvasBoard, materialId: Id): boolean {
  return ownMember(board.trash, materialId) !== undefined;
}

/** The column whose children hold the placement id, or none. */
export function columnOf(board: CanvasBoard, placementId: Id): Section | undefined {
  return columnsOf(board).find((column) => (column.children ?? []).includes(placementId));
}

/** Ids of every placement some column lists as a child. */
export function columnMemberIds(board: CanvasBoard): Set<Id> {
  return new Set(columnsOf(board).flatMap((column) => column.children ?? []));
}

/** Ids of the children of collapsed columns: cards that are not drawn. */
export function collapsedMemberIds(board: CanvasBoard): Set<Id> {
  return new Set(
    columnsOf(board)
      .filter((column) => column.collapsed === true)
      .flatMap((column) => column.children ?? []),
  );
}

/** Every column as a node. Pass a laid-out board so that the node has the column's drawn height. */
export function columnNodes(board: CanvasBoard): ColumnNode[] {
  return columnsOf(board).map((column) => ({ ...column, rotation: 0 }));
}

function rowsFor(length: number, charsPerRow: number): number {
  return Math.max(1, Math.ceil(length / Math.max(kMinCharsPerRow, charsPerRow)));
}

/** Rows that one checklist item needs at a card width; lengths count UTF-16 code units. */
export function checklistRows(text: string, cardWidth: number): number {
  return rowsFor(text.length, (cardWidth - kChecklistRowInsetUnits) / kChecklistCharWidthUnits);
}

/** The smallest height that shows every item of a checklist at a card width. */
export function checklistHeight(checklist: Material, cardWidth: number): number {
  const rowsHeight = (checklist.items ?? []).reduce(
    (sum, item) =>
      sum +
      Math.max(
        kChecklistRowMinHeightUnits,
        kChecklistLineHeightUnits * checklistRows(item.text, cardWidth) + kChecklistRowPaddingUnits,
      ),
    0,
  );
  return Math.max(kChecklistMinHeightUnits, kChecklistChromeHeightUnits + rowsHeight);
}

function noteHeight(note: Material, storedHeight: number, width: number): number {
  const titleRows = rowsFor(note.title.length, (width - kNoteTitleInsetUnits) / kNoteTitleCharWidthUnits);
  const bodyCharsPerRow = (width - kNoteBodyInsetUnits) / kNoteBodyCharWidthUnits;
  const bodyHeight = note.body
    .split('\n')
    .reduce(
      (sum, line) => sum + rowsFor(line.length, bodyCharsPerRow) * kNoteLineHeightUnits + kNoteParagraphSpacingUnits,
      0,
    );
  return Math.max(storedHeight, kNoteBaseHeightUnits + (titleRows - 1) * kNoteLineHeightUnits + bodyHeight);
}

/** The height a column member is drawn with at the column's inner width. */
function memberHeight(material: Material | undefined, placement: Placement, width: number): number {
  switch (material?.kind) {
    case 'image':
    case 'video':
      return Math.round((width * placement.h) / placement.w);
    case 'checklist':
      return checklistHeight(material, width);
    case 'note':
    case 'document':
      return noteHeight(material, placement.h, width);
    default:
      return placement.h;
  }
}

function firstById(placements: readonly Placement[]): Map<Id, Placement> {
  const byId = new Map<Id, Placement>();
  for (const placement of placements) if (!byId.has(placement.id)) byId.set(placement.id, placement);
  return byId;
}

/** The array itself when `change` keeps every element, else the changed copy. */
export function mapKeepingIdentity<T>(items: readonly T[], change: (item: T) => T): readonly T[] {
  const changed = items.map(change);
  return changed.every((item, index) => item === items[index]) ? items : changed;
}

function withGeometry(placement: Placement, geometry: PlacementGeometry): Placement {
  const same =
    placement.x === geometry.x &&
    placement.y === geometry.y &&
    placement.w === geometry.w &&
    placement.h === geometry.h &&
    placement.rotation === geometry.rotation;
  return same ? placement : { ...placement, ...geometry };
}

interface ColumnLayout {
  readonly drawnHeight: number;
  readonly members: readonly { readonly id: Id; readonly geometry: PlacementGeometry }[];
}

/**
 * Lays out one column. `isSkipped` answers for the excluded cards and for
 * those an earlier column already placed, so a card listed twice is drawn once.
 */
function layoutColumn(
  board: CanvasBoard,
  column: Section,
  placements: ReadonlyMap<Id, Placement>,
  isSkipped: (id: Id) => boolean,
): ColumnLayout {
  if (column.collapsed === true) return { drawnHeight: kColumnCollapsedHeightUnits, members: [] };
  const innerWidth = column.w - 2 * kColumnPaddingUnits;
  const memberX = column.x + kColumnPaddingUnits;
  let cursor = column.y + kColumnContentTopUnits;
  const members: { id: Id; geometry: PlacementGeometry }[] = [];
  const placedHere = new Set<Id>();
  for (const id of column.children ?? []) {
    const placement = placements.get(id);
    if (placement === undefined || isSkipped(id) || placedHere.has(id)) continue;
    if (isTrashed(board, placement.objectId)) continue;
    const height = memberHeight(materialOf(board, placement), placement, innerWidth);
    members.push({ id, geometry: { x: memberX, y: cursor, w: innerWidth, h: height, rotation: 0 } });
    placedHere.add(id);
    cursor += height + kColumnGapUnits;
  }
  const drawnHeight = Math.max(
    kColumnEmptyHeightUnits,
    cursor - column.y - kColumnGapUnits + kColumnPaddingUnits,
  );
  return { drawnHeight, members };
}

/**
 * The board as it is drawn: column members at their derived geometry, columns
 * at their drawn height, and checklists tall enough for their items. Cards in
 * `excluded` are left out of their columns, which close up behind them.
 */
export function layoutColumns<B extends CanvasBoard>(board: B, excluded: readonly Id[] = []): B {
  const columns = columnsOf(board);
  const hasChecklist = board.placements.some((placement) => materialOf(board, placement)?.kind === 'checklist');
  if (columns.length === 0 && !hasChecklist) return board;

  const placements = firstById(board.placements);
  const skipped = new Set(excluded);
  const memberGeometry = new Map<Id, PlacementGeometry>();
  const drawnHeights = new Map<Section, number>();
  for (const column of columns) {
    const layout = layoutColumn(board, column, placements, (id) => skipped.has(id) || memberGeometry.has(id));
    drawnHeights.set(column, layout.drawnHeight);
    for (const member of layout.members) memberGeometry.set(member.id, member.geometry);
  }

  const laidOutPlacements = mapKeepingIdentity(board.placements, (placement) => {
    const geometry = memberGeometry.get(placement.id);
    if (geometry !== undefined) return withGeometry(placement, geometry);
    const material = materialOf(board, placement);
    if (material?.kind !== 'checklist') return placement;
    const height = Math.max(placement.h, checklistHeight(material, placement.w));
    return height === placement.h ? placement : { ...placement, h: height };
  });
  const sections = board.sections;
  const laidOutSections =
    sections === undefined
      ? undefined
      : mapKeepingIdentity(sections, (section) => {
          const height = drawnHeights.get(section);
          return height === undefined || height === section.h ? section : { ...section, h: height };
        });
  if (laidOutPlacements === board.placements && laidOutSections === sections) return board;
  return { ...board, placements: laidOutPlacements, sections: laidOutSections };
}

function placementOf(board: CanvasBoard, id: Id): Placement | undefined {
  return board.placements.find((placement) => placement.id === id);
}

/** In no group and no stack. */
export function isLoose(placement: Placement): boolean {
  return placement.groupId === undefined && placement.stackId === undefined;
}

/** Whether a dragged card may go into a column: it exists, is in no group or stack and not in the Trash. */
function canJoinColumn(board: CanvasBoard, id: Id): boolean {
  const placement = placementOf(board, id);
  return placement !== undefined && isLoose(placement) && !isTrashed(board, placement.objectId);
}

/** The topmost expanded column whose drawn box, extended below by the drop slack, holds the point. */
function columnAt(laidOut: CanvasBoard, point: Point): Section | undefined {
  return columnsOf(laidOut)
    .filter((column) => column.collapsed !== true)
    .reverse()
    .find((column) =>
      boundsContainPoint(rectBounds({ ...column, h: column.h + kColumnDropSlackUnits }), point),
    );
}

/**
 * The column and position where cards dragged to `point` would land, with the
 * insertion line to show; none when no expanded column is there or when a
 * dragged card cannot join a column.
 */
export function columnDropTarget(
  board: CanvasBoard,
  draggedIds: readonly Id[],
  point: Point,
): ColumnDropTarget | undefined {
  if (!columnsOf(board).some((column) => column.collapsed !== true)) return undefined;
  const laidOut = layoutColumns(board, draggedIds);
  if (!draggedIds.every((id) => canJoinColumn(laidOut, id))) return undefined;
  const column = columnAt(laidOut, point);
  if (column === undefined) return undefined;

  const dragged = new Set(draggedIds);
  const remaining = (column.children ?? []).filter((id) => !dragged.has(id));
  const laidOutMembers = remaining
    .map((id) => placementOf(laidOut, id))
    .filter((placement): placement is Placement => placement !== undefined && !isTrashed(laidOut, placement.objectId));
  const next = laidOutMembers.find((member) => point.y < member.y + member.h / 2);
  const last = laidOutMembers.at(-1);
  const lineY =
    next !== undefined
      ? next.y - kColumnInsertionOffsetUnits
      : last !== undefined
        ? last.y + last.h + kColumnInsertionOffsetUnits
        : column.y + kColumnContentTopUnits;
  return {
    sectionId: column.id,
    index: next === undefined ? remaining.length : remaining.indexOf(next.id),
    x: column.x + kColumnPaddingUnits,
    y: lineY,
    w: column.w - 2 * kColumnPaddingUnits,
  };
}

/**
 * The ids in the order cards dragged together land in a column: reading
 * order of where they are drawn, except that cards of one column keep their
 * order in it. Ids of missing placements are left out.
 */
export function orderForColumn(board: CanvasBoard, ids: readonly Id[]): Id[] {
  const laidOut = layoutColumns(board);
  const positions = new Map<Id, { column: Section; index: number }>();
  for (const column of columnsOf(laidOut)) {
    (column.children ?? []).forEach((id, index) => {
      if (!positions.has(id)) positions.set(id, { column, index });
    });
  }
  const placements = ids
    .map((id) => placementOf(laidOut, id))
    .filter((placement): placement is Placement => placement !== undefined);
  return placements
    .sort((a, b) => {
      const inColumnA = positions.get(a.id);
      const inColumnB = positions.get(b.id);
      if (inColumnA !== undefined && inColumnA.column === inColumnB?.column) return inColumnA.index - inColumnB.index;
      return a.y - b.y || a.x - b.x || ID_COLLATOR.compare(a.id, b.id);
    })
    .map((placement) => placement.id);
}

/** The sections with the ids taken out of every child list; only a section that changed is replaced. */
export function removeFromColumns<S extends readonly Section[] | undefined>(sections: S, ids: readonly Id[]): S {
  if (sections === undefined) return sections;
  const removed = new Set(ids);
  return mapKeepingIdentity(sections, (section) => {
    const children = section.children;
    if (children === undefined || !children.some((id) => removed.has(id))) return section;
    return { ...section, children: children.filter((id) => !removed.has(id)) };
  }) as S;
}

function hasDuplicates(ids: readonly Id[]): boolean {
  return new Set(ids).size !== ids.length;
}

function clampIndex(index: number | undefined, length: number): number {
  if (index === undefined || Number.isNaN(index)) return length;
  return Math.min(length, Math.max(0, Math.trunc(index)));
}

function sameIds(a: readonly Id[], b: readonly Id[]): boolean {
  return a.length === b.length && a.every((id, index) => id === b[index]);
}

/**
 * The column a request files cards into: none for a release, 'refused' when
 * the named column is missing, or collapsed and the request does not allow it.
 */
function reparentTarget(board: CanvasBoard, request: ReparentRequest): Section | undefined | 'refused' {
  if (request.sectionId === undefined) return undefined;
  const column = columnsOf(board).find((section) => section.id === request.sectionId);
  if (column === undefined) return 'refused';
  if (column.collapsed === true && request.allowCollapsed !== true) return 'refused';
  return column;
}

function canReparent(board: CanvasBoard, request: ReparentRequest, target: Section | undefined): boolean {
  if (request.ids.length === 0 || hasDuplicates(request.ids)) return false;
  return request.ids.every((id) => {
    const placement = placementOf(board, id);
    if (placement === undefined || !isLoose(placement)) return false;
    return target === undefined || !isTrashed(board, placement.objectId);
  });
}

function rebuildChildren(
  sections: readonly Section[],
  request: ReparentRequest,
  target: Section | undefined,
): readonly Section[] {
  const moving = new Set(request.ids);
  return mapKeepingIdentity(sections, (section) => {
    if (!isColumn(section)) return section;
    const children = section.children ?? [];
    const kept = children.filter((id) => !moving.has(id));
    if (section === target) kept.splice(clampIndex(request.index, kept.length), 0, ...request.ids);
    return sameIds(kept, children) ? section : { ...section, children: kept };
  });
}

/**
 * Moves cards into a column at an index, or releases them from every column
 * to the canvas. A released card goes to its entry in `positions`, or stays
 * exactly where the column drew it. Refused requests and requests that leave
 * every column as it was return the same board.
 */
export function reparentPlacements<B extends CanvasBoard>(board: B, request: ReparentRequest): B {
  const target = reparentTarget(board, request);
  if (target === 'refused' || !canReparent(board, request, target)) return board;
  const sections = board.sections ?? [];
  const rebuilt = rebuildChildren(sections, request, target);
  if (rebuilt === sections) return board;
  if (target !== undefined) return { ...board, sections: rebuilt };

  const moving = new Set(request.ids);
  const released = columnMemberIds(board);
  const drawn = firstById(layoutColumns(board).placements);
  const placements = mapKeepingIdentity(board.placements, (placement) => {
    if (!moving.has(placement.id) || !released.has(placement.id)) return placement;
    const geometry = ownMember(request.positions, placement.id) ?? drawn.get(placement.id) ?? placement;
    return withGeometry(placement, geometryOf(geometry));
  });
  return { ...board, sections: rebuilt, placements };
}

function geometryOf(source: PlacementGeometry): PlacementGeometry {
  return { x: source.x, y: source.y, w: source.w, h: source.h, rotation: source.rotation };
}
