// What the voice-note view shows of a recording without drawing it: the title
// as read and as renamed, the capture date, the file name a saved copy gets,
// and the length the transport assumes before the audio reports its own.

import type { Material, SourceRevision } from '../model/material';

export const UNTITLED_RECORDING = 'Untitled recording';
export const VOICE_NOTE_TITLE_MAX_CHARS = 160;
export const VOICE_NOTE_DESCRIPTION_MAX_CHARS = 500_000;
export const VOICE_NOTE_DEFAULT_MIME = 'audio/wav';
const MS_PER_SECOND = 1000;

/** A name the recorder gave on its own, with the date and time it added; the view shows its words alone. */
const GENERATED_TITLE = /^(Voice note|Recovered voice note) · \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/;

/** A pinned version is titled as it was captured; otherwise the material's own title counts. */
export function voiceNoteTitle(material: Material, revision: SourceRevision, pinned: boolean): string {
  const title = pinned ? revision.title : material.title;
  if (title === '') return UNTITLED_RECORDING;
  return GENERATED_TITLE.exec(title)?.[1] ?? title;
}

/** The new title a rename commits, or nothing when the typed text is blank or unchanged. */
export function renamedTitle(typed: string, current: string): string | undefined {
  const trimmed = typed.trim();
  return trimmed === '' || trimmed === current ? undefined : trimmed;
}

/** The capture date as a short month, day and year; nothing for a date that does not parse. */
export function captureDateText(capturedAt: string): string | undefined {
  const date = new Date(capturedAt);
  if (Number.isNaN(date.getTime())) return undefined;
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

/** "Recording · " and the capture's local date and time, for the version items of the actions menu. */
export function recordingVersionLabel(revision: SourceRevision): string {
  const date = new Date(revision.capturedAt);
  return `Recording · ${Number.isNaN(date.getTime()) ? revision.capturedAt : date.toLocaleString()}`;
}

/** The saved copy's name: the version's file name, else the material's, else the shown title as a WAV file. */
export function recordingFilename(material: Material, revision: SourceRevision, shownTitle: string): string {
  return revision.filename ?? material.filename ?? `${shownTitle}.wav`;
}

/** The longest transcript's length in seconds; a stand-in until the audio reports its duration. */
export function transcriptLengthSeconds(revision: SourceRevision): number | undefined {
  const longest = Math.max(0, ...(revision.transcripts ?? []).map((transcript) => transcript.durationMs));
  return longest > 0 ? longest / MS_PER_SECOND : undefined;
}
