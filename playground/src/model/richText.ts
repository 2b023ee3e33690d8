/**
 * Rich text of notes and documents: the stored value {version: 1, doc} that sits
 * in a material's `richText` beside its plain `body`, in the shape of the
 * editor's document tree.
 *
 * The native model library checks the same rules; both sides read the shared
 * vectors under tests/vectors/rich-text. The one deliberate difference: numbers
 * are read here by value, so a `level` written 2.0 is the level 2, while native
 * code refuses it by its notation.
 *
 * Values come from outside (loaded documents, archives, the editor), so every
 * member is read as an own property and hostile input only ever answers false:
 * the walk stops below RICH_TEXT_MAX_DEPTH and after RICH_TEXT_MAX_NODES nodes,
 * counting each node before looking at it, and sizes stop counting at their
 * limits. The checks answer true or false and never repair.
 */

import { remapMaterialLinks, type Id } from './document';
import { field, isRecord, type JsonRecord } from './evidence';
import type { RichTextMark, RichTextNode, RichTextValue } from './material';
import { utf8Length } from './text';

export const RICH_TEXT_VERSION = 1;
/** The doc node lies at depth 0 and its children at depth 1. */
export const RICH_TEXT_MAX_DEPTH = 40;
export const RICH_TEXT_MAX_NODES = 30_000;
/** All text nodes together. */
export const RICH_TEXT_MAX_TEXT_BYTES = 1_048_576;
export const RICH_TEXT_MAX_MARKS_PER_NODE = 6;
export const LINK_HREF_MAX_BYTES = 4_096;
export const LINK_TITLE_MAX_BYTES = 1_024;
const HEADING_MIN_LEVEL = 1;
const HEADING_MAX_LEVEL = 3;
const LIST_MIN_START = 0;
const LIST_MAX_START = 1_000_000_000;
const DEFAULT_HEADING_LEVEL = 1;
const DEFAULT_LIST_START = 1;

function memberCount(record: JsonRecord): number {
  return Object.keys(record).length;
}

function hasOnlyMembers(record: JsonRecord, allowed: ReadonlySet<string>): boolean {
  return Object.keys(record).every((name) => allowed.has(name));
}

/** An object of exactly one member `name` whose value is a whole number in range. */
function isIntAttr(attrs: unknown, name: string, lowest: number, highest: number): boolean {
  if (!isRecord(attrs) || memberCount(attrs) !== 1) return false;
  const value = field(attrs, name);
  return Number.isInteger(value) && (value as number) >= lowest && (value as number) <= highest;
}

function isCheckedAttr(attrs: unknown): boolean {
  return isRecord(attrs) && memberCount(attrs) === 1 && typeof field(attrs, 'checked') === 'boolean';
}

interface NodeRule {
  readonly members: ReadonlySet<string>;
  /** Empty for the leaves, which may carry marks instead. */
  readonly childTypes: ReadonlySet<string>;
  readonly fewestChildren: number;
  readonly isValidAttrs?: (attrs: unknown) => boolean;
  readonly firstChildIsParagraph?: boolean;
}

const CONTAINER_MEMBERS: ReadonlySet<string> = new Set(['type', 'content']);
const CONTAINER_WITH_ATTRS_MEMBERS: ReadonlySet<string> = new Set(['type', 'content', 'attrs']);
const BLOCK_TYPES: ReadonlySet<string> = new Set([
  'paragraph',
  'heading',
  'blockquote',
  'bulletList',
  'orderedList',
  'taskList',
]);
const INLINE_TYPES: ReadonlySet<string> = new Set(['text', 'hardBreak']);
const NO_CHILDREN: ReadonlySet<string> = new Set();

/** A Map, so that a type named like a prototype member finds no rule. */
const NODE_RULES: ReadonlyMap<string, NodeRule> = new Map<string, NodeRule>([
  ['doc', { members: CONTAINER_MEMBERS, childTypes: BLOCK_TYPES, fewestChildren: 1 }],
  ['blockquote', { members: CONTAINER_MEMBERS, childTypes: BLOCK_TYPES, fewestChildren: 1 }],
  ['paragraph', { members: CONTAINER_MEMBERS, childTypes: INLINE_TYPES, fewestChildren: 0 }],
  [
    'heading',
    {
      members: CONTAINER_WITH_ATTRS_MEMBERS,
      childTypes: INLINE_TYPES,
      fewestChildren: 0,
      isValidAttrs: (attrs) => isIntAttr(attrs, 'level', HEADING_MIN_LEVEL, HEADING_MAX_LEVEL),
    },
  ],
  ['bulletList', { members: CONTAINER_MEMBERS, childTypes: new Set(['listItem']), fewestChildren: 1 }],
  [
    'orderedList',
    {
      members: CONTAINER_WITH_ATTRS_MEMBERS,
      childTypes: new Set(['listItem']),
      fewestChildren: 1,
      isValidAttrs: (attrs) => isIntAttr(attrs, 'start', LIST_MIN_START, LIST_MAX_START),
    },
  ],
  ['taskList', { members: CONTAINER_MEMBERS, childTypes: new Set(['taskItem']), fewestChildren: 1 }],
  [
    'listItem',
    { members: CONTAINER_MEMBERS, childTypes: BLOCK_TYPES, fewestChildren: 1, firstChildIsParagraph: true },
  ],
  [
    'taskItem',
    {
      members: CONTAINER_WITH_ATTRS_MEMBERS,
      childTypes: BLOCK_TYPES,
      fewestChildren: 1,
      isValidAttrs: isCheckedAttr,
      firstChildIsParagraph: true,
    },
  ],
  ['text', { members: new Set(['type', 'text', 'marks']), childTypes: NO_CHILDREN, fewestChildren: 0 }],
  ['hardBreak', { members: new Set(['type', 'marks']), childTypes: NO_CHILDREN, fewestChildren: 0 }],
]);

const SIMPLE_MARK_TYPES: ReadonlySet<string> = new Set(['bold', 'italic', 'strike', 'underline', 'code']);
const LINK_MARK_TYPE = 'link';
const LINK_MARK_MEMBERS = 2;
const LINK_ATTRS_MEMBERS: ReadonlySet<string> = new Set(['href', 'title']);

/**
 * Controls, white space and backslashes anywhere in an address: browsers drop or
 * reinterpret them while parsing, so an address holding one may open something
 * other than what it shows.
 */
const REFUSED_IN_HREF = /[\u0000-\u001f\u007f-\u009f\\]|\p{White_Space}/u;
/**
 * Case-insensitive without the "u" flag on purpose: Unicode case folding would
 * let "ſ" (U+017F) stand for "s" in the scheme.
 */
const WEB_LINK_AUTHORITY = /^https?:\/\/([^/?#]+)/i;

/**
 * True for an http or https address of at most 4,096 UTF-8 bytes with a
 * non-empty authority without "@", and no control character, white space or
 * backslash anywhere: `javascript:`, `data:` and every other scheme fail.
 */
export function isSafeLinkHref(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  if (utf8Length(value, LINK_HREF_MAX_BYTES) > LINK_HREF_MAX_BYTES) return false;
  if (REFUSED_IN_HREF.test(value)) return false;
  const authority = WEB_LINK_AUTHORITY.exec(value)?.[1];
  return authority !== undefined && !authority.includes('@');
}

function isValidLinkTitle(title: unknown): boolean {
  if (title === undefined) return true;
  if (typeof title !== 'string') return false;
  return utf8Length(title, LINK_TITLE_MAX_BYTES) <= LINK_TITLE_MAX_BYTES && !title.includes('\0');
}

function isValidLinkMark(mark: JsonRecord): boolean {
  if (memberCount(mark) !== LINK_MARK_MEMBERS) return false;
  const attrs = field(mark, 'attrs');
  if (!isRecord(attrs) || !hasOnlyMembers(attrs, LINK_ATTRS_MEMBERS)) return false;
  return isSafeLinkHref(field(attrs, 'href')) && isValidLinkTitle(field(attrs, 'title'));
}

function isValidMark(mark: JsonRecord, type: string): boolean {
  if (SIMPLE_MARK_TYPES.has(type)) return memberCount(mark) === 1;
  return type === LINK_MARK_TYPE && isValidLinkMark(mark);
}

function areValidMarks(marks: unknown): boolean {
  if (marks === undefined) return true;
  if (!Array.isArray(marks) || marks.length > RICH_TEXT_MAX_MARKS_PER_NODE) return false;
  const typesSeen = new Set<string>();
  for (const mark of marks) {
    if (!isRecord(mark)) return false;
    const type = field(mark, 'type');
    const typeName = typeof type === 'string' ? type : '';
    if (typesSeen.has(typeName)) return false;
    typesSeen.add(typeName);
    if (!isValidMark(mark, typeName)) return false;
  }
  return true;
}

/** Shared by the whole walk of one value. */
interface WalkCounters {
  nodesSeen: number;
  textBytesSeen: number;
}

function isValidText(node: JsonRecord, counters: WalkCounters): boolean {
  const text = field(node, 'text');
  if (typeof text !== 'string') return false;
  counters.textBytesSeen += utf8Length(text, RICH_TEXT_MAX_TEXT_BYTES - counters.textBytesSeen);
  // The limit first, so an oversized text is never searched for NUL.
  return text !== '' && counters.textBytesSeen <= RICH_TEXT_MAX_TEXT_BYTES && !text.includes('\0');
}

function hasValidChildren(node: JsonRecord, rule: NodeRule, depth: number, counters: WalkCounters): boolean {
  const content = field(node, 'content');
  if (content === undefined) return rule.fewestChildren === 0;
  if (!Array.isArray(content) || content.length < rule.fewestChildren) return false;
  for (const child of content) {
    const childType = isRecord(child) ? field(child, 'type') : undefined;
    if (typeof childType !== 'string' || !rule.childTypes.has(childType)) return false;
    if (!isValidNode(child, depth + 1, counters)) return false;
  }
  if (rule.firstChildIsParagraph !== true) return true;
  const first: unknown = content[0];
  return isRecord(first) && field(first, 'type') === 'paragraph';
}

function isValidNode(node: unknown, depth: number, counters: WalkCounters): boolean {
  counters.nodesSeen += 1;
  if (depth > RICH_TEXT_MAX_DEPTH || counters.nodesSeen > RICH_TEXT_MAX_NODES || !isRecord(node)) return false;
  const type = field(node, 'type');
  const rule = typeof type === 'string' ? NODE_RULES.get(type) : undefined;
  if (rule === undefined || !hasOnlyMembers(node, rule.members)) return false;
  if (rule.isValidAttrs !== undefined && !rule.isValidAttrs(field(node, 'attrs'))) return false;
  if (type === 'text' && !isValidText(node, counters)) return false;
  if (rule.childTypes.size === 0) return areValidMarks(field(node, 'marks'));
  return hasValidChildren(node, rule, depth, counters);
}

/** True when `value` is a valid stored rich-text value. */
export function isValidRichText(value: unknown): value is RichTextValue {
  if (!isRecord(value) || memberCount(value) !== 2) return false;
  if (field(value, 'version') !== RICH_TEXT_VERSION) return false;
  const doc = field(value, 'doc');
  if (!isRecord(doc) || field(doc, 'type') !== 'doc') return false;
  return isValidNode(doc, 0, { nodesSeen: 0, textBytesSeen: 0 });
}

/** A node of the editor's document as the editor hands it out (ProseMirror JSON). */
export interface EditorNode {
  readonly type?: string;
  readonly text?: string;
  readonly attrs?: Readonly<Record<string, unknown>>;
  readonly marks?: readonly EditorMark[];
  readonly content?: readonly EditorNode[];
}

export interface EditorMark {
  readonly type?: string;
  readonly attrs?: Readonly<Record<string, unknown>>;
}

function storedAttrs(type: unknown, attrs: JsonRecord): JsonRecord | undefined {
  switch (type) {
    case 'heading':
      return { level: field(attrs, 'level') ?? DEFAULT_HEADING_LEVEL };
    case 'orderedList':
      return { start: field(attrs, 'start') ?? DEFAULT_LIST_START };
    case 'taskItem':
      return { checked: field(attrs, 'checked') === true };
    default:
      return undefined;
  }
}

/** Simple marks keep their type alone, safe links their address and a non-empty title; the rest go. */
function storedMark(mark: unknown): RichTextMark[] {
  if (!isRecord(mark)) return [];
  const type = field(mark, 'type');
  if (typeof type === 'string' && SIMPLE_MARK_TYPES.has(type)) return [{ type }];
  if (type !== LINK_MARK_TYPE) return [];
  const attrs = field(mark, 'attrs');
  const href = isRecord(attrs) ? field(attrs, 'href') : undefined;
  if (!isSafeLinkHref(href)) return [];
  const title = isRecord(attrs) ? field(attrs, 'title') : undefined;
  return [{ type: LINK_MARK_TYPE, attrs: { href, ...(typeof title === 'string' && title !== '' && { title }) } }];
}

/** The stored copy of an editor node; undefined for a missing node or one too deep. */
function storedNode(node: unknown, depth: number): RichTextNode | undefined {
  if (!isRecord(node) || depth > RICH_TEXT_MAX_DEPTH) return undefined;
  const type = field(node, 'type');
  const rawAttrs = field(node, 'attrs');
  const attrs = storedAttrs(type, isRecord(rawAttrs) ? rawAttrs : {});
  const rawMarks = field(node, 'marks');
  const marks = Array.isArray(rawMarks) ? rawMarks.flatMap(storedMark) : [];
  const rawContent = field(node, 'content');
  let content: RichTextNode[] | undefined;
  if (Array.isArray(rawContent) && rawContent.length > 0) {
    content = [];
    for (const child of rawContent) {
      const storedChild = storedNode(child, depth + 1);
      if (storedChild === undefined) return undefined;
      content.push(storedChild);
    }
  } else if (type === 'doc') {
    content = [{ type: 'paragraph' }];
  }
  const stored = {
    type,
    ...(type === 'text' && { text: field(node, 'text') }),
    ...(attrs !== undefined && { attrs }),
    ...(marks.length > 0 && { marks }),
    ...(content !== undefined && { content }),
  };
  return stored as RichTextNode;
}

/**
 * The stored value of the editor's document, keeping only what the stored form
 * allows: unknown marks and unsafe links are dropped (their text stays), and an
 * empty document becomes one empty paragraph. Undefined when the result would
 * still not be valid; the material then keeps only its plain body.
 */
export function toStoredRichText(editorDoc: EditorNode | null | undefined): RichTextValue | undefined {
  const doc = storedNode(editorDoc, 0);
  if (doc === undefined) return undefined;
  const value = { version: RICH_TEXT_VERSION, doc };
  return isValidRichText(value) ? value : undefined;
}

type LinkRemap = (href: string) => string;

function remappedMark(mark: unknown, remapHref: LinkRemap): unknown {
  if (!isRecord(mark) || field(mark, 'type') !== LINK_MARK_TYPE) return mark;
  const attrs = field(mark, 'attrs');
  const href = isRecord(attrs) ? field(attrs, 'href') : undefined;
  if (!isRecord(attrs) || typeof href !== 'string') return mark;
  const remappedHref = remapHref(href);
  return remappedHref === href ? mark : { ...mark, attrs: { ...attrs, href: remappedHref } };
}

function remappedList(list: unknown, remapEntry: (entry: unknown) => unknown): unknown {
  if (!Array.isArray(list)) return list;
  const remapped = list.map(remapEntry);
  return remapped.every((entry, index) => entry === list[index]) ? list : remapped;
}

/**
 * The node with the links of its subtree remapped, sharing every part that did
 * not change. A subtree deeper than any valid value allows is kept as it is:
 * the value is refused wherever it is checked, and the walk stays bounded.
 */
function remappedNode(node: unknown, depth: number, remapHref: LinkRemap): unknown {
  if (!isRecord(node) || depth > RICH_TEXT_MAX_DEPTH) return node;
  const marks = field(node, 'marks');
  const content = field(node, 'content');
  const newMarks = remappedList(marks, (mark) => remappedMark(mark, remapHref));
  const newContent = remappedList(content, (child) => remappedNode(child, depth + 1, remapHref));
  if (newMarks === marks && newContent === content) return node;
  return {
    ...node,
    ...(newMarks !== marks && { marks: newMarks }),
    ...(newContent !== content && { content: newContent }),
  };
}

/**
 * The value with the internal material links of its link marks pointed at new
 * ids (through `idMap`, else through `fallback`); other links, all text and
 * every other member stay, and top-level members besides `doc` are dropped.
 */
export function remapRichTextLinks(
  value: RichTextValue | null | undefined,
  idMap: ReadonlyMap<Id, Id>,
  fallback?: (oldId: Id) => Id | undefined,
): RichTextValue | undefined {
  if (value == null) return undefined;
  const remapHref: LinkRemap = (href) => remapMaterialLinks(href, idMap, fallback);
  const doc = isRecord(value) ? field(value, 'doc') : undefined;
  return { version: RICH_TEXT_VERSION, doc: remappedNode(doc, 0, remapHref) as RichTextNode };
}
