// What the window makes of the job list: the labels audio cards show, the
// job a revision is waiting on, and finished jobs written into the document.
import { ownMember, type Id, type WorkspaceDocument } from '../../model/document';
import type { SourceRevision, Transcript } from '../../model/material';
import type { Command } from '../../model/reducer';
import type { TranscriptionJob } from './transcriptionCalls';

export const TRANSCRIPT_MODEL_NAME = 'Whisper Large v3 Turbo Q5_0';
export const TRANSCRIPTION_FINISHED = 'Local transcription finished';

const ACTIVE_LABELS: Partial<Record<TranscriptionJob['state'], string>> = {
  queued: 'Queued',
  preparing: 'Preparing audio',
  running: 'Transcribing…',
  finished: 'Saving transcript',
};
const CANCELING = 'Canceling…';
const RETRY = 'Retry transcription';

/** Revision id to the short label of its transcription, in job-list order. */
export function jobLabels(jobs: readonly TranscriptionJob[]): ReadonlyMap<Id, string> {
  const labels = new Map<Id, string>();
  for (const job of jobs) {
    if ((job.state === 'failed' || job.state === 'interrupted') && !labels.has(job.revision)) labels.set(job.revision, RETRY);
    const active = ACTIVE_LABELS[job.state];
    if (active !== undefined) labels.set(job.revision, job.cancelRequested === true ? CANCELING : active);
  }
  return labels;
}

const sameTrack = (job: TranscriptionJob, track: number | undefined) => (job.track ?? undefined) === track;

/** The job a revision and track are waiting on: queued, preparing, running or finished. */
export function currentJob(jobs: readonly TranscriptionJob[], revision: SourceRevision, track?: number): TranscriptionJob | undefined {
  return jobs.find(
    (job) =>
      job.revision === revision.id &&
      job.hash === revision.mediaHash &&
      sameTrack(job, track) &&
      (job.state === 'queued' || job.state === 'running' || job.state === 'preparing' || job.state === 'finished'),
  );
}

/** The last job of the revision and track that ended with an error. */
export function lastFailure(jobs: readonly TranscriptionJob[], revisionId: Id, track?: number): TranscriptionJob | undefined {
  return jobs.find(
    (job) =>
      job.revision === revisionId &&
      sameTrack(job, track) &&
      typeof job.error === 'string' &&
      job.error !== '' &&
      (job.state === 'failed' || job.state === 'interrupted' || job.state === 'canceled'),
  );
}

export function hasTranscriptFor(revision: SourceRevision, track?: number): boolean {
  return (revision.transcripts ?? []).some((transcript) => transcript.track === track);
}

export function transcriptOf(job: TranscriptionJob, now: Date): Transcript {
  return {
    id: job.id,
    model: TRANSCRIPT_MODEL_NAME,
    createdAt: now.toISOString(),
    durationMs: job.durationMs ?? 0,
    ...(job.track === null || job.track === undefined ? {} : { track: job.track }),
    raw: job.segments ?? [],
  };
}

export interface AcceptHost {
  readonly current: () => WorkspaceDocument;
  readonly apply: (command: Command) => void;
  /** A drag, an in-place edit, closing or a sync in flight: finished jobs wait. */
  readonly busy: () => boolean;
  readonly saveNow: () => Promise<unknown>;
  readonly acknowledge: (id: string) => Promise<unknown>;
  readonly announce: (text: string) => void;
  readonly now: () => Date;
}

const isTrashed = (document: WorkspaceDocument, id: Id) => document.trash !== undefined && Object.hasOwn(document.trash, id);
const holdsTranscript = (document: WorkspaceDocument, revisionId: Id, id: string) =>
  (ownMember(document.sourceRevisions, revisionId)?.transcripts ?? []).some((transcript) => transcript.id === id);

/**
 * Writes every finished job into the document, saves, and only then lets the
 * native side forget it, so a transcript is never acknowledged before it is
 * stored. A failure ends the pass; the next pass tries again.
 */
export async function acceptFinishedJobs(jobs: readonly TranscriptionJob[], host: AcceptHost): Promise<void> {
  if (host.busy()) return;
  for (const job of jobs) {
    if (job.state !== 'finished' || !Array.isArray(job.segments) || typeof job.durationMs !== 'number') continue;
    const document = host.current();
    const revision = ownMember(document.sourceRevisions, job.revision);
    if (revision === undefined || revision.mediaHash !== job.hash || isTrashed(document, revision.sourceId)) continue;
    if (!holdsTranscript(document, job.revision, job.id)) {
      host.apply({ type: 'acceptTranscript', revisionId: job.revision, hash: job.hash, transcript: transcriptOf(job, host.now()) });
      if (!holdsTranscript(host.current(), job.revision, job.id)) continue;
      host.announce(TRANSCRIPTION_FINISHED);
    }
    await host.saveNow();
    await host.acknowledge(job.id);
  }
}
