/**
 * The reducer's commands for sources and voice notes: saving a source
 * revision, adding an original with its card, completing or discarding a
 * recorded voice note, and the accessibility record of audio and video.
 *
 * The reducer's contract holds for each: a refused command returns the very
 * same document, an accepted one shares every record it did not rebuild.
 * Steps defined as other commands run those commands' reducers.
 */

import { reduceAdd } from './boardCommands';
import { reduceRemove } from './boardRecords';
import {
  inboxWith,
  isInTrash,
  isSourceKind,
  materialOf,
  mergedRecord,
  onBoard,
  revisionOf,
  withMaterial,
  withoutKey,
  withRevision,
} from './commandRecords';
import { allBoards, type Id, type Placement, type WorkspaceDocument } from './document';
import { isValidAccessibility } from './evidence';
import type { Accessibility, Material, SourceRevision } from './material';
import { reduceRestoreObject, reduceTrashObject } from './trashCommands';

/** The role of a material recorded in the app as a voice note. */
const VOICE_NOTE_ROLE = 'Voice note';

export interface SourceRevisionCommand {
  readonly type: 'sourceRevision';
  readonly revision: SourceRevision;
  readonly sourceFields?: Partial<Material>;
}

export interface AddOriginalCommand {
  readonly type: 'addOriginal';
  readonly object: Material;
  readonly placement: Placement;
  readonly revision?: SourceRevision;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export interface FinalizeVoiceNoteCommand {
  readonly type: 'finalizeVoiceNote';
  readonly object: Material;
  readonly revision: SourceRevision;
}

export interface DiscardProvisionalVoiceCommand {
  readonly type: 'discardProvisionalVoice';
  readonly id: Id;
}

export interface SourceAccessibilityCommand {
  readonly type: 'sourceAccessibility';
  readonly revisionId: Id;
  readonly accessibility?: Accessibility;
}

export type SourceCommand =
  | SourceRevisionCommand
  | AddOriginalCommand
  | FinalizeVoiceNoteCommand
  | DiscardProvisionalVoiceCommand
  | SourceAccessibilityCommand;

/** Stores a new revision and makes it the source's active one. */
export function reduceSourceRevision(document: WorkspaceDocument, command: SourceRevisionCommand): WorkspaceDocument {
  const { revision, sourceFields } = command;
  const source = materialOf(document, revision.sourceId);
  if (source === undefined || !isSourceKind(source) || revisionOf(document, revision.id) !== undefined) {
    return document;
  }
  const updated = mergedRecord(source, { ...sourceFields, id: source.id, activeRevisionId: revision.id });
  return withMaterial(withRevision(document, revision), updated);
}

export function reduceAddOriginal(document: WorkspaceDocument, command: AddOriginalCommand): WorkspaceDocument {
  const { object, placement, revision, sectionId, sectionIndex } = command;
  if (materialOf(document, object.id) !== undefined) return document;
  const added = reduceAdd(document, { object, placement, sectionId, sectionIndex });
  if (added === document || revision === undefined) return added;
  return reduceSourceRevision(added, { type: 'sourceRevision', revision });
}

function isPlacedAnywhere(document: WorkspaceDocument, materialId: Id): boolean {
  return allBoards(document).some(([, board]) =>
    board.placements.some((placement) => placement.objectId === materialId),
  );
}

/**
 * Completes a recorded voice note: back out of the Trash, into the Inbox when
 * no card shows it, its recorded fields merged in and its revision stored.
 */
export function reduceFinalizeVoiceNote(
  document: WorkspaceDocument,
  command: FinalizeVoiceNoteCommand,
): WorkspaceDocument {
  const { object, revision } = command;
  const stored = materialOf(document, object.id);
  if (stored?.mediaHash !== undefined) return document;
  const restored = isInTrash(document, object.id)
    ? reduceRestoreObject(document, { type: 'restoreObject', id: object.id })
    : document;
  const filed =
    isPlacedAnywhere(restored, object.id) || (restored.inbox ?? []).includes(object.id)
      ? restored
      : { ...restored, inbox: inboxWith(restored.inbox, object.id) };
  const merged = stored === undefined ? object : mergedRecord(stored, object);
  return reduceSourceRevision(withMaterial(filed, merged), { type: 'sourceRevision', revision });
}

function isProvisionalVoiceNote(material: Material | undefined): boolean {
  return (
    material !== undefined &&
    material.kind === 'audio' &&
    material.role === VOICE_NOTE_ROLE &&
    material.mediaHash === undefined
  );
}

function isReferenced(document: WorkspaceDocument, materialId: Id): boolean {
  const named = Object.values(document.objects).some(
    (material) => material.id !== materialId && material.sourceId === materialId,
  );
  if (named) return true;
  return Object.values(document.relationships ?? {}).some(
    (relationship) => relationship.from === materialId || relationship.to === materialId,
  );
}

/**
 * The document without the material's own records: the material, its Trash
 * and Inbox entries, and the revisions that name it as their source, which
 * would otherwise point at nothing and make the document invalid.
 */
function withoutMaterialRecords(document: WorkspaceDocument, materialId: Id): WorkspaceDocument {
  const revisions = document.sourceRevisions ?? {};
  const ownRevisions = Object.values(revisions).filter((revision) => revision.sourceId === materialId);
  return {
    ...document,
    objects: withoutKey(document.objects, materialId),
    ...(isInTrash(document, materialId) && { trash: withoutKey(document.trash ?? {}, materialId) }),
    ...((document.inbox ?? []).includes(materialId) && {
      inbox: (document.inbox ?? []).filter((entry) => entry !== materialId),
    }),
    ...(ownRevisions.length > 0 && {
      sourceRevisions: Object.fromEntries(
        Object.entries(revisions).filter(([, revision]) => revision.sourceId !== materialId),
      ),
    }),
  };
}

/**
 * Drops a voice note whose recording was never saved. One that other
 * materials or relationships still refer to goes to the Trash instead, so
 * nothing is left pointing at a missing material.
 */
export function reduceDiscardProvisionalVoice(
  document: WorkspaceDocument,
  command: DiscardProvisionalVoiceCommand,
): WorkspaceDocument {
  const { id } = command;
  if (!isProvisionalVoiceNote(materialOf(document, id))) return document;
  if (isReferenced(document, id)) {
    return reduceTrashObject(document, { type: 'trashObject', id, at: new Date().toISOString() });
  }
  let result = withoutMaterialRecords(document, id);
  for (const [boardId, board] of allBoards(document)) {
    const ids = board.placements.filter((placement) => placement.objectId === id).map((placement) => placement.id);
    if (ids.length === 0) continue;
    result = onBoard(result, boardId, (onThisBoard) => reduceRemove(onThisBoard, { ids }));
  }
  return result;
}

/** Sets or (with no value) clears the transcript and captions of an audio or video revision. */
export function reduceSourceAccessibility(
  document: WorkspaceDocument,
  command: SourceAccessibilityCommand,
): WorkspaceDocument {
  const { revisionId, accessibility } = command;
  const revision = revisionOf(document, revisionId);
  if (revision === undefined || isInTrash(document, revision.sourceId)) return document;
  if (revision.kind !== 'audio' && revision.kind !== 'video') return document;
  if (!isValidAccessibility(accessibility, revision.kind)) return document;
  return withRevision(document, mergedRecord(revision, { accessibility }));
}
