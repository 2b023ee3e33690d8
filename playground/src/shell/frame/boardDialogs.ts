// What the board dialogs decide before they commit anything: which boards a
// placement may move to or an Inbox material may land on, how those boards
// are named, which arrange fields changed, and where a placed material goes.

import { isBoardAvailable, kUntitledBoardTitle } from '../../board/navigation';
import { toWorld, validBoardView, DEFAULT_CAMERA } from '../../board/camera';
import { NEW_CARD_SIZES, type CardSize } from '../../board/cards';
import { canNestBoard } from '../../model/boardCommands';
import {
  allBoards,
  boardOf,
  boardPathFrom,
  currentBoardId,
  ownMember,
  switchBoard,
  type BoardView,
  type Id,
  type IdMap,
  type Placement,
  type WorkspaceDocument,
} from '../../model/document';
import type { Material } from '../../model/material';
import type { DropdownOption } from '../controls';
import { canConnect } from '../../board/connections';
import type { RelationshipFormTarget } from './materials/relationshipForm';
import { isGroupable, isOneGroup, isStackable, type BoardActionContext } from '../actions/boardActions';

export const PLACEMENT_UPDATED = 'Placement updated · Undo restores its position and size';
export const PLACEMENT_MOVED = 'Placement moved · Undo returns it to its previous board';
export const PLACEMENT_NOT_MOVED = 'The placement could not be moved';
export const MOVED_FROM_INBOX = 'Moved from Inbox';
export const DESTINATION_UNAVAILABLE = 'The destination is unavailable.';
export const UNTITLED_SECTION = 'Untitled section';
const BOARD_TRAIL_SEPARATOR = ' / ';

/** Offset of a placed material's corner from the middle of the view, so the card sits about centred. */
const PLACED_OFFSET = { x: -150, y: -110 } as const;

/** A board named by the titles of the boards above it, so same-named boards can be told apart. */
export function boardTrailLabel(document: WorkspaceDocument, boardId: Id): string {
  return boardPathFrom(document, boardId)
    .map((id) => boardOf(document, id)?.boardTitle || kUntitledBoardTitle)
    .join(BOARD_TRAIL_SEPARATOR);
}

/** Every board a user can see, as options named by their trails. */
export function boardOptions(document: WorkspaceDocument): DropdownOption[] {
  return allBoards(document)
    .filter(([id]) => isBoardAvailable(document, id))
    .map(([id]) => ({ value: id, label: boardTrailLabel(document, id) }));
}

/** The boards that could take the placement: not its own, not already holding it, and none a nested board would contain itself through. */
export function moveTargets(document: WorkspaceDocument, placementId: Id): DropdownOption[] {
  const placement = document.placements.find((each) => each.id === placementId);
  if (placement === undefined) return [];
  const material = ownMember(document.objects, placement.objectId);
  const nested = material?.targetBoardId;
  return boardOptions(document).filter(({ value }) => {
    const board = boardOf(document, value);
    if (board === undefined || value === currentBoardId(document)) return false;
    if (board.placements.some((each) => each.id === placementId)) return false;
    return nested === undefined || canNestBoard(switchBoard(document, value), nested);
  });
}

/** The sections of a board as options, after "Canvas", which stands for none. */
export function sectionOptions(document: WorkspaceDocument, boardId: Id): DropdownOption[] {
  const sections = boardOf(document, boardId)?.sections ?? [];
  return [
    { value: '', label: 'Canvas' },
    ...sections.map((section) => ({ value: section.id, label: section.title !== '' ? section.title : UNTITLED_SECTION })),
  ];
}

// ---- arranging one placement ------------------------------------------------------

export type GeometryKey = 'x' | 'y' | 'w' | 'h' | 'rotation';
export type Geometry = Readonly<Record<GeometryKey, number>>;

export const GEOMETRY_KEYS: readonly GeometryKey[] = ['x', 'y', 'w', 'h', 'rotation'];

const MIN_WIDTH = 140;
const MIN_HEIGHT = 120;
const MAX_SIZE = 1600;

/** The bounds of a size field: the resize handle's, widened to take in a value already beyond them. */
export function geometryBounds(key: GeometryKey, current: number): { readonly min?: number; readonly max?: number } {
  if (key === 'w') return { min: Math.min(MIN_WIDTH, current), max: Math.max(MAX_SIZE, current) };
  if (key === 'h') return { min: Math.min(MIN_HEIGHT, current), max: Math.max(MAX_SIZE, current) };
  return {};
}

export function geometryOf(placement: Placement): Geometry {
  return { x: placement.x, y: placement.y, w: placement.w, h: placement.h, rotation: placement.rotation };
}

/**
 * The fields that differ from the placement, or undefined when a changed
 * field holds no usable number: nothing is applied then.
 */
export function changedGeometry(placement: Placement, draft: Geometry): Partial<Geometry> | undefined {
  const current = geometryOf(placement);
  const changed: Partial<Record<GeometryKey, number>> = {};
  for (const key of GEOMETRY_KEYS) {
    if (draft[key] === current[key]) continue;
    if (!Number.isFinite(draft[key])) return undefined;
    changed[key] = draft[key];
  }
  return changed;
}

/** What moving the whole of something means for this placement, if it moves anything but itself. */
export function sharedMoveNote(placement: Placement): string | undefined {
  if (placement.stackId !== undefined) return 'Position moves the whole stack.';
  if (placement.groupId !== undefined) return 'Position moves the whole group.';
  return undefined;
}

// ---- placing an Inbox material ----------------------------------------------------------

/** The card size a material gets when it is placed by itself. */
export function placedCardSize(material: Material): CardSize {
  if (material.kind === 'image') return NEW_CARD_SIZES.importedImage;
  if (material.kind === 'video') return NEW_CARD_SIZES.importedVideo;
  return NEW_CARD_SIZES.importedOther;
}

/** The board the dialog starts on: the shown one when it can be chosen, else the first that can. */
export function initialInboxBoard(document: WorkspaceDocument, shownBoardId: Id): Id {
  const options = boardOptions(document);
  return (options.find((option) => option.value === shownBoardId) ?? options[0])?.value ?? '';
}

/**
 * A placement for the material in the middle of the window as that board was
 * last seen, or through the default camera when it has no usable one.
 */
export function inboxPlacement(
  material: Material,
  boardId: Id,
  savedCameras: IdMap<BoardView>,
  windowSize: { readonly width: number; readonly height: number },
  id: Id,
): Placement {
  const stored = Object.hasOwn(savedCameras, boardId) ? savedCameras[boardId] : undefined;
  const camera = validBoardView(stored) ?? DEFAULT_CAMERA;
  const centre = toWorld({ x: windowSize.width / 2, y: windowSize.height / 2 }, camera);
  return {
    id,
    objectId: material.id,
    x: centre.x + PLACED_OFFSET.x,
    y: centre.y + PLACED_OFFSET.y,
    ...placedCardSize(material),
    rotation: 0,
  };
}

// ---- "Organize cards" on a selection ----------------------------------------------------

export type SelectionAction = 'stack' | 'group' | 'ungroup' | 'dissolve' | 'relationship' | 'filmOutline';

export const SELECTION_ACTION_LABELS: Readonly<Record<SelectionAction, string>> = {
  stack: 'Stack selection',
  group: 'Group selection',
  ungroup: 'Ungroup',
  dissolve: 'Dissolve stack',
  relationship: 'Add relationship',
  filmOutline: 'Make film outline…',
};

/** Actions whose button goes away once they ran, so the focus is parked on the group first. */
export const VANISHING_ACTIONS: ReadonlySet<SelectionAction> = new Set(['stack', 'group', 'ungroup', 'dissolve']);

function relationshipOffered(document: WorkspaceDocument, selection: readonly Id[]): boolean {
  if (selection.length === 1) return true;
  if (selection.length !== 2) return false;
  const [first, second] = selection.map((id) => document.placements.find((each) => each.id === id)?.objectId);
  return first !== undefined && second !== undefined && first !== second;
}

/** The bulk actions offered for the selected placements, in the order they are shown. */
export function selectionActions(document: WorkspaceDocument, selection: readonly Id[]): SelectionAction[] {
  if (selection.length === 0) return [];
  const context: BoardActionContext = {
    document,
    selection,
    expanded: [],
    camera: DEFAULT_CAMERA,
    canvas: { width: 0, height: 0 },
    newId: () => '',
  };
  const only = selection.length === 1 ? document.placements.find((each) => each.id === selection[0]) : undefined;
  const offered: [SelectionAction, boolean][] = [
    ['stack', isStackable(context)],
    ['group', isGroupable(context)],
    ['ungroup', isOneGroup(context)],
    ['dissolve', only?.stackId !== undefined],
    ['relationship', relationshipOffered(document, selection)],
    ['filmOutline', true],
  ];
  return offered.filter(([, shown]) => shown).map(([action]) => action);
}

/**
 * The relationship form for the selection: from the first placement's
 * material and, with two, to the second's, tied to the two placements when
 * a connection between them could be drawn.
 */
export function selectionRelationshipTarget(document: WorkspaceDocument, selection: readonly Id[]): RelationshipFormTarget | undefined {
  if (!relationshipOffered(document, selection)) return undefined;
  const [first, second] = selection.map((id) => document.placements.find((each) => each.id === id));
  if (first === undefined) return undefined;
  if (second === undefined) return { kind: 'add', from: first.objectId };
  return {
    kind: 'add',
    from: first.objectId,
    to: second.objectId,
    ...(canConnect(document, first.id, second.id) ? { placements: { from: first.id, to: second.id } } : {}),
  };
}

/** The distinct materials of the selection outside the Trash, in selection order. */
export function selectionMaterials(document: WorkspaceDocument, selection: readonly Id[]): Id[] {
  const ids = selection.flatMap((id) => document.placements.find((each) => each.id === id)?.objectId ?? []);
  return [...new Set(ids)].filter((id) => ownMember(document.trash, id) === undefined);
}
