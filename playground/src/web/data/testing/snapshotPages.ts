/** A library snapshot served in pages by the fake server's "GET workspace" route. */

import type { FakeAnswer, FakeRequest, FakeRoute } from './fakeWebServer';

export type EntityPage = Record<string, unknown>;

/**
 * Serves `pages` in turn: page n is asked for with `after` "page-n", and all
 * but the last carry the token of the next. `fault` may answer a request
 * instead, given the page index the request asks for.
 */
export function pagedSnapshot(
  pages: EntityPage[],
  serverSeq: number | undefined,
  fault?: (pageIndex: number, request: FakeRequest) => FakeAnswer | undefined,
): FakeRoute {
  return (request) => {
    const after = request.query.get('after');
    const pageIndex = after === null ? 0 : Number(after.replace('page-', ''));
    const failure = fault?.(pageIndex, request);
    if (failure !== undefined) return failure;
    const last = pageIndex >= pages.length - 1;
    return {
      body: {
        entities: pages[pageIndex] ?? {},
        ...(!last && { next_after: `page-${pageIndex + 1}` }),
        ...(serverSeq !== undefined && { server_seq: serverSeq }),
      },
    };
  };
}

/** A small library: a titled root board with one placed note. */
export function oneNoteLibrary(noteTitle = 'First note'): EntityPage[] {
  return [
    { 'board/root': { boardTitle: 'Field notes' }, 'object/a': { id: 'a', kind: 'note', title: noteTitle, body: '', role: '' } },
    { 'placements/root/p1': { order: 0, item: { id: 'p1', objectId: 'a', x: 0, y: 0, w: 240, h: 160, rotation: 0 } } },
  ];
}
