// Model setup and transcription for one recording: what the media reader and
// the voice-note view offer until a transcript exists, and while one is made.
import { useState } from 'react';
import { failureText } from '../../shell/bridge';
import type { SourceRevision } from '../../model/material';
import { clockText } from '../../shell/frame/materials/transcriptFormat';
import { currentJob, hasTranscriptFor, lastFailure } from './transcriptionJobs';
import type { TranscriptionJob } from './transcriptionCalls';
import { useTranscriptionState } from './useTranscription';

export const MODEL_LICENSE_URL = 'https://github.com/openai/whisper/blob/main/LICENSE';

export interface TranscriptionToolProps {
  readonly revision: SourceRevision;
  /** The audio track of a video; absent for audio. */
  readonly track?: number;
}

const JOB_STATUS: Partial<Record<TranscriptionJob['state'], string>> = {
  queued: 'Queued',
  preparing: 'Preparing audio',
  finished: 'Saving transcript',
};

function jobStatus(job: TranscriptionJob): string {
  if (job.cancelRequested === true) return 'Canceling…';
  if (job.state === 'running') return `Processed ${clockText(job.processedMs ?? 0)}`;
  return JOB_STATUS[job.state] ?? '';
}

export function TranscriptionTool({ revision, track }: TranscriptionToolProps) {
  const { jobs, model, calls } = useTranscriptionState();
  const [pending, setPending] = useState(false);
  const [feedback, setFeedback] = useState('');
  const isVideo = revision.kind === 'video';
  const canTranscribe = !isVideo || track !== undefined;
  const start = () =>
    calls.start({ revision: revision.id, hash: revision.mediaHash ?? '', mime: revision.mediaType ?? '', ...(track === undefined ? {} : { track }) });

  const run = (command: () => Promise<unknown>) => {
    if (pending) return;
    setPending(true);
    setFeedback('');
    command()
      .catch((failure: unknown) => setFeedback(failureText(failure)))
      .finally(() => setPending(false));
  };

  const job = currentJob(jobs, revision, track);
  const failure = job === undefined ? lastFailure(jobs, revision.id, track) : undefined;
  const body = (() => {
    if (model === undefined) return <p>Checking the local model…</p>;
    if (model.downloading) {
      return (
        <>
          <progress aria-label="Model installation" value={model.received} max={model.bytes} />
          <button type="button" onClick={() => calls.cancelInstall().catch((error: unknown) => setFeedback(failureText(error)))}>
            Cancel setup
          </button>
        </>
      );
    }
    if (model.installed && job !== undefined) {
      return (
        <>
          <p role="status">{jobStatus(job)}</p>
          {job.state === 'running' ? <progress aria-label="Transcription progress" /> : null}
          {job.state === 'finished' ? null : (
            <button type="button" disabled={pending || job.cancelRequested === true} onClick={() => run(() => calls.cancel(job.id))}>
              Cancel
            </button>
          )}
        </>
      );
    }
    if (model.installed) {
      return (
        <button type="button" disabled={pending || !canTranscribe} onClick={() => run(start)}>
          {hasTranscriptFor(revision, track) ? 'Transcribe again' : 'Transcribe'}
        </button>
      );
    }
    return (
      <>
        <p>
          {model.name} · {model.bytes.toLocaleString()} bytes. Processes audio on this computer. Supports Russian, English, German, and other
          languages.
        </p>
        <a href={MODEL_LICENSE_URL} target="_blank" rel="noreferrer">
          Model license
        </a>
        <button
          type="button"
          disabled={pending}
          onClick={() =>
            run(async () => {
              await calls.install(false);
              if (canTranscribe) await start();
            })
          }
        >
          {canTranscribe ? 'Download & transcribe' : 'Download model'}
        </button>
        <button type="button" disabled={pending} onClick={() => run(() => calls.install(true))}>
          Use model file
        </button>
      </>
    );
  })();

  const below = feedback !== '' ? feedback : failure?.error ?? '';
  return (
    <div className="transcription-tool">
      {body}
      {below === '' ? null : <p className="transcription-feedback">{below}</p>}
    </div>
  );
}
