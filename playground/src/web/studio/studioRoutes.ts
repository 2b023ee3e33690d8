// The studio's routes: what an address and its history entry name, the
// address a route is written as, and the board path that goes with a board.
// The workspace window's screen routes are the same, so they are read with its
// parser; only the unknown address and the stored board path are the web's own.

import { parseRoute, screenRoute, validTrail, type ScreenEntry } from '../../board/navigation';
import type { Id, WorkspaceDocument } from '../../model/document';

export type StudioRoute = ScreenEntry | { readonly kind: 'missing' };

/** What a board route keeps in its history entry. */
export interface RouteHistoryState {
  readonly boardPath: readonly Id[];
}

function storedBoardPath(state: unknown): Id[] {
  if (typeof state !== 'object' || state === null) return [];
  const path = (state as { boardPath?: unknown }).boardPath;
  return Array.isArray(path) && path.every((entry) => typeof entry === 'string') ? [...path] : [];
}

/** The route of an address, with the board path of its history entry when that is a list of texts. */
export function routeOfLocation(pathname: string, historyState: unknown): StudioRoute {
  const entry = parseRoute(pathname);
  if (entry === undefined) return { kind: 'missing' };
  if (entry.kind !== 'board') return entry;
  return { ...entry, path: storedBoardPath(historyState) };
}

/** The address a route is written as; an unknown route keeps the address it came from. */
export function routeAddress(route: StudioRoute, currentPath: string): string {
  return route.kind === 'missing' ? currentPath : screenRoute(route);
}

export function routeHistoryState(route: StudioRoute): RouteHistoryState | null {
  return route.kind === 'board' ? { boardPath: route.path } : null;
}

/**
 * The path a board opens with: the current path extended by the board when the
 * opening card sits on the board shown, else worked out afresh.
 */
export function openedBoardPath(
  document: WorkspaceDocument,
  current: StudioRoute,
  boardId: Id,
  fromBoard: Id | undefined,
): Id[] {
  if (current.kind === 'board' && fromBoard === current.id) {
    const shown = validTrail(document, current.id, current.path);
    if (shown.length > 0 && !shown.includes(boardId)) return [...shown, boardId];
  }
  return validTrail(document, boardId);
}
