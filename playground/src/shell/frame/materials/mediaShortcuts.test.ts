import { describe, expect, test } from 'vitest';
import { mediaShortcutView } from './mediaShortcuts';

describe('media shortcuts of links', () => {
  test.each([
    ['play', { kind: 'player', state: { id: 'm1', autoplay: true } }],
    ['play-video', { kind: 'player', state: { id: 'm1', autoplay: true } }],
    ['open-player', { kind: 'player', state: { id: 'm1' } }],
    ['activate-audio', { kind: 'player', state: { id: 'm1' } }],
    ['open-transcript', { kind: 'source', state: { id: 'm1' } }],
    ['transcribe', { kind: 'source', state: { id: 'm1', transcribe: true } }],
  ] as const)('"%s" opens its view', (action, view) => {
    expect(mediaShortcutView('m1', action)).toEqual(view);
  });
});
