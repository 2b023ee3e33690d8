import { afterEach, describe, expect, it, vi } from 'vitest';
import { readJsonPreference, readTextPreference, writeJsonPreference, writeTextPreference } from './preferences';

const isStringList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'string');

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe('preferences in working storage', () => {
  it('stores text and JSON under their keys', () => {
    expect(writeTextPreference('mivora-link-previews', 'yes')).toBe(true);
    expect(writeJsonPreference('mivora-recent-boards:local', ['root', 'b2'])).toBe(true);
    expect(window.localStorage.getItem('mivora-recent-boards:local')).toBe('["root","b2"]');
    expect(readTextPreference('mivora-link-previews', 'no')).toBe('yes');
    expect(readJsonPreference('mivora-recent-boards:local', [], isStringList)).toEqual(['root', 'b2']);
  });

  it.each([
    ['missing', undefined],
    ['not JSON', '{"root"'],
    ['of the wrong shape', '{"root": true}'],
  ])('reads the default when the stored value is %s', (_, stored) => {
    if (stored !== undefined) window.localStorage.setItem('mivora-recent-boards:local', stored);
    expect(readJsonPreference('mivora-recent-boards:local', ['fallback'], isStringList)).toEqual(['fallback']);
  });

  it('refuses values that cannot be written as JSON', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeJsonPreference('mivora-media-panel', cyclic)).toBe(false);
    expect(writeJsonPreference('mivora-media-panel', undefined)).toBe(false);
  });
});

describe('preferences without working storage', () => {
  it('reads defaults and reports writes as not stored when storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(readTextPreference('mivora-voice-auto-transcribe', 'no')).toBe('no');
    expect(readJsonPreference('mivora-board-appearance-defaults', {}, (value): value is object => typeof value === 'object')).toEqual({});
    expect(writeTextPreference('mivora-voice-auto-transcribe', 'yes')).toBe(false);
  });

  it('reads defaults and reports writes as not stored when there is no storage at all', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('blocked', 'SecurityError');
    });
    expect(readTextPreference('mivora-link-previews', 'no')).toBe('no');
    expect(writeJsonPreference('mivora-media-session', { rate: 1 })).toBe(false);
  });
});
