// The film outline: a document that lists chosen materials in order, each
// with a link back to it, what it says and where it came from.

import { materialLink, ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';
import { isTrashed } from './materialOpening';

export const FILM_OUTLINE_TITLE_MAX_CHARS = 160;
export const FILM_OUTLINE_DEFAULT_TITLE = 'Film outline';
export const FILM_OUTLINE_ROLE = 'Film outline';
/** Room between the chosen cards and the outline placed beside them. */
export const FILM_OUTLINE_GAP = 55;

const UNTITLED = 'Untitled';

/** A title as Markdown text: its markup characters escaped and its line breaks turned into spaces. */
export function escapeMarkdown(text: string): string {
  const escaped = text
    .replace(/[\\[\]*_`<>|]/g, (character) => `\\${character}`)
    .replace(/\r\n|\r|\n/g, ' ')
    .trim();
  return escaped;
}

function quoted(text: string): string {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => `> ${line}`)
    .join('\n');
}

function substance(material: Material): string[] {
  const evidence = material.evidence;
  if (material.kind === 'excerpt' && evidence?.mode === 'quotation') {
    const interpretation = evidence.interpretation?.trim() ?? '';
    return [quoted(evidence.selectedText), ...(interpretation === '' ? [] : [interpretation])];
  }
  const body = material.body.trim();
  if ((material.kind === 'note' || material.kind === 'document' || material.kind === 'excerpt') && body !== '') return [body];
  return [];
}

function entry(document: WorkspaceDocument, material: Material): string {
  const parts = [`## ${escapeMarkdown(material.title) || UNTITLED}`, `[Open material](${materialLink(material.id)})`, ...substance(material)];
  const source = material.sourceId === undefined ? undefined : ownMember(document.objects, material.sourceId);
  if (source !== undefined) {
    const label = escapeMarkdown(material.locator ?? '') || escapeMarkdown(source.title);
    parts.push(`[Source · ${label}](${materialLink(material.id, 'source')})`);
  }
  return parts.join('\n\n');
}

/** The outline's text for the chosen materials that still exist outside the Trash, in order. */
export function filmOutlineBody(document: WorkspaceDocument, materialIds: readonly Id[]): string {
  return materialIds
    .flatMap((id) => {
      const material = ownMember(document.objects, id);
      return material === undefined || isTrashed(document, id) ? [] : [entry(document, material)];
    })
    .join('\n\n');
}
