// The camera each board was last left at in this tab: kept in memory and in
// the tab's session storage, so that a reload restores it and a new tab, which
// has its own storage, fits the board instead.

import { validBoardView } from '../../board/camera';
import type { BoardView, Id } from '../../model/document';

export const BOARD_VIEW_KEY_PREFIX = 'mivora-board-view:';
/** The smallest stored zoom that is still shown as it was; the largest is the model's own limit. */
export const STORED_VIEW_MIN_ZOOM = 0.04;
export const VIEW_MIN_ZOOM = 0.04;
export const VIEW_MAX_ZOOM = 2;
export const FIT_PADDING = 0.18;

type SessionStore = Pick<Storage, 'getItem' | 'setItem'>;

export function boardViewKey(libraryId: string, boardId: Id): string {
  return `${BOARD_VIEW_KEY_PREFIX}${libraryId}:${boardId}`;
}

/** A stored camera that may be shown: finite numbers and a zoom from 0.04 to 2.5. */
export function storedBoardView(text: string | null): BoardView | undefined {
  if (text === null) return undefined;
  try {
    return validBoardView(JSON.parse(text), STORED_VIEW_MIN_ZOOM);
  } catch {
    return undefined;
  }
}

function pageSessionStorage(): SessionStore | undefined {
  try {
    return window.sessionStorage;
  } catch {
    return undefined;
  }
}

export class BoardCameras {
  private readonly views = new Map<Id, BoardView>();

  constructor(
    private readonly libraryId: string,
    private readonly storage: SessionStore | undefined = pageSessionStorage(),
  ) {}

  /** Memory first, then the tab's storage; undefined means the board is fitted. */
  remembered(boardId: Id): BoardView | undefined {
    const kept = this.views.get(boardId);
    if (kept !== undefined) return kept;
    try {
      return storedBoardView(this.storage?.getItem(boardViewKey(this.libraryId, boardId)) ?? null);
    } catch {
      return undefined;
    }
  }

  /** A storage that refuses the write loses nothing but the camera after a reload. */
  remember(boardId: Id, view: BoardView): void {
    const kept = { x: view.x, y: view.y, zoom: view.zoom };
    this.views.set(boardId, kept);
    try {
      this.storage?.setItem(boardViewKey(this.libraryId, boardId), JSON.stringify(kept));
    } catch {
      // The view is still kept in memory for this page.
    }
  }
}
