// @vitest-environment node
import { afterEach, expect, test, vi } from 'vitest';
import { webErrorText, WebApiError } from './request';
import { loadWebSnapshot } from './snapshot';
import { installFakeServer } from './testing/fakeWebServer';
import { oneNoteLibrary, pagedSnapshot } from './testing/snapshotPages';

afterEach(() => {
  vi.unstubAllGlobals();
});

test('pages are read in turn, carrying the token and the sequence of the page before', async () => {
  const pages = [...oneNoteLibrary('Draft title'), { 'object/a': { id: 'a', kind: 'note', title: 'Final title', body: '', role: '' } }];
  const server = installFakeServer({ 'GET workspace': pagedSnapshot(pages, 41) });

  const { document, revision } = await loadWebSnapshot();

  expect(server.requests.map((request) => request.query.toString())).toEqual(['', 'after=page-1&at=41', 'after=page-2&at=41']);
  expect(revision).toBe(41);
  expect(document.objects.a?.title).toBe('Final title');
  expect(document.placements.map((placement) => placement.id)).toEqual(['p1']);
});

test('a snapshot without a sequence number has revision 0', async () => {
  installFakeServer({ 'GET workspace': pagedSnapshot(oneNoteLibrary(), undefined) });
  await expect(loadWebSnapshot()).resolves.toMatchObject({ revision: 0 });
});

test('a snapshot that changed on its second page is read again from the first page', async () => {
  let changes = 1;
  const server = installFakeServer({
    'GET workspace': pagedSnapshot(oneNoteLibrary(), 7, (pageIndex) =>
      pageIndex === 1 && changes-- > 0 ? { status: 409, body: { code: 'snapshot_changed' } } : undefined,
    ),
  });

  const { document } = await loadWebSnapshot();

  expect(server.requests.map((request) => request.query.get('after'))).toEqual([null, 'page-1', null, 'page-1']);
  expect(document.placements).toHaveLength(1);
});

test('a third change in a row gives up with the generic text', async () => {
  const server = installFakeServer({
    'GET workspace': pagedSnapshot(oneNoteLibrary(), 7, (pageIndex) =>
      pageIndex === 1 ? { status: 409, body: { code: 'snapshot_changed' } } : undefined,
    ),
  });

  const failure = await loadWebSnapshot().catch((error: unknown) => error);

  expect(server.requestsTo('GET workspace')).toHaveLength(6);
  expect(webErrorText(failure)).toBe('Mivora could not complete the request. Try again.');
});

test.each<[string, { status: number; body: unknown }]>([
  ['a server failure', { status: 500, body: {} }],
  ['an ended session', { status: 401, body: { code: 'session_required' } }],
])('%s is not retried', async (_name, fault) => {
  const server = installFakeServer({ 'GET workspace': pagedSnapshot(oneNoteLibrary(), 7, (pageIndex) => (pageIndex === 1 ? fault : undefined)) });

  const failure = await loadWebSnapshot().catch((error: unknown) => error);

  expect(failure).toBeInstanceOf(WebApiError);
  expect(failure).toMatchObject({ status: fault.status });
  expect(server.requestsTo('GET workspace')).toHaveLength(2);
});

test('a page without entities is an invalid workspace', async () => {
  installFakeServer({ 'GET workspace': () => ({ body: { server_seq: 3 } }) });
  await expect(loadWebSnapshot()).rejects.toMatchObject({ status: 422, code: 'invalid_workspace' });
});

test('pages that lead back to a place already read end as an invalid workspace instead of looping', async () => {
  const loops = [
    { name: 'the same page again', pages: () => 'p1' },
    { name: 'back to a page already read', pages: (after: string | null) => (after === 'p1' ? 'p2' : 'p1') },
  ];
  for (const { name, pages } of loops) {
    const server = installFakeServer({
      'GET workspace': (request) => ({ status: 200, body: { entities: {}, next_after: pages(request.query.get('after')), server_seq: 3 } }),
    });
    const failure = await loadWebSnapshot().catch((error: unknown) => error);
    expect(failure, name).toMatchObject({ status: 422, code: 'invalid_workspace' });
    expect(server.requests.length, name).toBeLessThanOrEqual(3);
    vi.unstubAllGlobals();
  }
});
