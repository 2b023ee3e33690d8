/**
 * The reducer's commands that move a material into the Trash and back out.
 * Apart from the other material commands because the source commands use
 * them too, for voice notes.
 */

import { isInTrash, materialOf, withoutKey } from './commandRecords';
import type { Id, WorkspaceDocument } from './document';

export interface TrashObjectCommand {
  readonly type: 'trashObject';
  readonly id: Id;
  /** ISO 8601 time text. */
  readonly at: string;
}

export interface RestoreObjectCommand {
  readonly type: 'restoreObject';
  readonly id: Id;
}

/** The material's cards stay on their boards, hidden while it is in the Trash. */
export function reduceTrashObject(document: WorkspaceDocument, command: TrashObjectCommand): WorkspaceDocument {
  const { id, at } = command;
  if (materialOf(document, id) === undefined || isInTrash(document, id)) return document;
  return { ...document, trash: { ...document.trash, [id]: at } };
}

export function reduceRestoreObject(document: WorkspaceDocument, command: RestoreObjectCommand): WorkspaceDocument {
  if (!isInTrash(document, command.id)) return document;
  return { ...document, trash: withoutKey(document.trash ?? {}, command.id) };
}
