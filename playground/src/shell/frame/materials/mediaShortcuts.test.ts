// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { cardReference, mediaShortcutView } from './mediaShortcuts';

describe('media shortcuts of links', () => {
  test.each([
    ['play', { kind: 'player', state: { id: 'm1', autoplay: true } }],
    ['play-video', { kind: 'player', state: { id: 'm1', autoplay: true } }],
    ['open-player', { kind: 'player', state: { id: 'm1' } }],
    ['activate-audio', { kind: 'player', state: { id: 'm1', audioOnly: true } }],
    ['open-transcript', { kind: 'source', state: { id: 'm1' } }],
    ['transcribe', { kind: 'source', state: { id: 'm1', transcribe: true } }],
  ] as const)('"%s" opens its view', (action, view) => {
    expect(mediaShortcutView('m1', action)).toEqual(view);
  });
});

describe('card controls reaching the window', () => {
  test.each([
    [false, 'play', { force: false, action: 'play' }],
    [false, 'transcript', { force: false, action: 'open-transcript' }],
    [false, 'options', { force: false, action: 'media-options' }],
    [true, 'play', { force: true }],
    [true, 'open', { force: true }],
    [false, 'unknown', { force: false }],
  ] as const)('from an excerpt %s, "%s" asks for %j', (fromExcerpt, action, reference) => {
    expect(cardReference(fromExcerpt, action)).toEqual(reference);
  });
});
