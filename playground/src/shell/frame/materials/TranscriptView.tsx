// The timed transcript of one media revision: rows that seek or play, the row
// that plays, search, quotes made from a selection for highlights and board
// excerpts, the saved quotes marked in place, corrections of a row's text, the
// choice among several transcripts, and export as a text file.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { MediaLocator, SourceRevision, Transcript } from '../../../model/material';
import { segmentText, trackKey } from '../../../model/transcripts';
import { rejectionText } from '../../bridge';
import { transcriptFileName, type TranscriptFormat } from '../../textExports';
import { TRANSCRIPT_FORMATS, clockText, exportFailureText, formatTranscript } from './transcriptFormat';
import {
  activeRowIndex,
  highlightRanges,
  isActiveTranscript,
  matchingRows,
  shownRows,
  shownTranscript,
  transcriptChoiceLabel,
  transcriptQuote,
  type MarkedRanges,
  type RowPoint,
  type SearchCue,
  type TranscriptQuoteResult,
} from './transcriptRows';
import { ViewMenu, type ViewMenuItem } from './ViewMenu';
import type { Command } from '../../../model/reducer';
import { captureQuote, type MediaPlacement } from './mediaHighlights';

export { shownTranscript } from './transcriptRows';

const NO_SPEECH = 'No speech was detected.';
const STALE_HIGHLIGHTS = 'Some highlights no longer match the edited text. Their saved text and time are in Highlights.';
const COPIED = 'Copied selection';
const CLIPBOARD_UNAVAILABLE = 'Clipboard unavailable';
const SEGMENT_TEXT_MAX = 12_000;

export interface CaptureOutcome {
  readonly saved: boolean;
  readonly text: string;
}

export interface TranscriptPlayback {
  /** True while this revision's media plays. */
  readonly playing: boolean;
  readonly positionMs: number;
}

export interface TranscriptViewProps {
  readonly revision: SourceRevision;
  /** The file name's stem: the voice note's title in voice-note mode, else the revision's. */
  readonly exportTitle: string;
  readonly exportText: (filename: string, text: string) => Promise<boolean>;
  readonly target?: MediaLocator;
  readonly cue?: SearchCue;
  readonly editable?: boolean;
  readonly voiceNote?: boolean;
  readonly playback?: TranscriptPlayback;
  readonly onSeek: (locator: MediaLocator, play: boolean) => void;
  /** Whether the host kept the quote, and, when it did not, why. */
  readonly onCapture?: (quote: TranscriptQuoteResult, toBoard: boolean) => CaptureOutcome;
  readonly onEdit?: (transcriptId: string, segmentId: string, text: string) => void;
  readonly onActivate?: (transcriptId: string) => void;
}

/**
 * What the view may change in a revision it shows: quotes are kept and placed
 * through the window, corrections and the active transcript are commands.
 * Read-only without a way to change the document.
 */
export function transcriptActions(
  revision: SourceRevision,
  onCommand: ((command: Command) => boolean) | undefined,
  placement: MediaPlacement | undefined,
): Pick<TranscriptViewProps, 'editable' | 'onCapture' | 'onEdit' | 'onActivate'> {
  const hash = revision.mediaHash;
  if (onCommand === undefined || hash === undefined) return { editable: false };
  return {
    ...(placement === undefined ? {} : { onCapture: (quote: TranscriptQuoteResult, toBoard: boolean) => captureQuote(placement, revision, quote, toBoard) }),
    onEdit: (id, segmentId, text) => onCommand({ type: 'editTranscript', revisionId: revision.id, hash, id, segmentId, text }),
    onActivate: (id) => onCommand({ type: 'activateTranscript', revisionId: revision.id, hash, id }),
  };
}

function markedText(text: string, ranges: ReadonlyArray<readonly [number, number]> | undefined): ReactNode {
  if (ranges === undefined || ranges.length === 0) return text;
  const parts: ReactNode[] = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) parts.push(text.slice(at, start));
    parts.push(
      <mark key={start} className="transcript-highlight">
        {text.slice(start, end)}
      </mark>,
    );
    at = end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return parts;
}

/** Where a selection boundary lies in the rows of `list`: the row and the character offset in its text. */
function rowPoint(list: HTMLElement, node: Node, offset: number): RowPoint | undefined {
  const element = node instanceof Element ? node : node.parentElement;
  const text = element?.closest<HTMLElement>('.transcript-text');
  if (text === null || text === undefined || !list.contains(text)) return undefined;
  const before = document.createRange();
  before.setStart(text, 0);
  before.setEnd(node, offset);
  return { row: Number(text.dataset.row), offset: before.toString().length };
}

function dateText(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

function scrollRowIntoList(list: HTMLElement, row: HTMLElement, nearest: boolean): void {
  if (nearest) {
    row.scrollIntoView?.({ block: 'nearest' });
    return;
  }
  const frame = list.getBoundingClientRect();
  const box = row.getBoundingClientRect();
  if (box.top < frame.top || box.bottom > frame.bottom) list.scrollTop += box.top - frame.top;
}

interface RowsProps {
  readonly transcript: Transcript;
  readonly editing: boolean;
  readonly voiceNote: boolean;
  readonly activeRow: number | undefined;
  readonly marked: ReadonlySet<number>;
  readonly currentMatch: number | undefined;
  readonly highlights: MarkedRanges;
  readonly hash: string;
  readonly onSeek: (locator: MediaLocator, play: boolean) => void;
  readonly onEdit: ((segmentId: string, text: string) => void) | undefined;
}

function TranscriptRows({ transcript, editing, voiceNote, activeRow, marked, currentMatch, highlights, hash, onSeek, onEdit }: RowsProps) {
  return (
    <>
      {shownRows(transcript).map((segment, index) => {
        const clock = clockText(segment.startMs);
        const text = segmentText(transcript, segment);
        const locator: MediaLocator = {
          kind: 'media',
          assetHash: hash,
          startMs: segment.startMs,
          ...(transcript.track === undefined ? {} : { track: transcript.track }),
        };
        const classes = ['transcript-row'];
        if (index === activeRow) classes.push('is-playing');
        if (marked.has(index)) classes.push('is-match');
        if (index === currentMatch) classes.push('is-current-match');
        return (
          <li key={segment.id} className={classes.join(' ')} data-row={index} aria-current={index === activeRow ? 'time' : undefined}>
            {voiceNote ? (
              <button type="button" aria-label={`Play from ${clock}`} title={`Play from ${clock}`} onClick={() => onSeek(locator, true)}>
                {clock}
              </button>
            ) : (
              <>
                <button type="button" aria-label={`Seek to ${clock}`} onClick={() => onSeek(locator, false)}>
                  {clock}
                </button>
                <button type="button" aria-label={`Play from ${clock}`} title={`Play from ${clock}`} onClick={() => onSeek(locator, true)}>
                  ▶
                </button>
              </>
            )}
            {editing ? (
              <textarea
                aria-label={`Text at ${clock}`}
                maxLength={SEGMENT_TEXT_MAX}
                rows={2}
                defaultValue={text}
                onBlur={(event) => {
                  if (event.target.value !== text) onEdit?.(segment.id, event.target.value);
                }}
              />
            ) : (
              <span className="transcript-text" data-row={index}>
                {markedText(text, highlights.get(index))}
              </span>
            )}
          </li>
        );
      })}
    </>
  );
}

export function TranscriptView({
  revision,
  exportTitle,
  exportText,
  target,
  cue,
  editable = true,
  voiceNote = false,
  playback,
  onSeek,
  onCapture,
  onEdit,
  onActivate,
}: TranscriptViewProps) {
  const [chosen, setChosen] = useState<string | undefined>(undefined);
  const [editing, setEditing] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [matchIndex, setMatchIndex] = useState(0);
  const [follow, setFollow] = useState(false);
  const [quote, setQuote] = useState<TranscriptQuoteResult | undefined>(undefined);
  const [feedback, setFeedback] = useState('');
  const [failure, setFailure] = useState('');
  const listRef = useRef<HTMLOListElement>(null);
  const rootRef = useRef<HTMLElement>(null);
  const searchButtonRef = useRef<HTMLButtonElement>(null);
  const lastHanded = useRef<string | undefined>(undefined);
  const scrolledTarget = useRef<string | undefined>(undefined);

  const transcript = shownTranscript(revision, chosen, target, cue);
  const hash = revision.mediaHash;
  const rows = transcript === undefined ? [] : shownRows(transcript);
  const matches = transcript === undefined || !searchOpen ? [] : matchingRows(transcript, query);
  const currentMatch = voiceNote && matches.length > 0 ? matches[Math.min(matchIndex, matches.length - 1)] : undefined;
  const activeRow = transcript !== undefined && playback?.playing === true ? activeRowIndex(transcript, playback.positionMs) : undefined;
  const cueRow = transcript !== undefined && cue?.transcriptId === transcript.id ? rows.findIndex((segment) => segment.id === cue.segmentId) : -1;
  const marked = new Set<number>(voiceNote ? [] : matches);
  if (cueRow >= 0) marked.add(cueRow);
  const { marks, stale } = transcript === undefined ? { marks: new Map(), stale: false } : highlightRanges(transcript, revision.mediaCaptures ?? []);

  // A new target is brought into view once; else the playing row while following; else the search cue's row.
  const targetKey = target?.quote?.transcriptId === transcript?.id ? JSON.stringify(target) : undefined;
  const targetRow = targetKey === undefined ? -1 : rows.findIndex((segment) => segment.id === target?.quote?.startId);
  const scrollRow = targetKey !== undefined && targetKey !== scrolledTarget.current && targetRow >= 0
    ? targetRow
    : follow && activeRow !== undefined
      ? activeRow
      : currentMatch ?? (cueRow >= 0 ? cueRow : undefined);
  useEffect(() => {
    const list = listRef.current;
    if (list === null || scrollRow === undefined) return;
    if (targetKey !== undefined && scrollRow === targetRow) scrolledTarget.current = targetKey;
    const row = list.querySelector<HTMLElement>(`li[data-row="${scrollRow}"]`);
    if (row !== null) scrollRowIntoList(list, row, voiceNote);
  }, [scrollRow, targetKey, targetRow, voiceNote]);

  const readSelection = () => {
    const list = listRef.current;
    if (editing || list === null || transcript === undefined || hash === undefined) return;
    const selection = window.getSelection();
    const range = selection !== null && selection.rangeCount === 1 ? selection.getRangeAt(0) : undefined;
    const start = range === undefined || range.collapsed ? undefined : rowPoint(list, range.startContainer, range.startOffset);
    const end = range === undefined || range.collapsed ? undefined : rowPoint(list, range.endContainer, range.endOffset);
    const made = start === undefined || end === undefined ? undefined : transcriptQuote(transcript, hash, start, end);
    if (made !== undefined) {
      setQuote(made);
      setFeedback('');
      return;
    }
    const anchor = selection?.anchorNode ?? null;
    if (voiceNote || (anchor !== null && rootRef.current?.contains(anchor) === true)) setQuote(undefined);
  };
  const readSelectionRef = useRef(readSelection);
  readSelectionRef.current = readSelection;
  useEffect(() => {
    const onChange = () => readSelectionRef.current();
    document.addEventListener('selectionchange', onChange);
    return () => document.removeEventListener('selectionchange', onChange);
  }, []);

  if (transcript === undefined || hash === undefined) return null;

  const handOver = (toBoard: boolean) => {
    if (quote === undefined || onCapture === undefined) return;
    const key = `${toBoard}:${JSON.stringify(quote.locator)}`;
    if (lastHanded.current === key) return;
    lastHanded.current = key;
    const outcome = onCapture(quote, toBoard);
    if (!outcome.saved) {
      setFeedback(outcome.text);
      return;
    }
    window.getSelection()?.removeAllRanges();
    setQuote(undefined);
  };

  const copy = () => {
    if (quote === undefined) return;
    const clipboard = navigator.clipboard as Clipboard | undefined;
    if (clipboard === undefined) {
      setFeedback(CLIPBOARD_UNAVAILABLE);
      return;
    }
    clipboard.writeText(quote.text).then(
      () => setFeedback(COPIED),
      () => setFeedback(CLIPBOARD_UNAVAILABLE),
    );
  };

  const closeSearch = () => {
    setSearchOpen(false);
    setQuery('');
    setMatchIndex(0);
  };

  const stepMatch = (step: number) => {
    if (matches.length === 0) return;
    setMatchIndex((index) => (Math.min(index, matches.length - 1) + step + matches.length) % matches.length);
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeSearch();
      requestAnimationFrame(() => searchButtonRef.current?.focus());
    } else if (event.key === 'Enter' && voiceNote) {
      event.preventDefault();
      stepMatch(event.shiftKey ? -1 : 1);
    }
  };

  const startEditing = () => {
    setQuote(undefined);
    setEditing(true);
  };

  const choose = (id: string) => {
    setChosen(id);
    setQuote(undefined);
    setEditing(false);
    setMatchIndex(0);
  };

  const exportAs = (format: TranscriptFormat) => {
    setFailure('');
    exportText(transcriptFileName(exportTitle, format), formatTranscript(transcript, format)).catch((reason: unknown) =>
      setFailure(exportFailureText(rejectionText(reason))),
    );
  };

  const transcripts = revision.transcripts ?? [];
  const optionItems: ViewMenuItem[] = [];
  if (editable && !editing) optionItems.push({ key: 'edit', label: voiceNote ? 'Edit transcript' : 'Edit text', onChoose: startEditing });
  optionItems.push({ key: 'follow', label: 'Follow playback', checked: follow, onChoose: () => setFollow(!follow) });
  if (transcripts.length > 1) {
    for (const each of transcripts) {
      optionItems.push({
        key: `transcript-${each.id}`,
        label: transcriptChoiceLabel(each, voiceNote, dateText),
        checked: each.id === transcript.id,
        ...(isActiveTranscript(revision, each) ? { detail: 'Active' } : {}),
        onChoose: () => choose(each.id),
      });
    }
  }
  if (editable && onActivate !== undefined && revision.activeTranscripts?.[trackKey(transcript.track)] !== transcript.id) {
    optionItems.push({ key: 'activate', label: 'Make active', onChoose: () => onActivate(transcript.id) });
  }
  const exportItems: ViewMenuItem[] = TRANSCRIPT_FORMATS.map(({ format, label }) => ({ key: format, label, onChoose: () => exportAs(format) }));

  const countText = voiceNote
    ? matches.length === 0
      ? 'No matches'
      : `${Math.min(matchIndex, matches.length - 1) + 1} of ${matches.length}`
    : `${matches.length} ${matches.length === 1 ? 'match' : 'matches'}`;

  return (
    <section ref={rootRef} className={voiceNote ? 'transcript-view voice-note-transcript' : 'transcript-view'} aria-label="Transcript">
      <div className="transcript-toolbar">
        {voiceNote ? <h3>{editing ? 'Edit transcript' : 'Transcript'}</h3> : null}
        <button ref={searchButtonRef} type="button" aria-pressed={searchOpen} onClick={() => (searchOpen ? closeSearch() : setSearchOpen(true))}>
          Search transcript
        </button>
        {searchOpen ? (
          <>
            <input
              type="search"
              aria-label="Search transcript"
              placeholder="Find in transcript"
              autoFocus
              value={query}
              onChange={(event) => {
                setQuery(event.target.value);
                setMatchIndex(0);
              }}
              onKeyDown={onSearchKey}
            />
            {query.trim() === '' ? null : <span className="transcript-match-count">{countText}</span>}
            {voiceNote ? (
              <>
                <button type="button" disabled={matches.length < 2} onClick={() => stepMatch(-1)}>
                  Previous match
                </button>
                <button type="button" disabled={matches.length < 2} onClick={() => stepMatch(1)}>
                  Next match
                </button>
              </>
            ) : null}
          </>
        ) : null}
        {editing ? (
          <button type="button" onClick={() => setEditing(false)}>
            Done
          </button>
        ) : null}
        <ViewMenu label="Transcript options" items={optionItems} />
        <ViewMenu label="Export transcript" items={exportItems} />
      </div>
      {quote === undefined || editing ? null : (
        <div className="transcript-selection-tools" role="toolbar" aria-label="Selected transcript passage">
          {voiceNote ? null : <span className="transcript-timing-note">Segment timing · approximate</span>}
          <button type="button" disabled={!editable || onCapture === undefined} onClick={() => handOver(false)}>
            {voiceNote ? 'Save highlight' : 'Highlight'}
          </button>
          <button type="button" disabled={!editable || onCapture === undefined} onClick={() => handOver(true)}>
            Extract to board
          </button>
          <button type="button" onClick={() => onSeek(quote.locator, true)}>
            Listen
          </button>
          <button type="button" onClick={copy}>
            Copy
          </button>
          {feedback === '' ? null : <span role="status">{feedback}</span>}
        </div>
      )}
      {stale ? <p className="transcript-stale">{STALE_HIGHLIGHTS}</p> : null}
      {rows.length === 0 ? (
        <p>{NO_SPEECH}</p>
      ) : (
        <ol
          ref={listRef}
          className="transcript-rows"
          onPointerUp={readSelection}
          onKeyUp={(event) => {
            if (event.shiftKey) readSelection();
          }}
        >
          <TranscriptRows
            transcript={transcript}
            editing={editing}
            voiceNote={voiceNote}
            activeRow={activeRow}
            marked={marked}
            currentMatch={currentMatch}
            highlights={marks}
            hash={hash}
            onSeek={onSeek}
            onEdit={onEdit === undefined ? undefined : (segmentId, text) => onEdit(transcript.id, segmentId, text)}
          />
        </ol>
      )}
      {failure === '' ? null : (
        <p className="transcript-failure" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
