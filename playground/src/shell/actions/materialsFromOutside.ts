// Materials that come onto the board from outside: pasted text and links,
// dropped and chosen files, images kept in the page, files attached to an
// empty card slot and the destination of a voice note. These are the checks,
// points and commands; choosing, uploading and reading files stay with the
// window's busy tasks.

import type { Point } from '../../board/geometry';
import { columnDropTarget } from '../../board/layout';
import { isBoardAvailable } from '../../board/navigation';
import { NEW_CARD_SIZES } from '../../board/cards';
import { boardOf, currentBoardId, type Id, type Placement, type WorkspaceDocument } from '../../model/document';
import type { AddCommand } from '../../model/boardCommands';
import type { Material } from '../../model/material';
import { type ActionResult, type BoardActionContext, viewCentre } from './boardActions';

export const PASTED_TEXT_MAX_CHARS = 500_000;
export const PAGE_IMAGE_MAX_BYTES = 5 * 1024 * 1024;
/** Where pasted material goes, from the view centre. */
const PASTE_OFFSET: Point = { x: -150, y: -110 };
/** How far each further dropped file lands from the one before. */
const DROP_STEP: Point = { x: 28, y: 36 };
const BOARD_FALLBACK_NAME = 'Board';

export const NOT_AN_IMAGE_TEXT = 'Choose an image for this board study. Other file types are planned.';
export const IMAGE_TOO_LARGE_TEXT = 'Choose an image up to 5 MB.';
export const STORED_NOT_IMAGE_TEXT = 'Choose a supported image.';
export const ATTACH_IN_DESKTOP_TEXT = 'Attach files in Mivora for desktop.';
export const IMAGE_ADDED_ANNOUNCEMENT = 'Image added to the board';
export const NO_BOARD_FOR_VOICE_NOTE_TEXT = 'Open a board to choose where to save the voice note.';

/** What a file check reads of a file. */
export interface FileFacts {
  readonly name: string;
  readonly type: string;
  readonly size: number;
}

function isImageType(type: string): boolean {
  return type.startsWith('image/');
}

export function pastePoint(context: Pick<BoardActionContext, 'camera' | 'canvas'>): Point {
  const centre = viewCentre(context);
  return { x: centre.x + PASTE_OFFSET.x, y: centre.y + PASTE_OFFSET.y };
}

/** The point and column position of dropped file `index` (from 0). */
export function droppedFileSpot(
  point: Point,
  index: number,
  columnIndex: number | undefined,
): { readonly point: Point; readonly columnIndex?: number } {
  const spot = { x: point.x + DROP_STEP.x * index, y: point.y + DROP_STEP.y * index };
  return columnIndex === undefined ? { point: spot } : { point: spot, columnIndex: columnIndex + index };
}

export function importFailureMessage(failedNames: readonly string[]): string | undefined {
  return failedNames.length === 0 ? undefined : `Could not import ${failedNames.join(', ')}.`;
}

export interface ImportDestination {
  readonly boardId: Id;
  readonly name: string;
  readonly point: Point;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

function boardName(document: WorkspaceDocument, boardId: Id): string {
  const title = boardOf(document, boardId)?.boardTitle ?? '';
  return title === '' ? BOARD_FALLBACK_NAME : title;
}

/** Where an imported file lands: the current board at the point, in the column there when there is one. */
export function importDestination(document: WorkspaceDocument, point: Point): ImportDestination {
  const boardId = currentBoardId(document);
  const target = columnDropTarget(document, [], point);
  return {
    boardId,
    name: boardName(document, boardId),
    point,
    ...(target === undefined ? {} : { sectionId: target.sectionId, sectionIndex: target.index }),
  };
}

/** Why an image cannot be kept in the page, or undefined when it can. */
export function pageImageRefusal(file: FileFacts): string | undefined {
  if (!isImageType(file.type)) return NOT_AN_IMAGE_TEXT;
  if (file.size > PAGE_IMAGE_MAX_BYTES) return IMAGE_TOO_LARGE_TEXT;
  return undefined;
}

/** An image kept in the page as a data URL, added at the destination. */
export function pageImageCommand(
  materialId: Id,
  file: FileFacts,
  dataUrl: string,
  destination: ImportDestination,
): { readonly command: AddCommand; readonly placementId: Id } {
  const placementId = `p-${materialId}`;
  const size = NEW_CARD_SIZES.importedImage;
  return {
    placementId,
    command: {
      type: 'add',
      object: { id: materialId, kind: 'image', title: file.name, body: file.name, role: 'Personal image', image: dataUrl },
      placement: { id: placementId, objectId: materialId, ...destination.point, ...size, rotation: 0 },
      ...(destination.sectionId === undefined ? {} : { sectionId: destination.sectionId }),
      ...(destination.sectionIndex === undefined ? {} : { sectionIndex: destination.sectionIndex }),
    },
  };
}

/** Turns a captured text into its material: a bookmark for a lone link, else a note. */
export type CapturedMaterial = (captured: { readonly id: Id; readonly body: string }) => Material;

export interface PasteResult extends ActionResult {
  /** The source whose link preview is fetched once it is on the board. */
  readonly requestLinkPreview?: Id;
}

/** The first `limit` UTF-16 code units of the text, less half a surrogate pair cut at the end, which would not save. */
function leadingText(text: string, limit: number): string {
  const kept = text.slice(0, limit);
  const last = kept.charCodeAt(kept.length - 1);
  return kept.length === limit && last >= 0xd800 && last <= 0xdbff ? kept.slice(0, -1) : kept;
}

/** Pasted text or a link as a new card at the point. */
export function pasteText(context: BoardActionContext, text: string, point: Point, toMaterial: CapturedMaterial): PasteResult {
  const id = context.newId();
  const captured = toMaterial({ id, body: leadingText(text, PASTED_TEXT_MAX_CHARS) });
  const material: Material = captured.kind === 'note' ? { ...captured, role: 'Note' } : captured;
  const size = NEW_CARD_SIZES.importedOther;
  const placement: Placement = { id: `p-${id}`, objectId: id, ...point, ...size, rotation: 0 };
  const target = columnDropTarget(context.document, [], point);
  return {
    command: {
      type: 'add',
      object: material,
      placement,
      ...(target === undefined ? {} : { sectionId: target.sectionId, sectionIndex: target.index }),
    },
    selection: [placement.id],
    requestLinkPreview: id,
  };
}

export type SlotFileCheck = { readonly accept: true } | { readonly accept: false; readonly message?: string };

/** Whether a file chosen for an empty card slot is taken; a refusal without a message is silent. */
export function slotFileCheck(material: Material | undefined, file: FileFacts, desktop: boolean): SlotFileCheck {
  if (material === undefined) return { accept: false };
  const imageCard = material.kind === 'image';
  if (imageCard && !isImageType(file.type)) return { accept: false };
  if (desktop) return { accept: true };
  if (!imageCard) return { accept: false, message: ATTACH_IN_DESKTOP_TEXT };
  if (file.size > PAGE_IMAGE_MAX_BYTES) return { accept: false, message: IMAGE_TOO_LARGE_TEXT };
  return { accept: true };
}

export interface VoiceNoteDestination {
  readonly id: Id;
  readonly boardId: Id;
  readonly sectionId?: Id;
  readonly index?: number;
  readonly name: string;
  readonly placement: Placement;
}

/** Where a voice note recorded now is saved, or the text that says a board must be open first. */
export function voiceNoteDestination(
  context: BoardActionContext,
  point: Point,
  sectionId?: Id,
): { readonly destination: VoiceNoteDestination } | { readonly refusal: string } {
  const boardId = currentBoardId(context.document);
  // A new workspace's empty root is no board yet.
  if (!isBoardAvailable(context.document, boardId)) return { refusal: NO_BOARD_FOR_VOICE_NOTE_TEXT };
  const id = context.newId();
  const target = sectionId === undefined ? columnDropTarget(context.document, [], point) : undefined;
  const chosenSectionId = sectionId ?? target?.sectionId;
  const section = (context.document.sections ?? []).find((each) => each.id === chosenSectionId);
  const name = boardName(context.document, boardId) + (section === undefined ? '' : ` / ${section.title}`);
  return {
    destination: {
      id,
      boardId,
      ...(chosenSectionId === undefined ? {} : { sectionId: chosenSectionId }),
      ...(target === undefined ? {} : { index: target.index }),
      name,
      placement: { id: `p-${id}`, objectId: id, ...point, ...NEW_CARD_SIZES.voiceNote, rotation: 0 },
    },
  };
}
