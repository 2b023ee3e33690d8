// @vitest-environment node
import { describe, expect, test, vi } from 'vitest';
import { boardOf } from '../../../model/document';
import { CommandReducer } from '../../../model/reducer';
import { buildColumn, buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import type { AudioTrack } from '../../../voice/transcription/transcriptionCalls';
import { deferred } from '../../testing/bridgeDouble';
import {
  NO_BOARD_FOR_AUDIO,
  TrackProbes,
  TrackWork,
  boardSpotBeside,
  extractedAudioCommand,
  shownTrack,
  type AudioDestination,
  type ExtractionCalls,
} from './trackTools';

const VIDEO_HASH = 'v'.repeat(64);
const WAV_HASH = 'w'.repeat(64);
const video = buildRevision('rev-v', 'film', { kind: 'video', title: 'Harbour film', mediaHash: VIDEO_HASH, mediaType: 'video/mp4' });

const track = (id: number, fields: Partial<AudioTrack> = {}): AudioTrack => ({ id, language: '', channels: 2, codec: 'aac', decodable: true, defaultTrack: false, ...fields });

describe('track probes', () => {
  test('one probe per original, the oldest evicted past the limit, a failure forgotten', async () => {
    const asked: string[] = [];
    const failing = new Set(['b']);
    const probes = new TrackProbes(async (hash) => {
      asked.push(hash);
      if (failing.has(hash)) throw 'The original could not be opened for track access.';
      return [track(1)];
    }, 2);
    await probes.probe('a', 'video/mp4');
    await probes.probe('a', 'video/mp4');
    await expect(probes.probe('b', 'video/mp4')).rejects.toBe('The original could not be opened for track access.');
    failing.clear();
    await probes.probe('b', 'video/mp4');
    await probes.probe('c', 'video/mp4');
    await probes.probe('a', 'video/mp4');
    expect(asked).toEqual(['a', 'b', 'b', 'c', 'a']);
  });
});

describe('the shown track', () => {
  const tracks = [track(1, { decodable: false, defaultTrack: true }), track(2), track(3, { defaultTrack: true })];
  test.each([
    { case: 'the default decodable track', state: {}, expected: 3 },
    { case: 'the pick for this revision', state: { chosen: { revision: 'rev-v', track: 2 } }, expected: 2 },
    { case: 'not a pick made for another revision', state: { chosen: { revision: 'other', track: 2 } }, expected: 3 },
    { case: 'not a pick probing no longer lists', state: { chosen: { revision: 'rev-v', track: 9 } }, expected: 3 },
  ])('is $case', ({ state, expected }) => {
    expect(shownTrack(state, 'rev-v', tracks)).toBe(expected);
  });

  test('is the first decodable one without a decodable default, and none without any', () => {
    expect(shownTrack({}, 'rev-v', [track(1, { decodable: false }), track(4)])).toBe(4);
    expect(shownTrack({}, 'rev-v', [track(1, { decodable: false })])).toBeUndefined();
  });
});

function extractionDouble() {
  const extraction = deferred<{ hash: string; mime: string }>();
  const calls: ExtractionCalls & { log: unknown[][] } = {
    log: [],
    extract: vi.fn((...args: unknown[]) => {
      calls.log.push(['extract', ...args]);
      return extraction.promise;
    }),
    cancel: vi.fn(async (...args: unknown[]) => {
      calls.log.push(['cancel', ...args]);
      extraction.reject('Extraction canceled.');
      return null;
    }),
    exportOriginal: vi.fn(async (...args: unknown[]) => {
      calls.log.push(['export', ...args]);
      return true;
    }),
  };
  return { calls, extraction };
}

describe('extracting a track', () => {
  test('export: extracts, saves under the track name, and allows one extraction at a time', async () => {
    const { calls, extraction } = extractionDouble();
    const work = new TrackWork(calls);
    const running = work.extract(video, 2, 'file');
    expect(work.snapshot().pending).toEqual({ hash: VIDEO_HASH, track: 2 });
    await work.extract(video, 3, 'file');
    extraction.resolve({ hash: WAV_HASH, mime: 'audio/wav' });
    await running;
    expect(calls.log).toEqual([
      ['extract', VIDEO_HASH, 'video/mp4', 2],
      ['export', WAV_HASH, 'Harbour film · track 2.wav'],
    ]);
    expect(work.snapshot()).toEqual({});
  });

  test('to the board: the destination is named on success, refused when gone, asked for when absent', async () => {
    const placed: unknown[] = [];
    const destination = (landed: boolean): AudioDestination => ({
      name: 'Field notes / Interviews',
      place: (stored, at) => {
        placed.push([stored, at]);
        return landed;
      },
    });
    for (const [landed, text] of [
      [true, 'Audio added to Field notes / Interviews'],
      [false, 'The destination is unavailable. You can export this track.'],
    ] as const) {
      const { calls, extraction } = extractionDouble();
      const work = new TrackWork(calls);
      const running = work.extract(video, 1, destination(landed));
      extraction.resolve({ hash: WAV_HASH, mime: 'audio/wav' });
      await running;
      expect(work.snapshot().message).toEqual({ revision: 'rev-v', text });
    }
    expect(placed[0]).toEqual([{ hash: WAV_HASH, mime: 'audio/wav', filename: 'Harbour film · track 1.wav' }, 1]);

    const { calls } = extractionDouble();
    const work = new TrackWork(calls);
    await work.extract(video, 1, undefined);
    expect(work.snapshot().message).toEqual({ revision: 'rev-v', text: NO_BOARD_FOR_AUDIO });
    expect(calls.extract).not.toHaveBeenCalled();
  });

  test('cancelling ends the extraction with its failure text and frees the window for the next one', async () => {
    const { calls } = extractionDouble();
    const work = new TrackWork(calls);
    const running = work.extract(video, 2, 'file');
    await work.cancel('rev-v');
    await running;
    expect(calls.log.map((entry) => entry[0])).toEqual(['extract', 'cancel']);
    expect(calls.log[1]).toEqual(['cancel', VIDEO_HASH, 2]);
    expect(work.snapshot()).toEqual({ message: { revision: 'rev-v', text: 'Extraction canceled.' } });
  });

  test('a cancel that fails says why, and the extraction still runs', async () => {
    const { calls, extraction } = extractionDouble();
    const work = new TrackWork({
      ...calls,
      cancel: async () => {
        throw 'Error: no extraction to cancel';
      },
    });
    const running = work.extract(video, 2, 'file');
    await work.cancel('rev-v');
    expect(work.snapshot()).toMatchObject({ pending: { hash: VIDEO_HASH, track: 2 }, message: { text: 'no extraction to cancel' } });
    extraction.resolve({ hash: WAV_HASH, mime: 'audio/wav' });
    await running;
  });
});

describe('placing extracted audio', () => {
  const film = buildMaterial('video', 'film', { title: 'Harbour film', activeRevisionId: 'rev-v' });
  const revisions = { 'rev-v': video };

  test('outside a section it sits beside the source card and steps down past cards in the way', () => {
    const document = buildDocument({
      boardTitle: 'Field notes',
      objects: byId(film, buildMaterial('note', 'n1')),
      sourceRevisions: revisions,
      placements: [buildPlacement('p-film', 'film', { x: 0, y: 0, w: 300, h: 200 }), buildPlacement('p-n1', 'n1', { x: 400, y: 100, w: 200, h: 100 })],
    });
    expect(boardSpotBeside(document, 'film')).toEqual({ boardId: 'root', name: 'Field notes', point: { x: 332, y: 240 } });
    expect(boardSpotBeside(document, 'elsewhere')).toBeUndefined();
  });

  test('in a column it goes right after the source card, named by board and column', () => {
    const document = buildDocument({
      boardTitle: 'Field notes',
      objects: byId(film),
      sourceRevisions: revisions,
      placements: [buildPlacement('p-film', 'film')],
      sections: [buildColumn('col', ['p-film'], { title: 'Interviews' })],
    });
    expect(boardSpotBeside(document, 'film')).toMatchObject({ name: 'Field notes / Interviews', sectionId: 'col', sectionIndex: 1 });
  });

  test('the audio becomes its own material that remembers the video and track, placed on the board', () => {
    const document = buildDocument({ boardTitle: 'Field notes', objects: byId(film), sourceRevisions: revisions, placements: [buildPlacement('p-film', 'film')] });
    const spot = boardSpotBeside(document, 'film')!;
    let next = 0;
    const command = extractedAudioCommand(document, spot, video, 2, { hash: WAV_HASH, mime: 'audio/wav', filename: 'Harbour film · track 2.wav' }, () => `id-${(next += 1)}`, '2026-12-14T04:00:00Z');
    const after = CommandReducer(document, command!);
    expect(after.objects['id-1']).toMatchObject({ kind: 'audio', title: 'Harbour film · track 2', role: 'AUDIO', locator: 'Source video · track 2', sourceId: 'film', mediaHash: WAV_HASH });
    expect(after.sourceRevisions?.['id-2']).toMatchObject({ derivedAudio: { revisionId: 'rev-v', assetHash: VIDEO_HASH, track: 2 } });
    expect(boardOf(after)?.placements.some((placement) => placement.objectId === 'id-1')).toBe(true);

    const gone = { ...spot, sectionId: 'removed-section', sectionIndex: 0 };
    expect(extractedAudioCommand(document, gone, video, 2, { hash: WAV_HASH, mime: 'audio/wav', filename: 'x.wav' }, () => 'id', '')).toBeUndefined();
  });
});
