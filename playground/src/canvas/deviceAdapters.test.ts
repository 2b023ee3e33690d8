import { afterEach, describe, expect, it, vi } from 'vitest';
import { kAppearanceDefaultsKey } from '../board/appearance';
import {
  readAppearanceDefaults,
  recentBoards,
  systemAppearanceMode,
  writeAppearanceDefaults,
} from './deviceAdapters';

afterEach(() => {
  Reflect.deleteProperty(window, 'matchMedia');
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('the system appearance mode of the page', () => {
  it.each([
    { name: 'a dark system', matchMedia: (query: string) => ({ matches: query === '(prefers-color-scheme: dark)' }), expected: 'dark' },
    { name: 'a light system', matchMedia: () => ({ matches: false }), expected: 'light' },
    { name: 'a page that cannot be asked', matchMedia: undefined, expected: 'light' },
    {
      name: 'a query that throws',
      matchMedia: () => {
        throw new Error('not supported');
      },
      expected: 'light',
    },
  ])('is $expected for $name', ({ matchMedia, expected }) => {
    if (matchMedia !== undefined) window.matchMedia = matchMedia as never;
    expect(systemAppearanceMode()).toBe(expected);
  });
});

describe('the page storage behind the board preferences', () => {
  it('keeps appearance defaults and recent boards in local storage', () => {
    const dark = { version: 1, surface: 'carbon', texture: 'grid', intensity: 0.3 } as const;
    expect(writeAppearanceDefaults({ dark })).toBe(true);
    expect(JSON.parse(window.localStorage.getItem(kAppearanceDefaultsKey) ?? 'null')).toEqual({ dark });
    expect(readAppearanceDefaults()).toEqual({ dark });

    expect(recentBoards('mac:lib-1', 'root')).toEqual(['root']);
    expect(recentBoards('mac:lib-1', 'pr')).toEqual(['pr', 'root']);
    expect(window.localStorage.getItem('mivora-recent-boards:mac:lib-1')).toBe('["pr","root"]');
  });

  it('answers with defaults and false when storage refuses', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(readAppearanceDefaults()).toEqual({});
    expect(writeAppearanceDefaults({})).toBe(false);
    expect(recentBoards('mac:lib-1', 'root')).toEqual(['root']);
  });
});
