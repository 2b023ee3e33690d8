// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { decideRunMode, isWebEditionRoute, readPageOptions, type RunMode } from './runMode';

describe('decideRunMode', () => {
  it.each<[string, string, boolean, RunMode]>([
    ['/', '', true, 'desktop'],
    ['/', '?bench', true, 'desktop'],
    ['/boards/b1', '', true, 'desktop'],
    ['/', '', false, 'browser-only'],
    ['/index.html', '', false, 'browser-only'],
    ['/index.html', '?lab', false, 'browser-only'],
    ['/', '?bench', false, 'benchmark'],
    ['/', '?engine=dom&bench=1', false, 'benchmark'],
    ['/studio', '?bench', false, 'web-edition'],
    ['/boards/b1', '', false, 'web-edition'],
    ['/inbox', '', false, 'web-edition'],
  ])('%s%s with the shell %s is %s', (path, query, desktopShell, mode) => {
    expect(decideRunMode(path, query, desktopShell)).toBe(mode);
  });
});

describe('isWebEditionRoute', () => {
  it.each([
    ['/studio', true],
    ['/studio/', true],
    ['/boards', true],
    ['/boards/', true],
    ['/inbox', true],
    ['/library', true],
    ['/boards/board_1-a', true],
    ['/boards/board_1-a/', true],
    ['/boards/not an id/deeper', true],
    ['/', false],
    ['/inbox/', false],
    ['/library/', false],
    ['/studio/extra', false],
    ['/Boards/b1', false],
    ['/index.html', false],
  ])('%s is a route: %s', (path, route) => {
    expect(isWebEditionRoute(path)).toBe(route);
  });
});

describe('readPageOptions', () => {
  it.each([
    ['', { lab: false, engine: 'flow', organizeCards: false }],
    ['?engine=dom', { lab: false, engine: 'dom', organizeCards: false }],
    ['?engine=DOM', { lab: false, engine: 'flow', organizeCards: false }],
    ['?engine=svg&lab', { lab: true, engine: 'flow', organizeCards: false }],
    ['?organize-cards&lab=0', { lab: true, engine: 'flow', organizeCards: true }],
  ])('reads %j', (query, options) => {
    expect(readPageOptions(query)).toEqual(options);
  });
});
