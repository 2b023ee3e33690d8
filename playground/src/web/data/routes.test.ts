// @vitest-environment node
import { expect, test } from 'vitest';
import { parseWebRoute, webRouteHref, type WebRoute } from './routes';

test.each<[string, WebRoute]>([
  ['/', { kind: 'boards' }],
  ['/studio', { kind: 'boards' }],
  ['/studio/', { kind: 'boards' }],
  ['/boards', { kind: 'boards' }],
  ['/boards/', { kind: 'boards' }],
  ['/inbox', { kind: 'inbox' }],
  ['/library', { kind: 'library' }],
  ['/boards/board_1-A', { kind: 'board', id: 'board_1-A' }],
  ['/boards/board_1-A/', { kind: 'board', id: 'board_1-A' }],
  ['/boards/a/b', { kind: 'none' }],
  ['/boards/a%20b', { kind: 'none' }],
  ['/boards//', { kind: 'none' }],
  ['/inbox/', { kind: 'none' }],
  ['/settings', { kind: 'none' }],
])('parseWebRoute(%j)', (path, route) => {
  expect(parseWebRoute(path)).toEqual(route);
});

test.each<[WebRoute, string]>([
  [{ kind: 'boards' }, '/boards'],
  [{ kind: 'board', id: 'b-1' }, '/boards/b-1'],
  [{ kind: 'board', id: 'a/b?c' }, '/boards/a%2Fb%3Fc'],
  [{ kind: 'inbox' }, '/inbox'],
  [{ kind: 'library' }, '/library'],
])('webRouteHref(%j)', (route, href) => {
  expect(webRouteHref(route)).toBe(href);
});
