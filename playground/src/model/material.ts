/**
 * Materials (the members of a document's `objects`), the saved revisions of
 * sources, and the evidence record that ties an excerpt to an exact place in a
 * revision, with the rules that check and label those places.
 *
 * Offsets and limits count UTF-16 code units. The checks answer true or false and
 * never repair a value; the validator and the reducer turn a false into their own
 * refusal.
 */

import type { Id } from './ids';
import { isBlank } from './evidence';
import { splitsSurrogatePair } from './text';

export const MATERIAL_KINDS = [
  'note',
  'document',
  'image',
  'source',
  'excerpt',
  'board',
  'pdf',
  'audio',
  'video',
  'file',
  'checklist',
  'swatch',
] as const;
export type MaterialKind = (typeof MATERIAL_KINDS)[number];

export const RESEARCH_ROLES = ['hypothesis', 'observation', 'question', 'claim'] as const;
export type ResearchRole = (typeof RESEARCH_ROLES)[number];

export const RESEARCH_ROLE_LABELS: Readonly<Record<ResearchRole, string>> = {
  hypothesis: 'Hypothesis',
  observation: 'Observation',
  question: 'Question',
  claim: 'Claim',
};

export const CHECKLIST_MAX_ITEMS = 200;
export const CHECKLIST_ITEM_TEXT_MAX_CODE_UNITS = 240;
/** Longest article text of a revision. */
export const REVISION_TEXT_MAX_CODE_UNITS = 1_048_576;
/** Longest quoted text of an excerpt, and longest article selection. */
export const SELECTED_TEXT_MAX_CODE_UNITS = 12_000;
/** Context kept on each side of an article selection to find it again. */
export const ARTICLE_CONTEXT_CODE_UNITS = 48;

export interface ChecklistItem {
  /** Unique within its list. */
  readonly id: Id;
  readonly text: string;
  readonly checked: boolean;
}

export interface RichTextMark {
  readonly type: string;
  readonly attrs?: Readonly<Record<string, unknown>>;
}

/** A node of the editor's document tree. */
export interface RichTextNode {
  readonly type: string;
  readonly text?: string;
  readonly attrs?: Readonly<Record<string, unknown>>;
  readonly marks?: readonly RichTextMark[];
  readonly content?: readonly RichTextNode[];
}

export interface RichTextValue {
  readonly version: 1;
  readonly doc: RichTextNode;
}

/** Where a captured web image came from. */
export interface ImageOrigin {
  readonly imageUrl?: string;
  readonly pageUrl?: string;
  readonly attribution?: string;
}

export interface Credit {
  readonly author: string;
  /** A web URL. */
  readonly source: string;
  readonly license: string;
}

export interface LinkPreview {
  /** Equal to the material's `url`. */
  readonly url: string;
  readonly status: 'ready' | 'unavailable';
  readonly site?: string;
  readonly description?: string;
  readonly imageUrl?: string;
}

export interface SourceMetadata {
  readonly author?: string;
  readonly publisher?: string;
  readonly published?: string;
}

export interface Material {
  /** Equal to its member name in `objects`. */
  readonly id: Id;
  readonly kind: MaterialKind;
  readonly title: string;
  /** Plain text: a note's or document's text as typed (beside `richText`), else a description. */
  readonly body: string;
  /** Short free-text subtitle such as "Quotation" or "Voice note". */
  readonly role: string;
  /** Notes and documents only. */
  readonly richText?: RichTextValue;
  /** Checklists only, where it is required. */
  readonly items?: readonly ChecklistItem[];
  /** Swatches only, where it is required: "#" and six hexadecimal digits. */
  readonly color?: string;
  /** A template's placeholder card (image, file or source); an image or file slot is filled once it has `image` or `mediaHash`. */
  readonly slot?: boolean;
  /** A note drawn as a title card: no tone, and nothing stacks onto it. */
  readonly presentation?: 'title';
  readonly tone?: string;
  readonly researchRole?: ResearchRole;
  /** Where inside its source the material was taken from, for display. */
  readonly locator?: string;
  /** The material's id in the workspace it was imported from. */
  readonly importedFrom?: string;
  readonly url?: string;
  readonly mediaHash?: string;
  readonly mediaType?: string;
  readonly filename?: string;
  /** Images and videos: a preview still, different from `mediaHash`, which it requires. */
  readonly posterHash?: string;
  /** Images: what the picture shows, for those who cannot see it. */
  readonly altText?: string | null;
  /** Images only. */
  readonly origin?: ImageOrigin;
  readonly credit?: Credit;
  /** Sources only. */
  readonly linkPreview?: LinkPreview;
  /** The stored copy of a ready link preview's image. */
  readonly previewHash?: string;
  readonly sourceMetadata?: SourceMetadata;
  /** Sources, PDFs, audio and video: the current revision, whose `sourceId` is this material. */
  readonly activeRevisionId?: Id;
  /** The source an excerpt or derived material was taken from. */
  readonly sourceId?: Id;
  /** What an excerpt quotes; its revision belongs to `sourceId`. */
  readonly evidence?: Evidence;
  /** Board cards only: the nested board the card opens. */
  readonly targetBoardId?: Id;
  /** An inline data-URL picture for an image without a stored original; removed wherever `mediaHash` is set. */
  readonly image?: string;
}

export const SOURCE_REVISION_KINDS = ['article', 'pdf', 'audio', 'video'] as const;
export type SourceRevisionKind = (typeof SOURCE_REVISION_KINDS)[number];

/** Fractions of the page's width and height. */
export interface PdfRect {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

export interface PdfRegion {
  /** Zero-based page index. */
  readonly page: number;
  /** The selected range of the page's text, in characters. */
  readonly offsets?: { readonly start: number; readonly end: number };
  readonly rects: readonly PdfRect[];
}

export interface PdfSelector extends PdfRegion {
  readonly kind: 'pdf';
  /** One or two regions on the following pages. */
  readonly continuation?: readonly PdfRegion[];
}

export interface PdfHighlight {
  readonly id: Id;
  readonly text: string;
  readonly selector: PdfSelector;
}

export interface Cue {
  readonly startMs: number;
  readonly endMs: number;
  /** Lines separated by LF. */
  readonly text: string;
}

export interface Captions {
  /** A language tag such as "en" or "pt-BR". */
  readonly language: string;
  readonly cues: readonly Cue[];
}

export interface Accessibility {
  readonly transcript?: string;
  readonly captions?: Captions;
}

export interface Segment {
  readonly id: string;
  readonly startMs: number;
  readonly endMs: number;
  readonly text: string;
}

export interface Transcript {
  readonly id: string;
  /** The speech model that made it. */
  readonly model: string;
  readonly createdAt: string;
  readonly durationMs: number;
  /** Absent for the primary audio track. */
  readonly track?: number;
  readonly raw: readonly Segment[];
  /** Segment id to corrected text. */
  readonly edits?: Readonly<Record<string, string>>;
}

export interface TranscriptQuote {
  readonly transcriptId: string;
  readonly startId: string;
  readonly endId: string;
  readonly startOffset: number;
  readonly endOffset: number;
}

/** A moment, a span, a still frame or a quoted transcript passage of audio or video. */
export interface MediaLocator {
  readonly kind: 'media';
  /** The revision's `mediaHash`. */
  readonly assetHash: string;
  readonly startMs: number;
  readonly endMs?: number;
  readonly track?: number;
  /** A still frame of a video. */
  readonly frameHash?: string;
  readonly quote?: TranscriptQuote;
}

export interface MediaCapture {
  readonly id: string;
  readonly label: string;
  readonly locator: MediaLocator;
  /** Present exactly when the locator quotes a transcript. */
  readonly text?: string;
}

/** For audio extracted from a video: where it came from. */
export interface DerivedAudio {
  readonly revisionId: Id;
  readonly track: number;
  readonly assetHash: string;
}

/** One saved version of a source, PDF, audio or video material. It never has `posterHash`. */
export interface SourceRevision {
  /** Equal to its member name in `sourceRevisions`. */
  readonly id: Id;
  readonly sourceId: Id;
  /** Title at capture time. */
  readonly title: string;
  /** ISO 8601. */
  readonly capturedAt: string;
  /** A text source's revisions are articles. */
  readonly kind: SourceRevisionKind;
  /** Required for articles. */
  readonly text?: string;
  /** Required for every kind but articles. */
  readonly mediaHash?: string;
  readonly mediaType?: string;
  readonly filename?: string;
  /** The page an article was captured from. */
  readonly originalUrl?: string;
  readonly metadata?: SourceMetadata;
  readonly accessibility?: Accessibility;
  readonly pdfHighlights?: readonly PdfHighlight[];
  readonly mediaCaptures?: readonly MediaCapture[];
  readonly transcripts?: readonly Transcript[];
  /** Track key ("primary" or the track number) to transcript id. */
  readonly activeTranscripts?: Readonly<Record<string, string>>;
  readonly derivedAudio?: DerivedAudio;
}

export const EVIDENCE_MODES = ['quotation', 'paraphrase', 'marker'] as const;
/** A quotation copies text, a paraphrase restates it, a marker points at a place without text. */
export type EvidenceMode = (typeof EVIDENCE_MODES)[number];

/** Code-unit offsets into an article revision's `text`, with context to find the passage again. */
export interface ArticleSelector {
  readonly kind: 'article';
  readonly start: number;
  readonly end: number;
  readonly prefix: string;
  readonly suffix: string;
}

/** A moment in an audio or video revision. */
export interface TimeSelector {
  readonly kind: 'time';
  readonly seconds: number;
}

export type EvidenceSelector = ArticleSelector | PdfSelector | MediaLocator | TimeSelector;

export interface Evidence {
  readonly revisionId: Id;
  readonly mode: EvidenceMode;
  /** Empty for a marker. */
  readonly selectedText: string;
  /** The user's reading; required and not blank for a paraphrase. */
  readonly interpretation?: string;
  readonly selector: EvidenceSelector;
}

/**
 * The checks of PDF and media places, which belong with the PDF highlight and
 * media evidence rules; the evidence rule applies them to its selector.
 */
export interface SelectorChecks {
  readonly isValidPdfSelector: (revision: SourceRevision, selector: PdfSelector, text: string) => boolean;
  readonly isValidMediaLocator: (revision: SourceRevision, locator: MediaLocator) => boolean;
}

/**
 * The article selector of the passage between offsets `a` and `b` (in either
 * order), or undefined when the passage is empty, blank, longer than
 * SELECTED_TEXT_MAX_CODE_UNITS, outside the text, or cuts a surrogate pair. The
 * context window is shortened by one unit where it would cut a pair.
 */
export function articleSelector(text: string, a: number, b: number): ArticleSelector | undefined {
  if (!Number.isSafeInteger(a) || !Number.isSafeInteger(b)) return undefined;
  const start = Math.min(a, b);
  const end = Math.max(a, b);
  if (start < 0 || start >= end || end > text.length) return undefined;
  if (end - start > SELECTED_TEXT_MAX_CODE_UNITS) return undefined;
  if (splitsSurrogatePair(text, start) || splitsSurrogatePair(text, end)) return undefined;
  if (isBlank(text.slice(start, end))) return undefined;
  let prefixStart = Math.max(0, start - ARTICLE_CONTEXT_CODE_UNITS);
  let suffixEnd = Math.min(text.length, end + ARTICLE_CONTEXT_CODE_UNITS);
  if (splitsSurrogatePair(text, prefixStart)) prefixStart += 1;
  if (splitsSurrogatePair(text, suffixEnd)) suffixEnd -= 1;
  return {
    kind: 'article',
    start,
    end,
    prefix: text.slice(prefixStart, start),
    suffix: text.slice(end, suffixEnd),
  };
}

/** The parts of the rule that do not depend on the kind of selector. */
function hasValidFrame(revision: SourceRevision, evidence: Evidence): boolean {
  const { selectedText, mode, interpretation, selector } = evidence;
  if (evidence.revisionId !== revision.id) return false;
  if (typeof selectedText !== 'string' || selectedText.length > SELECTED_TEXT_MAX_CODE_UNITS) return false;
  if (!EVIDENCE_MODES.includes(mode)) return false;
  if (mode === 'paraphrase' && (typeof interpretation !== 'string' || isBlank(interpretation))) return false;
  return typeof selector === 'object' && selector !== null;
}

/** The selector must still select exactly the quoted text, with the same context, in the revision's text. */
function isValidArticleEvidence(revision: SourceRevision, evidence: Evidence, selector: ArticleSelector): boolean {
  if (revision.kind !== 'article' || evidence.mode === 'marker') return false;
  const text = revision.text ?? '';
  const rebuilt = articleSelector(text, selector.start, selector.end);
  if (rebuilt === undefined) return false;
  if (rebuilt.prefix !== selector.prefix || rebuilt.suffix !== selector.suffix) return false;
  return text.slice(selector.start, selector.end) === evidence.selectedText;
}

/** A quoting locator carries quoted words; any other locator is a marker without text. */
function isValidMediaEvidence(evidence: Evidence, locator: MediaLocator): boolean {
  if (locator.quote !== undefined) return evidence.mode === 'quotation' && !isBlank(evidence.selectedText);
  return evidence.mode === 'marker' && evidence.selectedText === '';
}

function isValidTimeEvidence(revision: SourceRevision, evidence: Evidence, selector: TimeSelector): boolean {
  if (revision.kind !== 'audio' && revision.kind !== 'video') return false;
  if (revision.mediaHash === undefined) return false;
  if (evidence.mode !== 'marker' || evidence.selectedText !== '') return false;
  return Number.isFinite(selector.seconds) && selector.seconds >= 0;
}

/**
 * True when `evidence` names `revision` and its selector still points at a valid
 * place there, with text that fits its mode. PDF and media places are checked by
 * `checks`.
 */
export function isValidEvidence(
  revision: SourceRevision | null | undefined,
  evidence: Evidence | null | undefined,
  checks: SelectorChecks,
): boolean {
  if (revision == null || evidence == null) return false;
  if (!hasValidFrame(revision, evidence)) return false;
  const selector = evidence.selector;
  switch (selector.kind) {
    case 'article':
      return isValidArticleEvidence(revision, evidence, selector);
    case 'pdf':
      return evidence.mode !== 'marker' && checks.isValidPdfSelector(revision, selector, evidence.selectedText);
    case 'media':
      return checks.isValidMediaLocator(revision, selector) && isValidMediaEvidence(evidence, selector);
    case 'time':
      return isValidTimeEvidence(revision, evidence, selector);
    default:
      return false;
  }
}

const SECONDS_PER_MINUTE = 60;
const MS_PER_SECOND = 1000;
const EN_DASH = '\u2013';

/** Whole minutes (unbounded), ":" and two-digit seconds; negative times read 0:00. */
function timeText(seconds: number): string {
  const wholeSeconds = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const minutes = Math.floor(wholeSeconds / SECONDS_PER_MINUTE);
  const remainder = wholeSeconds % SECONDS_PER_MINUTE;
  return `${minutes}:${String(remainder).padStart(2, '0')}`;
}

function pdfLabel(selector: PdfSelector): string {
  const lastRegion = selector.continuation?.at(-1);
  if (lastRegion === undefined) return `Page ${selector.page + 1}`;
  return `Pages ${selector.page + 1}${EN_DASH}${lastRegion.page + 1}`;
}

function mediaLabel(locator: MediaLocator): string {
  const start = timeText(locator.startMs / MS_PER_SECOND);
  if (locator.endMs !== undefined) return `${start}${EN_DASH}${timeText(locator.endMs / MS_PER_SECOND)}`;
  if (locator.frameHash === undefined) return start;
  const milliseconds = Math.max(0, Math.floor(locator.startMs)) % MS_PER_SECOND;
  return `${start}.${String(milliseconds).padStart(3, '0')}`;
}

/** Short display text of a place: "Saved article", "Page 5", "Pages 5–6", "1:05", "1:05.250", "1:05–2:10". */
export function locatorLabel(selector: EvidenceSelector): string {
  switch (selector.kind) {
    case 'article':
      return 'Saved article';
    case 'pdf':
      return pdfLabel(selector);
    case 'media':
      return mediaLabel(selector);
    case 'time':
      return timeText(selector.seconds);
  }
}
