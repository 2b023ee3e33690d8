// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../model/document';
import { CommandReducer, type Command } from '../../model/reducer';
import { buildDocument, buildMaterial, buildRevision, byId } from '../../model/testing';
import type { ModelStatus, TranscriptionJob } from './transcriptionCalls';
import { acceptFinishedJobs, jobLabels, TRANSCRIPTION_FINISHED, type AcceptHost } from './transcriptionJobs';
import { queueVoiceTranscription, transcriptButtonLabel, VOICE_QUEUE_FAILED } from './transcribeMaterial';

const HASH = 'a'.repeat(64);
const OTHER_HASH = 'b'.repeat(64);
const SEGMENTS = [{ id: 's1', startMs: 0, endMs: 900, text: 'hello there' }];

function job(id: string, state: TranscriptionJob['state'], overrides: Partial<TranscriptionJob> = {}): TranscriptionJob {
  return { id, revision: 'r1', hash: HASH, state, track: null, ...overrides };
}

const finished = (id: string, overrides: Partial<TranscriptionJob> = {}) =>
  job(id, 'finished', { segments: SEGMENTS, durationMs: 900, ...overrides });

describe('job labels', () => {
  it.each([
    { name: 'an active job replaces an earlier failure', jobs: [job('a', 'failed'), job('b', 'queued')], label: 'Queued' },
    { name: 'a failure after an active job does not replace it', jobs: [job('a', 'running'), job('b', 'interrupted')], label: 'Transcribing…' },
    { name: 'a lone failure asks for a retry', jobs: [job('a', 'interrupted')], label: 'Retry transcription' },
    { name: 'a cancel request shows while the job runs', jobs: [job('a', 'preparing', { cancelRequested: true })], label: 'Canceling…' },
    { name: 'a finished job is saving', jobs: [job('a', 'finished')], label: 'Saving transcript' },
    { name: 'a canceled job has no label', jobs: [job('a', 'canceled')], label: undefined },
  ])('$name', ({ jobs, label }) => {
    expect(jobLabels(jobs).get('r1')).toBe(label);
  });
});

const audioDocument = buildDocument({
  objects: byId(buildMaterial('audio', 'm1', { activeRevisionId: 'r1', role: 'Voice note' })),
  sourceRevisions: byId(buildRevision('r1', 'm1', { kind: 'audio', mediaHash: HASH, mediaType: 'audio/wav', text: undefined })),
});

/** A host over a real reducer that records what happened, in order. */
function acceptHost(start: WorkspaceDocument, overrides: Partial<AcceptHost> = {}) {
  let document = start;
  const events: string[] = [];
  const host: AcceptHost = {
    current: () => document,
    apply: (command: Command) => {
      document = CommandReducer(document, command);
    },
    busy: () => false,
    saveNow: async () => {
      events.push('save');
    },
    acknowledge: async (id) => {
      events.push(`ack ${id}`);
    },
    announce: (text) => events.push(text),
    now: () => new Date('2026-01-02T03:04:05.000Z'),
    ...overrides,
  };
  return { host, events, document: () => document };
}

describe('accepting finished jobs', () => {
  it('writes the transcript, saves, and only then acknowledges; a second finished job of the same track stays inactive', async () => {
    const { host, events, document } = acceptHost(audioDocument);
    await acceptFinishedJobs([finished('j1'), job('j0', 'running'), finished('j2')], host);
    expect(events).toEqual([TRANSCRIPTION_FINISHED, 'save', 'ack j1', TRANSCRIPTION_FINISHED, 'save', 'ack j2']);
    const revision = document().sourceRevisions?.r1;
    expect(revision?.transcripts?.map((transcript) => transcript.id)).toEqual(['j1', 'j2']);
    expect(revision?.transcripts?.[0]).toEqual({
      id: 'j1',
      model: 'Whisper Large v3 Turbo Q5_0',
      createdAt: '2026-01-02T03:04:05.000Z',
      durationMs: 900,
      raw: SEGMENTS,
    });
    expect(revision?.activeTranscripts).toEqual({ primary: 'j1' });
  });

  it('saves and acknowledges again a job whose transcript is already stored, without announcing it', async () => {
    const { host, events } = acceptHost(audioDocument);
    await acceptFinishedJobs([finished('j1')], host);
    events.length = 0;
    await acceptFinishedJobs([finished('j1')], host);
    expect(events).toEqual(['save', 'ack j1']);
  });

  it.each([
    { name: 'while the window is busy', jobs: [finished('j1')], busy: true, document: audioDocument },
    { name: 'for a revision that is gone', jobs: [finished('j1', { revision: 'r9' })], busy: false, document: audioDocument },
    { name: 'for media that changed', jobs: [finished('j1', { hash: OTHER_HASH })], busy: false, document: audioDocument },
    { name: 'without segments', jobs: [job('j1', 'finished', { durationMs: 900 })], busy: false, document: audioDocument },
    { name: 'for a trashed material', jobs: [finished('j1')], busy: false, document: { ...audioDocument, trash: { m1: '2026-01-01T00:00:00.000Z' } } },
  ])('never acknowledges $name', async ({ jobs, busy, document }) => {
    const { host, events } = acceptHost(document, { busy: () => busy });
    await acceptFinishedJobs(jobs, host);
    expect(events).toEqual([]);
  });

  it('leaves the job for the next pass when the save fails', async () => {
    const { host, events } = acceptHost(audioDocument, {
      saveNow: async () => {
        throw new Error('disk full');
      },
    });
    await expect(acceptFinishedJobs([finished('j1'), finished('j2')], host)).rejects.toThrow('disk full');
    expect(events).toEqual([TRANSCRIPTION_FINISHED]);
  });
});

const status = (installed: boolean): ModelStatus => ({ installed, name: 'Model', downloading: false, received: 0, bytes: 10 });

describe('transcript button and voice notes', () => {
  it('labels the card by job, then transcript, then setup for a voice note without the model', () => {
    const material = audioDocument.objects.m1!;
    const revision = audioDocument.sourceRevisions!.r1!;
    const transcribed = { ...revision, transcripts: [{ id: 't', model: 'M', createdAt: '', durationMs: 1, raw: [] }] };
    expect(transcriptButtonLabel(material, revision, new Map([['r1', 'Queued']]), status(false))).toBe('Queued');
    expect(transcriptButtonLabel(material, transcribed, new Map(), status(false))).toBe('Open transcript');
    expect(transcriptButtonLabel(material, revision, new Map(), status(false))).toBe('Set up transcription');
    expect(transcriptButtonLabel(material, revision, new Map(), undefined)).toBe('Transcribe');
    expect(transcriptButtonLabel({ ...material, role: '' }, revision, new Map(), status(false))).toBe('Transcribe');
  });

  it('queues a voice note only when asked and the model is installed, and reports a failure to queue', async () => {
    const started: unknown[] = [];
    const notices: string[] = [];
    const calls = (installed: boolean, fail = false) =>
      ({
        model: async () => status(installed),
        start: async (start: unknown) => {
          if (fail) throw 'The queue is full.';
          started.push(start);
          return job('j', 'queued');
        },
      }) as never;
    const take = { id: 't1', hash: HASH, mime: 'audio/wav', autoTranscribe: true };
    await queueVoiceTranscription(audioDocument, take, calls(true), (text) => notices.push(text));
    await queueVoiceTranscription(audioDocument, { ...take, autoTranscribe: null }, calls(true), (text) => notices.push(text));
    await queueVoiceTranscription(audioDocument, take, calls(false), (text) => notices.push(text));
    expect(started).toEqual([{ revision: 'voice-t1', hash: HASH, mime: 'audio/wav' }]);
    expect(notices).toEqual([]);
    await queueVoiceTranscription(audioDocument, take, calls(true, true), (text) => notices.push(text));
    expect(notices).toEqual([`${VOICE_QUEUE_FAILED}The queue is full.`]);
  });
});
