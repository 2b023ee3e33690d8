// What the tools floating over the board offer, as plain data: where the
// selection's tools sit and which buttons they hold, the fields of the size
// and position panel, the texts of a selected connection's tools, and the
// hints shown while a tool waits for a click. The views draw them and run
// the board actions they name.

import type { ArrangeMode } from '../../board/arrange';
import { CARD_MIN_HEIGHT, CARD_MIN_WIDTH, NUMERIC_FIELD_LIMIT, sizeFieldBounds } from '../../board/arrange';
import { toneAllowed, toneOf } from '../../board/cards';
import { columnOf, kSectionHeaderUnits, layoutColumns } from '../../board/layout';
import type { BoardView, Id, Placement, WorkspaceDocument } from '../../model/document';
import { ownMember } from '../../model/document';
import { isInTrash } from '../../model/commandRecords';
import type { Command } from '../../model/reducer';
import type { ArmedTool } from './menus';

const TOOLBAR_SIDE_ROOM_PX = 180;
const NARROW_WINDOW_PX = 380;
const TOOLBAR_RISE_PX = 62;
const TOOLBAR_RISE_STACKED_PX = 105;
const TOOLBAR_COLUMN_GAP_PX = 6;
const TOOLBAR_TOP_MIN_PX = 76;
const TOOLBAR_BOTTOM_ROOM_PX = 130;
/** From this far below the window top the tone picker fits above the toolbar. */
const TONE_PICKER_ABOVE_FROM_PX = 206;

export interface SelectionToolbarPlace {
  readonly x: number;
  readonly y: number;
  readonly tonePickerAbove: boolean;
}

/** Where the selection toolbar sits for the first selected placement, in window pixels. */
export function selectionToolbarPlace(
  document: WorkspaceDocument,
  firstSelected: Id,
  camera: BoardView,
  window: { readonly width: number; readonly height: number },
): SelectionToolbarPlace | undefined {
  const laidOut = layoutColumns(document);
  const placement = laidOut.placements.find((each) => each.id === firstSelected);
  if (placement === undefined) return undefined;
  const centreX = (placement.x + placement.w / 2) * camera.zoom + camera.x;
  const x =
    window.width < NARROW_WINDOW_PX
      ? window.width / 2
      : Math.min(Math.max(centreX, TOOLBAR_SIDE_ROOM_PX), window.width - TOOLBAR_SIDE_ROOM_PX);
  const top = placement.y * camera.zoom + camera.y;
  let y = top - (placement.stackId === undefined ? TOOLBAR_RISE_PX : TOOLBAR_RISE_STACKED_PX);
  const column = columnOf(laidOut, placement.id);
  if (column !== undefined) {
    y = Math.max(y, (column.y + kSectionHeaderUnits) * camera.zoom + camera.y + TOOLBAR_COLUMN_GAP_PX);
  }
  y = Math.min(Math.max(y, TOOLBAR_TOP_MIN_PX), window.height - TOOLBAR_BOTTOM_ROOM_PX);
  return { x, y, tonePickerAbove: y >= TONE_PICKER_ABOVE_FROM_PX };
}

/** The least room the toolbar and its popover keep from the window's edges. */
const TOOLBAR_EDGE_PX = 8;

/**
 * Where to centre a floating box so all of it stays in the window: as close
 * to `wanted` as the edges allow; a box wider than the window sits in its
 * middle.
 */
export function centreInsideWindow(wanted: number, width: number, windowWidth: number): number {
  const least = width / 2 + TOOLBAR_EDGE_PX;
  const most = windowWidth - width / 2 - TOOLBAR_EDGE_PX;
  if (least > most) return windowWidth / 2;
  return Math.min(Math.max(wanted, least), most);
}

/** True when a popover below the box would pass the window's bottom and there is more room above. */
export function opensAbove(boxTop: number, boxBottom: number, popoverHeight: number, windowHeight: number): boolean {
  const below = windowHeight - TOOLBAR_EDGE_PX - boxBottom;
  const above = boxTop - TOOLBAR_EDGE_PX;
  return popoverHeight > below && above > below;
}

export type SelectionToolAction = 'open' | 'reuse' | 'connect' | 'alignLeft' | 'stack' | 'section' | 'properties' | 'remove';

export interface SelectionToolButton {
  readonly kind: 'button';
  readonly action: SelectionToolAction;
  readonly label: string;
  readonly hint: string;
  readonly enabled: boolean;
}

export type SelectionToolEntry = SelectionToolButton | { readonly kind: 'divider' };

/** The selected materials the tone picker colours, and the tone they share. */
export interface ToneSelection {
  readonly ids: readonly Id[];
  /** The shared tone; none when they have none or differ. */
  readonly tone: string | undefined;
  readonly mixed: boolean;
}

/** What the tone picker offers for the selection: none when no selected material takes a tone. */
export function toneSelection(document: WorkspaceDocument, selection: readonly Id[]): ToneSelection | undefined {
  const ids = [
    ...new Set(
      selection.flatMap((placementId) => {
        const materialId = document.placements.find((placement) => placement.id === placementId)?.objectId;
        const material = materialId === undefined ? undefined : ownMember(document.objects, materialId);
        return material === undefined || !toneAllowed(material) || isInTrash(document, material.id) ? [] : [material.id];
      }),
    ),
  ];
  if (ids.length === 0) return undefined;
  const tones = new Set(ids.map((id) => toneOf(ownMember(document.objects, id)!)));
  const mixed = tones.size > 1;
  return { ids, tone: mixed ? undefined : [...tones][0], mixed };
}

export function selectionCountText(count: number): string | undefined {
  return count > 1 ? `${count} items` : undefined;
}

export function selectionToolbarEntries(count: number, stackable: boolean): SelectionToolEntry[] {
  const button = (action: SelectionToolAction, label: string, hint: string, enabled = true): SelectionToolButton => ({
    kind: 'button',
    action,
    label,
    hint,
    enabled,
  });
  return [
    button('open', 'Open', 'Open to read'),
    button('reuse', 'Reuse', 'Reuse this object', count === 1),
    button('connect', 'Connect', 'Connect to another block', count === 1 || count === 2),
    ...(count > 1 ? [button('alignLeft', 'Align left', 'Align left'), button('stack', 'Stack', 'Create pile', stackable)] : []),
    { kind: 'divider' },
    button('section', 'Create section from selection', 'Create section from selection'),
    button('properties', 'Placement properties', 'Size, position and arrangement'),
    button('remove', 'Remove', 'Remove placement'),
  ];
}

// ---- the size and position panel ----------------------------------------------------------

export type GeometryField = 'x' | 'y' | 'w' | 'h' | 'rotation';

export interface GeometryFieldInput {
  readonly key: GeometryField;
  readonly label: string;
  readonly accessibleName: string;
  /** Shown rounded to two decimals. */
  readonly value: number;
  readonly min: number;
  readonly max: number;
}

const FIELD_LABELS: Readonly<Record<GeometryField, string>> = {
  x: 'X',
  y: 'Y',
  w: 'Width',
  h: 'Height',
  rotation: 'Rotation',
};

function roundedForDisplay(value: number): number {
  return Math.round(value * 100) / 100;
}

function fieldBounds(key: GeometryField, value: number): { min: number; max: number } {
  if (key === 'w') return sizeFieldBounds(value, CARD_MIN_WIDTH);
  if (key === 'h') return sizeFieldBounds(value, CARD_MIN_HEIGHT);
  return { min: Math.min(-NUMERIC_FIELD_LIMIT, value), max: Math.max(NUMERIC_FIELD_LIMIT, value) };
}

/** The number fields for one selected placement; a column member offers only the height of a note or document. */
export function geometryFields(document: WorkspaceDocument, placement: Placement): GeometryFieldInput[] {
  const inColumn = columnOf(document, placement.id) !== undefined;
  const kind = ownMember(document.objects, placement.objectId)?.kind;
  const keys: GeometryField[] = inColumn
    ? kind === 'note' || kind === 'document'
      ? ['h']
      : []
    : ['x', 'y', 'w', 'h', 'rotation'];
  return keys.map((key) => ({
    key,
    label: FIELD_LABELS[key],
    accessibleName: `Placement ${key}`,
    value: roundedForDisplay(placement[key]),
    ...fieldBounds(key, placement[key]),
  }));
}

export function propertiesHeading(count: number): string {
  return count === 1 ? 'Placement' : 'Arrangement';
}

export type PropertiesAction =
  | { readonly type: 'moveToBoard' }
  | { readonly type: 'command'; readonly command: Command }
  | { readonly type: 'group' }
  | { readonly type: 'ungroup'; readonly groupId: Id }
  | { readonly type: 'fitSelection' }
  | { readonly type: 'align'; readonly mode: ArrangeMode }
  | { readonly type: 'dissolve'; readonly stackId: Id };

export interface PropertiesButton {
  readonly label: string;
  readonly enabled: boolean;
  readonly action: PropertiesAction;
}

export interface PropertiesFacts {
  readonly selection: readonly Id[];
  readonly groupable: boolean;
  /** The group the selection wholly lies in, when it is one group. */
  readonly oneGroup: Id | undefined;
  /** Another board can take the one selected placement. */
  readonly movableToBoard: boolean;
}

function columnButtons(document: WorkspaceDocument, id: Id): PropertiesButton[] {
  const column = columnOf(document, id);
  if (column === undefined) return [];
  const children = column.children ?? [];
  const index = children.indexOf(id);
  const reparent = (to: number): PropertiesAction => ({
    type: 'command',
    command: { type: 'reparentSection', ids: [id], sectionId: column.id, index: to },
  });
  return [
    { label: 'Move up in column', enabled: index > 0, action: reparent(index - 1) },
    { label: 'Move down in column', enabled: index < children.length - 1, action: reparent(index + 1) },
    { label: 'Release to canvas', enabled: true, action: { type: 'command', command: { type: 'reparentSection', ids: [id] } } },
  ];
}

export function propertiesButtons(document: WorkspaceDocument, facts: PropertiesFacts): PropertiesButton[] {
  const count = facts.selection.length;
  const only = count === 1 ? document.placements.find((each) => each.id === facts.selection[0]) : undefined;
  const button = (label: string, action: PropertiesAction): PropertiesButton => ({ label, enabled: true, action });
  return [
    ...(only !== undefined && facts.movableToBoard ? [button('Move to board…', { type: 'moveToBoard' })] : []),
    ...(only === undefined ? [] : columnButtons(document, only.id)),
    ...(facts.groupable ? [button('Group selection', { type: 'group' })] : []),
    ...(facts.oneGroup === undefined ? [] : [button('Ungroup', { type: 'ungroup', groupId: facts.oneGroup })]),
    button('Fit selection', { type: 'fitSelection' }),
    button('Bring to front', { type: 'command', command: { type: 'layer', ids: [...facts.selection], front: true } }),
    button('Send to back', { type: 'command', command: { type: 'layer', ids: [...facts.selection], front: false } }),
    ...(count >= 2
      ? [button('Align left', { type: 'align', mode: 'left' }), button('Align top', { type: 'align', mode: 'top' })]
      : []),
    ...(count >= 3
      ? [
          button('Distribute horizontally', { type: 'align', mode: 'distributeX' }),
          button('Distribute vertically', { type: 'align', mode: 'distributeY' }),
        ]
      : []),
    ...(only?.stackId === undefined ? [] : [button('Dissolve pile', { type: 'dissolve', stackId: only.stackId })]),
  ];
}

// ---- a selected connection's tools, and the hints --------------------------------------------

export const CONNECTION_LABEL_MAX_CHARS = 80;
const UNTITLED = 'Untitled';

export function endTitle(title: string | undefined): string {
  return title === undefined || title === '' ? UNTITLED : title;
}

export function connectionEndNames(fromTitle: string | undefined, toTitle: string | undefined) {
  return {
    start: { tooltip: 'Move start of connection', accessibleName: `Reconnect start from ${endTitle(fromTitle)}` },
    end: { tooltip: 'Move end of connection', accessibleName: `Reconnect end to ${endTitle(toTitle)}` },
  };
}

/** The command for a label field that was left, or none when its trimmed text did not change. */
export function connectionLabelCommand(edgeId: Id, stored: string, typed: string): Command | undefined {
  const label = typed.trim().slice(0, CONNECTION_LABEL_MAX_CHARS);
  return label === stored ? undefined : { type: 'editConnection', id: edgeId, fields: { label } };
}

export function linkingHint(movingEnd: boolean): string {
  return movingEnd
    ? 'Choose a new block or connection point for this end.'
    : 'Click another block to connect. Click empty space for a linked note.';
}

const PLACED_ITEM_NAMES: Readonly<Record<ArmedTool, string>> = {
  note: 'note',
  document: 'document',
  swatch: 'color swatch',
  section: 'section',
  column: 'column',
};

export function placementHintText(tool: ArmedTool): string {
  return `Click the board to place a ${PLACED_ITEM_NAMES[tool]}`;
}

export function stackProposalText(targetTitle: string | undefined): string {
  return `Stack with ${targetTitle === undefined || targetTitle === '' ? 'this item' : targetTitle}?`;
}
