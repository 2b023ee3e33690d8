import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { timecodeExcerpt } from '../../../media/mediaTestSupport';
import type { WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { settle } from '../../testing/bridgeDouble';
import { openOnlyCard, startWindow, type WindowHarness } from '../../testing/windowHarness';

// The window opening the player from the views that lead to it, and the
// player leading back: the state each opener gives is what the user sees.

let harness: WindowHarness;

// A fresh module graph imports slowly on a loaded machine; the limits only bound a hang.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(async () => {
  harness = await startWindow();
  // The recording's length comes from its waveform; the test page never decodes media.
  harness.double.handle('audio_waveform', () => ({ peaks: [0.2, 0.6, 0.4], seconds: 60 }));
  harness.double.handle('read_original', () => new Uint8Array(8));
}, 120_000);

afterEach(() => {
  cleanup();
  harness.double.uninstall();
  window.localStorage.clear();
});

const HASH = 'a'.repeat(64);

function recording(id: string, fields: Partial<Material>): Pick<WorkspaceDocument, 'objects' | 'sourceRevisions'> {
  const material = buildMaterial('audio', id, { title: 'Harbour talk', body: '', mediaHash: HASH, mediaType: 'audio/wav', activeRevisionId: `rev-${id}`, ...fields });
  const revision = buildRevision(`rev-${id}`, id, { kind: 'audio', text: undefined, title: material.title, mediaHash: HASH, mediaType: 'audio/wav' });
  return { objects: { [id]: material }, sourceRevisions: { [revision.id]: revision } };
}

const click = async (scope: HTMLElement, name: string) => {
  await act(async () => fireEvent.click(within(scope).getByRole('button', { name })));
  await act(settle);
};

const announced = () => document.querySelector('[role="status"][aria-live]')?.textContent;

describe('the player opened from the window', () => {
  it('opens from a voice note and collapses back into it', async () => {
    const note = recording('memo', { role: 'Voice note', title: 'Dock interview' });
    await openOnlyCard(harness, buildDocument({ ...note, placements: [buildPlacement('p-memo', 'memo')] }));
    const noteView = () => document.querySelector('dialog.voice-note-dialog');
    expect(noteView()).not.toBeNull();

    await click(noteView() as HTMLElement, 'Playback controls');
    const player = screen.getByRole('region', { name: 'Media player' });
    expect(noteView()).toBeNull();

    await click(player, 'Collapse player');
    expect(screen.queryByRole('region', { name: 'Media player' })).toBeNull();
    expect(noteView()).not.toBeNull();
  });

  it('corrects an excerpt’s timecode from the player and returns to the excerpt', async () => {
    const talk = recording('talk', {});
    await openOnlyCard(harness, buildDocument({ objects: byId(timecodeExcerpt, ...Object.values(talk.objects)), sourceRevisions: talk.sourceRevisions, placements: [buildPlacement('p-ex', 'ex')] }));

    await click(screen.getByRole('dialog', { name: 'Reading room' }), 'Change source pin…');
    await click(screen.getByRole('dialog', { name: 'Harbour talk' }), 'Open player');
    const player = screen.getByRole('region', { name: 'Media player' });
    expect(within(player).queryByRole('button', { name: 'Mark moment' })).toBeNull();

    await click(player, 'Use this timecode');
    const form = screen.getByRole('dialog', { name: 'Update source pin' });
    await click(form, 'Update source pin');

    expect(screen.queryByRole('region', { name: 'Media player' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Reading room' })).toBeTruthy();
    expect(announced()).toBe('Source pin updated');
  });
});
