// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newDocument, type WorkspaceDocument } from '../../../model/document';
import type { SourceRevision } from '../../../model/material';
import { buildMaterial, byId } from '../../../model/testing';
import { miniPlayerState, playerPlayback, playerSourceState, readerPlayerState } from './mediaPlayerState';

const HASH = 'c'.repeat(64);
const OLD_HASH = 'd'.repeat(64);

describe('where the player starts', () => {
  it.each([
    { name: 'nothing asked: what plays is left alone', state: { id: 'm' }, playback: { preservePlayback: true } },
    { name: 'asked to play: from the remembered place', state: { id: 'm', autoplay: true }, playback: { preservePlayback: false } },
    { name: 'a moment', state: { id: 'm', target: { kind: 'time', seconds: 7.5 } }, playback: { target: 7.5, preservePlayback: false } },
    {
      name: 'a range on a track',
      state: { id: 'm', target: { kind: 'media', assetHash: HASH, startMs: 5000, endMs: 8250, track: 2 } },
      playback: { target: 5, bounds: [5, 8.25], track: 2, preservePlayback: false },
    },
    { name: 'a moment without a track', state: { id: 'm', target: { kind: 'media', assetHash: HASH, startMs: 1500 } }, playback: { target: 1.5, preservePlayback: false } },
    { name: 'a moment, leaving what plays when told to', state: { id: 'm', target: { kind: 'time', seconds: 3 }, preservePlayback: true }, playback: { target: 3, preservePlayback: true } },
  ] as const)('$name', ({ state, playback }) => {
    expect(playerPlayback(state)).toEqual(playback);
  });
});

describe('the player opened from elsewhere and back', () => {
  it('from the source reader keeps its version, moment and correction, and its details lead back there', () => {
    const reader = { id: 'talk', revision: 'rev-2', target: { kind: 'time', seconds: 4 }, reanchor: 'ex' } as const;
    const player = readerPlayerState(reader, 'rev-2');
    expect(player).toEqual({ id: 'talk', revision: 'rev-2', target: { kind: 'time', seconds: 4 }, correction: 'ex', preservePlayback: true });
    expect(playerSourceState(player)).toEqual(reader);
  });

  it('from a reader pinned to a passage takes no target', () => {
    const reader = { id: 'talk', target: { kind: 'article', start: 0, end: 4, prefix: '', suffix: '' } } as const;
    expect(readerPlayerState(reader, undefined)).toEqual({ id: 'talk', preservePlayback: true });
  });

  it('from the mini player plays the version that holds the recording heard', () => {
    const older: SourceRevision = { id: 'rev-old', sourceId: 'talk', kind: 'audio', title: 'Talk', capturedAt: '2026-01-01T00:00:00.000Z', mediaHash: OLD_HASH };
    const current: SourceRevision = { ...older, id: 'rev-new', capturedAt: '2026-02-01T00:00:00.000Z', mediaHash: HASH };
    const document: WorkspaceDocument = {
      ...newDocument(),
      objects: byId(buildMaterial('audio', 'talk', { activeRevisionId: 'rev-new' })),
      sourceRevisions: { 'rev-old': older, 'rev-new': current },
    };
    expect(miniPlayerState(document, 'talk', OLD_HASH)).toEqual({ id: 'talk', revision: 'rev-old', preservePlayback: true });
    expect(miniPlayerState(document, 'talk', HASH)).toEqual({ id: 'talk', revision: 'rev-new', preservePlayback: true });
    expect(miniPlayerState(document, 'talk', 'e'.repeat(64))).toEqual({ id: 'talk', preservePlayback: true });
  });
});
