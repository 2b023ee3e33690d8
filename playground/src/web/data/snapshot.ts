/**
 * Loading the library's whole workspace from the server's paged snapshot.
 * The server answers "snapshot_changed" when the library moved on between
 * two pages; the pages already read then belong to an older state, so the
 * load starts over from the first page, a few times at most.
 */

import type { WorkspaceDocument } from '../../model/document';
import { documentFromEntities } from './entities';
import { isRecord, WebApiError, webRequest } from './request';

export { documentFromEntities } from './entities';

export const SNAPSHOT_ATTEMPTS = 3;
const SNAPSHOT_CHANGED = 'snapshot_changed';

export interface WebSnapshot {
  document: WorkspaceDocument;
  /** The server sequence number the snapshot describes, 0 when the server named none. */
  revision: number;
}

interface SnapshotPage {
  entities: Record<string, unknown>;
  nextAfter: string;
  serverSeq: number | undefined;
}

function pagePath(after: string, at: number | undefined): string {
  if (after === '') return 'workspace';
  const parameters = new URLSearchParams({ after });
  if (at !== undefined) parameters.set('at', String(at));
  return `workspace?${parameters.toString()}`;
}

function readPage(answer: unknown): SnapshotPage {
  if (!isRecord(answer) || !isRecord(answer.entities)) throw new WebApiError(422, 'invalid_workspace');
  return {
    entities: answer.entities,
    nextAfter: typeof answer.next_after === 'string' ? answer.next_after : '',
    serverSeq: typeof answer.server_seq === 'number' ? answer.server_seq : undefined,
  };
}

/**
 * One pass over every page; a later page's value wins for a key sent twice.
 * A page that points back to a place already read would never end the pass,
 * so it makes the snapshot invalid.
 */
async function loadAllPages(): Promise<WebSnapshot> {
  const entities = new Map<string, unknown>();
  const placesRead = new Set<string>();
  let after = '';
  let at: number | undefined;
  do {
    placesRead.add(after);
    const page = readPage(await webRequest(pagePath(after, at)));
    for (const key of Object.keys(page.entities)) entities.set(key, page.entities[key]);
    after = page.nextAfter;
    at = page.serverSeq;
    if (placesRead.has(after) && after !== '') throw new WebApiError(422, 'invalid_workspace');
  } while (after !== '');
  return { document: documentFromEntities(entities), revision: at ?? 0 };
}

function isSnapshotChanged(error: unknown): boolean {
  return error instanceof WebApiError && error.code === SNAPSHOT_CHANGED;
}

/** The library's workspace and its revision; a snapshot that keeps changing fails on the last attempt. */
export async function loadWebSnapshot(attempts = SNAPSHOT_ATTEMPTS): Promise<WebSnapshot> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await loadAllPages();
    } catch (error) {
      if (attempt >= attempts || !isSnapshotChanged(error)) throw error;
    }
  }
}
