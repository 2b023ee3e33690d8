import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, onTestFinished, test } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { ownMember } from '../../../model/document';
import { CommandReducer } from '../../../model/reducer';
import { boardDestinationFor, MediaPlacementContext, type MediaPlacement } from './mediaHighlights';
import { installLayout } from '../../controls/testSupport';
import { deferred } from '../../testing/bridgeDouble';
import type { AudioTrack } from '../../../voice/transcription/transcriptionCalls';
import { hasTrackTools, TrackTools } from './TrackTools';
import { TrackProbes, TrackWork, type ExtractionCalls } from './trackTools';

afterEach(cleanup);

const HASH = 'v'.repeat(64);
const video = buildRevision('rev-v', 'film', { kind: 'video', title: 'Harbour film', mediaHash: HASH, mediaType: 'video/mp4', text: undefined });

const TRACKS: AudioTrack[] = [
  { id: 1, language: 'en', channels: 2, codec: 'aac', decodable: false, defaultTrack: true },
  { id: 2, language: '', channels: 6, codec: '', decodable: true, defaultTrack: false },
  { id: 3, language: 'de', channels: 2, codec: 'opus', decodable: true, defaultTrack: false },
];

function show(probe: Promise<readonly AudioTrack[]>, calls?: Partial<ExtractionCalls>) {
  const extraction = deferred<{ hash: string; mime: string }>();
  const work = new TrackWork({
    extract: () => extraction.promise,
    cancel: async () => extraction.reject('Extraction canceled.'),
    exportOriginal: async () => true,
    ...calls,
  });
  if (!hasTrackTools(video)) throw new Error('the fixture is a video with its original');
  render(<TrackTools revision={video} destination={() => undefined} probes={new TrackProbes(() => probe)} work={work} />);
  return { work, extraction };
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

describe('audio tracks of a video', () => {
  test('checking, then a probe failure, or no tracks, each say so', async () => {
    for (const [outcome, text] of [
      ['The original could not be opened for track access.', 'The original could not be opened for track access.'],
      [[], 'No audio tracks were found.'],
    ] as const) {
      const probe = deferred<readonly AudioTrack[]>();
      show(probe.promise);
      expect(screen.getByRole('status').textContent).toBe('Checking audio tracks…');
      await act(async () => {
        if (typeof outcome === 'string') probe.reject(outcome);
        else probe.resolve(outcome);
        await probe.promise.catch(() => undefined);
      });
      expect(screen.getByRole('status').textContent).toBe(text);
      expect(screen.queryByRole('combobox', { name: 'Track' })).toBeNull();
      cleanup();
    }
  });

  test('the list starts on the default decodable track, shows its codec, and keeps the pick', async () => {
    const { work } = show(Promise.resolve(TRACKS));
    const choice = await screen.findByRole('combobox', { name: 'Track' });
    expect(choice.textContent).toContain('Track 2 · 6 ch');
    expect(screen.getByText('Audio', { selector: '.track-tools-codec' })).toBeTruthy();
    const user = userEvent.setup();
    const removeLayout = installLayout((element) => (element === choice ? { left: 40, top: 100, width: 200, height: 35 } : null));
    onTestFinished(removeLayout);
    await user.click(choice);
    expect(screen.getByRole('option', { name: 'en · 2 ch · unsupported' }).getAttribute('aria-disabled')).toBe('true');
    await user.click(screen.getByRole('option', { name: 'de · 2 ch' }));
    expect(work.snapshot().chosen).toEqual({ revision: 'rev-v', track: 3 });
    expect(screen.getByText('opus', { selector: '.track-tools-codec' })).toBeTruthy();
  });

  test('while a track extracts the list is locked and only cancelling is offered; the outcome is shown after', async () => {
    const { extraction } = show(Promise.resolve(TRACKS));
    await screen.findByRole('combobox', { name: 'Track' });
    expect(button('Extract audio to board').disabled).toBe(false);
    await act(async () => button('Export audio').click());
    expect(screen.getByText('Extracting audio…')).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('combobox', { name: 'Track' }).disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Export audio' })).toBeNull();
    await act(async () => {
      button('Cancel extraction').click();
      await extraction.promise.catch(() => undefined);
    });
    expect(screen.getByRole('status').textContent).toBe('Extraction canceled.');
    expect(button('Export audio').disabled).toBe(false);
  });

  test('without a board the audio is not extracted and the reader says where to go', async () => {
    show(Promise.resolve(TRACKS), { extract: () => Promise.reject(new Error('must not extract')) });
    await screen.findByRole('combobox', { name: 'Track' });
    await act(async () => button('Extract audio to board').click());
    expect(screen.getByRole('status').textContent).toBe('Open a board to place the extracted audio.');
  });

  test('inside the window the audio goes where a highlight of the video would, and the placing is announced', async () => {
    let document = buildDocument({
      boardTitle: 'Estuary',
      objects: byId(buildMaterial('video', 'film', { mediaHash: HASH, mediaType: 'video/mp4', activeRevisionId: 'rev-v' })),
      sourceRevisions: byId(video),
      placements: [buildPlacement('p-film', 'film', { x: 100, y: 50, w: 320, h: 240 })],
    });
    let ids = 0;
    const announced: string[] = [];
    const placement: MediaPlacement = {
      document: () => document,
      commit: (command) => {
        const before = document;
        document = CommandReducer(document, command);
        return document !== before;
      },
      destinationFor: (sourceId) => boardDestinationFor(document, sourceId, { camera: { x: 0, y: 0, zoom: 1 }, window: { width: 1000, height: 800 }, selection: [] }),
      announce: (text) => announced.push(text),
      newId: () => `id-${(ids += 1)}`,
    };
    const work = new TrackWork({ extract: async () => ({ hash: 'w'.repeat(64), mime: 'audio/wav' }), cancel: async () => null, exportOriginal: async () => true });
    if (!hasTrackTools(video)) throw new Error('the fixture is a video with its original');
    render(
      <MediaPlacementContext.Provider value={placement}>
        <TrackTools revision={video} destination={() => undefined} probes={new TrackProbes(async () => TRACKS)} work={work} />
      </MediaPlacementContext.Provider>,
    );
    await screen.findByRole('combobox', { name: 'Track' });
    await act(async () => button('Extract audio to board').click());
    await screen.findByText('Audio added to Estuary');
    const card = document.placements.find((each) => each.id !== 'p-film');
    expect({ x: card?.x, y: card?.y }).toEqual({ x: 452, y: 50 });
    expect(ownMember(document.objects, card?.objectId ?? '')?.title).toBe('Harbour film · track 2');
    expect(announced).toEqual(['Original added to the board']);
  });

  test('a video whose tracks are all undecodable offers no extraction', async () => {
    show(Promise.resolve([TRACKS[0]!]));
    await screen.findByRole('combobox', { name: 'Track' });
    expect([button('Extract audio to board').disabled, button('Export audio').disabled]).toEqual([true, true]);
  });
});
