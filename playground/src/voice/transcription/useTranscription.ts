// The workspace window's two transcription polls: the speech model's status
// and the job list, whose finished jobs are written into the document.
import { createContext, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { rejectionText } from '../../shell/bridge';
import type { Id } from '../../model/document';
import type { SourceRevision } from '../../model/material';
import { transcriptionCalls, type ModelStatus, type TranscriptionCalls, type TranscriptionJob } from './transcriptionCalls';
import { acceptFinishedJobs, jobLabels, type AcceptHost } from './transcriptionJobs';

export const MODEL_POLL_MS = 1100;
export const JOBS_POLL_MS = 1250;
export const TRANSCRIPT_SAVE_FAILED = 'Could not save a local transcript. Mivora will retry. ';

export interface TranscriptionState {
  readonly jobs: readonly TranscriptionJob[];
  /** Absent until the first answer. */
  readonly model: ModelStatus | undefined;
  readonly labels: ReadonlyMap<Id, string>;
  readonly calls: TranscriptionCalls;
  /** The window's actions for a card's transcript button; absent outside the workspace window. */
  readonly cardActions?: TranscriptCardActions;
}

export interface TranscriptCardActions {
  readonly revisionOf: (materialId: Id) => SourceRevision | undefined;
  readonly open: (materialId: Id) => void;
  readonly transcribe: (materialId: Id) => void;
}

const NO_TRANSCRIPTION: TranscriptionState = { jobs: [], model: undefined, labels: new Map(), calls: transcriptionCalls };

export const TranscriptionContext = createContext<TranscriptionState>(NO_TRANSCRIPTION);
export const useTranscriptionState = () => useContext(TranscriptionContext);

/** Keeps the previous value while the new one has the same JSON text, so unchanged polls draw nothing. */
function sameText<T>(setter: (update: (previous: T) => T) => void, next: T) {
  const text = JSON.stringify(next);
  setter((previous) => (JSON.stringify(previous) === text ? previous : next));
}

export interface TranscriptionPollHost extends Omit<AcceptHost, 'acknowledge' | 'now'> {
  readonly notice: (text: string) => void;
}

export function useTranscription(enabled: boolean, host: TranscriptionPollHost, calls: TranscriptionCalls = transcriptionCalls): TranscriptionState {
  const [jobs, setJobs] = useState<readonly TranscriptionJob[]>([]);
  const [model, setModel] = useState<ModelStatus | undefined>(undefined);
  const hostRef = useRef(host);
  hostRef.current = host;

  useEffect(() => {
    if (!enabled) return undefined;
    let mounted = true;
    const pollModel = () => {
      calls.model().then(
        (status) => {
          if (mounted) sameText(setModel, status);
        },
        () => {},
      );
    };
    let passRunning = false;
    const pollJobs = async () => {
      if (passRunning) return;
      passRunning = true;
      try {
        const listed = await calls.jobs();
        if (!mounted) return;
        sameText(setJobs, listed);
        await acceptFinishedJobs(listed, { ...hostRef.current, acknowledge: calls.acknowledge, now: () => new Date() });
      } catch (failure) {
        if (mounted) hostRef.current.notice(`${TRANSCRIPT_SAVE_FAILED}${rejectionText(failure)}`);
      } finally {
        passRunning = false;
      }
    };
    pollModel();
    void pollJobs();
    const modelTimer = setInterval(pollModel, MODEL_POLL_MS);
    const jobsTimer = setInterval(() => void pollJobs(), JOBS_POLL_MS);
    return () => {
      mounted = false;
      clearInterval(modelTimer);
      clearInterval(jobsTimer);
    };
  }, [enabled, calls]);

  const labels = useMemo(() => jobLabels(jobs), [jobs]);
  return useMemo(() => ({ jobs, model, labels, calls }), [jobs, model, labels, calls]);
}
