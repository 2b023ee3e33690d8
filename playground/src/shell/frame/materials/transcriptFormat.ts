// A transcript as the text files it is exported to: plain text, Markdown,
// SubRip and WebVTT subtitles, and the clock texts the transcript rows show.

import type { Segment, Transcript } from '../../../model/material';
import { segmentText } from '../../../model/transcripts';
import type { TranscriptFormat } from '../../textExports';

export const TRANSCRIPT_FORMATS: readonly { readonly format: TranscriptFormat; readonly label: string }[] = [
  { format: 'txt', label: 'Plain text' },
  { format: 'md', label: 'Markdown' },
  { format: 'srt', label: 'SubRip subtitles' },
  { format: 'vtt', label: 'WebVTT subtitles' },
];

/** Rows the view draws; an export still holds every segment. */
export const TRANSCRIPT_ROWS_SHOWN = 24_000;

const MS_PER_SECOND = 1000;
const SECONDS_PER_MINUTE = 60;
const SECONDS_PER_HOUR = 3600;

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** HH:MM:SS and milliseconds, joined by a comma for SubRip and a full stop elsewhere. */
export function subtitleTime(ms: number, format: TranscriptFormat): string {
  const whole = Math.max(0, Math.floor(ms));
  const seconds = Math.floor(whole / MS_PER_SECOND);
  const hours = Math.floor(seconds / SECONDS_PER_HOUR);
  const minutes = Math.floor((seconds % SECONDS_PER_HOUR) / SECONDS_PER_MINUTE);
  const separator = format === 'srt' ? ',' : '.';
  const millis = String(whole % MS_PER_SECOND).padStart(3, '0');
  return `${twoDigits(hours)}:${twoDigits(minutes)}:${twoDigits(seconds % SECONDS_PER_MINUTE)}${separator}${millis}`;
}

/** Whole seconds as MM:SS below an hour and HH:MM:SS from an hour on. */
export function clockText(ms: number): string {
  const seconds = Math.floor(Math.max(0, ms) / MS_PER_SECOND);
  const hours = Math.floor(seconds / SECONDS_PER_HOUR);
  const minutes = Math.floor((seconds % SECONDS_PER_HOUR) / SECONDS_PER_MINUTE);
  const rest = `${twoDigits(minutes)}:${twoDigits(seconds % SECONDS_PER_MINUTE)}`;
  return hours > 0 ? `${twoDigits(hours)}:${rest}` : rest;
}

/** Subtitle text: one line break per break, no arrows that would end the cue line, markup escaped. */
function cleanedCueText(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/\n\s*\n/g, '\n')
    .replaceAll('-->', '→')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .join('\n')
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;');
}

interface SpokenSegment {
  readonly segment: Segment;
  readonly text: string;
}

function spokenSegments(transcript: Transcript): SpokenSegment[] {
  return transcript.raw
    .map((segment) => ({ segment, text: segmentText(transcript, segment).trim() }))
    .filter((each) => each.text !== '');
}

function cue({ segment, text }: SpokenSegment, format: TranscriptFormat): string {
  return `${subtitleTime(segment.startMs, format)} --> ${subtitleTime(segment.endMs, format)}\n${cleanedCueText(text)}`;
}

export function formatTranscript(transcript: Transcript, format: TranscriptFormat): string {
  const spoken = spokenSegments(transcript);
  switch (format) {
    case 'txt':
      return `${spoken.map((each) => each.text).join('\n')}\n`;
    case 'md':
      return `${spoken.map((each) => `**${subtitleTime(each.segment.startMs, format)}** ${each.text}`).join('\n\n')}\n`;
    case 'srt':
      return `${spoken.map((each, index) => `${index + 1}\n${cue(each, format)}`).join('\n\n')}\n`;
    case 'vtt':
      return `WEBVTT\n\n${spoken.map((each) => cue(each, format)).join('\n\n')}\n`;
  }
}

/** The failure text shown below the rows: without a leading "Error:". */
export function exportFailureText(text: string): string {
  return text.replace(/^error:\s*/i, '').trim();
}
