/**
 * How the frame asks the voice capture what it needs to know without holding
 * its state: whether a take records (for the close protocol), opening the
 * recorder or the close dialog, whether an edit would remove the destination
 * of the running take, and whether a recording may open. The mounted voice
 * capture attaches itself; without it nothing records and every edit goes
 * through.
 */

import type { Id, WorkspaceDocument } from '../model/document';
import type { Command } from '../model/reducer';

export interface VoiceGateHooks {
  isRecording(): boolean;
  openVoicePanel(): void;
  openCloseDialog(): void;
  /** Whether the edit is refused; a refusal is announced by the hook. */
  refusesEdit(before: WorkspaceDocument, after: WorkspaceDocument, command: Command): boolean;
  /** Whether the view of the audio or video material stays closed; the hook brings the recorder back. */
  refusesRecording(materialId: Id): boolean;
}

let attached: VoiceGateHooks | undefined;

export function attachVoiceGate(hooks: VoiceGateHooks): () => void {
  attached = hooks;
  return () => {
    if (attached === hooks) attached = undefined;
  };
}

/** The close protocol's view of voice capture. */
export const voiceCloseHost = {
  isRecording: (): boolean => attached?.isRecording() ?? false,
  openVoicePanel: (): void => attached?.openVoicePanel(),
  openCloseDialog: (): void => attached?.openCloseDialog(),
};

export function voiceRefusesEdit(before: WorkspaceDocument, after: WorkspaceDocument, command: Command): boolean {
  return attached?.refusesEdit(before, after, command) ?? false;
}

export function voiceRefusesRecording(materialId: Id): boolean {
  return attached?.refusesRecording(materialId) ?? false;
}
