import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { MediaSession } from '../../../media/mediaSession';
import { setup, timecodeExcerpt } from '../../../media/mediaTestSupport';
import { ownMember, type WorkspaceDocument } from '../../../model/document';
import type { Material, SourceRevision } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import { installDialogSupport } from '../../controls/testSupport';
import type { MediaPlayerState } from './mediaPlayerState';
import { PlayerView } from './PlayerView';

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

const HASH = 'b'.repeat(64);

function workspace(): WorkspaceDocument {
  const talk: Material = { id: 'talk', kind: 'audio', title: 'Harbour talk', body: '', role: '', mediaHash: HASH, mediaType: 'audio/wav', activeRevisionId: 'rev-talk' };
  const revision: SourceRevision = { id: 'rev-talk', sourceId: 'talk', kind: 'audio', title: 'Harbour talk', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: HASH, mediaType: 'audio/wav' };
  return {
    version: 1,
    libraryId: 'library',
    boardTitle: 'Recordings',
    objects: { talk, ex: timecodeExcerpt },
    sourceRevisions: { 'rev-talk': revision },
    placements: [
      { id: 'p-talk', objectId: 'talk', x: 0, y: 0, w: 320, h: 160, rotation: 0 },
      { id: 'p-ex', objectId: 'ex', x: 400, y: 0, w: 340, h: 230, rotation: 0 },
    ],
    edges: [],
  };
}

/** The player as the window draws it, over a document the reducer changes, at `at` seconds of a 100 s recording. */
async function openPlayer(state: MediaPlayerState, at = 0) {
  const context = setup();
  shared.session = context.session;
  let document = workspace();
  const onCommand = vi.fn((command: Command) => {
    const next = CommandReducer(document, command);
    const changed = next !== document;
    document = next;
    return changed;
  });
  const calls = { onClose: vi.fn(), onSource: vi.fn(), onPinMoved: vi.fn(), announce: vi.fn() };
  render(
    <PlayerView
      document={document}
      material={ownMember(document.objects, 'talk')!}
      revision={ownMember(document.sourceRevisions, 'rev-talk')}
      state={state}
      current={() => document}
      onCommand={onCommand}
      {...calls}
    />,
  );
  await act(async () => {});
  await act(async () => context.media.metadata(100));
  act(() => context.session.seek(at));
  return { ...calls, onCommand, document: () => document };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('correcting an excerpt from the player', () => {
  it('turns the marked moment into the excerpt form, which moves the pin there', async () => {
    const player = await openPlayer({ id: 'talk', correction: 'ex' }, 12.5);
    expect(screen.queryByRole('button', { name: 'Mark moment' })).toBeNull();
    fireEvent.click(button('Use this timecode'));
    const form = screen.getByRole('dialog', { name: 'Update source pin' });
    expect(form.textContent).toContain('Previous selection');
    fireEvent.click(within(form).getByRole('button', { name: 'Update source pin' }));
    expect(ownMember(player.document().objects, 'ex')?.evidence).toMatchObject({ revisionId: 'rev-talk', selector: { kind: 'time', seconds: 12.5 }, mode: 'marker' });
    expect(player.onPinMoved).toHaveBeenCalledWith('ex');
    expect(ownMember(player.document().sourceRevisions, 'rev-talk')?.mediaCaptures).toBeUndefined();
  });

  it('keeps the pin when the form is closed', async () => {
    const player = await openPlayer({ id: 'talk', correction: 'ex' }, 20);
    fireEvent.click(button('Use this timecode'));
    fireEvent.click(within(screen.getByRole('dialog', { name: 'Update source pin' })).getByRole('button', { name: 'Close dialog' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ownMember(player.document().objects, 'ex')?.evidence?.selector).toEqual({ kind: 'time', seconds: 4 });
    expect(player.onPinMoved).not.toHaveBeenCalled();
  });

  it('marks a moment as usual once the excerpt can no longer be corrected', async () => {
    const player = await openPlayer({ id: 'talk', correction: 'gone' }, 12.5);
    fireEvent.click(button('Mark moment'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ownMember(player.document().sourceRevisions, 'rev-talk')?.mediaCaptures).toHaveLength(1);
    expect(player.announce).toHaveBeenCalledWith('Saved to Highlights');
  });
});

describe('leaving the player', () => {
  it.each([
    { name: 'goes back into the voice note it came from', state: { id: 'talk', returnToNote: true }, back: 'onSource' },
    { name: 'closes when opened from anywhere else', state: { id: 'talk' }, back: 'onClose' },
  ] as const)('$name', async ({ state, back }) => {
    const player = await openPlayer(state);
    fireEvent.click(button('Collapse player'));
    fireEvent.keyDown(button('Collapse player'), { key: 'Escape' });
    const other = back === 'onSource' ? 'onClose' : 'onSource';
    expect(player[back]).toHaveBeenCalledTimes(2);
    expect(player[other]).not.toHaveBeenCalled();
  });
});
