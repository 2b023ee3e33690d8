// The transcription commands as the workspace window calls them.
import { invokeCommand } from '../../shell/bridge';
import type { Segment } from '../../model/material';

export interface ModelStatus {
  readonly installed: boolean;
  readonly name: string;
  readonly downloading: boolean;
  readonly received: number;
  readonly bytes: number;
}

export type JobState = 'queued' | 'preparing' | 'running' | 'finished' | 'failed' | 'canceled' | 'interrupted';

export interface TranscriptionJob {
  readonly id: string;
  readonly revision: string;
  readonly hash: string;
  readonly mime?: string;
  readonly track?: number | null;
  readonly state: JobState;
  readonly cancelRequested?: boolean;
  readonly processedMs?: number;
  readonly durationMs?: number | null;
  readonly segments?: readonly Segment[] | null;
  readonly error?: string | null;
}

export interface TranscriptionStart {
  readonly revision: string;
  readonly hash: string;
  readonly mime: string;
  readonly track?: number;
}

/** One audio track of a video original, as probing reports it. */
export interface AudioTrack {
  readonly id: number;
  readonly language: string;
  readonly channels: number;
  readonly codec: string;
  readonly decodable: boolean;
  readonly defaultTrack: boolean;
}

export const probeAudioTracks = async (hash: string, mime: string): Promise<readonly AudioTrack[]> =>
  (await invokeCommand<{ audio: AudioTrack[] }>('probe_media', { hash, mime })).audio;

export const transcriptionCalls = {
  model: () => invokeCommand<ModelStatus>('transcription_model'),
  jobs: () => invokeCommand<TranscriptionJob[]>('transcription_jobs', {}),
  install: (local: boolean) => invokeCommand<null>('install_transcription_model', { local }),
  cancelInstall: () => invokeCommand<null>('cancel_transcription_model'),
  start: ({ track, ...start }: TranscriptionStart) =>
    invokeCommand<TranscriptionJob>('start_transcription', { ...start, ...(track === undefined ? {} : { track }) }),
  cancel: (id: string) => invokeCommand<null>('cancel_transcription', { id }),
  acknowledge: (id: string) => invokeCommand<null>('acknowledge_transcription', { id }),
};

export type TranscriptionCalls = typeof transcriptionCalls;
