// Where a new Quick Capture should land, as the workspace window's view
// suggests it: the board on screen, near the middle of what the user sees,
// in the section the user is working in.

import { isBoardAvailable, type ScreenEntry } from '../board/navigation';
import type { Point } from '../board/geometry';
import { toWorld } from '../board/camera';
import { boardOf, currentBoardId, type BoardView, type Id, type Section, type WorkspaceDocument } from '../model/document';
import type { CaptureTarget } from './captureMaterials';

const NAME_MAX_CHARS = 480;
const UNTITLED_BOARD_NAME = 'Board';
/** A captured card's corner stands this far up and left of the view's centre, so the card sits near the middle. */
const CARD_OFFSET = { x: 150, y: 110 } as const;

export interface CaptureView {
  readonly screen: ScreenEntry['kind'];
  readonly document: WorkspaceDocument;
  /** The middle of the visible canvas, in board coordinates. */
  readonly centre: Point;
  readonly selectedSection?: Id;
  /** The selected placements of the shown board. */
  readonly selection: readonly Id[];
}

function chosenSection(sections: readonly Section[], placementOrder: readonly Id[], view: CaptureView): Section | undefined {
  if (view.selectedSection !== undefined) {
    const selected = sections.find((section) => section.id === view.selectedSection);
    if (selected !== undefined) return selected;
  }
  const selected = new Set(view.selection);
  const firstSelected = placementOrder.find((id) => selected.has(id));
  if (firstSelected === undefined) return undefined;
  return sections.find((section) => section.layout === 'vertical' && (section.children ?? []).includes(firstSelected));
}

/** The destination of a capture made now, or nothing off a board screen or on a board that does not exist. */
export function captureTargetForView(view: CaptureView): CaptureTarget | undefined {
  if (view.screen !== 'board') return undefined;
  const boardId = currentBoardId(view.document);
  const board = boardOf(view.document, boardId);
  if (board === undefined || !isBoardAvailable(view.document, boardId)) return undefined;
  const section = chosenSection(board.sections ?? [], board.placements.map((placement) => placement.id), view);
  const boardName = board.boardTitle === '' ? UNTITLED_BOARD_NAME : board.boardTitle;
  const name = (section === undefined || section.title === '' ? boardName : `${boardName} / ${section.title}`).slice(0, NAME_MAX_CHARS);
  const point = { x: view.centre.x - CARD_OFFSET.x, y: view.centre.y - CARD_OFFSET.y };
  return { boardId, name, point, ...(section === undefined ? {} : { sectionId: section.id }) };
}

/** Where the view centres before any canvas has drawn. */
const DEFAULT_CENTRE = { x: 600, y: 400 } as const;

/** The middle of the canvas inside `root`, in board coordinates under `camera`. */
export function canvasCentre(root: ParentNode | null, camera: BoardView): Point {
  const box = root?.querySelector('.board-canvas')?.getBoundingClientRect();
  if (box === undefined || box.width === 0 || box.height === 0) return DEFAULT_CENTRE;
  return toWorld({ x: box.width / 2, y: box.height / 2 }, camera);
}
