/**
 * A small library behind the fake server: the Inbox endpoint turns captures
 * into Inbox notes (or annotations of an existing material), the media
 * endpoints keep bytes by hash, and the snapshot serves the library in one
 * page. Tests change its routes to inject faults.
 */

import { installFakeServer, type FakeRoute, type FakeWebServer } from './fakeWebServer';

export interface FakeLibrary {
  readonly server: FakeWebServer;
  readonly entities: Map<string, unknown>;
  readonly media: Set<string>;
  serverSeq: number;
}

function inboxRoute(library: FakeLibrary): FakeRoute {
  return (request) => {
    const { id, body, annotates } = request.json as { id: string; body: string; annotates?: string };
    if (annotates !== undefined && !library.entities.has(`object/${annotates}`)) {
      return { status: 404, body: { code: 'annotation_target_missing' } };
    }
    const role = annotates === undefined ? '' : 'Annotation';
    library.entities.set(`object/${id}`, { id, kind: 'note', title: body, body, role, ...(annotates !== undefined && { sourceId: annotates }) });
    library.entities.set(`inbox/${id}`, library.serverSeq);
    library.serverSeq += 1;
    return { status: 204 };
  };
}

export function installFakeLibrary(): FakeLibrary {
  const library: FakeLibrary = {
    server: installFakeServer(),
    entities: new Map<string, unknown>([
      ['board/root', { boardTitle: 'Field notes' }],
      ['object/source-1', { id: 'source-1', kind: 'note', title: 'A source', body: '', role: '' }],
    ]),
    media: new Set(),
    serverSeq: 1,
  };
  const routes = library.server.routes;
  routes.set('GET workspace', () => ({ body: { entities: Object.fromEntries(library.entities), server_seq: library.serverSeq } }));
  routes.set('POST inbox', inboxRoute(library));
  routes.set('HEAD media/*', (request) => ({ status: library.media.has(request.path.slice('media/'.length)) ? 200 : 404 }));
  routes.set('PUT media/*', (request) => {
    library.media.add(request.path.slice('media/'.length));
    return { status: 201 };
  });
  return library;
}
