// Where a PDF passage taken from the source reader lands on the board that is
// open: beside the source's own card, in the column that holds it, or near
// the middle of the window below whatever already sits there, so a new
// quotation never lands on top of another card.

import { toWorld } from '../../../board/camera';
import type { Point } from '../../../board/geometry';
import { columnOf, layoutColumns } from '../../../board/layout';
import { currentBoardId, newId as freshId, type BoardView, type Id, type Placement, type WorkspaceDocument } from '../../../model/document';
import type { PdfSelector, SourceRevision } from '../../../model/material';
import type { SaveExcerptCommand } from '../../../model/evidenceCommands';
import type { MediaDestination } from '../../../media/mediaHighlights';
import { excerptCard } from './excerptCards';

const UNTITLED_BOARD = 'Board';
const BESIDE_SOURCE_GAP = 32;
/** From the middle of the window to the new card's corner when the source has no card here. */
const FROM_VIEW_CENTRE: Point = { x: -165, y: -100 };
/** The room kept free for the new card while looking for a place below other cards. */
const CLEAR_AREA = { w: 460, h: 350, margin: 16 };
const STEP_DOWN = 120;

/** What the window knows of the open board when a passage is extracted. */
export interface BoardInView {
  readonly camera: BoardView;
  /** The window's size in CSS pixels. */
  readonly window: { readonly width: number; readonly height: number };
  /** Selected placement ids in order. */
  readonly selection: readonly Id[];
}

/** A passage lands where a highlight's card would, so both kinds of card share one destination. */
export type ExtractDestination = MediaDestination;

function overlapsCard(point: Point, card: Placement): boolean {
  const left = point.x - CLEAR_AREA.margin;
  const top = point.y - CLEAR_AREA.margin;
  const right = point.x + CLEAR_AREA.w + CLEAR_AREA.margin;
  const bottom = point.y + CLEAR_AREA.h + CLEAR_AREA.margin;
  return left < card.x + card.w && card.x < right && top < card.y + card.h && card.y < bottom;
}

/**
 * The first point on the way down, in steps, whose area is clear of every
 * card. Each card in the way is passed in one jump, which lands on the same
 * step the single steps would reach, since the area only moves down.
 */
function belowCards(start: Point, cards: readonly Placement[]): Point {
  let point = start;
  for (let blocking = cards.find((card) => overlapsCard(point, card)); blocking !== undefined; blocking = cards.find((card) => overlapsCard(point, card))) {
    const clearance = blocking.y + blocking.h - (point.y - CLEAR_AREA.margin);
    point = { x: point.x, y: point.y + STEP_DOWN * Math.max(1, Math.ceil(clearance / STEP_DOWN)) };
  }
  return point;
}

/** Where a passage of the source `sourceId` goes on the open board. */
export function extractDestination(document: WorkspaceDocument, sourceId: Id, view: BoardInView): ExtractDestination {
  const drawn = layoutColumns(document).placements;
  const sourceCard = drawn.find((placement) => placement.objectId === sourceId);
  const selectedCard = view.selection.map((id) => drawn.find((placement) => placement.id === id)).find((placement) => placement !== undefined);
  const reference = sourceCard ?? selectedCard;
  const column = reference === undefined ? undefined : columnOf(document, reference.id);
  const board = document.boardTitle === undefined || document.boardTitle === '' ? UNTITLED_BOARD : document.boardTitle;
  const centre = toWorld({ x: view.window.width / 2, y: view.window.height / 2 }, view.camera);
  const start =
    sourceCard === undefined
      ? { x: centre.x + FROM_VIEW_CENTRE.x, y: centre.y + FROM_VIEW_CENTRE.y }
      : { x: sourceCard.x + sourceCard.w + BESIDE_SOURCE_GAP, y: sourceCard.y };
  if (column === undefined || reference === undefined) {
    return { boardId: currentBoardId(document), name: board, point: belowCards(start, drawn) };
  }
  return {
    boardId: currentBoardId(document),
    name: `${board} / ${column.title}`,
    point: start,
    sectionId: column.id,
    sectionIndex: (column.children ?? []).indexOf(reference.id) + 1,
  };
}

/** The quotation card of a PDF passage at the destination. */
export function pdfExtractCommand(
  revision: SourceRevision,
  selector: PdfSelector,
  text: string,
  destination: ExtractDestination,
  newId: () => Id = freshId,
): SaveExcerptCommand {
  const { object, placement } = excerptCard(revision, selector, text, destination.point, newId);
  return {
    type: 'saveExcerpt',
    object,
    placement,
    ...(destination.sectionId === undefined ? {} : { sectionId: destination.sectionId }),
    ...(destination.sectionIndex === undefined ? {} : { sectionIndex: destination.sectionIndex }),
  };
}
