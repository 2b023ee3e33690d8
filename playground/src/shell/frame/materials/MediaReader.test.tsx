import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Material, SourceRevision } from '../../../model/material';
import { mediaSession } from '../../../media/mediaSession';
import { MediaReader, type MediaReaderProps } from './MediaReader';
import { MediaPlacementContext, type MediaPlacement } from './mediaHighlights';
import type { WorkspaceDocument } from '../../../model/document';
import { buildDocument } from '../../../model/testing';
import type { Command } from '../../../model/reducer';

const HASH = 'c'.repeat(64);
const material = { id: 'rec', kind: 'audio', title: 'Harbour talk', mediaHash: HASH, mediaType: 'audio/mp4' } as Material;

function version(id: string, capturedAt: string, extra: Partial<SourceRevision> = {}): SourceRevision {
  return { id, sourceId: 'rec', title: 'Harbour talk', capturedAt, kind: 'audio', mediaHash: HASH, mediaType: 'audio/mp4', ...extra };
}

function renderReader(props: Partial<MediaReaderProps> = {}) {
  const slot = document.createElement('div');
  document.body.append(slot);
  const revision = props.revision ?? version('r1', '2026-02-01T10:00:00Z');
  render(
    <MediaReader
      material={material}
      revision={revision}
      versions={[revision]}
      actionSlot={slot}
      transcript={undefined}
      transcription={undefined}
      {...props}
    />,
  );
  return { slot };
}

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
});

describe('the media reader tabs', () => {
  it('moves between Transcript and Highlights with the arrow, Home and End keys', () => {
    renderReader({ transcript: <p>the heron waits</p> });
    const tabs = screen.getByRole('tablist', { name: 'Recording views' });
    const transcript = screen.getByRole('tab', { name: /Transcript/ });
    expect(transcript.getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('the heron waits')).toBeTruthy();
    const steps: [string, string][] = [
      ['ArrowRight', 'Highlights'],
      ['ArrowRight', 'Transcript'],
      ['ArrowLeft', 'Highlights'],
      ['Home', 'Transcript'],
      ['End', 'Highlights'],
    ];
    for (const [key, selected] of steps) {
      fireEvent.keyDown(tabs, { key });
      const tab = screen.getByRole('tab', { selected: true });
      expect(tab.textContent).toContain(selected);
      expect(document.activeElement).toBe(tab);
    }
    expect(screen.getByText('No saved highlights for this version.')).toBeTruthy();
  });

  it.each([
    { case: 'the timed transcript', props: { transcript: <p>timed rows</p> }, shown: 'timed rows' },
    { case: 'the saved transcript', props: { revision: version('r1', '2026-02-01T10:00:00Z', { accessibility: { transcript: 'saved words' } }) }, shown: 'saved words' },
    { case: 'the transcription controls', props: { transcription: <button type="button">Transcribe</button> }, shown: 'Transcribe this recording' },
    { case: 'nothing to transcribe', props: {}, shown: 'This source has no transcribable track.' },
  ])('the transcript tab shows $case', ({ props, shown }) => {
    renderReader(props);
    expect(within(screen.getByRole('tabpanel')).getByText(shown)).toBeTruthy();
  });

  it('lists highlights by start time, counts them, and jumps to a range bounded by it', () => {
    const open = vi.spyOn(mediaSession(), 'open').mockResolvedValue(undefined);
    const revision = version('r1', '2026-02-01T10:00:00Z', {
      mediaCaptures: [
        { id: 'h2', label: 'Range', locator: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 70_000 } },
        { id: 'h1', label: 'Moment', locator: { kind: 'media', assetHash: HASH, startMs: 12_346, track: 2 } },
      ],
    });
    renderReader({ revision });
    const highlights = screen.getByRole('tab', { name: /Highlights/ });
    expect(highlights.textContent).toContain('2');
    fireEvent.click(highlights);
    const jumps = screen.getAllByRole('button', { name: /^Jump to/ });
    expect(jumps.map((button) => button.getAttribute('aria-label'))).toEqual(['Jump to Moment', 'Jump to Range']);
    expect(jumps.map((button) => button.textContent)).toEqual(['0:12', '1:05–1:10']);
    expect(screen.getByText('Track 2')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Play excerpt' }));
    expect(open).toHaveBeenLastCalledWith(expect.objectContaining({ hash: HASH }), 65, [65, 70], true);
    open.mockRestore();
  });

  it('a jump to a highlight on a track it cannot play says so, and a jump while a take records asks to stop it', async () => {
    const open = vi.spyOn(mediaSession(), 'open').mockResolvedValue(undefined);
    const revision = version('r1', '2026-02-01T10:00:00Z', {
      mediaCaptures: [
        { id: 'h1', label: 'Moment', locator: { kind: 'media', assetHash: HASH, startMs: 12_346, track: 2 } },
        { id: 'h2', label: 'Range', locator: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 70_000 } },
      ],
    });
    renderReader({ revision });
    fireEvent.click(screen.getByRole('tab', { name: /Highlights/ }));
    // Outside the program the track cannot be probed, so it cannot be chosen for playback.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Jump to Moment' })));
    expect(screen.getByRole('alert').textContent).toBe('Playback of the selected track is unavailable.');
    expect(open).not.toHaveBeenCalled();

    mediaSession().recordingChanged(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Jump to Range' })));
    expect(screen.getByRole('alert').textContent).toBe('Stop and save the recording before playback.');
    expect(open).not.toHaveBeenCalled();
    mediaSession().recordingChanged(false);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Jump to Range' })));
    expect(open).toHaveBeenLastCalledWith(expect.objectContaining({ hash: HASH }), 65, [65, 70], false);
    expect(screen.queryByRole('alert')).toBeNull();
    open.mockRestore();
  });
});

describe('Recording options', () => {
  it('offers the saved versions only when there are two or more, and comes back to the transcript after a choice', async () => {
    const older = version('r0', '2026-01-01T10:00:00Z');
    const shown = version('r1', '2026-02-01T10:00:00Z');
    const onVersion = vi.fn();
    const { slot } = renderReader({ revision: shown, versions: [shown, older], onVersion });
    fireEvent.click(within(slot).getByRole('button', { name: 'Recording options' }));
    const items = within(slot).getAllByRole('menuitem').map((item) => item.textContent);
    expect(items).toEqual(['Save original', 'Saved source versions']);
    await act(async () => fireEvent.click(within(slot).getByRole('menuitem', { name: 'Saved source versions' })));
    const choices = screen.getAllByRole('button').filter((button) => button.closest('.media-reader-versions') !== null);
    expect(choices.map((button) => button.textContent?.endsWith(' · Current'))).toEqual([true, false]);
    fireEvent.click(choices[1] as HTMLElement);
    expect(onVersion).toHaveBeenCalledWith('r0');
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('Transcript');

    cleanup();
    const single = renderReader({ revision: shown, versions: [shown] });
    fireEvent.click(within(single.slot).getByRole('button', { name: 'Recording options' }));
    expect(within(single.slot).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Save original']);
  });

  it('opens the audio tracks of a video in place of the tabs, and goes back to the transcript', async () => {
    const { slot } = renderReader({ trackTools: <p>the track list</p> });
    fireEvent.click(within(slot).getByRole('button', { name: 'Recording options' }));
    expect(within(slot).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Save original', 'Audio tracks']);
    await act(async () => fireEvent.click(within(slot).getByRole('menuitem', { name: 'Audio tracks' })));
    expect(screen.getByText('the track list')).toBeTruthy();
    expect(screen.queryByRole('tablist')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Back to transcript' }));
    expect(screen.queryByText('the track list')).toBeNull();
    expect(screen.getByRole('tab', { selected: true }).textContent).toContain('Transcript');
  });
});

describe('the recording title', () => {
  it('renames with Enter, keeps the title on Escape, and gives the focus back to the title', () => {
    const onCommand = vi.fn(() => true);
    renderReader({ onCommand });
    fireEvent.click(screen.getByRole('button', { name: 'Harbour talk' }));
    const input = screen.getByRole('textbox', { name: 'Recording title' });
    fireEvent.change(input, { target: { value: 'Not kept' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onCommand).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Harbour talk' }));

    fireEvent.click(screen.getByRole('button', { name: 'Harbour talk' }));
    const again = screen.getByRole('textbox', { name: 'Recording title' });
    fireEvent.change(again, { target: { value: '  Harbour talk, part two ' } });
    fireEvent.keyDown(again, { key: 'Enter' });
    expect(onCommand).toHaveBeenCalledWith({ type: 'edit', id: 'rec', fields: { title: 'Harbour talk, part two' } });
  });
});

describe('the actions of a highlight', () => {
  const range = { id: 'h1', label: 'Range', locator: { kind: 'media' as const, assetHash: HASH, startMs: 65_000, endMs: 70_000 } };

  function renderWithPlacement(placement: Partial<MediaPlacement>, onCommand = vi.fn((_command: Command) => true)) {
    const revision = version('r1', '2026-02-01T10:00:00Z', { mediaCaptures: [range] });
    const value: MediaPlacement = {
      document: () => ({}) as WorkspaceDocument,
      commit: () => false,
      destinationFor: () => undefined,
      announce: vi.fn(),
      newId: () => 'new',
      ...placement,
    };
    render(
      <MediaPlacementContext.Provider value={value}>
        <MediaReader material={material} revision={revision} versions={[revision]} actionSlot={null} transcript={undefined} transcription={undefined} onCommand={onCommand} />
      </MediaPlacementContext.Provider>,
    );
    fireEvent.click(screen.getByRole('tab', { name: /Highlights/ }));
    return { onCommand, value };
  }

  it('renames through the menu, ignoring a blank label, and deletes', () => {
    const { onCommand } = renderWithPlacement({});
    fireEvent.click(screen.getByRole('button', { name: 'Actions for Range' }));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Rename', 'Delete highlight']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    const field = screen.getByRole('textbox', { name: 'Highlight label' });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.submit(field);
    expect(onCommand).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Gulls over the mouth ' } });
    fireEvent.submit(field);
    expect(onCommand).toHaveBeenLastCalledWith({ type: 'renameMediaCapture', revisionId: 'r1', id: 'h1', label: 'Gulls over the mouth' });
    expect(screen.queryByRole('textbox', { name: 'Highlight label' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Actions for Range' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete highlight' }));
    expect(onCommand).toHaveBeenLastCalledWith({ type: 'deleteMediaCapture', revisionId: 'r1', id: 'h1' });
  });

  it('"Add to board" waits for a destination; a refused placement says why, a placed one is announced', () => {
    cleanup();
    renderWithPlacement({});
    expect((screen.getByRole('button', { name: 'Add to board' }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector('.media-highlights-destination')).toBeNull();

    cleanup();
    const spot = { boardId: 'gone', name: 'Estuary', point: { x: 0, y: 0 } };
    renderWithPlacement({ destinationFor: () => spot });
    expect(screen.getByText('Add to Estuary')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add to board' }));
    expect(screen.getByRole('alert').textContent).toBe('Open an available board or section to place this capture.');

    cleanup();
    let stored = buildDocument();
    const commit = vi.fn((command: Command) => {
      stored = { ...stored, objects: { new: { id: 'new', kind: 'excerpt', title: '', body: '', role: 'Timecode' } } };
      return command.type === 'saveMediaCapture';
    });
    const { value } = renderWithPlacement({ document: () => stored, commit, destinationFor: () => ({ ...spot, boardId: 'root' }) });
    fireEvent.click(screen.getByRole('button', { name: 'Add to board' }));
    expect(commit).toHaveBeenCalledWith(expect.objectContaining({ type: 'saveMediaCapture', existing: true, capture: range }), 'root');
    expect(value.announce).toHaveBeenCalledWith('Added to Estuary');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
