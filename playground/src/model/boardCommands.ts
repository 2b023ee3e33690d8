/**
 * The reducer's commands that act on the current board: cards, connections,
 * groups and stacks, sections and columns, and the board's own settings.
 *
 * Each `reduce…` function takes the document and its command and returns the
 * resulting document, or the very same document when the command is refused.
 * They never modify what they are given: a result shares every collection and
 * record it did not rebuild, so callers detect change by identity. Id-keyed
 * maps are read through `ownMember` and written with computed keys, so any id
 * a map holds stays an ordinary member.
 */

import { appearancesEqual, validAppearance } from '../board/appearance';
import { CARD_TONE_IDS, toneAllowed } from '../board/cards';
import { addConnection, type ConnectionFields, editConnection } from '../board/connections';
import { dissolveStack, membershipKey } from '../board/groups';
import {
  columnMemberIds,
  isColumn,
  layoutColumns,
  mapKeepingIdentity,
  reparentPlacements,
} from '../board/layout';
import { placementOf, reduceRemove, sectionOf } from './boardRecords';
import { isInTrash, onBoard, withMaterial } from './commandRecords';
import {
  boardOf,
  type Board,
  type BoardAppearance,
  currentBoardId,
  type Edge,
  type Id,
  type IdMap,
  ownMember,
  type Placement,
  type Project,
  type Relationship,
  ROOT_BOARD_ID,
  switchBoard,
  type WorkspaceDocument,
} from './document';
import type { Material } from './material';
import type {
  DuplicateSectionCommand,
  RemoveSectionCommand,
  ReparentSectionCommand,
  SectionCommand,
} from './sectionCommands';

export interface AddCommand {
  readonly type: 'add';
  readonly object: Material;
  readonly placement: Placement;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export interface PlaceObjectCommand {
  readonly type: 'placeObject' | 'placeInbox';
  readonly placement: Placement;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export interface AddBoardCommand {
  readonly type: 'addBoard';
  readonly boardId: Id;
  readonly object: Material;
  readonly placement: Placement;
  readonly appearance?: unknown;
  readonly sectionId?: Id;
}

export interface AddProjectCommand {
  readonly type: 'addProject';
  readonly project: Project;
  readonly appearance?: unknown;
}

export interface AddLinkedCommand {
  readonly type: 'addLinked';
  readonly object: Material;
  readonly placement: Placement;
  readonly edge: Edge;
}

export interface ReuseCommand {
  readonly type: 'reuse';
  readonly id: Id;
  readonly newId: Id;
}

export interface RemoveCommand {
  readonly type: 'remove';
  readonly ids: readonly Id[];
}

export interface MovePlacementCommand {
  readonly type: 'movePlacement';
  readonly id: Id;
  readonly boardId: Id;
}

export type PlacementChange = Partial<Omit<Placement, 'id'>>;

export interface GeometryCommand {
  readonly type: 'geometry';
  readonly changes: IdMap<PlacementChange>;
  readonly isolateGroup?: boolean;
}

export interface LayerCommand {
  readonly type: 'layer';
  readonly ids: readonly Id[];
  readonly front: boolean;
}

export interface SetCardToneCommand {
  readonly type: 'setCardTone';
  readonly ids: readonly Id[];
  readonly tone?: string;
}

export interface EditCanvasObjectCommand {
  readonly type: 'editCanvasObject';
  readonly id: Id;
  readonly fields: Partial<Material>;
}

export interface ConnectCommand {
  readonly type: 'connect';
  readonly edge: Edge;
  readonly relationship?: Relationship;
}

export interface EditConnectionCommand {
  readonly type: 'editConnection';
  readonly id: Id;
  readonly fields: ConnectionFields;
}

export interface RemoveConnectionCommand {
  readonly type: 'removeConnection';
  readonly id: Id;
}

export interface GroupCommand {
  readonly type: 'group';
  readonly ids: readonly Id[];
  readonly groupId: Id;
}

export interface UngroupCommand {
  readonly type: 'ungroup';
  readonly groupId: Id;
}

export interface StackCommand {
  readonly type: 'stack';
  readonly ids: readonly Id[];
  readonly stackId: Id;
  readonly headId?: Id;
}

export interface UnstackCommand {
  readonly type: 'unstack';
  readonly ids: readonly Id[];
}

export interface DissolveCommand {
  readonly type: 'dissolve';
  readonly stackId: Id;
}

export interface SetBoardAppearanceCommand {
  readonly type: 'setBoardAppearance';
  readonly appearance: unknown;
}

export interface SetBoardSnapCommand {
  readonly type: 'setBoardSnap';
  readonly enabled: unknown;
}

export interface RenameBoardCommand {
  readonly type: 'renameBoard';
  readonly title: string;
}

export type BoardCommand =
  | SectionCommand
  | ReparentSectionCommand
  | RemoveSectionCommand
  | DuplicateSectionCommand
  | AddCommand
  | PlaceObjectCommand
  | AddBoardCommand
  | AddProjectCommand
  | AddLinkedCommand
  | ReuseCommand
  | RemoveCommand
  | MovePlacementCommand
  | GeometryCommand
  | LayerCommand
  | SetCardToneCommand
  | EditCanvasObjectCommand
  | ConnectCommand
  | EditConnectionCommand
  | RemoveConnectionCommand
  | GroupCommand
  | UngroupCommand
  | StackCommand
  | UnstackCommand
  | DissolveCommand
  | SetBoardAppearanceCommand
  | SetBoardSnapCommand
  | RenameBoardCommand;

/** Where a card filed into a frame lands, from the frame's top-left corner. */
export const FRAME_DROP_OFFSET_X_UNITS = 24;
export const FRAME_DROP_OFFSET_Y_UNITS = 50;
/** How far a second card of the same material sits from the first. */
export const REUSE_OFFSET_UNITS = 30;

const VERSION_2_KINDS: ReadonlySet<string> = new Set(['checklist', 'swatch']);

function boardExists(document: WorkspaceDocument, boardId: Id): boolean {
  return boardId === currentBoardId(document) || ownMember(document.boards, boardId) !== undefined;
}

/**
 * Whether a card showing `targetBoardId` may go on the current board: the
 * target exists and the current board cannot be reached from it through
 * nested board cards, trashed ones included, so no board ever contains itself.
 */
export function canNestBoard(document: WorkspaceDocument, targetBoardId: Id): boolean {
  if (!boardExists(document, targetBoardId)) return false;
  const current = currentBoardId(document);
  const waiting: Id[] = [targetBoardId];
  const seen = new Set<Id>();
  for (let boardId = waiting.pop(); boardId !== undefined; boardId = waiting.pop()) {
    if (boardId === current) return false;
    if (seen.has(boardId)) continue;
    seen.add(boardId);
    for (const placement of boardOf(document, boardId)?.placements ?? []) {
      const nested = ownMember(document.objects, placement.objectId)?.targetBoardId;
      if (nested !== undefined) waiting.push(nested);
    }
  }
  return true;
}

function canShowOnBoard(document: WorkspaceDocument, material: Material | undefined): boolean {
  const targetBoardId = material?.targetBoardId;
  return targetBoardId === undefined || canNestBoard(document, targetBoardId);
}

function withoutMembership(placement: Placement): Placement {
  const { groupId: _groupId, stackId: _stackId, ...loose } = placement;
  return loose;
}

function raisedVersionFor(material: Material): boolean {
  return VERSION_2_KINDS.has(material.kind) || Object.hasOwn(material, 'slot');
}

export function reduceAdd(document: WorkspaceDocument, command: Omit<AddCommand, 'type'>): WorkspaceDocument {
  const { object, placement, sectionId, sectionIndex } = command;
  const shown = object.targetBoardId === undefined ? ownMember(document.objects, placement.objectId) : object;
  if (!canShowOnBoard(document, shown)) return document;
  const stored: WorkspaceDocument = {
    ...withMaterial(document, object),
    placements: [...document.placements, placement],
    ...(raisedVersionFor(object) && { version: 2 }),
  };
  if (sectionId === undefined) return stored;
  return reparentPlacements(stored, { ids: [placement.id], sectionId, index: sectionIndex });
}

function withoutInboxEntry(inbox: readonly Id[] | undefined, id: Id): readonly Id[] | undefined {
  return inbox?.filter((entry) => entry !== id);
}

/** Places an existing material; `placeInbox` also takes it out of the Inbox, where it must be. */
export function reducePlaceObject(document: WorkspaceDocument, command: PlaceObjectCommand): WorkspaceDocument {
  const { placement, sectionId, sectionIndex } = command;
  const materialId = placement.objectId;
  const material = ownMember(document.objects, materialId);
  const fromInbox = command.type === 'placeInbox';
  if (material === undefined || isInTrash(document, materialId)) return document;
  if (fromInbox && !(document.inbox ?? []).includes(materialId)) return document;
  if (!canShowOnBoard(document, material)) return document;
  const section = sectionId === undefined ? undefined : sectionOf(document, sectionId);
  if (sectionId !== undefined && section === undefined) return document;

  const intoFrame = section !== undefined && !isColumn(section);
  const placed: Placement = intoFrame
    ? { ...placement, x: section.x + FRAME_DROP_OFFSET_X_UNITS, y: section.y + FRAME_DROP_OFFSET_Y_UNITS }
    : placement;
  const stored: WorkspaceDocument = {
    ...document,
    placements: [...document.placements, placed],
    ...(fromInbox && { inbox: withoutInboxEntry(document.inbox, materialId) }),
  };
  if (section === undefined || intoFrame) return stored;
  return reparentPlacements(stored, { ids: [placed.id], sectionId, index: sectionIndex, allowCollapsed: true });
}

function newBoard(title: string, appearance: unknown): Board {
  const valid = validAppearance(appearance);
  return { boardTitle: title, placements: [], edges: [], ...(valid !== undefined && { appearance: valid }) };
}

export function reduceAddBoard(document: WorkspaceDocument, command: AddBoardCommand): WorkspaceDocument {
  const { boardId, object, placement, appearance, sectionId } = command;
  if (boardExists(document, boardId)) return document;
  const withBoard: WorkspaceDocument = {
    ...document,
    boards: { ...document.boards, [boardId]: newBoard(object.title, appearance) },
  };
  return reduceAdd(withBoard, { object: { ...object, targetBoardId: boardId }, placement, sectionId });
}

export function reduceAddProject(document: WorkspaceDocument, command: AddProjectCommand): WorkspaceDocument {
  const { project, appearance } = command;
  if (project.id === ROOT_BOARD_ID || ownMember(document.projects, project.id) !== undefined) return document;
  if (boardExists(document, project.rootBoardId)) return document;
  return {
    ...document,
    projects: { ...document.projects, [project.id]: project },
    boards: { ...document.boards, [project.rootBoardId]: newBoard(project.title, appearance) },
  };
}

function isColumnId(document: WorkspaceDocument, id: Id): boolean {
  const section = sectionOf(document, id);
  return section !== undefined && isColumn(section);
}

/** The new card stays even when its connection is refused: the user still asked for the note. */
export function reduceAddLinked(document: WorkspaceDocument, command: AddLinkedCommand): WorkspaceDocument {
  const { object, placement, edge } = command;
  if (placementOf(document, edge.from) === undefined && !isColumnId(document, edge.from)) return document;
  const stored: WorkspaceDocument = {
    ...withMaterial(document, object),
    placements: [...document.placements, placement],
  };
  return addConnection(stored, edge);
}

export function reduceReuse(document: WorkspaceDocument, command: ReuseCommand): WorkspaceDocument {
  const original = placementOf(document, command.id);
  if (original === undefined) return document;
  if (!canShowOnBoard(document, ownMember(document.objects, original.objectId))) return document;
  const copy: Placement = {
    ...withoutMembership(original),
    id: command.newId,
    x: original.x + REUSE_OFFSET_UNITS,
    y: original.y + REUSE_OFFSET_UNITS,
  };
  return { ...document, placements: [...document.placements, copy] };
}

/** Moves a card to another board, where it keeps its id and the geometry it is drawn with. */
export function reduceMovePlacement(document: WorkspaceDocument, command: MovePlacementCommand): WorkspaceDocument {
  const { id, boardId } = command;
  const target = ownMember(document.boards, boardId);
  if (boardId === currentBoardId(document) || target === undefined) return document;
  const drawn = placementOf(layoutColumns(document), id);
  if (drawn === undefined || isInTrash(document, drawn.objectId)) return document;
  if (target.placements.some((placement) => placement.id === id)) return document;
  const material = ownMember(document.objects, drawn.objectId);
  if (!canShowOnBoard(switchBoard(document, boardId), material)) return document;

  const removed = reduceRemove(document, { ids: [id] });
  const placement = withoutMembership(drawn);
  const moved = onBoard(removed, boardId, (onTarget) =>
    reducePlaceObject(onTarget, { type: 'placeObject', placement }),
  );
  return moved === removed ? document : moved;
}

function movementKey(placement: Placement, isolateGroup: boolean): string | undefined {
  if (placement.stackId !== undefined) return `stack:${placement.stackId}`;
  if (placement.groupId !== undefined && !isolateGroup) return `group:${placement.groupId}`;
  return undefined;
}

interface Displacement {
  readonly dx: number;
  readonly dy: number;
}

/** The first change of each group or stack (in board order) decides how far the whole of it moves. */
function displacementsByKey(
  placements: readonly Placement[],
  changes: IdMap<PlacementChange>,
  isolateGroup: boolean,
): Map<string, Displacement> {
  const displacements = new Map<string, Displacement>();
  for (const placement of placements) {
    const key = movementKey(placement, isolateGroup);
    const change = ownMember(changes, placement.id);
    if (key === undefined || change === undefined || displacements.has(key)) continue;
    if (change.x === undefined && change.y === undefined) continue;
    displacements.set(key, { dx: (change.x ?? placement.x) - placement.x, dy: (change.y ?? placement.y) - placement.y });
  }
  return displacements;
}

function withChange(placement: Placement, change: PlacementChange): Placement {
  const differs = Object.entries(change).some(
    ([name, value]) => name !== 'id' && placement[name as keyof Placement] !== value,
  );
  return differs ? { ...placement, ...change, id: placement.id } : placement;
}

export function reduceGeometry(document: WorkspaceDocument, command: GeometryCommand): WorkspaceDocument {
  const isolateGroup = command.isolateGroup === true;
  const displacements = displacementsByKey(document.placements, command.changes, isolateGroup);
  const placements = mapKeepingIdentity(document.placements, (placement) => {
    const change = ownMember(command.changes, placement.id);
    if (change !== undefined) return withChange(placement, change);
    const key = movementKey(placement, isolateGroup);
    const displacement = key === undefined ? undefined : displacements.get(key);
    if (displacement === undefined) return placement;
    return withChange(placement, { x: placement.x + displacement.dx, y: placement.y + displacement.dy });
  });
  return placements === document.placements ? document : { ...document, placements };
}

/** The placements named, together with every member of a group or stack that one of them belongs to. */
function withTheirMemberships(placements: readonly Placement[], ids: readonly Id[]): Set<Placement> {
  const named = new Set(ids);
  const keys = new Set<string>();
  for (const placement of placements) {
    const key = membershipKey(placement);
    if (named.has(placement.id) && key !== undefined) keys.add(key);
  }
  return new Set(
    placements.filter((placement) => named.has(placement.id) || keys.has(membershipKey(placement) ?? '')),
  );
}

export function reduceLayer(document: WorkspaceDocument, command: LayerCommand): WorkspaceDocument {
  const moved = withTheirMemberships(document.placements, command.ids);
  const movedInOrder = document.placements.filter((placement) => moved.has(placement));
  const others = document.placements.filter((placement) => !moved.has(placement));
  const reordered = command.front ? [...others, ...movedInOrder] : [...movedInOrder, ...others];
  const same = reordered.every((placement, index) => placement === document.placements[index]);
  return same ? document : { ...document, placements: reordered };
}

/** A stored "coral" is read as "clay" elsewhere, but is never written. */
function isCardTone(tone: unknown): boolean {
  return typeof tone === 'string' && CARD_TONE_IDS.includes(tone);
}

export function reduceSetCardTone(document: WorkspaceDocument, command: SetCardToneCommand): WorkspaceDocument {
  const { tone } = command;
  if (tone !== undefined && !isCardTone(tone)) return document;
  const retoned: (readonly [Id, Material])[] = [];
  for (const id of new Set(command.ids)) {
    const material = ownMember(document.objects, id);
    if (material === undefined || isInTrash(document, id) || !toneAllowed(material)) continue;
    if (material.tone === tone) continue;
    const { tone: _previous, ...untoned } = material;
    retoned.push([id, tone === undefined ? untoned : { ...material, tone }]);
  }
  if (retoned.length === 0) return document;
  return { ...document, objects: { ...document.objects, ...Object.fromEntries(retoned) } };
}

export function reduceEditCanvasObject(
  document: WorkspaceDocument,
  command: EditCanvasObjectCommand,
): WorkspaceDocument {
  const material = ownMember(document.objects, command.id);
  if (material === undefined || isInTrash(document, command.id)) return document;
  const differs = Object.entries(command.fields).some(
    ([name, value]) => material[name as keyof Material] !== value,
  );
  if (!differs) return document;
  return withMaterial(document, { ...material, ...command.fields, id: material.id });
}

export function reduceRemoveConnection(
  document: WorkspaceDocument,
  command: RemoveConnectionCommand,
): WorkspaceDocument {
  const edges = document.edges.filter((edge) => edge.id !== command.id);
  return edges.length === document.edges.length ? document : { ...document, edges };
}

/** Gives every placement in `members` the membership `name` holds, replacing `value`. */
function withMembership(
  placements: readonly Placement[],
  members: ReadonlySet<Placement>,
  name: 'groupId' | 'stackId',
  value: Id,
): readonly Placement[] {
  return mapKeepingIdentity(placements, (placement) =>
    members.has(placement) && placement[name] !== value ? { ...placement, [name]: value } : placement,
  );
}

export function reduceGroup(document: WorkspaceDocument, command: GroupCommand): WorkspaceDocument {
  const named = new Set(command.ids);
  const chosen = document.placements.filter((placement) => named.has(placement.id));
  if (new Set(chosen.map((placement) => placement.id)).size < 2) return document;
  const inColumns = columnMemberIds(document);
  if (chosen.some((placement) => placement.stackId !== undefined || inColumns.has(placement.id))) return document;
  const members = withTheirMemberships(document.placements, command.ids);
  return { ...document, placements: withMembership(document.placements, members, 'groupId', command.groupId) };
}

function withoutMember(placement: Placement, name: 'groupId' | 'stackId'): Placement {
  if (placement[name] === undefined) return placement;
  const copy: Record<string, unknown> = { ...placement };
  delete copy[name];
  return copy as unknown as Placement;
}

/** Always a new document, even for a group without members. */
export function reduceUngroup(document: WorkspaceDocument, command: UngroupCommand): WorkspaceDocument {
  const placements = mapKeepingIdentity(document.placements, (placement) =>
    placement.groupId === command.groupId ? withoutMember(placement, 'groupId') : placement,
  );
  return { ...document, placements };
}

/** The head goes just before the first other member, which makes it the first in board order. */
function withHeadFirst(placements: readonly Placement[], headId: Id, stackId: Id): readonly Placement[] {
  const head = placements.find((placement) => placement.id === headId);
  if (head === undefined) return placements;
  const rest = placements.filter((placement) => placement !== head);
  const firstMember = rest.findIndex((placement) => placement.stackId === stackId);
  const at = firstMember === -1 ? 0 : firstMember;
  const reordered = [...rest.slice(0, at), head, ...rest.slice(at)];
  return reordered.every((placement, index) => placement === placements[index]) ? placements : reordered;
}

export function reduceStack(document: WorkspaceDocument, command: StackCommand): WorkspaceDocument {
  const named = new Set(command.ids);
  const chosen = document.placements.filter((placement) => named.has(placement.id));
  const inColumns = columnMemberIds(document);
  if (chosen.some((placement) => placement.groupId !== undefined || inColumns.has(placement.id))) return document;
  const members = withTheirMemberships(document.placements, command.ids);
  const stacked = withMembership(document.placements, members, 'stackId', command.stackId);
  const placements = command.headId === undefined ? stacked : withHeadFirst(stacked, command.headId, command.stackId);
  return { ...document, placements };
}

/** Always a new document; a stack left with one member is no stack, so that member goes loose too. */
export function reduceUnstack(document: WorkspaceDocument, command: UnstackCommand): WorkspaceDocument {
  const named = new Set(command.ids);
  const unstacked = document.placements.map((placement) =>
    named.has(placement.id) ? withoutMember(placement, 'stackId') : placement,
  );
  const counts = new Map<Id, number>();
  for (const { stackId } of unstacked) if (stackId !== undefined) counts.set(stackId, (counts.get(stackId) ?? 0) + 1);
  const placements = unstacked.map((placement) =>
    placement.stackId !== undefined && (counts.get(placement.stackId) ?? 0) < 2
      ? withoutMember(placement, 'stackId')
      : placement,
  );
  return {
    ...document,
    placements: placements.every((placement, index) => placement === document.placements[index])
      ? document.placements
      : placements,
  };
}

export function reduceDissolve(document: WorkspaceDocument, command: DissolveCommand): WorkspaceDocument {
  const { stackId } = command;
  if (stackId === '' || !document.placements.some((placement) => placement.stackId === stackId)) return document;
  return dissolveStack(document, stackId);
}

export function reduceSetBoardAppearance(
  document: WorkspaceDocument,
  command: SetBoardAppearanceCommand,
): WorkspaceDocument {
  const appearance: BoardAppearance | undefined = validAppearance(command.appearance);
  if (appearance === undefined) return document;
  if (document.appearance != null && appearancesEqual(document.appearance, appearance)) return document;
  return { ...document, appearance };
}

export function reduceSetBoardSnap(document: WorkspaceDocument, command: SetBoardSnapCommand): WorkspaceDocument {
  const { enabled } = command;
  if (typeof enabled !== 'boolean' || enabled === (document.snapToGrid === true)) return document;
  return { ...document, snapToGrid: enabled };
}

/** Cards that still carry the board's old name follow it; a card the user renamed keeps its title. */
export function reduceRenameBoard(document: WorkspaceDocument, command: RenameBoardCommand): WorkspaceDocument {
  const title = command.title.trim();
  const boardId = currentBoardId(document);
  const previousTitle = boardOf(document)?.boardTitle;
  if (title === '' || title === previousTitle) return document;
  const renamed = Object.entries(document.objects).flatMap(([id, material]) =>
    material.targetBoardId === boardId && material.title === previousTitle ? [[id, { ...material, title }] as const] : [],
  );
  return {
    ...document,
    boardTitle: title,
    ...(renamed.length > 0 && { objects: { ...document.objects, ...Object.fromEntries(renamed) } }),
  };
}

export function reduceConnect(document: WorkspaceDocument, command: ConnectCommand): WorkspaceDocument {
  return addConnection(document, command.edge, command.relationship);
}

export function reduceEditConnection(document: WorkspaceDocument, command: EditConnectionCommand): WorkspaceDocument {
  return editConnection(document, command.id, command.fields);
}
