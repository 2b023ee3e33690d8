import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { MediaSession } from '../../../media/mediaSession';
import { CLIP_HASH, clipBoard, clipRevision, clipVideo, setup } from '../../../media/mediaTestSupport';
import { installDialogSupport } from '../../controls/testSupport';
import type { MediaPlayerState } from './mediaPlayerState';
import { PlayerView } from './PlayerView';

// The window keeps one player on screen and hands it each new opening; how a
// video shows is the opening's to say, whatever the user switched to before.

const shared = vi.hoisted(() => ({ session: undefined as MediaSession | undefined }));
vi.mock('../../../media/mediaSession', async (original) => {
  const actual = await original<typeof import('../../../media/mediaSession')>();
  return { ...actual, mediaSession: () => shared.session ?? actual.mediaSession() };
});

beforeAll(installDialogSupport);
afterEach(() => {
  cleanup();
  shared.session = undefined;
});

function showPlayer(first: MediaPlayerState) {
  const { session } = setup();
  shared.session = session;
  const document = clipBoard();
  const view = (state: MediaPlayerState) => (
    <PlayerView document={document} material={clipVideo} revision={clipRevision} state={state} current={() => document} onClose={() => undefined} announce={() => undefined} />
  );
  const { rerender } = render(view(first));
  return { session, reopen: (state: MediaPlayerState) => act(async () => rerender(view(state))) };
}

const shown = () => (screen.queryByRole('region', { name: 'Video player' }) !== null ? 'video' : screen.queryByRole('region', { name: 'Media player' }) !== null ? 'sound only' : 'nothing');

describe('reopening the player on the same video', () => {
  it('shows it as each opening asks, over what the user switched to', async () => {
    const player = showPlayer({ id: 'clip' });
    await act(async () => {});
    expect(shown()).toBe('video');

    await player.reopen({ id: 'clip', audioOnly: true });
    expect(shown()).toBe('sound only');

    fireEvent.click(within(screen.getByRole('region', { name: 'Media player' })).getByRole('button', { name: 'Show video' }));
    expect(shown()).toBe('video');
    await player.reopen({ id: 'clip', audioOnly: true });
    expect(shown()).toBe('sound only');

    await player.reopen({ id: 'clip' });
    expect(shown()).toBe('video');
  });

  it('keeps the user’s switch while the same opening is drawn again', async () => {
    const opening: MediaPlayerState = { id: 'clip', audioOnly: true };
    const player = showPlayer(opening);
    await act(async () => {});
    fireEvent.click(within(screen.getByRole('region', { name: 'Media player' })).getByRole('button', { name: 'Show video' }));
    await player.reopen(opening);
    expect(shown()).toBe('video');
  });

  it('starts playing when an opening asks it to', async () => {
    const player = showPlayer({ id: 'clip' });
    await act(async () => {});
    expect(player.session.snapshot(CLIP_HASH).playing).toBe(false);
    await player.reopen({ id: 'clip', autoplay: true });
    expect(player.session.snapshot(CLIP_HASH).playing).toBe(true);
  });
});
