/**
 * The timed evidence of audio and video revisions: transcripts with timed
 * segments and corrections, the active transcript of each audio track, media
 * captures (moments, spans, still frames and quoted transcript passages), and the
 * link from audio extracted from a video back to that video's revision.
 *
 * The checks follow the conventions of evidence.ts: own members only, numbers by
 * value, lengths in UTF-16 code units, blank as the string trim sees it. Ids
 * inside this evidence are 1 to 200 characters of A–Z, a–z, 0–9, "_" and "-",
 * and unlike document ids may be "__proto__" or "constructor"; they are kept in
 * sets and looked up as own members, never used as plain object keys.
 */

import { ownMember } from './document';
import { field, isDateText, isNonBlankText, isPresent, isRecord, isSafeWholeNumber, type JsonRecord } from './evidence';
import type { Segment, Transcript } from './material';

export const EVIDENCE_ID_MAX_CODE_UNITS = 200;
export const TRACK_NUMBER_MAX = 2_147_483_647;
/** The track key of a transcript without a track number. */
export const PRIMARY_TRACK_KEY = 'primary';
export const MAX_TRANSCRIPTS = 32;
export const MAX_TRANSCRIPT_SEGMENTS = 24_000;
export const TRANSCRIPT_MODEL_MAX_CODE_UNITS = 100;
export const SEGMENT_TEXT_MAX_CODE_UNITS = 12_000;
export const MAX_MEDIA_CAPTURES = 2_000;
export const CAPTURE_LABEL_MAX_CODE_UNITS = 240;
export const QUOTED_TEXT_MAX_CODE_UNITS = 12_000;
export const QUOTE_OFFSET_MAX = 12_000;

const EVIDENCE_ID_PATTERN = /^[A-Za-z0-9_-]{1,200}$/;
const MEDIA_HASH_PATTERN = /^[0-9a-f]{64}$/;

/** 1 to 200 characters of A–Z, a–z, 0–9, "_" and "-"; reserved names allowed. */
export function isEvidenceId(value: unknown): boolean {
  return typeof value === 'string' && EVIDENCE_ID_PATTERN.test(value);
}

/** 64 lowercase hexadecimal characters: the SHA-256 that names stored media. */
export function isMediaHash(value: unknown): boolean {
  return typeof value === 'string' && MEDIA_HASH_PATTERN.test(value);
}

/** An audio track of the original: a whole number from 1 to 2,147,483,647. */
export function isTrackNumber(value: unknown): boolean {
  return Number.isInteger(value) && (value as number) >= 1 && (value as number) <= TRACK_NUMBER_MAX;
}

/** "primary" for the primary track, else the track number in decimal. */
export function trackKey(track: number | undefined): string {
  return track === undefined ? PRIMARY_TRACK_KEY : String(track);
}

/** What a segment shows and search indexes: its correction when there is one, else its own text. */
export function segmentText(transcript: Transcript, segment: Segment): string {
  const edit = ownMember(transcript.edits, segment.id);
  return typeof edit === 'string' ? edit : segment.text;
}

function evidenceIdOf(value: unknown): string | undefined {
  return isEvidenceId(value) ? (value as string) : undefined;
}

function isAbsentOrTrack(record: JsonRecord): boolean {
  const track = field(record, 'track');
  return track === undefined || isTrackNumber(track);
}

/**
 * The ids of segments that follow each other in time without overlapping, each
 * ending by the duration; undefined when any segment is invalid.
 */
function segmentIds(raw: readonly unknown[], durationMs: number): Set<string> | undefined {
  const ids = new Set<string>();
  let previousEnd = 0;
  for (const segment of raw) {
    if (!isRecord(segment)) return undefined;
    const id = evidenceIdOf(field(segment, 'id'));
    if (id === undefined || ids.has(id)) return undefined;
    ids.add(id);
    const startMs = field(segment, 'startMs');
    const endMs = field(segment, 'endMs');
    if (!isSafeWholeNumber(startMs) || !isSafeWholeNumber(endMs)) return undefined;
    if (startMs < previousEnd || endMs <= startMs || endMs > durationMs) return undefined;
    if (!isNonBlankText(field(segment, 'text'), SEGMENT_TEXT_MAX_CODE_UNITS)) return undefined;
    previousEnd = endMs;
  }
  return ids;
}

/** Corrections may be empty or blank, but only for segments the transcript has. */
function hasValidEdits(transcript: JsonRecord, ids: ReadonlySet<string>): boolean {
  const edits = field(transcript, 'edits');
  if (edits === undefined) return true;
  if (!isRecord(edits)) return false;
  return Object.entries(edits).every(
    ([segmentId, text]) => ids.has(segmentId) && typeof text === 'string' && text.length <= SEGMENT_TEXT_MAX_CODE_UNITS,
  );
}

/**
 * A transcript: an evidence id, a model name of 1 to 100 code units, a creation
 * time that parses as a date, a duration, an optional track, at most 24,000
 * segments in time order that do not overlap, end by the duration, have distinct
 * ids and text that is not blank, and optional corrections of its own segments.
 */
export function isValidTranscript(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const durationMs = field(value, 'durationMs');
  const raw = field(value, 'raw');
  if (!isEvidenceId(field(value, 'id')) || !isSafeWholeNumber(durationMs)) return false;
  if (!Array.isArray(raw) || raw.length > MAX_TRANSCRIPT_SEGMENTS) return false;
  const model = field(value, 'model');
  if (typeof model !== 'string' || model.length === 0 || model.length > TRANSCRIPT_MODEL_MAX_CODE_UNITS) return false;
  if (!isDateText(field(value, 'createdAt')) || !isAbsentOrTrack(value)) return false;
  const ids = segmentIds(raw, durationMs);
  return ids !== undefined && hasValidEdits(value, ids);
}

function isAudioOrVideo(revision: JsonRecord): boolean {
  const kind = field(revision, 'kind');
  return kind === 'audio' || kind === 'video';
}

function isValidQuote(quote: unknown): quote is JsonRecord {
  if (!isRecord(quote)) return false;
  const startId = evidenceIdOf(field(quote, 'startId'));
  const endId = evidenceIdOf(field(quote, 'endId'));
  const startOffset = field(quote, 'startOffset');
  const endOffset = field(quote, 'endOffset');
  if (!isEvidenceId(field(quote, 'transcriptId')) || startId === undefined || endId === undefined) return false;
  if (!isSafeWholeNumber(startOffset) || startOffset > QUOTE_OFFSET_MAX) return false;
  if (!isSafeWholeNumber(endOffset) || endOffset > QUOTE_OFFSET_MAX) return false;
  return startId !== endId || startOffset < endOffset;
}

function indexOfSegment(raw: readonly unknown[], segmentId: unknown): number {
  return raw.findIndex((segment) => isRecord(segment) && field(segment, 'id') === segmentId);
}

/**
 * The quoted span runs from the start of segment startId to the end of segment
 * endId of the revision's transcript of the locator's track; offsets inside the
 * segment texts are not measured against them.
 */
function quoteResolves(revision: JsonRecord, locator: JsonRecord, quote: JsonRecord): boolean {
  const transcripts = field(revision, 'transcripts');
  if (!Array.isArray(transcripts)) return false;
  const transcriptId = field(quote, 'transcriptId');
  const transcript = transcripts.find(
    (candidate: unknown) =>
      isRecord(candidate) && field(candidate, 'id') === transcriptId && field(candidate, 'track') === field(locator, 'track'),
  );
  const raw = isRecord(transcript) ? field(transcript, 'raw') : undefined;
  if (!Array.isArray(raw)) return false;
  const first = indexOfSegment(raw, field(quote, 'startId'));
  const last = indexOfSegment(raw, field(quote, 'endId'));
  if (first < 0 || last < first) return false;
  const firstSegment: unknown = raw[first];
  const lastSegment: unknown = raw[last];
  return (
    isRecord(firstSegment) &&
    isRecord(lastSegment) &&
    field(firstSegment, 'startMs') === field(locator, 'startMs') &&
    field(lastSegment, 'endMs') === field(locator, 'endMs')
  );
}

/** Kind, asset, span and track: what every media locator needs. */
function hasValidSpan(revision: JsonRecord, locator: JsonRecord): boolean {
  if (!isAudioOrVideo(revision) || field(locator, 'kind') !== 'media') return false;
  const assetHash = field(locator, 'assetHash');
  if (!isMediaHash(assetHash) || assetHash !== field(revision, 'mediaHash')) return false;
  const startMs = field(locator, 'startMs');
  const endMs = field(locator, 'endMs');
  if (!isSafeWholeNumber(startMs)) return false;
  if (endMs !== undefined && !(isSafeWholeNumber(endMs) && endMs > startMs)) return false;
  return isAbsentOrTrack(locator);
}

/**
 * A place in an audio or video revision: a moment or span of its original on an
 * optional track, a still frame of a video (no end, no quote), or a span quoted
 * from the revision's transcript of that track, which begins where segment
 * startId starts and ends where segment endId ends.
 */
export function isValidMediaLocator(revision: unknown, locator: unknown): boolean {
  if (!isRecord(revision) || !isRecord(locator) || !hasValidSpan(revision, locator)) return false;
  const quote = field(locator, 'quote');
  if (isPresent(locator, 'frameHash')) {
    return (
      isMediaHash(field(locator, 'frameHash')) &&
      field(revision, 'kind') === 'video' &&
      !isPresent(locator, 'endMs') &&
      quote === undefined
    );
  }
  if (quote === undefined) return true;
  return isPresent(locator, 'endMs') && isValidQuote(quote) && quoteResolves(revision, locator, quote);
}

/**
 * A labelled place of the revision: an evidence id, a label that is not blank
 * (at most 240 code units), a valid locator, and the quoted words (not blank, at
 * most 12,000 code units) exactly when the locator quotes a transcript.
 */
export function isValidMediaCapture(revision: unknown, capture: unknown): boolean {
  if (!isRecord(capture) || !isEvidenceId(field(capture, 'id'))) return false;
  if (!isNonBlankText(field(capture, 'label'), CAPTURE_LABEL_MAX_CODE_UNITS)) return false;
  const locator = field(capture, 'locator');
  if (!isRecord(locator) || !isValidMediaLocator(revision, locator)) return false;
  if (isPresent(locator, 'quote')) return isNonBlankText(field(capture, 'text'), QUOTED_TEXT_MAX_CODE_UNITS);
  return !isPresent(capture, 'text');
}

/** Each item valid and no id used twice. */
function areValidDistinct(items: readonly unknown[], isValid: (item: unknown) => boolean): boolean {
  const idsSeen = new Set<unknown>();
  for (const item of items) {
    if (!isValid(item)) return false;
    const id = field(item as JsonRecord, 'id');
    if (idsSeen.has(id)) return false;
    idsSeen.add(id);
  }
  return true;
}

function areValidTranscripts(revision: JsonRecord): boolean {
  const transcripts = field(revision, 'transcripts');
  if (transcripts === undefined) return true;
  if (!Array.isArray(transcripts) || transcripts.length > MAX_TRANSCRIPTS) return false;
  return areValidDistinct(transcripts, isValidTranscript);
}

/** Each entry names, under its track key, a transcript of that track. Runs after the transcripts passed. */
function areValidActiveTranscripts(revision: JsonRecord): boolean {
  const active = field(revision, 'activeTranscripts');
  if (active === undefined) return true;
  if (!isRecord(active)) return false;
  const transcripts = field(revision, 'transcripts');
  const held: readonly JsonRecord[] = Array.isArray(transcripts) ? transcripts : [];
  return Object.entries(active).every(([key, transcriptId]) =>
    held.some(
      (transcript) =>
        field(transcript, 'id') === transcriptId && trackKey(field(transcript, 'track') as number | undefined) === key,
    ),
  );
}

function areValidCaptures(revision: JsonRecord): boolean {
  const captures = field(revision, 'mediaCaptures');
  if (captures === undefined) return true;
  if (!Array.isArray(captures) || captures.length > MAX_MEDIA_CAPTURES) return false;
  return areValidDistinct(captures, (capture) => isValidMediaCapture(revision, capture));
}

/** Audio extracted from a video names that video's revision, its track and its original. */
function isValidDerivedAudio(revision: JsonRecord, sourceRevisions: unknown): boolean {
  const derived = field(revision, 'derivedAudio');
  if (derived === undefined) return true;
  if (field(revision, 'kind') !== 'audio' || !isRecord(derived)) return false;
  const assetHash = field(derived, 'assetHash');
  if (!isTrackNumber(field(derived, 'track')) || !isMediaHash(assetHash)) return false;
  const revisionId = evidenceIdOf(field(derived, 'revisionId'));
  if (revisionId === undefined || !isRecord(sourceRevisions)) return false;
  const video = field(sourceRevisions, revisionId);
  return isRecord(video) && field(video, 'kind') === 'video' && field(video, 'mediaHash') === assetHash;
}

/**
 * The timed evidence of a revision, given the document's `sourceRevisions`: valid
 * when it has none of `transcripts`, `activeTranscripts`, `mediaCaptures` and
 * `derivedAudio`, or is an audio or video revision with at most 32 valid
 * transcripts of distinct ids, active transcripts that name a transcript of each
 * track key, at most 2,000 valid captures of distinct ids, and, on audio only, a
 * derived audio that names a video revision of the same original.
 */
export function isValidMediaEvidence(revision: unknown, sourceRevisions: unknown): boolean {
  if (!isRecord(revision)) return true;
  const members = ['transcripts', 'activeTranscripts', 'mediaCaptures', 'derivedAudio'];
  if (!members.some((name) => isPresent(revision, name))) return true;
  return (
    isAudioOrVideo(revision) &&
    areValidTranscripts(revision) &&
    areValidActiveTranscripts(revision) &&
    areValidCaptures(revision) &&
    isValidDerivedAudio(revision, sourceRevisions)
  );
}
