import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mediaSession, type MediaState } from '../../../media/mediaSession';
import { newDocument } from '../../../model/document';
import { buildMaterial, buildRevision, byId } from '../../../model/testing';
import { VoiceRecorderContext } from '../../../voice/VoiceCapture';
import { WindowMiniPlayer } from './WindowMiniPlayer';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const playing = (objectId: string): MediaState => ({ hash: 'a'.repeat(64), objectId, title: 'Harbour talk', position: 3, duration: 60, playing: true, played: true, loading: false, rate: 1, error: '' });

const document = {
  ...newDocument(),
  objects: byId(buildMaterial('audio', 'talk', { title: 'Harbour talk' }), buildMaterial('audio', 'memo', { role: 'Voice note' })),
};

describe('the window mini player', () => {
  it.each([
    { name: 'shows a recording that plays on', objectId: 'talk', panelOpen: false, shown: true },
    { name: 'steps aside while the voice panel is open', objectId: 'talk', panelOpen: true, shown: false },
    { name: 'leaves a voice note to its own view', objectId: 'memo', panelOpen: false, shown: false },
  ])('$name', ({ objectId, panelOpen, shown }) => {
    vi.spyOn(mediaSession(), 'mini').mockReturnValue(playing(objectId));
    render(
      <VoiceRecorderContext.Provider value={{ open: () => undefined, panelOpen }}>
        <WindowMiniPlayer document={document} onOpen={() => undefined} />
      </VoiceRecorderContext.Provider>,
    );
    expect(screen.queryByRole('region', { name: 'Mini player' }) !== null).toBe(shown);
  });

  it('opens the player of what it plays, on the version holding it, leaving it playing', () => {
    vi.spyOn(mediaSession(), 'mini').mockReturnValue(playing('talk'));
    const onOpen = vi.fn();
    const withVersion = { ...document, sourceRevisions: { 'rev-talk': buildRevision('rev-talk', 'talk', { kind: 'audio', mediaHash: 'a'.repeat(64) }) } };
    render(
      <VoiceRecorderContext.Provider value={{ open: () => undefined, panelOpen: false }}>
        <WindowMiniPlayer document={withVersion} onOpen={onOpen} />
      </VoiceRecorderContext.Provider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Open player' }));
    expect(onOpen).toHaveBeenCalledWith({ id: 'talk', revision: 'rev-talk', preservePlayback: true });
  });
});
