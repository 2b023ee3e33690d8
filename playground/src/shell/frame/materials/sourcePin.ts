// Moving an excerpt's pin: the user picks a new passage or timecode of its
// source, in the same or another saved version, and the excerpt's evidence
// follows it. The reducer refuses the move when the excerpt changed meanwhile.

import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import { isInTrash } from '../../../model/commandRecords';
import type { Evidence, EvidenceMode, Material } from '../../../model/material';
import type { ReanchorExcerptCommand } from '../../../model/evidenceCommands';
import type { ExcerptChoice } from './excerptChoice';

export const PIN_CHANGED = 'The excerpt or source changed. Close this preview and reopen the excerpt to try again.';
export const PIN_UPDATED = 'Source pin updated';
export const PICK_TIMECODE = 'Move playback to the new timecode.';
export const PICK_PASSAGE = 'Select the new passage in a saved version.';

/** Whether an excerpt's pin can be moved: it has evidence that is not a media locator, and its source is live. */
export function canChangePin(document: WorkspaceDocument, excerpt: Material): boolean {
  if (excerpt.kind !== 'excerpt' || excerpt.evidence === undefined || excerpt.evidence.selector.kind === 'media') return false;
  const sourceId = excerpt.sourceId;
  return sourceId !== undefined && ownMember(document.objects, sourceId) !== undefined && !isInTrash(document, sourceId) && !isInTrash(document, excerpt.id);
}

/** The excerpt being re-pinned, while it can still be. */
export function pinnedExcerpt(document: WorkspaceDocument, id: Id | undefined): Material | undefined {
  const excerpt = id === undefined ? undefined : ownMember(document.objects, id);
  return excerpt !== undefined && canChangePin(document, excerpt) ? excerpt : undefined;
}

/** The new evidence for a choice: a timecode is always a marker, a passage keeps the chosen reading. */
export function pinEvidence(choice: ExcerptChoice, mode: EvidenceMode, interpretation: string): Evidence {
  const comment = interpretation.trim();
  return {
    revisionId: choice.revision.id,
    selector: choice.selector,
    selectedText: choice.text,
    mode: choice.selector.kind === 'time' ? 'marker' : mode,
    ...(comment === '' ? {} : { interpretation: comment }),
  };
}

export function reanchorCommand(excerpt: Material & { evidence: Evidence }, choice: ExcerptChoice, mode: EvidenceMode, interpretation: string): ReanchorExcerptCommand {
  return { type: 'reanchorExcerpt', id: excerpt.id, previous: excerpt.evidence, evidence: pinEvidence(choice, mode, interpretation) };
}
