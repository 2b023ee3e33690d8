/**
 * The reducer's commands that act on materials rather than board layout:
 * editing, trashing and copying materials, filing captures into the Inbox,
 * link previews and the typed relationships between materials. The source,
 * voice-note and evidence commands live in `sourceCommands` and
 * `evidenceCommands`; `reduceMaterialCommand` dispatches to all of them.
 *
 * The reducer's contract holds for each: a refused command returns the very
 * same document, an accepted one returns a new document that shares every
 * collection and record it did not rebuild. Commands that are defined as
 * other commands in sequence run those commands' reducers, so their refusals
 * follow from their parts.
 */

import { isBoardAvailable } from '../board/navigation';
import { reducePlaceObject } from './boardCommands';
import {
  isInTrash,
  materialOf,
  mergedRecord,
  onBoard,
  revisionOf,
  withMaterial,
  withRevision,
} from './commandRecords';
import { boardOf, type Id, isValidId, type Placement, type Relationship, type WorkspaceDocument } from './document';
import {
  type EvidenceCommand,
  reduceAcceptTranscript,
  reduceActivateTranscript,
  reduceDeleteMediaCapture,
  reduceDeletePdfHighlight,
  reduceEditTranscript,
  reduceHighlightPdf,
  reduceReanchorExcerpt,
  reduceRenameMediaCapture,
  reduceSaveExcerpt,
  reduceSaveMediaCapture,
} from './evidenceCommands';
import type { LinkPreview, Material, SourceRevision } from './material';
import { deleteRelationship, insertRelationship, type RelationshipChanges, updateRelationship } from './relationships';
import {
  reduceAddOriginal,
  reduceDiscardProvisionalVoice,
  reduceFinalizeVoiceNote,
  reduceSourceAccessibility,
  reduceSourceRevision,
  type SourceCommand,
} from './sourceCommands';
import {
  reduceRestoreObject,
  reduceTrashObject,
  type RestoreObjectCommand,
  type TrashObjectCommand,
} from './trashCommands';

export type { EvidenceCommand } from './evidenceCommands';
export type { SourceCommand } from './sourceCommands';

/** A copied revision is stored under this prefix and the copy's id. */
const COPIED_REVISION_ID_PREFIX = 'revision-';
/** Link previews may retitle only bookmarks, and only while they keep their first title. */
const BOOKMARK_ROLE = 'Bookmark';

export interface EditCommand {
  readonly type: 'edit';
  readonly id: Id;
  readonly fields: Partial<Material>;
}

export interface IndependentCopyCommand {
  readonly type: 'independentCopy';
  readonly sourceId: Id;
  readonly objectId: Id;
  readonly placement?: Placement;
}

export interface CaptureCommand {
  readonly type: 'capture';
  readonly objects: readonly Material[];
}

export interface CaptureDestination {
  readonly boardId: Id;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export interface CaptureItem {
  readonly object: Material;
  readonly revision?: SourceRevision;
  readonly destination?: CaptureDestination;
  readonly placement: Placement;
}

export interface CommitCapturesCommand {
  readonly type: 'commitCaptures';
  readonly items: readonly CaptureItem[];
}

export interface LinkPreviewCommand {
  readonly type: 'linkPreview';
  readonly id: Id;
  readonly preview: LinkPreview;
  readonly previewHash?: string;
  readonly title?: string;
  /** The title the material was created with. */
  readonly defaultTitle?: string;
}

export interface AddRelationshipCommand {
  readonly type: 'addRelationship';
  readonly relationship: Relationship;
}

export interface EditRelationshipCommand {
  readonly type: 'editRelationship';
  readonly id: Id;
  readonly fields: RelationshipChanges;
}

export interface RemoveRelationshipCommand {
  readonly type: 'removeRelationship';
  readonly id: Id;
}

export type MaterialCommand =
  | EditCommand
  | TrashObjectCommand
  | RestoreObjectCommand
  | IndependentCopyCommand
  | CaptureCommand
  | CommitCapturesCommand
  | LinkPreviewCommand
  | AddRelationshipCommand
  | EditRelationshipCommand
  | RemoveRelationshipCommand
  | SourceCommand
  | EvidenceCommand;

/** Changing a link's address makes its stored preview and preview image stale. */
export function reduceEdit(document: WorkspaceDocument, command: EditCommand): WorkspaceDocument {
  const material = materialOf(document, command.id);
  if (material === undefined) return document;
  const edited = mergedRecord(material, { ...command.fields, id: material.id });
  const urlChanged = edited.url !== material.url;
  const stored = urlChanged ? mergedRecord(edited, { linkPreview: undefined, previewHash: undefined }) : edited;
  return withMaterial(document, stored);
}

function placementIdTaken(document: WorkspaceDocument, id: Id): boolean {
  return (
    document.placements.some((placement) => placement.id === id) ||
    (document.sections ?? []).some((section) => section.id === id)
  );
}

/**
 * The copy's own revision: the active one copied under a derived id. Undefined
 * when there is nothing to copy; null when the derived id cannot be stored (it
 * would be too long, or would replace another revision).
 */
function copiedRevision(document: WorkspaceDocument, source: Material, copyId: Id): SourceRevision | undefined | null {
  const active = source.activeRevisionId === undefined ? undefined : revisionOf(document, source.activeRevisionId);
  if (active === undefined) return undefined;
  const id = `${COPIED_REVISION_ID_PREFIX}${copyId}`;
  if (!isValidId(id) || revisionOf(document, id) !== undefined) return null;
  return { ...active, id, sourceId: copyId };
}

/** A new, independent material copied from another one, placed on the current board or filed in the Inbox. */
export function reduceIndependentCopy(document: WorkspaceDocument, command: IndependentCopyCommand): WorkspaceDocument {
  const { sourceId, objectId, placement } = command;
  const source = materialOf(document, sourceId);
  if (source === undefined || isInTrash(document, sourceId) || source.kind === 'board') return document;
  if (materialOf(document, objectId) !== undefined) return document;
  if (placement !== undefined && placementIdTaken(document, placement.id)) return document;
  const revision = copiedRevision(document, source, objectId);
  if (revision === null) return document;
  const copy = mergedRecord(source, { id: objectId, importedFrom: sourceId, activeRevisionId: revision?.id });
  const stored = withMaterial(revision === undefined ? document : withRevision(document, revision), copy);
  if (placement === undefined) return { ...stored, inbox: [...(document.inbox ?? []), objectId] };
  const { groupId: _groupId, stackId: _stackId, ...loose } = placement;
  return { ...stored, placements: [...document.placements, { ...loose, objectId }] };
}

export function reduceCapture(document: WorkspaceDocument, command: CaptureCommand): WorkspaceDocument {
  const added = new Map<Id, Material>();
  for (const material of command.objects) {
    if (materialOf(document, material.id) === undefined && !added.has(material.id)) added.set(material.id, material);
  }
  if (added.size === 0) return document;
  return {
    ...document,
    objects: { ...document.objects, ...Object.fromEntries(added) },
    inbox: [...(document.inbox ?? []), ...added.keys()],
  };
}

function isDestinationOpen(document: WorkspaceDocument, destination: CaptureDestination): boolean {
  const { boardId, sectionId } = destination;
  if (!isBoardAvailable(document, boardId)) return false;
  if (sectionId === undefined) return true;
  return (boardOf(document, boardId)?.sections ?? []).some((section) => section.id === sectionId);
}

function commitCapture(document: WorkspaceDocument, item: CaptureItem): WorkspaceDocument {
  if (materialOf(document, item.object.id) !== undefined) return document;
  const captured = reduceCapture(document, { type: 'capture', objects: [item.object] });
  const withSource =
    item.revision === undefined
      ? captured
      : reduceSourceRevision(captured, { type: 'sourceRevision', revision: item.revision });
  const { destination } = item;
  if (destination === undefined || !isDestinationOpen(withSource, destination)) return withSource;
  return onBoard(withSource, destination.boardId, (onDestination) =>
    reducePlaceObject(onDestination, {
      type: 'placeInbox',
      placement: item.placement,
      sectionId: destination.sectionId,
      sectionIndex: destination.sectionIndex,
    }),
  );
}

/** Files Quick Capture results in order, each into the Inbox and, where its destination is open, onto its board. */
export function reduceCommitCaptures(document: WorkspaceDocument, command: CommitCapturesCommand): WorkspaceDocument {
  return command.items.reduce(commitCapture, document);
}

/** A failed refresh never replaces a good preview; a title the user changed is never replaced. */
export function reduceLinkPreview(document: WorkspaceDocument, command: LinkPreviewCommand): WorkspaceDocument {
  const { id, preview, previewHash, title, defaultTitle } = command;
  const material = materialOf(document, id);
  if (material === undefined || material.kind !== 'source' || isInTrash(document, id)) return document;
  if (material.url !== preview.url) return document;
  if (preview.status === 'unavailable' && material.linkPreview?.status === 'ready') return document;
  const retitled = title !== undefined && material.role === BOOKMARK_ROLE && material.title === defaultTitle;
  const stored = mergedRecord(material, {
    linkPreview: preview,
    previewHash,
    ...(retitled && { title }),
  });
  return withMaterial(document, stored);
}

export function reduceAddRelationship(document: WorkspaceDocument, command: AddRelationshipCommand): WorkspaceDocument {
  return insertRelationship(document, command.relationship).document;
}

export function reduceEditRelationship(
  document: WorkspaceDocument,
  command: EditRelationshipCommand,
): WorkspaceDocument {
  return updateRelationship(document, command.id, command.fields);
}

export function reduceRemoveRelationship(
  document: WorkspaceDocument,
  command: RemoveRelationshipCommand,
): WorkspaceDocument {
  return deleteRelationship(document, command.id);
}

type MaterialCommandType = MaterialCommand['type'];
type MaterialReducer<T extends MaterialCommandType> = (
  document: WorkspaceDocument,
  command: Extract<MaterialCommand, { readonly type: T }>,
) => WorkspaceDocument;

const MATERIAL_REDUCERS: { readonly [T in MaterialCommandType]: MaterialReducer<T> } = {
  edit: reduceEdit,
  trashObject: reduceTrashObject,
  restoreObject: reduceRestoreObject,
  independentCopy: reduceIndependentCopy,
  capture: reduceCapture,
  commitCaptures: reduceCommitCaptures,
  linkPreview: reduceLinkPreview,
  addRelationship: reduceAddRelationship,
  editRelationship: reduceEditRelationship,
  removeRelationship: reduceRemoveRelationship,
  sourceRevision: reduceSourceRevision,
  addOriginal: reduceAddOriginal,
  finalizeVoiceNote: reduceFinalizeVoiceNote,
  discardProvisionalVoice: reduceDiscardProvisionalVoice,
  sourceAccessibility: reduceSourceAccessibility,
  saveMediaCapture: reduceSaveMediaCapture,
  renameMediaCapture: reduceRenameMediaCapture,
  deleteMediaCapture: reduceDeleteMediaCapture,
  acceptTranscript: reduceAcceptTranscript,
  editTranscript: reduceEditTranscript,
  activateTranscript: reduceActivateTranscript,
  highlightPdf: reduceHighlightPdf,
  deletePdfHighlight: reduceDeletePdfHighlight,
  saveExcerpt: reduceSaveExcerpt,
  reanchorExcerpt: reduceReanchorExcerpt,
};

/**
 * The resulting document (the same object when the command is refused), or
 * undefined when `command` is not a material command. Only the table's own
 * members count, so a type such as "constructor" is no command.
 */
export function reduceMaterialCommand(
  document: WorkspaceDocument,
  command: { readonly type: string },
): WorkspaceDocument | undefined {
  if (!Object.hasOwn(MATERIAL_REDUCERS, command.type)) return undefined;
  const reduce = MATERIAL_REDUCERS[command.type as MaterialCommandType] as MaterialReducer<MaterialCommandType>;
  return reduce(document, command as never);
}
