// Which view a material opens in, and the texts of the dialogs that move
// materials to and from the Trash.

import { allBoards, boardOf, ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';

export type OpenTarget =
  | { readonly kind: 'none' }
  | { readonly kind: 'trash' }
  | { readonly kind: 'board'; readonly boardId: Id }
  | { readonly kind: 'reader'; readonly materialId: Id };

const UNTITLED = 'Untitled';

export function isTrashed(document: WorkspaceDocument, id: Id): boolean {
  return document.trash !== undefined && Object.hasOwn(document.trash, id);
}

/**
 * Where opening a material leads: the Trash list for a trashed one, the board
 * a board card opens, else the material reader. Readers of sources and media
 * are views of their own; until the window carries them, their materials open
 * in the material reader, which shows their title, text and links.
 */
export function openTarget(document: WorkspaceDocument, id: Id): OpenTarget {
  const material = ownMember(document.objects, id);
  if (material === undefined) return { kind: 'none' };
  if (isTrashed(document, id)) return { kind: 'trash' };
  if (material.kind === 'board' && material.targetBoardId !== undefined && boardOf(document, material.targetBoardId) !== undefined) {
    return { kind: 'board', boardId: material.targetBoardId };
  }
  return { kind: 'reader', materialId: id };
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
