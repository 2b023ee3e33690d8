// Transcribing a recording from its reader: the job runs in the program, the
// page asks after it until it ends, and a finished job's segments become the
// revision's transcript. A job is acknowledged once its outcome is taken.

import { useEffect, useRef, useState } from 'react';
import type { SourceRevision, Transcript } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { invokeCommand, rejectionText } from '../../bridge';

const POLL_INTERVAL_MS = 1000;
const FALLBACK_MODEL = 'Speech model';
export const TRANSCRIPTION_FAILED = 'The recording could not be transcribed.';
export const TRANSCRIPTION_REFUSED = 'The transcript could not be added to this recording.';

export interface TranscriptionJob {
  readonly id: string;
  readonly revision: string;
  readonly hash: string;
  readonly state: string;
  readonly track: number | null;
  readonly durationMs: number | null;
  readonly segments: ReadonlyArray<{ readonly id: string; readonly startMs: number; readonly endMs: number; readonly text: string }> | null;
  readonly error: string | null;
}

const ACTIVE_STATES: ReadonlySet<string> = new Set(['queued', 'preparing', 'running']);

/** The transcript a finished job makes; its duration covers every segment. */
export function transcriptFromJob(job: TranscriptionJob, model: string, createdAt: string): Transcript | undefined {
  if (job.state !== 'finished' || job.segments === null) return undefined;
  const raw = job.segments.map(({ id, startMs, endMs, text }) => ({ id, startMs, endMs, text }));
  const lastEnd = raw.reduce((end, segment) => Math.max(end, segment.endMs), 0);
  return {
    id: job.id,
    model,
    createdAt,
    durationMs: Math.max(job.durationMs ?? 0, lastEnd),
    ...(job.track === null ? {} : { track: job.track }),
    raw,
  };
}

export type TranscriptionState = { readonly kind: 'idle' } | { readonly kind: 'running' } | { readonly kind: 'failed'; readonly message: string };

async function modelName(): Promise<string> {
  try {
    const status = await invokeCommand<{ name?: unknown }>('transcription_model', {});
    return typeof status.name === 'string' && status.name !== '' ? status.name : FALLBACK_MODEL;
  } catch {
    return FALLBACK_MODEL;
  }
}

/** Starts and follows one transcription of `revision`; the transcript is added through `onCommand`. */
export function useTranscription(revision: SourceRevision | undefined, onCommand: ((command: Command) => boolean) | undefined) {
  const [state, setState] = useState<TranscriptionState>({ kind: 'idle' });
  const [jobId, setJobId] = useState<string | undefined>(undefined);
  const commandRef = useRef(onCommand);
  commandRef.current = onCommand;
  const revisionId = revision?.id;
  const hash = revision?.mediaHash;

  useEffect(() => {
    if (jobId === undefined || revisionId === undefined || hash === undefined) return undefined;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (next: TranscriptionState) => {
      if (!live) return;
      setState(next);
      setJobId(undefined);
      invokeCommand('acknowledge_transcription', { id: jobId }).catch(() => undefined);
    };
    const ask = async () => {
      try {
        const jobs = await invokeCommand<TranscriptionJob[]>('transcription_jobs', { revision: revisionId });
        const job = jobs.find((each) => each.id === jobId);
        if (!live) return;
        if (job === undefined) {
          finish({ kind: 'failed', message: TRANSCRIPTION_FAILED });
        } else if (ACTIVE_STATES.has(job.state)) {
          timer = setTimeout(() => void ask(), POLL_INTERVAL_MS);
        } else if (job.state === 'finished') {
          const transcript = transcriptFromJob(job, await modelName(), new Date().toISOString());
          const accepted = transcript !== undefined && commandRef.current?.({ type: 'acceptTranscript', revisionId, hash, transcript }) === true;
          finish(accepted ? { kind: 'idle' } : { kind: 'failed', message: TRANSCRIPTION_REFUSED });
        } else {
          finish({ kind: 'failed', message: job.error ?? TRANSCRIPTION_FAILED });
        }
      } catch (reason) {
        if (live) setState({ kind: 'failed', message: rejectionText(reason) });
      }
    };
    void ask();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [jobId, revisionId, hash]);

  const start = () => {
    if (revision === undefined || hash === undefined || revision.mediaType === undefined || state.kind === 'running') return;
    setState({ kind: 'running' });
    invokeCommand<TranscriptionJob>('start_transcription', { revision: revision.id, hash, mime: revision.mediaType }).then(
      (job) => setJobId(job.id),
      (reason: unknown) => setState({ kind: 'failed', message: rejectionText(reason) }),
    );
  };

  return { state, start };
}
