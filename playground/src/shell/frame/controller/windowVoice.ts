// Voice notes and transcription in the workspace window: what the recorder
// and the transcription polls write through, and the transcript button of
// an audio card. Finished transcripts wait while the user works on the
// document, so they never land inside a drag or a text edit.

import { ownMember, type Id } from '../../../model/document';
import type { VoiceCaptureProps } from '../../../voice/VoiceCapture';
import { transcribeMaterial, type TranscriptionState } from '../../../voice/transcription';
import type { TranscriptCardActions, TranscriptionPollHost } from '../../../voice/transcription/useTranscription';
import type { AudioTrack } from '../../../voice/transcription/transcriptionCalls';
import type { WorkGuards } from '../workGuards';
import { INBOX } from '../screens';
import type { FrameNotices } from './frameNotices';
import type { MaterialNavigation } from './materialNavigation';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface VoiceParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly notices: FrameNotices;
  readonly guards: WorkGuards;
  /** Closing, a sync, or a synced save: the document is about to change under the window. */
  documentHeld(): boolean;
  /** The window's close asked again once a take is saved. */
  requestClose(): Promise<void>;
  /** The audio tracks of a video's original. */
  probe(hash: string, mime: string): Promise<readonly Pick<AudioTrack, 'id' | 'decodable' | 'defaultTrack'>[]>;
}

export function transcriptionHost(parts: VoiceParts): TranscriptionPollHost {
  const { workspace, notices } = parts;
  return {
    current: () => workspace.document,
    apply: (command) => workspace.commitCommand(command),
    busy: () => workspace.gestureRunning || workspace.editingText || parts.documentHeld(),
    saveNow: () => workspace.saveNow(),
    announce: notices.announce,
    notice: notices.showFileMessage,
  };
}

/** The transcript button's actions: open the transcript there is, or queue one. */
export function transcriptCardActions(parts: VoiceParts, transcription: TranscriptionState): TranscriptCardActions {
  const { workspace, materials } = parts;
  const revisionOf = (materialId: Id) => {
    const material = ownMember(workspace.document.objects, materialId);
    return material?.activeRevisionId === undefined ? undefined : ownMember(workspace.document.sourceRevisions, material.activeRevisionId);
  };
  return {
    revisionOf,
    open: (materialId) => materials.openMaterial(materialId),
    transcribe: (materialId) => {
      const material = ownMember(workspace.document.objects, materialId);
      if (material === undefined) return;
      void transcribeMaterial(workspace.document, material, {
        calls: transcription.calls,
        model: transcription.model,
        probe: parts.probe,
        openMaterial: (id) => materials.openMaterial(id),
        announce: parts.notices.announce,
      });
    },
  };
}

/** The hosts of the transcription polls and the voice recorder, made once for the window. */
export function windowVoice(parts: VoiceParts): { readonly transcription: TranscriptionPollHost; readonly capture: Omit<VoiceCaptureProps, 'children'> } {
  return { transcription: transcriptionHost(parts), capture: voiceCaptureHost(parts) };
}

/** What the window's views read of transcription: the polls' state and the transcript button's actions. */
export function withCardActions(parts: VoiceParts, transcription: TranscriptionState): TranscriptionState {
  return { ...transcription, cardActions: transcriptCardActions(parts, transcription) };
}

/** What the voice recorder reads and drives in the window. */
export function voiceCaptureHost(parts: VoiceParts): Omit<VoiceCaptureProps, 'children'> {
  const { workspace, views, notices, guards } = parts;
  return {
    current: () => workspace.document,
    apply: (command, boardId) => workspace.commitCommand(command, boardId),
    saveNow: () => workspace.saveNow(),
    track: (task) => guards.trackNativeCall(task),
    announce: notices.announce,
    report: notices.showFileMessage,
    openInbox: () => views.goToScreen(INBOX),
    openBoard: (id) => views.openBoard(id),
    requestClose: () => parts.requestClose(),
  };
}
