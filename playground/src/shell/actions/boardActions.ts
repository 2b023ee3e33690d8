// The board actions of the workspace window as plain functions: each turns a
// user intent into at most one reducer command with fresh ids, positions and
// sizes, and says what the window does around it (the selection, the tools,
// the camera, an announcement). The window commits the command through its
// one commit path and applies the follow-ups; nothing here touches React or
// the page, so every action is tested on plain documents.

import { alignOrDistribute, type ArrangeMode, NUDGE_STEP, NUDGE_STEP_SHIFT } from '../../board/arrange';
import { fitCamera, locateCamera, stepZoom, toWorld } from '../../board/camera';
import { COMPACT_BELOW_ZOOM, NEW_CARD_SIZES, NEW_SWATCH_COLOR, WRITE_IN_PLACE_FROM_ZOOM } from '../../board/cards';
import {
  connectionRefusal,
  kDefaultFromSide,
  kDefaultToSide,
  kEndMoveRefusedText,
  kLinkedNoteLabel,
  linkedNotePosition,
  oppositeSide,
} from '../../board/connections';
import { type Point, rotatedBounds, unionBounds } from '../../board/geometry';
import { visiblePlacements } from '../../board/groups';
import {
  type ColumnDropTarget,
  columnDropTarget,
  columnOf,
  isColumn,
  kColumnContentTopUnits,
  kColumnPaddingUnits,
  layoutColumns,
} from '../../board/layout';
import { columnFromFrame, duplicateColumnX } from '../../board/sections';
import type { PlacementChange } from '../../model/boardCommands';
import {
  type BoardView,
  type EdgeSide,
  type Id,
  type IdMap,
  ownMember,
  type Placement,
  type Section,
  type WorkspaceDocument,
} from '../../model/document';
import type { Material } from '../../model/material';
import { type Command, CommandReducer } from '../../model/reducer';

export const REUSED_ANNOUNCEMENT = 'Linked placement created · content stays shared';
export const REMOVED_CONNECTION_ANNOUNCEMENT = 'Removed connection';
export const REMOVED_PLACEMENTS_ANNOUNCEMENT = 'Removed placements · content retained in browser export';
export const BEGIN_LINK_ANNOUNCEMENT = 'Choose another block, or blank space for a linked note · Esc cancels';
export const CONNECTION_UPDATED_ANNOUNCEMENT = 'Connection updated';
export const CONNECTION_ADDED_ANNOUNCEMENT = 'Connection added · Undo restores the board';
export const MOVE_END_ANNOUNCEMENT = 'Choose a new connection point';
export const STACK_REFUSED_ANNOUNCEMENT = 'Ungroup these cards before making a stack';
export const STACK_CREATED_ANNOUNCEMENT = 'Stack created · click its item count to look inside · Undo to restore';
export const STACK_DISSOLVED_ANNOUNCEMENT = 'Stack dissolved · overlapping cards separated';
export const EXPORTED_WORKSPACE_ANNOUNCEMENT = 'Exported workspace JSON';
export const EXPORTED_EXPERIMENT_ANNOUNCEMENT = 'Exported experiment JSON · not a production backup';

/** Where a note without a point goes, from the view centre. */
const NOTE_CENTRE_OFFSET: Point = { x: -150, y: -100 };
const SECTION_DEFAULT_SIZE = { w: 440, h: 300 } as const;
const COLUMN_DEFAULT_SIZE = { w: 360, h: 132 } as const;
/** Room around the selection that a section drawn around it leaves. */
const SECTION_MARGIN_SIDE = 16;
const SECTION_MARGIN_TOP = 56;
/** A card added to a column lower than this above the canvas bottom is brought into view. */
const COLUMN_CARD_VISIBLE_MARGIN_PX = 100;

/** What the window knows of the board when an action runs. */
export interface BoardActionContext {
  readonly document: WorkspaceDocument;
  /** Selected placement ids in order. */
  readonly selection: readonly Id[];
  readonly selectedConnection?: Id;
  /** A group picked inside a selected group: moves and alignment treat the member alone. */
  readonly singledOutGroup?: Id;
  readonly expanded: readonly Id[];
  readonly camera: BoardView;
  readonly canvas: { readonly width: number; readonly height: number };
  readonly newId: () => Id;
}

/** The linking state: the card or column a connection starts from, and which end of the selected connection moves. */
export interface Linking {
  readonly source: Id;
  readonly side: EdgeSide;
  readonly movingEnd?: 'from' | 'to';
}

/**
 * What the window does for an action. Only the members present apply: an
 * absent `selection` keeps the selection, `selectedConnection: null` clears it.
 */
export interface ActionResult {
  readonly command?: Command;
  /** Stacking reduces on a base of its own: show `document` and record `base` as the undo step. */
  readonly replace?: { readonly base: WorkspaceDocument; readonly document: WorkspaceDocument };
  /** The geometry change runs as a card transition that merges with the next. */
  readonly animate?: boolean;
  readonly selection?: readonly Id[];
  readonly selectedConnection?: Id | null;
  readonly selectedSection?: Id | null;
  readonly singledOutGroup?: Id | null;
  readonly linking?: Linking | null;
  readonly announce?: string;
  readonly camera?: BoardView;
  /** The placement whose card takes the typing. */
  readonly editInPlace?: Id;
  /** A material opened in the reader. */
  readonly openMaterial?: Id;
  readonly endText?: boolean;
  readonly disarm?: boolean;
  readonly handToolOff?: boolean;
  readonly clearStackProposal?: boolean;
  /** The stack whose tray shows, or null to close it. */
  readonly stackTray?: Id | null;
  readonly closePropertiesPopover?: boolean;
  /** The canvas takes the keyboard focus. */
  readonly focusCanvas?: boolean;
  readonly closeMenu?: boolean;
  /** A running drag gesture is cancelled, putting the dragged cards back. */
  readonly cancelGesture?: boolean;
}

export const NO_ACTION: ActionResult = {};

function placementIn(document: WorkspaceDocument, id: Id): Placement | undefined {
  return document.placements.find((placement) => placement.id === id);
}

function sectionIn(document: WorkspaceDocument, id: Id): Section | undefined {
  return (document.sections ?? []).find((section) => section.id === id);
}

export function viewCentre(context: Pick<BoardActionContext, 'camera' | 'canvas'>): Point {
  return toWorld({ x: context.canvas.width / 2, y: context.canvas.height / 2 }, context.camera);
}

function offset(point: Point, by: Point): Point {
  return { x: point.x + by.x, y: point.y + by.y };
}

function dropTargetAt(document: WorkspaceDocument, point: Point): ColumnDropTarget | undefined {
  return columnDropTarget(document, [], point);
}

function filing(target: Pick<ColumnDropTarget, 'sectionId' | 'index'> | undefined) {
  return target === undefined ? {} : { sectionId: target.sectionId, sectionIndex: target.index };
}

// ---- new cards ------------------------------------------------------------------

export type NoteKind = 'note' | 'document';

export interface NewNoteRequest {
  readonly kind: NoteKind;
  /** Top-left corner; the view centre moved by (−150, −100) without one. */
  readonly point?: Point;
  /** A linked note: the card or column it is linked from, and the side the connection leaves it by. */
  readonly linkFrom?: { readonly source: Id; readonly side?: EdgeSide };
}

export function newNote(context: BoardActionContext, request: NewNoteRequest): ActionResult {
  const materialId = context.newId();
  const placementId = `p-${materialId}`;
  const size = request.kind === 'document' ? NEW_CARD_SIZES.document : NEW_CARD_SIZES.note;
  const object: Material = {
    id: materialId,
    kind: request.kind,
    title: '',
    body: '',
    role: request.kind === 'document' ? 'Document' : 'Personal note',
    tone: 'cream',
  };
  const point = request.point ?? offset(viewCentre(context), NOTE_CENTRE_OFFSET);
  let command: Command;
  if (request.linkFrom !== undefined) {
    const side = request.linkFrom.side ?? kDefaultFromSide;
    const corner = linkedNotePosition(point, side, size.w, size.h);
    const placement: Placement = { id: placementId, objectId: materialId, ...corner, ...size, rotation: 0 };
    const edge = {
      id: context.newId(),
      from: request.linkFrom.source,
      to: placementId,
      label: kLinkedNoteLabel,
      fromSide: side,
      toSide: oppositeSide(side),
    };
    command = { type: 'addLinked', object, placement, edge };
  } else {
    const placement: Placement = { id: placementId, objectId: materialId, ...point, ...size, rotation: 0 };
    command = { type: 'add', object, placement, ...filing(dropTargetAt(context.document, point)) };
  }
  const writesInPlace = request.kind === 'note' && context.camera.zoom >= WRITE_IN_PLACE_FROM_ZOOM;
  return {
    command,
    handToolOff: true,
    linking: null,
    selection: [placementId],
    disarm: true,
    ...(writesInPlace ? { editInPlace: placementId } : { openMaterial: materialId }),
  };
}

/** A click or Enter on a note: typing on the card, or the reader when the card is too small to write on. */
export function editNote(context: BoardActionContext, placementId: Id): ActionResult {
  const placement = placementIn(context.document, placementId);
  if (placement === undefined) return NO_ACTION;
  if (context.camera.zoom < WRITE_IN_PLACE_FROM_ZOOM) {
    return { selection: [placementId], openMaterial: placement.objectId };
  }
  return { selection: [placementId], editInPlace: placementId };
}

export type SmallCardKind = 'note' | 'checklist' | 'swatch';

const SMALL_CARD_TITLES: Readonly<Record<SmallCardKind, string>> = {
  note: 'Note',
  checklist: 'Checklist',
  swatch: 'Swatch',
};

function smallCardMaterial(kind: SmallCardKind, id: Id, newId: () => Id): Material {
  const base: Material = { id, kind, title: SMALL_CARD_TITLES[kind], body: '', role: '' };
  if (kind === 'checklist') return { ...base, items: [{ id: newId(), text: '', checked: false }] };
  if (kind === 'swatch') return { ...base, color: NEW_SWATCH_COLOR };
  return base;
}

function locateResult(context: BoardActionContext, document: WorkspaceDocument, placementId: Id): BoardView | undefined {
  const laidOut = layoutColumns(document);
  const placement = placementIn(laidOut, placementId);
  if (placement === undefined) return undefined;
  return locateCamera(
    { x: placement.x + placement.w / 2, y: placement.y + placement.h / 2 },
    context.canvas.width,
    context.canvas.height,
  );
}

function laidOutTopOnScreen(context: BoardActionContext, document: WorkspaceDocument, placementId: Id): number | undefined {
  const placement = placementIn(layoutColumns(document), placementId);
  return placement === undefined ? undefined : placement.y * context.camera.zoom + context.camera.y;
}

/** A small note, checklist or swatch with its top-left corner at the point, filed into the column target when given. */
export function addCard(
  context: BoardActionContext,
  kind: SmallCardKind,
  point: Point,
  target?: Pick<ColumnDropTarget, 'sectionId' | 'index'>,
): ActionResult {
  const materialId = context.newId();
  const placementId = `p-${materialId}`;
  const size = kind === 'swatch' ? NEW_CARD_SIZES.swatch : NEW_CARD_SIZES.columnItem;
  const command: Command = {
    type: 'add',
    object: smallCardMaterial(kind, materialId, context.newId),
    placement: { id: placementId, objectId: materialId, ...point, ...size, rotation: 0 },
    ...filing(target),
  };
  const after = CommandReducer(context.document, command);
  let camera: BoardView | undefined;
  if (target !== undefined && context.camera.zoom >= WRITE_IN_PLACE_FROM_ZOOM) {
    const top = laidOutTopOnScreen(context, after, placementId);
    if (top !== undefined && top > context.canvas.height - COLUMN_CARD_VISIBLE_MARGIN_PX) {
      camera = locateResult(context, after, placementId);
    }
  }
  const result: ActionResult = { command, selection: [placementId], ...(camera === undefined ? {} : { camera }) };
  if (kind === 'swatch') {
    const locate = context.camera.zoom < COMPACT_BELOW_ZOOM ? locateResult(context, after, placementId) : undefined;
    return { ...result, disarm: true, ...(locate === undefined ? {} : { camera: locate }) };
  }
  if (kind === 'note') return { ...result, editInPlace: placementId };
  return result;
}

/** A swatch at a point, into the column there when there is one. */
export function addSwatchAt(context: BoardActionContext, point: Point): ActionResult {
  return addCard(context, 'swatch', point, dropTargetAt(context.document, point));
}

/** A small card appended to an expanded column from its own add button. */
export function addCardToColumn(context: BoardActionContext, kind: SmallCardKind, columnId: Id): ActionResult {
  const column = sectionIn(context.document, columnId);
  if (column === undefined || !isColumn(column)) return NO_ACTION;
  const point = { x: column.x + kColumnPaddingUnits, y: column.y + kColumnContentTopUnits };
  return addCard(context, kind, point, { sectionId: columnId, index: (column.children ?? []).length });
}

/** A swatch, section or column placed from the keyboard: centred in the view, default size. */
export function placeCentred(context: BoardActionContext, kind: 'swatch' | SectionKind): ActionResult {
  const size =
    kind === 'swatch' ? NEW_CARD_SIZES.swatch : kind === 'column' ? COLUMN_DEFAULT_SIZE : SECTION_DEFAULT_SIZE;
  const point = offset(viewCentre(context), { x: -size.w / 2, y: -size.h / 2 });
  return kind === 'swatch' ? addSwatchAt(context, point) : addSection(context, point, kind, false);
}

// ---- sections and columns -----------------------------------------------------------

export type SectionKind = 'section' | 'column';

function selectionBounds(context: BoardActionContext) {
  const laidOut = layoutColumns(context.document);
  const boxes = context.selection.flatMap((id) => {
    const column = columnOf(laidOut, id);
    if (column !== undefined) return [rotatedBounds({ ...column, rotation: 0 })];
    const placement = placementIn(laidOut, id);
    return placement === undefined ? [] : [rotatedBounds(placement)];
  });
  return unionBounds(boxes);
}

export function addSection(
  context: BoardActionContext,
  point: Point,
  kind: SectionKind,
  aroundSelection: boolean,
): ActionResult {
  const size = kind === 'column' ? COLUMN_DEFAULT_SIZE : SECTION_DEFAULT_SIZE;
  const bounds = aroundSelection ? selectionBounds(context) : undefined;
  let box: { x: number; y: number; w: number; h: number } = { x: point.x, y: point.y, w: size.w, h: size.h };
  if (bounds !== undefined) {
    const x = bounds.left - SECTION_MARGIN_SIDE;
    const y = bounds.top - SECTION_MARGIN_TOP;
    box = {
      x,
      y,
      w: Math.max(size.w, bounds.right + SECTION_MARGIN_SIDE - x),
      h: Math.max(size.h, bounds.bottom + SECTION_MARGIN_SIDE - y),
    };
  }
  const id = context.newId();
  const section: Section =
    kind === 'column'
      ? { id, title: 'Column', ...box, layout: 'vertical', children: [] }
      : { id, title: 'Section', ...box };
  return {
    command: { type: 'section', section },
    closePropertiesPopover: true,
    endText: true,
    selection: [],
    selectedSection: id,
    disarm: true,
  };
}

/** A section changed on the canvas; a column keeps its stored height, which its cards decide when drawn. */
export function updateSection(context: BoardActionContext, section: Section): ActionResult {
  const stored = sectionIn(context.document, section.id);
  const kept = stored !== undefined && isColumn(stored) ? { ...section, h: stored.h } : section;
  return { command: { type: 'section', section: kept, expanded: [...context.expanded] } };
}

/** Removes a section but not its cards; removing the cards too goes through a confirmation first. */
export function removeSection(sectionId: Id, selectedSection: Id | undefined): ActionResult {
  return {
    command: { type: 'removeSection', id: sectionId },
    ...(selectedSection === sectionId ? { selectedSection: null } : {}),
  };
}

export function selectSection(sectionId: Id): ActionResult {
  return { endText: true, selection: [], selectedSection: sectionId };
}

export function convertSection(context: BoardActionContext, sectionId: Id): ActionResult {
  const column = columnFromFrame(context.document, sectionId);
  return column === undefined ? NO_ACTION : { command: { type: 'section', section: column } };
}

export function duplicateSection(context: BoardActionContext, sectionId: Id): ActionResult {
  const x = duplicateColumnX(context.document, sectionId);
  if (x === undefined) return NO_ACTION;
  const newId = context.newId();
  return {
    command: { type: 'duplicateSection', id: sectionId, newId, x, nextId: context.newId },
    selection: [],
    selectedSection: newId,
  };
}

// ---- the selection ----------------------------------------------------------------------

export function reusePlacement(context: BoardActionContext): ActionResult {
  if (context.selection.length !== 1) return NO_ACTION;
  const newId = context.newId();
  return {
    command: { type: 'reuse', id: context.selection[0]!, newId },
    selection: [newId],
    announce: REUSED_ANNOUNCEMENT,
  };
}

export function removeSelection(context: BoardActionContext): ActionResult {
  if (context.selectedConnection !== undefined) {
    return {
      command: { type: 'removeConnection', id: context.selectedConnection },
      linking: null,
      selectedConnection: null,
      announce: REMOVED_CONNECTION_ANNOUNCEMENT,
    };
  }
  if (context.selection.length === 0) return NO_ACTION;
  return {
    command: { type: 'remove', ids: [...context.selection] },
    selection: [],
    announce: REMOVED_PLACEMENTS_ANNOUNCEMENT,
  };
}

function selectedDrawn(context: BoardActionContext): Placement[] {
  const chosen = new Set(context.selection);
  return visiblePlacements(context.document, context.expanded).filter((placement) => chosen.has(placement.id));
}

function geometryCommand(context: BoardActionContext, changes: ReadonlyMap<Id, PlacementChange>): Command | undefined {
  if (changes.size === 0) return undefined;
  const record: IdMap<PlacementChange> = Object.fromEntries(changes);
  return {
    type: 'geometry',
    changes: record,
    ...(context.singledOutGroup === undefined ? {} : { isolateGroup: true }),
  };
}

export function alignSelection(context: BoardActionContext, mode: ArrangeMode): ActionResult {
  const changes = alignOrDistribute(selectedDrawn(context), mode, context.singledOutGroup === undefined);
  const command = geometryCommand(context, changes);
  return command === undefined ? NO_ACTION : { command, animate: true };
}

export type ArrowDirection = 'left' | 'right' | 'up' | 'down';

const ARROW_VECTORS: Readonly<Record<ArrowDirection, Point>> = {
  left: { x: -1, y: 0 },
  right: { x: 1, y: 0 },
  up: { x: 0, y: -1 },
  down: { x: 0, y: 1 },
};

/** Every selected placement moved by one unit, or ten with Shift, as one step. */
export function nudgeSelection(context: BoardActionContext, direction: ArrowDirection, shift: boolean): ActionResult {
  const step = shift ? NUDGE_STEP_SHIFT : NUDGE_STEP;
  const vector = ARROW_VECTORS[direction];
  const changes = new Map<Id, PlacementChange>();
  for (const id of context.selection) {
    const placement = placementIn(context.document, id);
    if (placement !== undefined) {
      changes.set(id, { x: placement.x + vector.x * step, y: placement.y + vector.y * step });
    }
  }
  const command = geometryCommand(context, changes);
  return command === undefined ? NO_ACTION : { command };
}

/** One field typed into the placement properties, committed as it stands. */
export function geometryField(
  context: BoardActionContext,
  placementId: Id,
  key: 'x' | 'y' | 'w' | 'h' | 'rotation',
  value: number,
): ActionResult {
  if (placementIn(context.document, placementId) === undefined || !Number.isFinite(value)) return NO_ACTION;
  const command = geometryCommand(context, new Map([[placementId, { [key]: value }]]));
  return command === undefined ? NO_ACTION : { command };
}

/** Every placement drawn on the board: one per stack, none in a collapsed column or in the Trash. */
export function selectAll(context: BoardActionContext): ActionResult {
  return { selection: visiblePlacements(context.document).map((placement) => placement.id) };
}

export function layerSelection(context: BoardActionContext, front: boolean): ActionResult {
  if (context.selection.length === 0) return NO_ACTION;
  return { command: { type: 'layer', ids: [...context.selection], front } };
}

function groupMembers(document: WorkspaceDocument, groupId: Id): Id[] {
  return document.placements.filter((placement) => placement.groupId === groupId).map((placement) => placement.id);
}

/** A press on a card: the unit is its whole group, or the card alone inside a group already selected. */
export function pickPlacement(context: BoardActionContext, id: Id, additive: boolean): ActionResult {
  const placement = placementIn(context.document, id);
  if (placement === undefined) return NO_ACTION;
  const unit = placement.groupId === undefined ? [id] : groupMembers(context.document, placement.groupId);
  const selected = new Set(context.selection);
  const wholeUnitSelected = unit.every((member) => selected.has(member));
  if (additive) {
    const inUnit = new Set(unit);
    const selection = wholeUnitSelected
      ? context.selection.filter((member) => !inUnit.has(member))
      : [...context.selection, ...unit.filter((member) => !selected.has(member))];
    return { selection, singledOutGroup: null };
  }
  if (placement.groupId !== undefined && wholeUnitSelected) {
    return { selection: [id], singledOutGroup: placement.groupId };
  }
  return { selection: unit, singledOutGroup: null };
}

export function groupSelection(context: BoardActionContext): ActionResult {
  if (context.selection.length < 2) return NO_ACTION;
  const groupId = context.newId();
  const command: Command = { type: 'group', ids: [...context.selection], groupId };
  const after = CommandReducer(context.document, command);
  if (after === context.document) return NO_ACTION;
  return { command, selection: groupMembers(after, groupId), singledOutGroup: null };
}

export function ungroup(groupId: Id): ActionResult {
  return { command: { type: 'ungroup', groupId }, singledOutGroup: null };
}

/** Placements that share a group with the first selected placement, when the selection lies wholly inside it. */
export function isOneGroup(context: BoardActionContext): boolean {
  const first = placementIn(context.document, context.selection[0] ?? '');
  if (first?.groupId === undefined) return false;
  const members = new Set(groupMembers(context.document, first.groupId));
  return context.selection.every((id) => members.has(id));
}

function inAnyColumn(context: BoardActionContext, id: Id): boolean {
  return columnOf(context.document, id) !== undefined;
}

export function isStackable(context: BoardActionContext): boolean {
  if (context.selection.length < 2) return false;
  return context.selection.every((id) => {
    const placement = placementIn(context.document, id);
    return placement !== undefined && placement.groupId === undefined && !inAnyColumn(context, id);
  });
}

export function isGroupable(context: BoardActionContext): boolean {
  if (context.selection.length < 2 || isOneGroup(context)) return false;
  return context.selection.every((id) => {
    const placement = placementIn(context.document, id);
    return placement !== undefined && placement.stackId === undefined && !inAnyColumn(context, id);
  });
}

// ---- stacks -----------------------------------------------------------------------------

export interface StackRequest {
  readonly ids: readonly Id[];
  /** The card that heads the stack; the first id by default. */
  readonly headId?: Id;
  /** The document the stack is made on; the current one by default. */
  readonly base?: WorkspaceDocument;
}

export function stackPlacements(context: BoardActionContext, request: StackRequest): ActionResult {
  if (request.ids.length < 2) return NO_ACTION;
  const base = request.base ?? context.document;
  const headId = request.headId ?? request.ids[0]!;
  const stackId = placementIn(base, headId)?.stackId ?? context.newId();
  const stacked = CommandReducer(base, { type: 'stack', ids: [...request.ids], headId, stackId });
  if (stacked === base) return { clearStackProposal: true, announce: STACK_REFUSED_ANNOUNCEMENT };
  return {
    clearStackProposal: true,
    replace: { base, document: stacked },
    animate: true,
    selection: [headId],
    stackTray: null,
    announce: STACK_CREATED_ANNOUNCEMENT,
  };
}

/** A drag ended over a card: stacking is offered, and confirming it replaces the drag's own undo step. */
export interface StackProposal {
  readonly ids: readonly Id[];
  readonly target: Id;
  readonly base: WorkspaceDocument;
  readonly after: WorkspaceDocument;
}

export function offerStack(
  context: BoardActionContext,
  ids: readonly Id[],
  target: Id,
  dragBase: WorkspaceDocument | undefined,
): StackProposal {
  return { ids, target, base: dragBase ?? context.document, after: context.document };
}

function withTarget(ids: readonly Id[], target: Id): Id[] {
  return [target, ...ids.filter((id) => id !== target)];
}

/**
 * Stacks the proposal. While nothing happened since the drag, the drag's undo
 * step is dropped (`dropNewestUndo`) and the stack is made from its base, so
 * one undo takes back the drag and the stack together.
 */
export function confirmStack(
  context: BoardActionContext,
  proposal: StackProposal,
  newestUndo: WorkspaceDocument | undefined,
): ActionResult & { readonly dropNewestUndo?: boolean } {
  const ids = withTarget(proposal.ids, proposal.target);
  const untouched = context.document === proposal.after && newestUndo === proposal.base;
  const result = stackPlacements(context, { ids, headId: proposal.target, ...(untouched ? { base: proposal.base } : {}) });
  return untouched ? { ...result, dropNewestUndo: true } : result;
}

/** Cards released over the middle of a card: stacked from the drag's base, the drag itself not committed. */
export function dropStack(
  context: BoardActionContext,
  ids: readonly Id[],
  target: Id,
  dragBase: WorkspaceDocument | undefined,
): ActionResult {
  return stackPlacements(context, { ids: withTarget(ids, target), headId: target, base: dragBase ?? context.document });
}

export function dissolveStack(stackId: Id): ActionResult {
  return { command: { type: 'dissolve', stackId }, stackTray: null, announce: STACK_DISSOLVED_ANNOUNCEMENT };
}

/** The stack tray for this stack, or closed when it already shows it. */
export function toggleStack(openTray: Id | undefined, stackId: Id): ActionResult {
  return { endText: true, stackTray: openTray === stackId ? null : stackId };
}

// ---- connections -------------------------------------------------------------------------

export function beginLink(context: BoardActionContext, id: Id, side: EdgeSide = kDefaultFromSide): ActionResult {
  const column = sectionIn(context.document, id);
  const isAColumn = column !== undefined && isColumn(column);
  return {
    linking: { source: id, side },
    clearStackProposal: true,
    endText: true,
    disarm: true,
    handToolOff: true,
    ...(isAColumn ? { selection: [], selectedSection: id } : { selection: [id] }),
    announce: BEGIN_LINK_ANNOUNCEMENT,
  };
}

export interface ConnectRequest {
  readonly from: Id;
  readonly to: Id;
  readonly fromSide?: EdgeSide;
  readonly toSide?: EdgeSide;
}

function moveEnd(context: BoardActionContext, linking: Linking, request: ConnectRequest): ActionResult {
  const edgeId = context.selectedConnection;
  const edge = context.document.edges.find((each) => each.id === edgeId);
  if (edge === undefined || edgeId === undefined) return { linking: null };
  const movingFrom = linking.movingEnd === 'from';
  const from = movingFrom ? request.to : edge.from;
  const to = movingFrom ? edge.to : request.to;
  if (request.from !== linking.source || connectionRefusal(context.document, from, to, edgeId) !== undefined) {
    return { announce: kEndMoveRefusedText };
  }
  const side = request.toSide ?? kDefaultToSide;
  const fields = movingFrom ? { from: request.to, fromSide: side } : { to: request.to, toSide: side };
  return {
    command: { type: 'editConnection', id: edgeId, fields },
    announce: CONNECTION_UPDATED_ANNOUNCEMENT,
    linking: null,
  };
}

/** Joins two ends, or moves an end of the selected connection while linking says one moves. */
export function connectPlacements(
  context: BoardActionContext,
  linking: Linking | undefined,
  request: ConnectRequest,
): ActionResult {
  if (linking?.movingEnd !== undefined) return moveEnd(context, linking, request);
  const refusal = connectionRefusal(context.document, request.from, request.to);
  if (refusal !== undefined) return { announce: refusal, linking: null };
  const id = context.newId();
  return {
    endText: true,
    command: {
      type: 'connect',
      edge: {
        id,
        from: request.from,
        to: request.to,
        label: '',
        fromSide: request.fromSide ?? linking?.side ?? kDefaultFromSide,
        toSide: request.toSide ?? kDefaultToSide,
      },
    },
    linking: null,
    selection: [],
    selectedConnection: id,
    announce: CONNECTION_ADDED_ANNOUNCEMENT,
  };
}

/** "Connect" on the selection: two are joined first to second, one starts a link. */
export function connectSelection(context: BoardActionContext): ActionResult {
  const [first, second] = context.selection;
  if (first === undefined || context.selection.length > 2) return NO_ACTION;
  if (second === undefined) return beginLink(context, first);
  return connectPlacements(context, undefined, { from: first, to: second });
}

/** Drawn ends: a card hidden in a stack is drawn as the stack's visible card. */
function drawnEnd(context: BoardActionContext, id: Id): Id {
  const placement = placementIn(context.document, id);
  if (placement?.stackId === undefined) return id;
  const visible = visiblePlacements(context.document, context.expanded);
  if (visible.some((each) => each.id === id)) return id;
  return visible.find((each) => each.stackId === placement.stackId)?.id ?? id;
}

export function moveConnectionEnd(context: BoardActionContext, edgeId: Id, end: 'from' | 'to'): ActionResult {
  const edge = context.document.edges.find((each) => each.id === edgeId);
  if (edge === undefined) return NO_ACTION;
  const linking: Linking =
    end === 'to'
      ? { source: drawnEnd(context, edge.from), side: edge.fromSide ?? kDefaultFromSide, movingEnd: 'to' }
      : { source: drawnEnd(context, edge.to), side: edge.toSide ?? kDefaultToSide, movingEnd: 'from' };
  return { linking, selectedConnection: edgeId, announce: MOVE_END_ANNOUNCEMENT };
}

export function selectEdge(edgeId: Id, busy: { readonly linking: boolean; readonly navigating: boolean }): ActionResult {
  if (busy.linking || busy.navigating) return NO_ACTION;
  return { endText: true, selection: [], selectedConnection: edgeId, disarm: true };
}

/** Escape on the board: everything under way stops and the selection clears. */
export const ESCAPE_RESULT: ActionResult = {
  linking: null,
  clearStackProposal: true,
  stackTray: null,
  disarm: true,
  closeMenu: true,
  cancelGesture: true,
  selection: [],
  selectedConnection: null,
};

// ---- finding a card -------------------------------------------------------------------------

/** Selects a card and centres it at the locating zoom; in the list view the material opens instead. */
export function locatePlacement(context: BoardActionContext, placementId: Id, focus: boolean): ActionResult {
  const placement = placementIn(context.document, placementId);
  if (placement === undefined) return NO_ACTION;
  if (!focus) return { selection: [placementId], openMaterial: placement.objectId };
  let shownId = placementId;
  let stackTray: Id | undefined;
  if (placement.stackId !== undefined) {
    shownId = drawnEnd(context, placementId);
    stackTray = placement.stackId;
  }
  const laidOut = layoutColumns(context.document);
  const column = columnOf(laidOut, shownId);
  if (column?.collapsed === true) {
    return {
      selection: [],
      selectedSection: column.id,
      camera: locateCamera(
        { x: column.x + column.w / 2, y: column.y + column.h / 2 },
        context.canvas.width,
        context.canvas.height,
      ),
      focusCanvas: true,
      ...(stackTray === undefined ? {} : { stackTray }),
    };
  }
  const camera = locateResult(context, context.document, shownId);
  return {
    selection: [shownId],
    ...(camera === undefined ? {} : { camera }),
    focusCanvas: true,
    ...(stackTray === undefined ? {} : { stackTray }),
  };
}

/** Enter on the one selected card: a plain note takes the typing, anything else opens. */
export function enterSelection(context: BoardActionContext): ActionResult {
  if (context.selection.length !== 1) return NO_ACTION;
  const id = context.selection[0]!;
  const placement = placementIn(context.document, id);
  const material = placement === undefined ? undefined : ownMember(context.document.objects, placement.objectId);
  if (placement === undefined || material === undefined || ownMember(context.document.trash, material.id) !== undefined) {
    return { selection: [] };
  }
  if (material.kind === 'note' && material.presentation !== 'title') return { editInPlace: id };
  return { openMaterial: material.id };
}

// ---- the camera -------------------------------------------------------------------------------

/** The whole board in view: the drawn cards and every section. */
export function fitBoard(context: BoardActionContext): ActionResult {
  const laidOut = layoutColumns(context.document);
  const items = [
    ...visiblePlacements(laidOut, context.expanded),
    ...(laidOut.sections ?? []).map((section) => ({ ...section, rotation: 0 })),
  ];
  return { camera: fitCamera(items, context.canvas.width, context.canvas.height) };
}

/** The selected cards, as drawn, in view. */
export function fitSelection(context: BoardActionContext): ActionResult {
  const chosen = new Set(context.selection);
  const items = layoutColumns(context.document).placements.filter((placement) => chosen.has(placement.id));
  if (items.length === 0) return NO_ACTION;
  return { camera: fitCamera(items, context.canvas.width, context.canvas.height) };
}

export function zoomStep(context: BoardActionContext, direction: 'in' | 'out'): ActionResult {
  return { camera: stepZoom(context.camera, direction, context.canvas.width, context.canvas.height) };
}

// ---- the workspace as a file ---------------------------------------------------------------------

export function exportedFileName(desktop: boolean): string {
  return desktop ? 'mivora-workspace.json' : 'mivora-playground.json';
}

export function exportedAnnouncement(desktop: boolean): string {
  return desktop ? EXPORTED_WORKSPACE_ANNOUNCEMENT : EXPORTED_EXPERIMENT_ANNOUNCEMENT;
}
