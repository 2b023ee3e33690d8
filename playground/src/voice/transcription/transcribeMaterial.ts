// The audio card's transcript action and the step after a voice note is
// saved: queue a transcription when the model is there, else open the
// material where setup is offered.
import { rejectionText } from '../../shell/bridge';
import { ownMember, type Id, type WorkspaceDocument } from '../../model/document';
import type { Material, SourceRevision } from '../../model/material';
import { probeAudioTracks, type AudioTrack, type ModelStatus, type TranscriptionCalls } from './transcriptionCalls';
import { hasTranscriptFor } from './transcriptionJobs';

export const TRANSCRIPTION_QUEUED = 'Local transcription queued';
export const VOICE_QUEUE_FAILED = 'Voice note saved. Could not queue transcription. ';
const VOICE_NOTE_ROLE = 'Voice note';

export { probeAudioTracks };

/** The first default decodable track, else the first decodable one. */
export function pickDefaultTrack(tracks: readonly Pick<AudioTrack, 'id' | 'decodable' | 'defaultTrack'>[]): number | undefined {
  return (tracks.find((track) => track.defaultTrack && track.decodable) ?? tracks.find((track) => track.decodable))?.id;
}

/** A track as the choice lists it: its language, else its number; its channels; and whether it can be decoded. */
export function trackOptionLabel(track: AudioTrack): string {
  const name = track.language === '' ? `Track ${track.id}` : track.language;
  return `${name} · ${track.channels} ch${track.decodable ? '' : ' · unsupported'}`;
}

export interface TranscribeHost {
  readonly calls: TranscriptionCalls;
  readonly model: ModelStatus | undefined;
  readonly probe: (hash: string, mime: string) => Promise<readonly Pick<AudioTrack, 'id' | 'decodable' | 'defaultTrack'>[]>;
  readonly openMaterial: (id: Id, revision: Id) => void;
  readonly announce: (text: string) => void;
}

function activeRevisionOf(document: WorkspaceDocument, material: Material): SourceRevision | undefined {
  return material.activeRevisionId === undefined ? undefined : ownMember(document.sourceRevisions, material.activeRevisionId);
}

export async function transcribeMaterial(document: WorkspaceDocument, material: Material, host: TranscribeHost): Promise<void> {
  const revision = activeRevisionOf(document, material);
  if (revision?.mediaHash === undefined) return;
  const mime = revision.mediaType ?? '';
  try {
    const track = revision.kind === 'video' ? pickDefaultTrack(await host.probe(revision.mediaHash, mime).catch(() => [])) : undefined;
    if (hasTranscriptFor(revision, track)) {
      host.openMaterial(material.id, revision.id);
      return;
    }
    if (host.model?.installed === true && (revision.kind === 'audio' || track !== undefined)) {
      await host.calls.start({ revision: revision.id, hash: revision.mediaHash, mime, ...(track === undefined ? {} : { track }) });
      host.announce(TRANSCRIPTION_QUEUED);
      return;
    }
    host.openMaterial(material.id, revision.id);
  } catch (failure) {
    host.announce(rejectionText(failure));
  }
}

/** What the transcript button of an audio card says, or nothing when it shows none. */
export function transcriptButtonLabel(
  material: Material,
  revision: SourceRevision | undefined,
  labels: ReadonlyMap<Id, string>,
  model: ModelStatus | undefined,
): string | undefined {
  if (revision === undefined) return undefined;
  const label = labels.get(revision.id);
  if (label !== undefined) return label;
  if ((revision.transcripts ?? []).length > 0) return 'Open transcript';
  if (material.role === VOICE_NOTE_ROLE && model !== undefined && !model.installed) return 'Set up transcription';
  return 'Transcribe';
}

export interface FinishedTake {
  readonly id: string;
  readonly hash: string;
  readonly mime: string;
  readonly autoTranscribe: boolean | null;
}

/** After a voice note was written and saved: queue its transcription when asked and the model is installed. */
export async function queueVoiceTranscription(
  document: WorkspaceDocument,
  take: FinishedTake,
  calls: TranscriptionCalls,
  notice: (text: string) => void,
): Promise<void> {
  const revisionId = `voice-${take.id}`;
  const revision = ownMember(document.sourceRevisions, revisionId);
  if (take.autoTranscribe !== true || (revision?.transcripts ?? []).length > 0) return;
  try {
    const model = await calls.model();
    if (model.installed) await calls.start({ revision: revisionId, hash: take.hash, mime: take.mime });
  } catch (failure) {
    notice(`${VOICE_QUEUE_FAILED}${rejectionText(failure)}`);
  }
}
