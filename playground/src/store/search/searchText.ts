// How the search dialog matches words in the page itself: prefix matching of
// titles, the content matcher that also knows quoted phrases, and the rank
// that orders titles against the query. Materials are prefix-matched by the
// board list's own matcher, over their whole text.
import type { Material, SourceRevision } from '../../model/material';
import { ownMember, type WorkspaceDocument } from '../../model/document';

const WORD = /[\p{L}\p{N}]+/gu;

/** The runs of letters and digits of `text`, in lower case. */
export function wordsOf(text: string, lower: (text: string) => string = (value) => value.toLowerCase()): string[] {
  return lower(text).match(WORD) ?? [];
}

const localeLower = (text: string) => text.toLocaleLowerCase();

function everyWordBegins(queryWords: readonly string[], textWords: readonly string[]): boolean {
  return queryWords.every((queryWord) => textWords.some((word) => word.startsWith(queryWord)));
}

function containsRun(queryWords: readonly string[], textWords: readonly string[]): boolean {
  for (let start = 0; start + queryWords.length <= textWords.length; start += 1) {
    if (queryWords.every((queryWord, offset) => textWords[start + offset] === queryWord)) return true;
  }
  return false;
}

/** A trimmed query of at least two characters wrapped in double quotes asks for a phrase. */
export function isPhraseQuery(query: string): boolean {
  const trimmed = query.trim();
  return trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"');
}

/**
 * The content matcher: a quoted query needs its words consecutive and in
 * order, any other needs every query word to begin some word of the text.
 * No query words never match.
 */
export function textMatches(query: string, text: string): boolean {
  const queryWords = wordsOf(query, localeLower);
  if (queryWords.length === 0) return false;
  const textWords = wordsOf(text, localeLower);
  return isPhraseQuery(query) ? containsRun(queryWords, textWords) : everyWordBegins(queryWords, textWords);
}

/** Every query word begins a word of the text; an empty query matches only when it is empty. */
export function prefixMatches(query: string, text: string): boolean {
  const queryWords = wordsOf(query);
  if (queryWords.length === 0) return query.length === 0;
  return everyWordBegins(queryWords, wordsOf(text));
}

/** 0 for an equal title, 1 for one that begins with the query, 2 for one that holds it, else 3. */
export function titleRank(title: string, query: string): number {
  const lowerTitle = title.toLowerCase();
  const lowerQuery = query.trim().toLowerCase();
  if (lowerTitle === lowerQuery) return 0;
  if (lowerTitle.startsWith(lowerQuery)) return 1;
  if (lowerTitle.includes(lowerQuery)) return 2;
  return 3;
}

export function activeRevision(document: WorkspaceDocument, material: Material): SourceRevision | undefined {
  return material.activeRevisionId === undefined ? undefined : ownMember(document.sourceRevisions, material.activeRevisionId);
}

/**
 * The query's words as they are marked in a snippet: every word of the text
 * that begins with one of them, the longer query words tried first.
 */
export function markedParts(text: string, query: string): { readonly text: string; readonly marked: boolean }[] {
  const queryWords = [...new Set(wordsOf(query))].sort((a, b) => b.length - a.length);
  if (queryWords.length === 0) return [{ text, marked: false }];
  const parts: { text: string; marked: boolean }[] = [];
  let last = 0;
  for (const match of text.matchAll(WORD)) {
    const word = match[0].toLowerCase();
    if (!queryWords.some((queryWord) => word.startsWith(queryWord))) continue;
    const start = match.index ?? 0;
    if (start > last) parts.push({ text: text.slice(last, start), marked: false });
    parts.push({ text: match[0], marked: true });
    last = start + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), marked: false });
  return parts;
}
