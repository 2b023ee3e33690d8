import { act, cleanup, configure, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { SourceRevision } from '../../../model/material';
import { installBridgeDouble, type BridgeDouble } from '../../testing/bridgeDouble';
import { mediaShortcutView } from './mediaShortcuts';

// Waits end on the hook's own answers; the limit only stops a test that would never pass.
configure({ asyncUtilTimeout: 60_000 });

const HASH = 'e'.repeat(64);
const JOB_ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const REVISION: SourceRevision = { id: 'r1', sourceId: 'm1', title: 'Memo', capturedAt: '2026-01-02T10:00:00Z', kind: 'audio', mediaHash: HASH, mediaType: 'audio/wav' };

function job(state: string, extra: Record<string, unknown> = {}) {
  return { id: JOB_ID, revision: 'r1', hash: HASH, mime: 'audio/wav', track: null, state, cancelRequested: false, processedMs: 0, durationMs: null, segments: null, error: null, ...extra };
}

let double: BridgeDouble;
let transcription: typeof import('./transcription');

beforeEach(async () => {
  vi.resetModules();
  double = installBridgeDouble();
  transcription = await import('./transcription');
});

afterEach(() => {
  cleanup();
  double.uninstall();
});

describe('transcribing from the reader', () => {
  test('a finished job becomes the revision transcript and is acknowledged', async () => {
    const answers = [job('running'), job('finished', { durationMs: 900, segments: [{ id: 's1', startMs: 0, endMs: 1200, text: 'hello' }] })];
    double.handle('start_transcription', () => job('queued'));
    double.handle('transcription_jobs', () => [answers.length > 1 ? answers.shift() : answers[0]]);
    double.handle('transcription_model', () => ({ installed: true, name: 'Tiny English' }));
    double.handle('acknowledge_transcription', () => null);
    const onCommand = vi.fn(() => true);
    const { result } = renderHook(() => transcription.useTranscription(REVISION, onCommand));
    act(() => result.current.start());
    expect(result.current.state.kind).toBe('running');
    await waitFor(() => expect(double.callsTo('acknowledge_transcription')).toHaveLength(1));
    expect(double.callsTo('start_transcription')[0]?.args).toEqual({ revision: 'r1', hash: HASH, mime: 'audio/wav' });
    expect(double.callsTo('acknowledge_transcription')[0]?.args).toEqual({ id: JOB_ID });
    expect(onCommand).toHaveBeenCalledWith({
      type: 'acceptTranscript',
      revisionId: 'r1',
      hash: HASH,
      transcript: expect.objectContaining({ id: JOB_ID, model: 'Tiny English', durationMs: 1200, raw: [{ id: 's1', startMs: 0, endMs: 1200, text: 'hello' }] }),
    });
    await waitFor(() => expect(result.current.state).toEqual({ kind: 'idle' }));
  });

  test.each([
    ['a failed job', () => job('failed', { error: 'The audio could not be decoded.' }), true, 'The audio could not be decoded.'],
    ['a finished job the document refuses', () => job('finished', { segments: [] }), false, 'The transcript could not be added to this recording.'],
  ])('%s is reported and acknowledged', async (_name, answer, accepted, message) => {
    double.handle('start_transcription', () => job('queued'));
    double.handle('transcription_jobs', () => [answer()]);
    double.handle('transcription_model', () => ({ name: 'Tiny' }));
    double.handle('acknowledge_transcription', () => null);
    const { result } = renderHook(() => transcription.useTranscription(REVISION, () => accepted));
    act(() => result.current.start());
    await waitFor(() => expect(result.current.state).toEqual({ kind: 'failed', message }));
    expect(double.callsTo('acknowledge_transcription')).toHaveLength(1);
  });

  test('a refused start shows the program’s reason', async () => {
    double.handle('start_transcription', () => {
      throw 'Install the transcription model first.';
    });
    const { result } = renderHook(() => transcription.useTranscription(REVISION, () => true));
    act(() => result.current.start());
    await waitFor(() => expect(result.current.state).toEqual({ kind: 'failed', message: 'Install the transcription model first.' }));
    expect(double.callsTo('transcription_jobs')).toHaveLength(0);
  });
});

describe('media shortcuts of links', () => {
  test.each([
    ['play', { kind: 'player', state: { id: 'm1', autoplay: true } }],
    ['play-video', { kind: 'player', state: { id: 'm1', autoplay: true } }],
    ['open-player', { kind: 'player', state: { id: 'm1' } }],
    ['activate-audio', { kind: 'player', state: { id: 'm1' } }],
    ['open-transcript', { kind: 'source', state: { id: 'm1' } }],
    ['transcribe', { kind: 'source', state: { id: 'm1', transcribe: true } }],
  ] as const)('"%s" opens its view', (action, view) => {
    expect(mediaShortcutView('m1', action)).toEqual(view);
  });
});
