// Model setup and transcription for one recording: what the media reader and
// the voice-note view offer until a transcript exists, and while one is made.
// A video is transcribed from one of its audio tracks: the host's choice when
// it has one, else a choice among the probed tracks that starts on the default.
// Tracks are probed through the window's one cache, so the reader's track
// tools and this choice never ask twice about the same original.
import { useEffect, useState } from 'react';
import { failureText } from '../../shell/bridge';
import { Dropdown } from '../../shell/controls';
import type { SourceRevision } from '../../model/material';
import { clockText } from '../../shell/frame/materials/transcriptFormat';
import { pickDefaultTrack, trackOptionLabel } from './transcribeMaterial';
import { currentJob, hasTranscriptFor, lastFailure } from './transcriptionJobs';
import type { AudioTrack, TranscriptionJob } from './transcriptionCalls';
import { useTranscriptionState } from './useTranscription';
import { trackProbes, type TrackProbes } from '../../shell/frame/materials/trackTools';

export const MODEL_LICENSE_URL = 'https://github.com/openai/whisper/blob/main/LICENSE';

export interface TranscriptionToolProps {
  readonly revision: SourceRevision;
  /** The audio track of a video chosen by the host; absent for audio, and for a video whose host offers no choice. */
  readonly track?: number;
  readonly probes?: TrackProbes;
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

type TrackProbe =
  | { readonly state: 'checking' }
  | { readonly state: 'failed'; readonly text: string }
  | { readonly state: 'probed'; readonly tracks: readonly AudioTrack[] };

function trackProbeMessage(probe: TrackProbe): string | undefined {
  if (probe.state === 'checking') return 'Checking audio tracks…';
  if (probe.state === 'failed') return probe.text;
  return probe.tracks.length === 0 ? 'No audio tracks were found.' : undefined;
}

/** A video's tracks; an answer for an original no longer shown is dropped. */
function useTrackProbe(hash: string | undefined, mime: string, probes: TrackProbes): TrackProbe {
  const [probe, setProbe] = useState<{ readonly hash?: string; readonly result: TrackProbe }>({ result: { state: 'checking' } });
  useEffect(() => {
    if (hash === undefined) return undefined;
    let live = true;
    probes.probe(hash, mime).then(
      (tracks) => {
        if (live) setProbe({ hash, result: { state: 'probed', tracks } });
      },
      (failure: unknown) => {
        if (live) setProbe({ hash, result: { state: 'failed', text: failureText(failure) } });
      },
    );
    return () => {
      live = false;
    };
  }, [hash, mime, probes]);
  if (hash === undefined) return { state: 'probed', tracks: [] };
  return probe.hash === hash ? probe.result : { state: 'checking' };
}

function VideoTranscription({ revision, probes }: { readonly revision: SourceRevision; readonly probes: TrackProbes }) {
  const probe = useTrackProbe(revision.mediaHash, revision.mediaType ?? '', probes);
  const [chosen, setChosen] = useState<{ readonly revision: string; readonly track: number } | undefined>(undefined);
  const tracks = probe.state === 'probed' ? probe.tracks : [];
  const choice = chosen?.revision === revision.id && tracks.some((track) => track.id === chosen.track) ? chosen.track : pickDefaultTrack(tracks);
  const message = trackProbeMessage(probe);
  return (
    <div className="transcription-track-choice">
      {message === undefined ? (
        <Dropdown
          label="Track"
          placeholder="Choose track"
          value={choice === undefined ? '' : String(choice)}
          options={tracks.map((track) => ({ value: String(track.id), label: trackOptionLabel(track), disabled: !track.decodable }))}
          onChange={(value) => setChosen({ revision: revision.id, track: Number(value) })}
        />
      ) : (
        <p role="status">{message}</p>
      )}
      <TranscriptionControls revision={revision} {...(choice === undefined ? {} : { track: choice })} />
    </div>
  );
}

export function TranscriptionTool({ revision, track, probes = trackProbes }: TranscriptionToolProps) {
  if (revision.kind === 'video' && track === undefined) return <VideoTranscription revision={revision} probes={probes} />;
  return <TranscriptionControls revision={revision} {...(track === undefined ? {} : { track })} />;
}

function TranscriptionControls({ revision, track }: TranscriptionToolProps) {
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
