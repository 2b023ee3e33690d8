/** The web edition's addresses, read from a path and written back as links. */

export type WebRoute =
  | { readonly kind: 'boards' }
  | { readonly kind: 'board'; readonly id: string }
  | { readonly kind: 'inbox' }
  | { readonly kind: 'library' }
  | { readonly kind: 'none' };

const BOARDS_PATHS: ReadonlySet<string> = new Set(['/', '/studio', '/studio/', '/boards', '/boards/']);
const BOARD_PATH = /^\/boards\/([A-Za-z0-9_-]+)\/?$/;

/** The route a path names; "none" for any path the edition does not know. */
export function parseWebRoute(path: string): WebRoute {
  if (BOARDS_PATHS.has(path)) return { kind: 'boards' };
  if (path === '/inbox') return { kind: 'inbox' };
  if (path === '/library') return { kind: 'library' };
  const board = BOARD_PATH.exec(path);
  return board?.[1] === undefined ? { kind: 'none' } : { kind: 'board', id: board[1] };
}

/** The link to a route; a route the edition does not know links to the boards overview. */
export function webRouteHref(route: WebRoute): string {
  switch (route.kind) {
    case 'board':
      return `/boards/${encodeURIComponent(route.id)}`;
    case 'inbox':
      return '/inbox';
    case 'library':
      return '/library';
    default:
      return '/boards';
  }
}
