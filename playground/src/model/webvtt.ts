/**
 * Caption files: reading a WebVTT file the user picks into the captions of a
 * video revision, and writing captions back out as WebVTT for the video
 * player's caption track (a blob of WEBVTT_MIME_TYPE).
 *
 * Reading keeps only what captions hold: cue times and plain cue text. Cue
 * settings, identifiers, comments, styles and regions are dropped; voice tags
 * become the speaker's name before the text, other markup disappears. What the
 * file yields must pass the accessibility rule for a video, so an import never
 * stores captions the document validator would refuse.
 *
 * Failures are values with a message for the user, never exceptions. The file
 * is at most 256 KiB and every pattern here scans it in linear time: no
 * character class inside a tag pattern reaches past the next "<", so a file of
 * unclosed tags cannot make a scan start over and over on the same text.
 */

import { isValidAccessibility } from './evidence';
import type { Captions, Cue } from './material';
import { utf8Length } from './text';

export const WEBVTT_MAX_BYTES = 262_144;
export const WEBVTT_MIME_TYPE = 'text/vtt;charset=utf-8';
/** A WebVTT file names no language, so imported captions are "undetermined". */
export const UNDETERMINED_LANGUAGE = 'und';

export const WEBVTT_TOO_LARGE_MESSAGE = 'Choose a WebVTT file under 256 KiB.';
export const WEBVTT_HEADER_MESSAGE = 'Use a WebVTT (.vtt) caption file with a WEBVTT header.';
export const WEBVTT_TIMECODE_MESSAGE = 'A caption has an invalid or missing timecode.';
export const WEBVTT_CAPTIONS_MESSAGE =
  'Check that the file has 1\u20133,000 nonempty captions in time order with a later end time.';

export type WebVttParse =
  | { readonly ok: true; readonly captions: Captions }
  | { readonly ok: false; readonly message: string };

const BYTE_ORDER_MARK = '\ufeff';
const LINE_BREAKS = /\r\n?/g;
/** A line feed, then lines of only spaces and tabs, each ending in a line feed. */
const BLANK_LINES = /\n(?:[ \t]*\n)+/g;
const HEADER = /^WEBVTT(?:[ \t]|\n|$)/;
const SKIPPED_BLOCK_FIRST_LINE = /^(?:NOTE(?:[ \t].*)?|STYLE|REGION)$/;
const TIMING_ARROW = '-->';
/** The line after an identifier may be the timing line; nothing later may. */
const LAST_TIMING_LINE_INDEX = 1;
/**
 * Times here are only runs of digits, ":" and "."; whether such a run is a cue
 * time is decided when it is read (cueTimeMs), so "1:02.500" reaches the
 * captions rule instead of failing as a missing timecode.
 */
const TIMING_LINE = /^\s*([\d:.]+)\s+-->\s+([\d:.]+)(?:[ \t].*)?$/;
const CUE_TIME = /^(?:(\d{2,4}):)?([0-5]\d):([0-5]\d)\.(\d{3})$/;
const VOICE_TAG = /<v(?:\.[^\s<>.]*)*[ \t]([^<>]*)>/g;
const MARKUP_TAG = /<\/?(?:b|c|i|u|ruby|rt|v|lang)(?:\.[^\s<>.]*)*(?:[ \t][^<>]*)?>/g;
const TIMESTAMP_TAG = /<\d[\d:.]*>/g;
const CHARACTER_REFERENCE = /&(amp|lt|gt|nbsp|lrm|rlm);/g;
const REFERENCED_CHARACTERS: ReadonlyMap<string, string> = new Map([
  ['amp', '&'],
  ['lt', '<'],
  ['gt', '>'],
  ['nbsp', '\u00a0'],
  ['lrm', '\u200e'],
  ['rlm', '\u200f'],
]);

const MS_PER_SECOND = 1000;
const SECONDS_PER_MINUTE = 60;
const MINUTES_PER_HOUR = 60;
const MS_PER_MINUTE = MS_PER_SECOND * SECONDS_PER_MINUTE;
const MS_PER_HOUR = MS_PER_MINUTE * MINUTES_PER_HOUR;
const TIME_FIELD_DIGITS = 2;
const MILLISECOND_DIGITS = 3;

function failure(message: string): WebVttParse {
  return { ok: false, message };
}

/**
 * Milliseconds of a cue time, or NaN, which no cue rule accepts, for anything
 * that is not one.
 */
function cueTimeMs(time: string): number {
  const match = CUE_TIME.exec(time);
  if (match === null) return Number.NaN;
  const [, hours = '0', minutes = '', seconds = '', milliseconds = ''] = match;
  const totalSeconds = (Number(hours) * MINUTES_PER_HOUR + Number(minutes)) * SECONDS_PER_MINUTE + Number(seconds);
  return totalSeconds * MS_PER_SECOND + Number(milliseconds);
}

/** The plain text of a cue's lines: speakers named, markup removed, references decoded. */
function cueText(lines: readonly string[]): string {
  return lines
    .join('\n')
    .replace(VOICE_TAG, (_tag, name: string) => `${name}: `)
    .replace(MARKUP_TAG, '')
    .replace(TIMESTAMP_TAG, '')
    .replace(CHARACTER_REFERENCE, (_reference, name: string) => REFERENCED_CHARACTERS.get(name) ?? '')
    .replace(BLANK_LINES, '\n')
    .trim();
}

const SKIPPED_BLOCK = 'skipped';
const MALFORMED_TIMING = 'malformed timing';

function blockCue(block: string): Cue | typeof SKIPPED_BLOCK | typeof MALFORMED_TIMING {
  const lines = block.split('\n');
  if (SKIPPED_BLOCK_FIRST_LINE.test(lines[0] ?? '')) return SKIPPED_BLOCK;
  const timingIndex = lines.findIndex((line) => line.includes(TIMING_ARROW));
  if (timingIndex < 0 || timingIndex > LAST_TIMING_LINE_INDEX) return MALFORMED_TIMING;
  const timing = TIMING_LINE.exec(lines[timingIndex] ?? '');
  if (timing === null) return MALFORMED_TIMING;
  return {
    startMs: cueTimeMs(timing[1] ?? ''),
    endMs: cueTimeMs(timing[2] ?? ''),
    text: cueText(lines.slice(timingIndex + 1)),
  };
}

/**
 * The captions of a WebVTT file's text, in file order and with the language
 * "und", or the message that says why the file cannot be imported.
 */
export function parseWebVtt(text: string): WebVttParse {
  if (utf8Length(text, WEBVTT_MAX_BYTES) > WEBVTT_MAX_BYTES) return failure(WEBVTT_TOO_LARGE_MESSAGE);
  const normalized = (text.startsWith(BYTE_ORDER_MARK) ? text.slice(BYTE_ORDER_MARK.length) : text)
    .replace(LINE_BREAKS, '\n')
    .trimEnd();
  const [header = '', ...blocks] = normalized.split(BLANK_LINES);
  if (!HEADER.test(header)) return failure(WEBVTT_HEADER_MESSAGE);
  const cues: Cue[] = [];
  for (const block of blocks) {
    const cue = blockCue(block);
    if (cue === MALFORMED_TIMING) return failure(WEBVTT_TIMECODE_MESSAGE);
    if (cue !== SKIPPED_BLOCK) cues.push(cue);
  }
  const captions: Captions = { language: UNDETERMINED_LANGUAGE, cues };
  if (!isValidAccessibility({ captions }, 'video')) return failure(WEBVTT_CAPTIONS_MESSAGE);
  return { ok: true, captions };
}

function padded(value: number, digits: number): string {
  return String(value).padStart(digits, '0');
}

/** HH:MM:SS.mmm, with more hour digits when needed. */
function formatTime(totalMs: number): string {
  const hours = Math.floor(totalMs / MS_PER_HOUR);
  const minutes = Math.floor((totalMs % MS_PER_HOUR) / MS_PER_MINUTE);
  const seconds = Math.floor((totalMs % MS_PER_MINUTE) / MS_PER_SECOND);
  const milliseconds = totalMs % MS_PER_SECOND;
  const clock = [hours, minutes, seconds].map((field) => padded(field, TIME_FIELD_DIGITS)).join(':');
  return `${clock}.${padded(milliseconds, MILLISECOND_DIGITS)}`;
}

/** "&" first, so the references written for "<" and ">" are not escaped again. */
function escapedCueText(text: string): string {
  return text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
}

/** The WebVTT text of captions: a header, then each cue's times and escaped text. */
export function formatWebVtt(captions: Captions): string {
  const cueBlocks = captions.cues.map(
    (cue) => `${formatTime(cue.startMs)} --> ${formatTime(cue.endMs)}\n${escapedCueText(cue.text)}\n\n`,
  );
  return `WEBVTT\n\n${cueBlocks.join('')}`;
}
