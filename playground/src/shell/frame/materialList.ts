// What the list view shows of each material: the workspace's materials a
// page at a time, each as a line of reading text.

import { workspaceMaterials } from '../../board/overview';
import type { WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';

/** The list grows by this many materials at a time. */
export const LIST_PAGE_SIZE = 40;
const EXCERPT_LENGTH = 160;
const UNTITLED = 'Untitled';
const EMPTY_NOTE = 'Empty note';

export interface ListEntry {
  readonly material: Material;
  /** The title the entry's button is named by. */
  readonly title: string;
  /** A plain note reads as its text alone; the others as a title with an external-link mark. */
  readonly plainNote: boolean;
  readonly text: string;
}

function readingText(body: string): string {
  return body.replaceAll('**', '').slice(0, EXCERPT_LENGTH);
}

export function listEntry(material: Material): ListEntry {
  const title = material.title || UNTITLED;
  const plainNote = material.kind === 'note' && material.presentation !== 'title';
  if (plainNote) return { material, title, plainNote, text: readingText(material.body) || material.title || EMPTY_NOTE };
  return { material, title, plainNote, text: readingText(material.body) };
}

/** The first `shown` materials outside Trash, in the document's order, and whether more wait. */
export function listPage(document: WorkspaceDocument, shown: number): { readonly entries: readonly ListEntry[]; readonly more: boolean } {
  const materials = workspaceMaterials(document, false);
  return { entries: materials.slice(0, shown).map(listEntry), more: materials.length > shown };
}
