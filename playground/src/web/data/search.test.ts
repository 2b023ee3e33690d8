// @vitest-environment node
import { afterEach, expect, test, vi } from 'vitest';
import { searchLibrary } from './search';
import { answer, installFakeServer } from './testing/fakeWebServer';

afterEach(() => {
  vi.unstubAllGlobals();
});

test.each<[string, string, boolean, string | undefined, Record<string, string>]>([
  ['the Inbox', 'tide & moon', true, undefined, { q: 'tide & moon', inbox: 'true' }],
  ['the library, a later page', 'a=b#c', false, 'cursor/2', { q: 'a=b#c', inbox: 'false', cursor: 'cursor/2' }],
])('a search of %s sends its query whole', async (_name, query, inbox, cursor, parameters) => {
  const page = { hits: [{ id: 'm1', title: 'Tides', kind: 'note', snippet: '…' }], next_cursor: null };
  const server = installFakeServer({ 'GET search': answer(page) });

  await expect(searchLibrary(query, inbox, cursor)).resolves.toEqual(page);
  expect(Object.fromEntries(server.requests[0]?.query ?? [])).toEqual(parameters);
});
