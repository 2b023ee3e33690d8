// The workspace page decides once, at load, what it is: the desktop
// workspace, the sync server's web edition, a benchmark, or a browser-only
// playground. The same bundle serves all four, so the decision reads only the
// window shell's marker, the path and the query string.

export type RunMode = 'desktop' | 'web-edition' | 'benchmark' | 'browser-only';

export type EngineId = 'flow' | 'dom';

export interface PageOptions {
  /** The experimental appearance options, the lab controls and the wheel-replay report. */
  readonly lab: boolean;
  readonly engine: EngineId;
  /** "Organize cards…" in the board title menu. */
  readonly organizeCards: boolean;
}

const kWebEditionPaths: ReadonlySet<string> = new Set(['/studio', '/studio/', '/boards', '/boards/', '/inbox', '/library']);
const kBoardRoutePrefix = '/boards/';

export function isWebEditionRoute(path: string): boolean {
  return kWebEditionPaths.has(path) || path.startsWith(kBoardRoutePrefix);
}

export function decideRunMode(path: string, query: string, desktopShell: boolean): RunMode {
  if (desktopShell) return 'desktop';
  if (path !== '/' && isWebEditionRoute(path)) return 'web-edition';
  return new URLSearchParams(query).has('bench') ? 'benchmark' : 'browser-only';
}

export function readPageOptions(query: string): PageOptions {
  const parameters = new URLSearchParams(query);
  return {
    lab: parameters.has('lab'),
    engine: parameters.get('engine') === 'dom' ? 'dom' : 'flow',
    organizeCards: parameters.has('organize-cards'),
  };
}
