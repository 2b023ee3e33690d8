// The rules behind the timed transcript view that do not need a page: which
// transcript shows, which row plays, which rows match a search, how a
// selection over rows becomes a quote and where saved quotes are marked.

import type { MediaCapture, MediaLocator, SourceRevision, Transcript } from '../../../model/material';
import { segmentText, trackKey } from '../../../model/transcripts';
import { TRANSCRIPT_ROWS_SHOWN } from './transcriptFormat';

const MAX_QUOTE_CHARACTERS = 12_000;

export interface SearchCue {
  readonly transcriptId: string;
  readonly segmentId: string;
}

/** The transcript the view shows: the chosen one, the target's, the cue's, the active one of its track, else the newest. */
export function shownTranscript(
  revision: SourceRevision,
  chosen?: string,
  target?: MediaLocator,
  cue?: SearchCue,
): Transcript | undefined {
  const transcripts = revision.transcripts ?? [];
  for (const wanted of [chosen, target?.quote?.transcriptId, cue?.transcriptId]) {
    const found = wanted === undefined ? undefined : transcripts.find((transcript) => transcript.id === wanted);
    if (found !== undefined) return found;
  }
  return transcripts.find((transcript) => isActiveTranscript(revision, transcript)) ?? transcripts.at(-1);
}

export function isActiveTranscript(revision: SourceRevision, transcript: Transcript): boolean {
  return revision.activeTranscripts?.[trackKey(transcript.track)] === transcript.id;
}

export function shownRows(transcript: Transcript) {
  return transcript.raw.slice(0, TRANSCRIPT_ROWS_SHOWN);
}

/** The row playing at `positionMs`: the first ending after it, when it has begun. */
export function activeRowIndex(transcript: Transcript, positionMs: number): number | undefined {
  const rows = shownRows(transcript);
  const position = Math.floor(positionMs);
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if ((rows[middle]?.endMs ?? 0) > position) high = middle;
    else low = middle + 1;
  }
  const row = rows[low];
  return row !== undefined && row.startMs <= position ? low : undefined;
}

/** The rows whose text holds the query, compared in the locale's lower case. */
export function matchingRows(transcript: Transcript, query: string): number[] {
  const wanted = query.trim().toLocaleLowerCase();
  if (wanted === '') return [];
  return shownRows(transcript).flatMap((segment, index) =>
    segmentText(transcript, segment).toLocaleLowerCase().includes(wanted) ? [index] : [],
  );
}

export interface RowPoint {
  readonly row: number;
  readonly offset: number;
}

export interface TranscriptQuoteResult {
  readonly text: string;
  readonly locator: MediaLocator;
}

/** The quoted text between two points over the rows, or undefined when those points make no quote. */
export function quoteText(transcript: Transcript, start: RowPoint, end: RowPoint): string | undefined {
  const rows = shownRows(transcript);
  if (end.row < start.row) return undefined;
  if (start.row === end.row && start.offset >= end.offset) return undefined;
  const texts: string[] = [];
  for (let index = start.row; index <= end.row; index += 1) {
    const segment = rows[index];
    if (segment === undefined) return undefined;
    const text = segmentText(transcript, segment);
    if ((index === start.row && start.offset > text.length) || (index === end.row && end.offset > text.length)) return undefined;
    texts.push(text.slice(index === start.row ? start.offset : 0, index === end.row ? end.offset : text.length));
  }
  const joined = texts.join('\n');
  if (joined.trim() === '' || joined.length > MAX_QUOTE_CHARACTERS) return undefined;
  return joined;
}

/** A selection from `start` to `end` as a quote of the transcript, with the locator that plays it. */
export function transcriptQuote(transcript: Transcript, hash: string, start: RowPoint, end: RowPoint): TranscriptQuoteResult | undefined {
  const text = quoteText(transcript, start, end);
  const rows = shownRows(transcript);
  const first = rows[start.row];
  const last = rows[end.row];
  if (text === undefined || first === undefined || last === undefined) return undefined;
  return {
    text,
    locator: {
      kind: 'media',
      assetHash: hash,
      ...(transcript.track === undefined ? {} : { track: transcript.track }),
      startMs: first.startMs,
      endMs: last.endMs,
      quote: { transcriptId: transcript.id, startId: first.id, endId: last.id, startOffset: start.offset, endOffset: end.offset },
    },
  };
}

export type MarkedRanges = ReadonlyMap<number, ReadonlyArray<readonly [number, number]>>;

function mergedRanges(ranges: Array<[number, number]>): Array<[number, number]> {
  const sorted = [...ranges].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: Array<[number, number]> = [];
  for (const range of sorted) {
    const last = merged.at(-1);
    if (last !== undefined && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}

/**
 * Where the saved quotes of this transcript fall in its rows, and whether any
 * of them no longer matches the text as edited since.
 */
export function highlightRanges(transcript: Transcript, captures: readonly MediaCapture[]): { marks: MarkedRanges; stale: boolean } {
  const rows = shownRows(transcript);
  const rowOf = new Map(rows.map((segment, index) => [segment.id, index]));
  const ranges = new Map<number, Array<[number, number]>>();
  let stale = false;
  for (const capture of captures) {
    const quote = capture.locator.quote;
    if (quote === undefined || quote.transcriptId !== transcript.id) continue;
    const startRow = rowOf.get(quote.startId);
    const endRow = rowOf.get(quote.endId);
    const start = { row: startRow ?? -1, offset: quote.startOffset };
    const end = { row: endRow ?? -1, offset: quote.endOffset };
    if (startRow === undefined || endRow === undefined || quoteText(transcript, start, end) !== capture.text) {
      stale = true;
      continue;
    }
    for (let row = startRow; row <= endRow; row += 1) {
      const segment = rows[row];
      if (segment === undefined) continue;
      const from = row === startRow ? quote.startOffset : 0;
      const to = row === endRow ? quote.endOffset : segmentText(transcript, segment).length;
      const list = ranges.get(row) ?? [];
      list.push([from, to]);
      ranges.set(row, list);
    }
  }
  const marks = new Map<number, Array<[number, number]>>();
  for (const [row, list] of ranges) marks.set(row, mergedRanges(list));
  return { marks, stale };
}

/** The menu's name for one of several transcripts. */
export function transcriptChoiceLabel(transcript: Transcript, voiceNote: boolean, formatDate: (iso: string) => string): string {
  const created = formatDate(transcript.createdAt);
  if (transcript.track !== undefined) return `Track ${transcript.track} · ${created}`;
  return voiceNote ? `Transcript · ${created}` : created;
}
