// The writing room's pure parts: the exported Markdown file, find in the
// document, the heading outline, the materials offered as references and the
// content a reference inserts, and the view state kept per material.

import type { JSONContent } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { materialLink, ownMember, type Id, type WorkspaceDocument } from '../model/document';
import { locatorLabel, type Material } from '../model/material';
import { isSafeLinkHref } from '../model/richText';

/** A title as a Markdown heading's text: the characters Markdown would read as markup escaped. */
function escapedTitle(title: string): string {
  return title.replace(/[\\`*_[\]<>]/g, (character) => `\\${character}`);
}

/** The heading (when titled), a blank line, the text without trailing white space, and one line feed. */
export function documentMarkdown(title: string, markdown: string): string {
  const trimmedTitle = title.trim();
  const heading = trimmedTitle === '' ? '' : `# ${escapedTitle(trimmedTitle)}\n\n`;
  return `${heading}${markdown.trimEnd()}\n`;
}

export interface TextRange {
  readonly from: number;
  readonly to: number;
}

export const FIND_QUERY_MAX_CHARS = 200;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The text of one text block with the editor position of each of its characters; a hard break reads as a line break. */
function blockText(block: ProseNode, blockPos: number): { text: string; positions: number[] } {
  let text = '';
  const positions: number[] = [];
  block.forEach((child, offset) => {
    const childPos = blockPos + 1 + offset;
    if (child.isText) {
      const childText = child.text ?? '';
      text += childText;
      for (let index = 0; index < childText.length; index += 1) positions.push(childPos + index);
    } else if (child.type.name === 'hardBreak') {
      text += '\n';
      positions.push(childPos);
    }
  });
  return { text, positions };
}

/** Every occurrence of the trimmed query as literal text, ignoring case, block by block. */
export function findMatches(doc: ProseNode, query: string): TextRange[] {
  const needle = query.trim();
  if (needle === '') return [];
  const pattern = new RegExp(escapeRegExp(needle), 'giu');
  const matches: TextRange[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    const { text, positions } = blockText(node, pos);
    for (const match of text.matchAll(pattern)) {
      const start = match.index;
      const end = start + match[0].length;
      matches.push({ from: positions[start] ?? pos, to: (positions[end - 1] ?? pos) + 1 });
    }
    return false;
  });
  return matches;
}

/** "2 of 5", "No matches", or nothing while the query is empty. */
export function findStatus(query: string, current: number, total: number): string {
  if (query.trim() === '') return '';
  return total === 0 ? 'No matches' : `${current + 1} of ${total}`;
}

/** The next match's index, wrapping around at both ends. */
export function stepMatch(current: number, total: number, backwards: boolean): number {
  if (total === 0) return 0;
  return (current + (backwards ? total - 1 : 1)) % total;
}

export interface OutlineEntry {
  readonly level: number;
  readonly text: string;
  readonly pos: number;
}

/** Headings with text that is not blank, in document order. */
export function outlineHeadings(doc: ProseNode): OutlineEntry[] {
  const entries: OutlineEntry[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name !== 'heading') return true;
    if (node.textContent.trim() !== '') entries.push({ level: Number(node.attrs.level), text: node.textContent, pos });
    return false;
  });
  return entries;
}

const DISPLAY_TITLE_BODY_CHARS = 80;
const UNTITLED_MATERIAL = 'Untitled material';
export const REFERENCE_CANDIDATES_SHOWN = 12;

export function displayTitle(material: Pick<Material, 'title' | 'body'>): string {
  const title = material.title.trim();
  if (title !== '') return title;
  const body = material.body.trim();
  return body === '' ? UNTITLED_MATERIAL : body.slice(0, DISPLAY_TITLE_BODY_CHARS);
}

/** The evidence's place as the board shows it, for an excerpt with evidence. */
export function evidenceLabel(material: Material): string | undefined {
  if (material.kind !== 'excerpt' || material.evidence === undefined) return undefined;
  return locatorLabel(material.evidence.selector);
}

export interface ReferenceCandidate {
  readonly id: Id;
  readonly title: string;
  readonly location?: string;
}

/** Materials other than this one, outside boards and the Trash, whose title or quoted text holds every query term. */
export function referenceCandidates(document: WorkspaceDocument, materialId: Id, query: string): ReferenceCandidate[] {
  const terms = query.toLowerCase().trim().split(/\s+/).filter((term) => term !== '');
  const candidates: ReferenceCandidate[] = [];
  for (const material of Object.values(document.objects)) {
    if (material.id === materialId || material.kind === 'board' || ownMember(document.trash, material.id) !== undefined) continue;
    const title = displayTitle(material);
    const haystacks = [title.toLowerCase(), (material.evidence?.selectedText ?? '').toLowerCase()];
    if (!terms.every((term) => haystacks.some((haystack) => haystack.includes(term)))) continue;
    const location = evidenceLabel(material);
    candidates.push({ id: material.id, title, ...(location !== undefined && { location }) });
    if (candidates.length === REFERENCE_CANDIDATES_SHOWN) break;
  }
  return candidates;
}

function linked(text: string, href: string): JSONContent {
  return { type: 'text', text, marks: [{ type: 'link', attrs: { href } }] };
}

function quotationBlock(selectedText: string): JSONContent {
  const content: JSONContent[] = [];
  selectedText.split(/\r\n|\r|\n/).forEach((line, index) => {
    if (index > 0) content.push({ type: 'hardBreak' });
    if (line !== '') content.push({ type: 'text', text: line });
  });
  return { type: 'blockquote', content: [{ type: 'paragraph', ...(content.length > 0 && { content }) }] };
}

/**
 * What a reference inserts: for a quotation its quoted text, then a citation
 * linked to the material (to its place in the source for an excerpt with
 * evidence), and a link to the original web address when there is a safe one.
 */
export function referenceContent(document: WorkspaceDocument, material: Material): JSONContent[] {
  const evidence = material.kind === 'excerpt' ? material.evidence : undefined;
  const revision = evidence === undefined ? undefined : ownMember(document.sourceRevisions, evidence.revisionId);
  const source = material.sourceId === undefined ? undefined : ownMember(document.objects, material.sourceId);
  const title = (evidence !== undefined ? revision?.title : undefined) ?? displayTitle(source ?? material);
  const location = evidenceLabel(material) ?? material.locator;
  const citation = location === undefined || location === '' ? title : `${title} · ${location}`;
  const toSource = evidence !== undefined && source !== undefined;
  const paragraph: JSONContent[] = [linked(citation, materialLink(material.id, toSource ? 'source' : 'material'))];
  const original = revision?.originalUrl ?? source?.url ?? material.url;
  if (isSafeLinkHref(original)) paragraph.push({ type: 'text', text: ' · ' }, linked('Original', original));
  const blocks: JSONContent[] = [];
  if (evidence?.mode === 'quotation' && evidence.selectedText !== '') blocks.push(quotationBlock(evidence.selectedText));
  blocks.push({ type: 'paragraph', content: paragraph });
  return blocks;
}

export interface WritingViewState {
  readonly scroll: number;
  readonly selection: TextRange | null;
}

const WRITING_VIEW_PREFIX = 'mivora-writing-view:';

export function writingViewKey(document: Pick<WorkspaceDocument, 'libraryId'>, materialId: Id): string {
  return `${WRITING_VIEW_PREFIX}${document.libraryId ?? 'local'}:${materialId}`;
}

/** The stored view state's usable parts; storage failures and malformed values give nothing. */
export function readWritingView(key: string): { scroll?: number; selection?: TextRange } {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(key) ?? 'null');
    if (typeof stored !== 'object' || stored === null) return {};
    const { scroll, selection } = stored as { scroll?: unknown; selection?: unknown };
    const range = selection as { from?: unknown; to?: unknown } | null | undefined;
    return {
      ...(typeof scroll === 'number' && Number.isFinite(scroll) && { scroll: Math.max(0, scroll) }),
      ...(range != null && Number.isInteger(range.from) && Number.isInteger(range.to) && { selection: { from: range.from as number, to: range.to as number } }),
    };
  } catch {
    return {};
  }
}

export function writeWritingView(key: string, state: WritingViewState): void {
  try {
    localStorage.setItem(key, JSON.stringify(state));
  } catch {
    // A full or refused storage only loses the place to come back to.
  }
}
