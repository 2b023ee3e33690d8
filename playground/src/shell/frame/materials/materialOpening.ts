// Which view a material opens in, and the texts of the dialogs that move
// materials to and from the Trash.

import {
  allBoards,
  boardOf,
  linkedMaterialIds,
  ownMember,
  type Id,
  type Relationship,
  type WorkspaceDocument,
} from '../../../model/document';
import type { Material } from '../../../model/material';

export type OpenTarget =
  | { readonly kind: 'none' }
  | { readonly kind: 'trash' }
  | { readonly kind: 'board'; readonly boardId: Id }
  | { readonly kind: 'source'; readonly materialId: Id }
  | { readonly kind: 'player'; readonly materialId: Id }
  | { readonly kind: 'reader'; readonly materialId: Id }
  /** A voice note whose take was never saved has nothing to play; the frame says so instead. */
  | { readonly kind: 'unsavedVoiceNote'; readonly materialId: Id };

/** "read" asks for a media material's text view rather than its player. */
export type OpenMode = 'open' | 'read';

export interface OpenContext {
  /** Media plays only where the window shell serves originals. */
  readonly desktop: boolean;
  readonly mode?: OpenMode;
}

const UNTITLED = 'Untitled';
export const VOICE_NOTE_UNSAVED = 'This voice note has no saved recording.';
const VOICE_NOTE_ROLE = 'Voice note';
const BOOKMARK_ROLE = 'Bookmark';
const SOURCE_KINDS: ReadonlySet<string> = new Set(['file', 'pdf', 'audio', 'video']);
/** Entries the linked-materials list shows before "Show … more". */
export const LINKED_MATERIALS_SHOWN = 3;

export function isTrashed(document: WorkspaceDocument, id: Id): boolean {
  return document.trash !== undefined && Object.hasOwn(document.trash, id);
}

function opensInSourceReader(material: Material): boolean {
  return (
    material.activeRevisionId !== undefined ||
    material.role === BOOKMARK_ROLE ||
    (material.slot === true && material.kind === 'source' && material.url !== undefined) ||
    SOURCE_KINDS.has(material.kind)
  );
}

/**
 * Where opening a material leads: the Trash list for a trashed one, the board
 * a board card opens, the player or the source reader for media and sources,
 * else the material reader.
 */
export function openTarget(document: WorkspaceDocument, id: Id, context: OpenContext = { desktop: false }): OpenTarget {
  const material = ownMember(document.objects, id);
  if (material === undefined) return { kind: 'none' };
  if (isTrashed(document, id)) return { kind: 'trash' };
  if (material.kind === 'board' && material.targetBoardId !== undefined && boardOf(document, material.targetBoardId) !== undefined) {
    return { kind: 'board', boardId: material.targetBoardId };
  }
  if (context.desktop && (material.kind === 'audio' || material.kind === 'video')) {
    if (material.role === VOICE_NOTE_ROLE && material.mediaHash === undefined) return { kind: 'unsavedVoiceNote', materialId: id };
    const reads = material.mediaHash !== undefined && (context.mode === 'read' || material.role === VOICE_NOTE_ROLE);
    return { kind: reads ? 'source' : 'player', materialId: id };
  }
  if (opensInSourceReader(material)) return { kind: 'source', materialId: id };
  return { kind: 'reader', materialId: id };
}

function isLive(document: WorkspaceDocument, id: Id): boolean {
  return ownMember(document.objects, id) !== undefined && !isTrashed(document, id);
}

/**
 * The materials linked to this one: the other ends of its relationships, then
 * the documents whose text links to it; each once, never the material itself
 * nor its own source, and nothing that is missing or in the Trash.
 */
export function linkedMaterials(document: WorkspaceDocument, id: Id): Id[] {
  const own = ownMember(document.objects, id);
  const linked = new Set<Id>();
  for (const relationship of Object.values(document.relationships ?? {})) {
    if (relationship.from !== id && relationship.to !== id) continue;
    const other = relationship.from === id ? relationship.to : relationship.from;
    if (isLive(document, relationship.from) && isLive(document, relationship.to)) linked.add(other);
  }
  for (const [otherId, material] of Object.entries(document.objects)) {
    if (material.kind === 'document' && isLive(document, otherId) && linkedMaterialIds(material.body).includes(id)) linked.add(otherId);
  }
  linked.delete(id);
  if (own?.sourceId !== undefined) linked.delete(own.sourceId);
  return [...linked];
}

/** "Show 4 more" for the hidden rest, "Show less" once it shows. */
export function linkedMaterialsToggleLabel(total: number, expanded: boolean): string {
  return expanded ? 'Show less' : `Show ${total - LINKED_MATERIALS_SHOWN} more`;
}

export interface BoardPlacementEntry {
  readonly boardId: Id;
  readonly placementId: Id;
  readonly label: string;
}

/** Every placement of the material, labelled by its board, and numbered where a board holds it more than once. */
export function boardPlacementEntries(document: WorkspaceDocument, id: Id): BoardPlacementEntry[] {
  return allBoards(document).flatMap(([boardId, board]) => {
    const placements = board.placements.filter((placement) => placement.objectId === id);
    const title = board.boardTitle === '' ? 'Untitled board' : board.boardTitle;
    return placements.map((placement, index) => ({
      boardId,
      placementId: placement.id,
      label: placements.length > 1 ? `${title} · Placement ${index + 1}` : title,
    }));
  });
}

/** The material's relationships, each with the material at its other end. */
export function relationshipsOf(document: WorkspaceDocument, id: Id): { relationship: Relationship; other: Id }[] {
  return Object.values(document.relationships ?? {})
    .filter((relationship) => relationship.from === id || relationship.to === id)
    .map((relationship) => ({ relationship, other: relationship.from === id ? relationship.to : relationship.from }));
}

export function isPlainNote(material: Material): boolean {
  return material.kind === 'note' && material.presentation !== 'title';
}

/** The reader's title: "Source lead" for a source, "Note" for a plain note, else "Reading room". */
export function readerTitle(material: Material): string {
  if (material.kind === 'source') return 'Source lead';
  if (isPlainNote(material)) return 'Note';
  return 'Reading room';
}

export function titleOrUntitled(title: string | undefined): string {
  return title === undefined || title === '' ? UNTITLED : title;
}

/** Placements of the material on every board. */
export function placementCount(document: WorkspaceDocument, id: Id): number {
  return allBoards(document).reduce(
    (count, [, board]) => count + board.placements.filter((placement) => placement.objectId === id).length,
    0,
  );
}

/** The middle of the trash confirmation: what hides, and that restoring brings it back. */
export function trashConsequence(count: number): string {
  const noun = count === 1 ? 'placement' : 'placements';
  return ` will be hidden from the library and ${count} ${noun}. Restoring it brings its placements and connections back.`;
}

export interface TrashedEntry {
  readonly id: Id;
  readonly title: string;
  readonly at: string;
}

/** The Trash, most recently trashed first by the stored time text. */
export function trashEntries(document: WorkspaceDocument): TrashedEntry[] {
  return Object.entries(document.trash ?? {})
    .flatMap(([id, at]) => {
      const material = ownMember(document.objects, id);
      return material === undefined ? [] : [{ id, title: titleOrUntitled(material.title), at }];
    })
    .sort((first, second) => (first.at < second.at ? 1 : first.at > second.at ? -1 : 0));
}
