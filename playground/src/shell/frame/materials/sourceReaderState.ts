// What the source reader opens with, and the revision it shows. Apart from
// the reader's views because the media player's state is made from it and
// leads back to it, and the window decides which view opens before loading it.

import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { EvidenceSelector, SourceRevision } from '../../../model/material';

export interface SourceReaderState {
  readonly id: Id;
  /** The revision shown; the material's active one when absent. */
  readonly revision?: Id;
  /** The passage or moment the reader was opened on, from an excerpt or a search hit. */
  readonly target?: EvidenceSelector;
  /** Start transcribing the recording as the reader opens. */
  readonly transcribe?: boolean;
  /** The excerpt whose pin the user is moving to a new passage or timecode. */
  readonly reanchor?: Id;
}

/** The revision a reader shows: the one asked for when it belongs to the material, else the active one. */
export function readerRevision(document: WorkspaceDocument, state: SourceReaderState): SourceRevision | undefined {
  const material = ownMember(document.objects, state.id);
  const asked = state.revision === undefined ? undefined : ownMember(document.sourceRevisions, state.revision);
  if (asked !== undefined && asked.sourceId === state.id) return asked;
  return material?.activeRevisionId === undefined ? undefined : ownMember(document.sourceRevisions, material.activeRevisionId);
}

/** The revision a voice note opens on, when it is a recording the view can show. */
export function voiceNoteRevision(document: WorkspaceDocument, state: SourceReaderState): SourceRevision | undefined {
  const material = ownMember(document.objects, state.id);
  const revision = readerRevision(document, state);
  return material?.role === 'Voice note' && revision?.kind === 'audio' ? revision : undefined;
}
