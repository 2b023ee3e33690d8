import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import { buildDocument, buildMaterial, buildRevision, byId } from '../../../model/testing';
import { installDialogSupport } from '../../controls/testSupport';
import { SourceReader } from './MediaViews';
import type { MediaPlayerState } from './mediaPlayerState';

// Which playback the source view gives a recording: the shared session's
// transport where the window can open the player, else the reader's own.

const shell = vi.hoisted(() => ({ desktop: true }));
vi.mock('../../bridge', async (original) => ({
  ...(await original<typeof import('../../bridge')>()),
  isDesktopShell: () => shell.desktop,
  mediaUrl: (hash: string) => `http://media.test/${hash}`,
}));

installDialogSupport();

afterEach(() => {
  cleanup();
  shell.desktop = true;
});

const HASH = 'a'.repeat(64);

/** A video kept without a saved version, as older workspaces hold them, on its material's own original. */
const unversioned: WorkspaceDocument = buildDocument({ objects: byId(buildMaterial('video', 'clip', { title: 'Harbour', mediaHash: HASH, mediaType: 'video/mp4' })) });

const versioned: WorkspaceDocument = buildDocument({
  objects: byId(buildMaterial('video', 'clip', { title: 'Harbour', mediaHash: HASH, mediaType: 'video/mp4', activeRevisionId: 'rev' })),
  sourceRevisions: byId(buildRevision('rev', 'clip', { kind: 'video', title: 'Harbour at dawn', mediaHash: HASH, mediaType: 'video/mp4', text: undefined })),
});

function reader(onOpenPlayer?: (player: MediaPlayerState) => void, shown = unversioned) {
  render(
    <SourceReader
      document={shown}
      state={{ id: 'clip', target: { kind: 'time', seconds: 3 } }}
      onOptions={() => undefined}
      onClose={() => undefined}
      linked={null}
      exportTranscript={async () => true}
      onCommand={() => true}
      {...(onOpenPlayer === undefined ? {} : { onOpenPlayer })}
    />,
  );
}

describe('the playback of a recording in the source view', () => {
  it('is the session’s transport, leading to the player, where the window can open one', () => {
    const onOpenPlayer = vi.fn();
    reader(onOpenPlayer);
    expect(document.querySelector('.reader-media-transport')).not.toBeNull();
    expect(document.querySelector('.source-playback')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open video' }));
    expect(onOpenPlayer).toHaveBeenCalledWith({ id: 'clip', target: { kind: 'time', seconds: 3 }, preservePlayback: true });
  });

  it('is the reader’s own, streamed, without a player to open', async () => {
    reader();
    await act(async () => {});
    expect(document.querySelector('.reader-media-transport')).toBeNull();
    expect(document.querySelector('.source-playback video')?.getAttribute('src')).toBe(`http://media.test/${HASH}`);
  });

  it('outside the program, takes the time it plays at as the excerpt’s timecode', async () => {
    shell.desktop = false;
    reader(undefined, versioned);
    await act(async () => {});
    const video = document.querySelector('.source-playback video') as HTMLVideoElement;
    Object.defineProperty(video, 'currentTime', { configurable: true, value: 7.5 });
    fireEvent.click(screen.getByRole('button', { name: 'Save timecode' }));
    expect(screen.getByRole('dialog', { name: 'Save excerpt' }).textContent).toContain('0:07');
  });
});
