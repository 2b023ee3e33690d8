// How text enters and leaves the editor: the document shown for a material,
// plain text as paragraphs, Markdown to and from the stored rich-text value,
// and the test that decides whether a pasted text is read as Markdown.

import type { JSONContent } from '@tiptap/core';
import { MarkdownManager } from '@tiptap/markdown';
import { marked } from 'marked';
import type { RichTextValue } from '../../model/material';
import { isSafeLinkHref, isValidRichText, toStoredRichText } from '../../model/richText';
import { MARKDOWN_INDENTATION, inkExtensions } from './inkExtensions';

let converter: MarkdownManager | undefined;

/** Built once, on first use: the converter holds a parser for the whole extension set. */
function markdownConverter(): MarkdownManager {
  converter ??= new MarkdownManager({ extensions: inkExtensions(), indentation: MARKDOWN_INDENTATION });
  return converter;
}

/** Each line a paragraph of that line as one text node; an empty line an empty paragraph. */
export function plainTextDocument(text: string): JSONContent {
  const paragraphs = text
    .split(/\r\n|\r|\n/)
    .map((line): JSONContent => (line === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text: line }] }));
  return { type: 'doc', content: paragraphs };
}

const RAW_HTML_RUN = /<[/!?A-Za-z][^<>]*>/g;
const KEPT_INLINE_TAG = /^<\/?\s*(?:u|em|i|strong|b|s|del|code|br)\s*\/?\s*>$/i;

/**
 * Raw HTML is text to us, except the few inline tags that map onto marks and
 * automatic links to addresses the stored value accepts: anything else the
 * converter would drop as HTML, losing what the user wrote.
 */
function escapeRawHtml(markdown: string): string {
  return markdown.replace(RAW_HTML_RUN, (run) => {
    if (KEPT_INLINE_TAG.test(run) || isSafeLinkHref(run.slice(1, -1))) return run;
    return `&lt;${run.slice(1, -1)}&gt;`;
  });
}

/**
 * Markdown the editor has no node for. The converter drops such blocks whole
 * (an image keeps only its description), so a body read that way would lose
 * text, and the first edit would save the loss.
 */
const TEXT_LOSING_TOKENS: ReadonlySet<string> = new Set(['code', 'table', 'image']);

function losesText(markdown: string): boolean {
  let found = false;
  marked.walkTokens(marked.lexer(markdown), (token) => {
    found ||= TEXT_LOSING_TOKENS.has(token.type);
  });
  return found;
}

/** The stored value of a Markdown text; undefined when it cannot be read whole or holds what the value does not allow. */
export function markdownToRichText(markdown: string): RichTextValue | undefined {
  let doc: JSONContent;
  try {
    const escaped = escapeRawHtml(markdown);
    if (losesText(escaped)) return undefined;
    doc = markdownConverter().parse(escaped);
  } catch {
    return undefined;
  }
  return toStoredRichText(doc);
}

export function richTextToMarkdown(value: RichTextValue): string {
  return markdownConverter().serialize(value.doc as JSONContent);
}

/**
 * The document to show for a material: its rich text when valid, else its body
 * read as Markdown, else its body as plain paragraphs. An invalid stored value
 * never blocks editing; the first edit writes a fresh one.
 */
export function initialEditorDoc(body: string, richText?: unknown): JSONContent {
  if (isValidRichText(richText)) return richText.doc as JSONContent;
  return (markdownToRichText(body)?.doc as JSONContent | undefined) ?? plainTextDocument(body);
}

/** Texts whose Markdown reading would lose or garble content: code, images, HTML and tables. */
const NOT_MARKDOWN = [/^ {0,3}(?:```|~~~)/m, /!\[[^\]]*\]\(/, /<[/!A-Za-z]/, /^\s*\|.*\|\s*$/m];
const MARKDOWN_SIGNS = [
  /^ {0,3}(?:#{1,3} |>[ \t]|[-*+] |\d+[.)] )/m,
  /\*\*[^*]+\*\*/,
  /(?<!\*)\*[^*\n]+\*(?!\*)/,
  /(?<!_)_[^_\n]+_(?!_)/,
  /\[[^\]\n]*\]\([^)\n]*\)/,
];

/** Whether a pasted plain text is read as Markdown rather than put in as typed. */
export function looksLikeMarkdown(text: string): boolean {
  if (NOT_MARKDOWN.some((pattern) => pattern.test(text))) return false;
  return MARKDOWN_SIGNS.some((pattern) => pattern.test(text));
}

/**
 * The fields an edit writes into a material. Only notes and documents may
 * hold a stored value; a value that is absent clears the stale one, so the
 * body and its rich text never disagree.
 */
export function materialTextFields(kind: string, value: { body: string; richText?: RichTextValue | undefined }): { body: string; richText?: RichTextValue | undefined } {
  if (kind !== 'note' && kind !== 'document') return { body: value.body };
  return { body: value.body, richText: isValidRichText(value.richText) ? value.richText : undefined };
}

/**
 * Whether the editor can hold a material's text whole: a stored value it can
 * show, or a body whose Markdown reading loses nothing. A body with code
 * blocks, tables or images would be rewritten as escaped paragraphs by the
 * first edit, so such a text is edited as typed instead.
 */
export function editorHoldsWhole(body: string, richText?: unknown): boolean {
  return isValidRichText(richText) || markdownToRichText(body) !== undefined;
}
