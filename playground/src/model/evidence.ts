/**
 * The evidence a reader keeps in a source revision besides its original: the
 * highlights of a PDF with the page places they point at, and the accessibility
 * record (plain transcript and closed captions) of audio and video. Also the
 * value conventions that the timed evidence of transcripts.ts, the rich-text
 * and material checks and the document validator share.
 *
 * Every check takes values as they come from outside (parsed JSON, or records
 * built by the reducer), answers true or false and never repairs. Members are
 * read as the record's own properties only, so a name such as "constructor" never
 * reaches the object prototype. Numbers are read by value (3.0 is 3); lengths
 * count UTF-16 code units and sizes UTF-8 bytes.
 */

import { isValidId, ownMember } from './ids';
import { utf8Length } from './text';

export const PDF_MAX_PAGE_INDEX = 99_999;
export const PDF_REGION_MAX_RECTS = 250;
export const PDF_MAX_CONTINUATION_REGIONS = 2;
/** How far past its first page a highlight may reach: three pages in all. */
export const PDF_MAX_FOLLOWING_PAGES = 2;
export const PDF_HIGHLIGHT_TEXT_MAX_CODE_UNITS = 12_000;
export const PDF_MAX_HIGHLIGHTS = 500;
export const PDF_MAX_REVISION_RECTS = 6_000;
export const ACCESSIBILITY_TRANSCRIPT_MAX_BYTES = 262_144;
export const CAPTION_MAX_CUES = 3_000;
/** 1,000 hours. */
export const CAPTION_MAX_END_MS = 3_600_000_000;
/** All cue texts together. */
export const CAPTION_TEXT_MAX_BYTES = 262_144;

/** Rectangles are fractions of the page; rounding in the reader may push an edge a little past it. */
const PAGE_EDGE_TOLERANCE = 1.00001;
const LANGUAGE_TAG_PATTERN = /^[A-Za-z]{2,8}(?:-[A-Za-z0-9]{1,8}){0,4}$/;
const CUE_FORBIDDEN_CHARACTERS_PATTERN = /[\r\0]/;
const ACCESSIBILITY_KEYS: ReadonlySet<string> = new Set(['transcript', 'captions']);
const CAPTIONS_KEYS = ['language', 'cues'] as const;
const CUE_KEYS = ['startMs', 'endMs', 'text'] as const;

/** A JSON object as these checks read it: not null and not an array. */
export type JsonRecord = Readonly<Record<string, unknown>>;

export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The record's own member of that name; undefined when it has none. */
export function field(record: JsonRecord, name: string): unknown {
  return ownMember(record, name);
}

/** Held by the record with any value but undefined, which records built in code use for absent; null counts. */
export function isPresent(record: JsonRecord, name: string): boolean {
  return field(record, name) !== undefined;
}

/** A whole number from 0 to 2^53 − 1. */
export function isSafeWholeNumber(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

/** Empty, or only what the string trim removes. */
export function isBlank(text: string): boolean {
  return text.trim() === '';
}

/** A string that parses as a date, as creation and capture times are stored. */
export function isDateText(value: unknown): boolean {
  return typeof value === 'string' && Number.isFinite(Date.parse(value));
}

/** A string that is not blank and at most `maxCodeUnits` long. */
export function isNonBlankText(value: unknown, maxCodeUnits: number): boolean {
  return typeof value === 'string' && value.length <= maxCodeUnits && !isBlank(value);
}

function isWholeNumberUpTo(value: unknown, max: number): value is number {
  return isSafeWholeNumber(value) && value <= max;
}

function isPageFraction(value: unknown): value is number {
  return typeof value === 'number' && value >= 0 && value <= 1;
}

function isValidRect(rect: unknown): boolean {
  if (!isRecord(rect)) return false;
  const [x, y, w, h] = [field(rect, 'x'), field(rect, 'y'), field(rect, 'w'), field(rect, 'h')];
  if (!isPageFraction(x) || !isPageFraction(y) || !isPageFraction(w) || !isPageFraction(h)) return false;
  return w > 0 && h > 0 && x + w <= PAGE_EDGE_TOLERANCE && y + h <= PAGE_EDGE_TOLERANCE;
}

function hasValidOffsets(region: JsonRecord): boolean {
  const offsets = field(region, 'offsets');
  if (offsets === undefined) return true;
  if (!isRecord(offsets)) return false;
  const start = field(offsets, 'start');
  const end = field(offsets, 'end');
  return isSafeWholeNumber(start) && isSafeWholeNumber(end) && start < end;
}

interface PageRegion {
  readonly page: number;
  readonly rectCount: number;
}

function pageRegion(region: unknown): PageRegion | undefined {
  if (!isRecord(region)) return undefined;
  const page = field(region, 'page');
  if (!isWholeNumberUpTo(page, PDF_MAX_PAGE_INDEX) || !hasValidOffsets(region)) return undefined;
  const rects = field(region, 'rects');
  if (!Array.isArray(rects) || rects.length === 0 || rects.length > PDF_REGION_MAX_RECTS) return undefined;
  for (const rect of rects) {
    if (!isValidRect(rect)) return undefined;
  }
  return { page, rectCount: rects.length };
}

/** Continuation regions sit on strictly later pages, at most two pages past the first. */
function continuationRectCount(selector: JsonRecord, firstPage: number): number | undefined {
  const regions = field(selector, 'continuation');
  if (regions === undefined) return 0;
  if (!Array.isArray(regions) || regions.length === 0 || regions.length > PDF_MAX_CONTINUATION_REGIONS) {
    return undefined;
  }
  let rectCount = 0;
  let previousPage = firstPage;
  for (const region of regions) {
    const next = pageRegion(region);
    if (next === undefined || next.page <= previousPage || next.page > firstPage + PDF_MAX_FOLLOWING_PAGES) {
      return undefined;
    }
    rectCount += next.rectCount;
    previousPage = next.page;
  }
  return rectCount;
}

/** The rectangles of a valid selector with its continuation, for the revision's total. */
function pdfRectCount(revision: unknown, selector: unknown, text: unknown): number | undefined {
  if (!isRecord(revision) || !isRecord(selector)) return undefined;
  if (field(revision, 'kind') !== 'pdf' || field(selector, 'kind') !== 'pdf') return undefined;
  // The form of the hash is the document validator's concern.
  if (!isPresent(revision, 'mediaHash')) return undefined;
  if (!isNonBlankText(text, PDF_HIGHLIGHT_TEXT_MAX_CODE_UNITS)) return undefined;
  const first = pageRegion(selector);
  if (first === undefined) return undefined;
  const following = continuationRectCount(selector, first.page);
  return following === undefined ? undefined : first.rectCount + following;
}

/**
 * A page region: a whole page index up to 99,999, optional text offsets
 * {start, end} with start < end, and 1 to 250 rectangles inside the page.
 */
export function isValidPdfRegion(region: unknown): boolean {
  return pageRegion(region) !== undefined;
}

/**
 * A PDF place in a PDF revision that has an original: a valid region continued
 * by at most two regions on the next two pages, in page order, selecting a text
 * that is not blank and at most 12,000 code units long.
 */
export function isValidPdfSelector(revision: unknown, selector: unknown, text: unknown): boolean {
  return pdfRectCount(revision, selector, text) !== undefined;
}

/**
 * True when the revision has no `pdfHighlights`, or is a PDF revision with at
 * most 500 highlights of distinct ids whose selectors fit their texts and hold at
 * most 6,000 rectangles in all.
 */
export function isValidPdfHighlights(revision: unknown): boolean {
  if (!isRecord(revision)) return true;
  const highlights = field(revision, 'pdfHighlights');
  if (highlights === undefined) return true;
  if (!Array.isArray(highlights) || field(revision, 'kind') !== 'pdf') return false;
  if (highlights.length > PDF_MAX_HIGHLIGHTS) return false;
  const idsSeen = new Set<string>();
  let totalRects = 0;
  for (const highlight of highlights) {
    if (!isRecord(highlight)) return false;
    const id = field(highlight, 'id');
    if (!isValidId(id) || idsSeen.has(id)) return false;
    idsSeen.add(id);
    const text = field(highlight, 'text');
    if (typeof text !== 'string') return false;
    const rectCount = pdfRectCount(revision, field(highlight, 'selector'), text);
    if (rectCount === undefined) return false;
    totalRects += rectCount;
    if (totalRects > PDF_MAX_REVISION_RECTS) return false;
  }
  return true;
}

function hasExactKeys(record: JsonRecord, keys: readonly string[]): boolean {
  return Object.keys(record).length === keys.length && keys.every((key) => Object.hasOwn(record, key));
}

function hasOtherThanSpaceOrTab(text: string, start: number, end: number): boolean {
  for (let index = start; index < end; index += 1) {
    const character = text[index];
    if (character !== ' ' && character !== '\t') return true;
  }
  return false;
}

/** Lines split at LF, none empty or only spaces and tabs; no CR and no NUL anywhere. */
function isValidCueText(text: unknown): text is string {
  if (typeof text !== 'string' || CUE_FORBIDDEN_CHARACTERS_PATTERN.test(text)) return false;
  for (let lineStart = 0; ; ) {
    const lineFeed = text.indexOf('\n', lineStart);
    const lineEnd = lineFeed < 0 ? text.length : lineFeed;
    if (!hasOtherThanSpaceOrTab(text, lineStart, lineEnd)) return false;
    if (lineFeed < 0) return true;
    lineStart = lineFeed + 1;
  }
}

function areValidCues(cues: unknown): boolean {
  if (!Array.isArray(cues) || cues.length === 0 || cues.length > CAPTION_MAX_CUES) return false;
  let previousStart = 0;
  let textBytes = 0;
  for (const cue of cues) {
    if (!isRecord(cue) || !hasExactKeys(cue, CUE_KEYS)) return false;
    const startMs = field(cue, 'startMs');
    const endMs = field(cue, 'endMs');
    const text = field(cue, 'text');
    if (!isSafeWholeNumber(startMs) || !isSafeWholeNumber(endMs)) return false;
    if (startMs < previousStart || endMs <= startMs || endMs > CAPTION_MAX_END_MS) return false;
    if (!isValidCueText(text)) return false;
    textBytes += utf8Length(text, CAPTION_TEXT_MAX_BYTES - textBytes);
    if (textBytes > CAPTION_TEXT_MAX_BYTES) return false;
    previousStart = startMs;
  }
  return true;
}

function areValidCaptions(captions: unknown): boolean {
  if (!isRecord(captions) || !hasExactKeys(captions, CAPTIONS_KEYS)) return false;
  const language = field(captions, 'language');
  if (typeof language !== 'string' || !LANGUAGE_TAG_PATTERN.test(language)) return false;
  return areValidCues(field(captions, 'cues'));
}

/**
 * The accessibility record of a revision of `kind`: missing, or an object of
 * audio or video holding a transcript (at most 256 KiB), captions (video only)
 * or both and nothing else. Captions are exactly a language tag and 1 to 3,000
 * cues of exactly {startMs, endMs, text}, in order of start, each ending after
 * its start and by 1,000 hours, their texts at most 256 KiB together.
 */
export function isValidAccessibility(value: unknown, kind: unknown): boolean {
  if (value === undefined) return true;
  if (!isRecord(value) || (kind !== 'audio' && kind !== 'video')) return false;
  const keys = Object.keys(value);
  if (keys.length === 0 || !keys.every((key) => ACCESSIBILITY_KEYS.has(key))) return false;
  const transcript = field(value, 'transcript');
  if (transcript !== undefined) {
    if (typeof transcript !== 'string') return false;
    if (utf8Length(transcript, ACCESSIBILITY_TRANSCRIPT_MAX_BYTES) > ACCESSIBILITY_TRANSCRIPT_MAX_BYTES) return false;
  }
  const captions = field(value, 'captions');
  if (captions === undefined) return true;
  return kind === 'video' && areValidCaptions(captions);
}
