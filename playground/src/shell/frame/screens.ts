// Which screen the workspace window opens on and where Back and Forward go.
// A board that was deleted since it was visited is skipped, so history never
// leads to a screen that cannot be drawn.

import { isBoardAvailable, validTrail, type ScreenEntry, type ScreenHistory } from '../../board/navigation';
import { currentBoardId, type Id, type LastScreen, type WorkspaceDocument } from '../../model/document';
import type { RunMode } from '../runMode';

export const OVERVIEW: ScreenEntry = { kind: 'boards' };
export const INBOX: ScreenEntry = { kind: 'inbox' };

export function boardEntry(id: Id, path: readonly Id[]): ScreenEntry {
  return { kind: 'board', id, path };
}

/**
 * The first screen: the current board when it is available and the workspace
 * was last left on a board (a desktop workspace without a remembered screen
 * counts as that), else the boards overview. A new workspace's root board is
 * empty and so not available: it opens on the overview.
 */
export function startScreen(document: WorkspaceDocument, mode: RunMode): ScreenEntry {
  const boardId = currentBoardId(document);
  if (!isBoardAvailable(document, boardId)) return OVERVIEW;
  const trail = validTrail(document, boardId, document.boardTrail ?? []);
  if (mode === 'benchmark') return boardEntry(boardId, trail);
  if (document.lastScreen === 'boards') return OVERVIEW;
  const leftOnBoard = mode === 'desktop' || document.lastScreen === 'board' || document.boardTrail !== undefined;
  return leftOnBoard ? boardEntry(boardId, trail) : OVERVIEW;
}

export function lastScreenOf(entry: ScreenEntry): LastScreen {
  return entry.kind === 'board' ? 'board' : 'boards';
}

/** Whether an entry can be shown: any screen but a board that no longer exists. */
export function isShowable(document: WorkspaceDocument, entry: ScreenEntry): boolean {
  return entry.kind !== 'board' || isBoardAvailable(document, entry.id);
}

/** The history after one step back (−1) or forward (+1), or undefined when there is nowhere to go. */
export function steppedHistory(
  history: ScreenHistory,
  step: -1 | 1,
  document: WorkspaceDocument,
): ScreenHistory | undefined {
  for (let index = history.index + step; index >= 0 && index < history.entries.length; index += step) {
    const entry = history.entries[index];
    if (entry !== undefined && isShowable(document, entry)) return { entries: history.entries, index };
  }
  return undefined;
}

export function shownEntry(history: ScreenHistory): ScreenEntry {
  return history.entries[history.index] ?? OVERVIEW;
}
