/**
 * Where the workspace window is: the screens and their routes, the history
 * step that adds one, the path of boards from a root down to the shown board,
 * and the per-library list of recently shown root boards.
 *
 * A stored board path outlives the cards it went through: a card may since
 * have been trashed, moved or deleted, or its board emptied. So a stored path
 * is only trusted when every step still holds, and is otherwise found anew.
 */

import {
  ROOT_BOARD_ID,
  boardOf,
  boardPathFrom,
  ownMember,
  projectRoots,
  type Id,
  type WorkspaceDocument,
} from '../model/document';
import type { PreferenceKey, PreferenceStore } from './device';
import type { RunMode } from '../shell/runMode';

export type ScreenEntry =
  | { readonly kind: 'boards' }
  | { readonly kind: 'board'; readonly id: Id; readonly path: readonly Id[] }
  | { readonly kind: 'inbox' }
  | { readonly kind: 'library' };

/** The shown screen is `entries[index]`. */
export interface ScreenHistory {
  readonly entries: readonly ScreenEntry[];
  readonly index: number;
}

const kBoardRoutePrefix = '/boards/';
const kOverviewRoutes: ReadonlySet<string> = new Set(['/', '/studio', '/studio/', '/boards', '/boards/']);
const kBoardRoute = /^\/boards\/([A-Za-z0-9_-]+)\/?$/;

export function screenRoute(entry: ScreenEntry): string {
  return entry.kind === 'board' ? `${kBoardRoutePrefix}${encodeURIComponent(entry.id)}` : `/${entry.kind}`;
}

/** The screen a path names; a board comes without a path, which `validTrail` then finds. */
export function parseRoute(path: string): ScreenEntry | undefined {
  if (kOverviewRoutes.has(path)) return { kind: 'boards' };
  if (path === '/inbox') return { kind: 'inbox' };
  if (path === '/library') return { kind: 'library' };
  const board = kBoardRoute.exec(path);
  return board?.[1] === undefined ? undefined : { kind: 'board', id: board[1], path: [] };
}

/**
 * The history with `entry` shown: unchanged (the same object) when the shown
 * entry has the same route; otherwise the forward entries are dropped.
 */
export function pushScreen(history: ScreenHistory, entry: ScreenEntry): ScreenHistory {
  const shown = history.entries[history.index];
  if (shown !== undefined && screenRoute(shown) === screenRoute(entry)) return history;
  const entries = [...history.entries.slice(0, Math.max(0, history.index + 1)), entry];
  return { entries, index: entries.length - 1 };
}

/**
 * True when the board exists and, for "root", is not the untouched empty board
 * that every new workspace starts with.
 */
export function isBoardAvailable(document: WorkspaceDocument, boardId: Id): boolean {
  const board = boardOf(document, boardId);
  if (board === undefined) return false;
  if (boardId !== ROOT_BOARD_ID) return true;
  return (
    board.boardTitle !== '' ||
    board.placements.length > 0 ||
    board.edges.length > 0 ||
    (board.sections?.length ?? 0) > 0
  );
}

function isRootBoard(document: WorkspaceDocument, boardId: Id): boolean {
  return projectRoots(document).some((project) => project.rootBoardId === boardId);
}

/** Whether a card on `fromId`, its material not in the Trash, opens `toId`. */
function opensBoard(document: WorkspaceDocument, fromId: Id, toId: Id): boolean {
  return (boardOf(document, fromId)?.placements ?? []).some(
    (placement) =>
      ownMember(document.trash, placement.objectId) === undefined &&
      ownMember(document.objects, placement.objectId)?.targetBoardId === toId,
  );
}

function isIntactTrail(document: WorkspaceDocument, boardId: Id, trail: readonly Id[]): boolean {
  if (trail.length < 2 || trail.at(-1) !== boardId) return false;
  if (new Set(trail).size !== trail.length) return false;
  if (!trail.every((entry) => isBoardAvailable(document, entry))) return false;
  return trail.slice(1).every((to, index) => {
    const from = trail[index];
    return from !== undefined && opensBoard(document, from, to);
  });
}

/**
 * The path to show with the board: empty when the board is not available, the
 * board alone for a root board, the stored path while every step still holds,
 * else a path searched from the stored path's first board, then from the roots.
 */
export function validTrail(document: WorkspaceDocument, boardId: Id, stored: readonly Id[] = []): Id[] {
  if (!isBoardAvailable(document, boardId)) return [];
  if (isRootBoard(document, boardId)) return [boardId];
  if (isIntactTrail(document, boardId, stored)) return [...stored];
  return boardPathFrom(document, boardId, stored[0]);
}

export const kUntitledBoardTitle = 'Untitled board';

/** A board above the shown one, as the header's path links offer it. */
export interface TrailParent {
  readonly id: Id;
  /** The board's title, or "Untitled board". */
  readonly title: string;
  /** The path to open it with: the trail cut after it. */
  readonly path: readonly Id[];
}

/** The trail without its last entry, root first; empty when there is nothing to go back to. */
export function trailParents(document: WorkspaceDocument, trail: readonly Id[]): TrailParent[] {
  return trail.slice(0, -1).map((id, index) => {
    const title = boardOf(document, id)?.boardTitle;
    return { id, title: title ? title : kUntitledBoardTitle, path: trail.slice(0, index + 1) };
  });
}

export const kBoardPathTexts = {
  backTo: 'Back to ',
  higherLevelBoards: 'Higher-level boards',
  boardName: 'Board name',
} as const;

export function backToLabel(title: string): string {
  return `${kBoardPathTexts.backTo}${title}`;
}

export interface ClickModifiers {
  readonly button: number;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

const kPrimaryButton = 0;

/** A plain left click is handled in the page; any other click opens the address the browser's way. */
export function isPlainLeftClick(click: ClickModifiers): boolean {
  return click.button === kPrimaryButton && !click.metaKey && !click.ctrlKey && !click.shiftKey && !click.altKey;
}

export const kRecentBoardsKeyPrefix = 'mivora-recent-boards:';
export const kRecentBoardsMax = 100;
const kLocalLibrary = 'local';

/** The recent-boards scope of a run mode: its name, a colon and the library; none for the web edition. */
export function recentBoardsScope(mode: RunMode, libraryId: Id | undefined): string | undefined {
  const library = libraryId ?? kLocalLibrary;
  switch (mode) {
    case 'desktop':
      return `mac:${library}`;
    case 'benchmark':
      return `bench:${library}`;
    case 'browser-only':
      return `preview:${library}`;
    case 'web-edition':
      return undefined;
  }
}

function recentBoardsKey(scope: string): PreferenceKey {
  return `${kRecentBoardsKeyPrefix}${scope}`;
}

/** Board ids only, each once at its newest place, at most the limit; anything else reads as empty. */
export function normalizeRecentBoards(value: unknown): Id[] {
  if (!Array.isArray(value)) return [];
  const ids = new Set<Id>();
  for (const entry of value) {
    if (typeof entry === 'string') ids.add(entry);
  }
  return [...ids].slice(0, kRecentBoardsMax);
}

/** The list with `boardId` first and no earlier occurrence of it. */
export function withRecentBoard(recent: readonly Id[], boardId: Id): Id[] {
  return [boardId, ...recent.filter((id) => id !== boardId)].slice(0, kRecentBoardsMax);
}

function isAnything(value: unknown): value is unknown {
  return value !== undefined;
}

/**
 * The recent root boards of a scope, newest first, after recording `shownRoot`
 * when a board is shown. A failed write is ignored: the list is a convenience.
 */
export function recentBoards(store: PreferenceStore, scope: string, shownRoot: Id | undefined): Id[] {
  const key = recentBoardsKey(scope);
  const recent = normalizeRecentBoards(store.readJson<unknown>(key, [], isAnything));
  if (shownRoot === undefined) return recent;
  const recorded = withRecentBoard(recent, shownRoot);
  store.writeJson(key, recorded);
  return recorded;
}
