// Highlights of a recording: naming a new one from its locator, keeping it on
// its version, making a card of it on the board shown, and opening the player
// at one. The window hands the reader where cards go and how commands are
// applied, so a highlight lands where the user is looking, not where the
// reader was opened.

import { createContext } from 'react';
import { boardOf, ownMember, type Id, type Placement, type WorkspaceDocument } from '../../../model/document';
import { locatorLabel, type Material, type MediaCapture, type MediaLocator, type SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { mediaSession, type MediaItem, type MediaSession } from '../../../media/mediaSession';
import { uploadOriginalFile } from '../../../media/uploads';
import { openMediaWithTrack } from '../../../media/useMedia';
import { extractDestination, type BoardInView, type ExtractDestination } from './pdfExtract';
import { trackWork, type TrackWork } from './trackTools';

export const SAVED_TO_HIGHLIGHTS = 'Saved to Highlights';
export const NO_PLACE_FOR_CAPTURE = 'Open an available board or section to place this capture.';
export const STOP_RECORDING_FIRST = 'Stop and save the recording before playback.';
export const TRACK_UNAVAILABLE = 'Playback of the selected track is unavailable.';

const STILL_SIZE = { w: 460, h: 350 };
const CARD_SIZE = { w: 340, h: 205 };
const STILL_TYPE = 'image/png';

/** Where on the board shown a new material made from a source goes. */
export type HighlightDestination = ExtractDestination;

/** What the window lends the media views to place what they make. */
export interface MediaPlacement {
  readonly document: () => WorkspaceDocument;
  /** Applies a command, on `boardId` when given; true when the document changed. */
  readonly commit: (command: Command, boardId?: Id) => boolean;
  /** Where a material made from `sourceId` goes; none unless a board is shown. */
  readonly destinationFor: (sourceId: Id) => HighlightDestination | undefined;
  readonly announce: (text: string) => void;
  readonly newId: () => Id;
}

export const MediaPlacementContext = createContext<MediaPlacement | undefined>(undefined);

/**
 * Beside the source's card on the board shown, else beside the first selected
 * card's column, else near the middle of the window; none when no board is
 * shown (`view` absent) or the board shown no longer exists.
 */
export function boardDestinationFor(document: WorkspaceDocument, sourceId: Id, view: BoardInView | undefined): HighlightDestination | undefined {
  if (view === undefined || boardOf(document) === undefined) return undefined;
  return extractDestination(document, sourceId, view);
}

type HighlightType = 'still' | 'quote' | 'range' | 'moment';

export function highlightType(locator: MediaLocator): HighlightType {
  if (locator.frameHash !== undefined) return 'still';
  if (locator.quote !== undefined) return 'quote';
  return locator.endMs === undefined ? 'moment' : 'range';
}

const TYPE_LABELS: Readonly<Record<HighlightType, string>> = { still: 'Still', quote: 'Quote', range: 'Range', moment: 'Moment' };

/** The name a new highlight starts with; a quote wins over a still or a range. */
export function highlightLabel(locator: MediaLocator): string {
  if (locator.quote !== undefined) return TYPE_LABELS.quote;
  return TYPE_LABELS[highlightType(locator)];
}

function highlightRole(locator: MediaLocator): string {
  if (locator.frameHash !== undefined) return 'Video still';
  if (locator.quote !== undefined) return 'Quotation';
  return locator.endMs === undefined ? 'Timecode' : 'Media excerpt';
}

function highlightKind(locator: MediaLocator): Material['kind'] {
  if (locator.frameHash !== undefined) return 'image';
  return locator.quote !== undefined ? 'note' : 'excerpt';
}

/** The card a highlight becomes: a still as its image, a quote as a note, anything else as an excerpt. */
export function highlightCard(revision: SourceRevision, capture: MediaCapture, at: { x: number; y: number }, newId: () => Id): { object: Material; placement: Placement } {
  const { locator } = capture;
  const still = locator.frameHash;
  const object: Material = {
    id: newId(),
    kind: highlightKind(locator),
    title: `${revision.title} · ${capture.label}`,
    body: capture.text ?? '',
    sourceId: revision.sourceId,
    locator: locatorLabel(locator),
    role: highlightRole(locator),
    ...(still === undefined ? {} : { mediaHash: still, mediaType: STILL_TYPE, filename: `Frame ${locator.startMs}.png` }),
    evidence: { revisionId: revision.id, selector: locator, selectedText: capture.text ?? '', mode: locator.quote === undefined ? 'marker' : 'quotation' },
  };
  const size = still === undefined ? CARD_SIZE : STILL_SIZE;
  return { object, placement: { id: newId(), objectId: object.id, x: at.x, y: at.y, ...size, rotation: 0 } };
}

function destinationUsable(document: WorkspaceDocument, destination: HighlightDestination | undefined): destination is HighlightDestination {
  if (destination === undefined) return false;
  const board = boardOf(document, destination.boardId);
  if (board === undefined) return false;
  return destination.sectionId === undefined || (board.sections ?? []).some((section) => section.id === destination.sectionId);
}

export interface HighlightOutcome {
  readonly saved: boolean;
  /** What to tell the user; the success texts are announced, the failure shown where the user acted. */
  readonly text: string;
}

/**
 * Keeps `capture` on its version, or with `place` also makes a card of it at
 * `destination`. `existing` says the highlight is already kept, so only the
 * card is new.
 */
export function saveMediaHighlight(
  host: Pick<MediaPlacement, 'document' | 'commit' | 'newId'>,
  revision: SourceRevision,
  capture: MediaCapture,
  place: boolean,
  existing: boolean,
  destination: HighlightDestination | undefined,
): HighlightOutcome {
  if (!place) {
    const saved = host.commit({ type: 'saveMediaCapture', revisionId: revision.id, capture });
    return { saved, text: saved ? SAVED_TO_HIGHLIGHTS : '' };
  }
  if (!destinationUsable(host.document(), destination)) return { saved: false, text: NO_PLACE_FOR_CAPTURE };
  const card = highlightCard(revision, capture, destination.point, host.newId);
  const command: Command = {
    type: 'saveMediaCapture',
    revisionId: revision.id,
    capture,
    existing,
    ...card,
    ...(destination.sectionId === undefined ? {} : { sectionId: destination.sectionId, sectionIndex: destination.sectionIndex ?? 0 }),
  };
  host.commit(command, destination.boardId);
  const saved = ownMember(host.document().objects, card.object.id) !== undefined;
  return { saved, text: saved ? `Added to ${destination.name}` : '' };
}

/** Names a new highlight after what it holds and keeps it; with `place`, also puts it on the board. */
export function captureLocator(host: MediaPlacement, revision: SourceRevision, locator: MediaLocator, text: string | undefined, place: boolean): HighlightOutcome {
  const capture: MediaCapture = { id: host.newId(), label: highlightLabel(locator), locator, ...(text === undefined ? {} : { text }) };
  const destination = place ? host.destinationFor(revision.sourceId) : undefined;
  return saveMediaHighlight(host, revision, capture, place, false, destination);
}

/**
 * Opens the recording at a highlight, bounded to its range, on its track; the
 * track becomes the one chosen for the version. Resolves to the text to show,
 * empty when playback opened.
 */
export async function jumpToLocator(
  item: MediaItem,
  revisionId: Id,
  locator: MediaLocator,
  play: boolean,
  session: MediaSession = mediaSession(),
  work: TrackWork = trackWork,
): Promise<string> {
  if (item.hash === '') return '';
  // The microphone and the speakers share the session; playing over a take would record it.
  if (session.isRecording()) return STOP_RECORDING_FIRST;
  if (locator.track !== undefined) work.choose(revisionId, locator.track);
  const start = locator.startMs / 1000;
  const bounds: readonly [number, number] | undefined = locator.endMs === undefined ? undefined : [start, locator.endMs / 1000];
  const opened = await openMediaWithTrack(item, start, bounds, play, locator.track, session);
  return opened ? '' : TRACK_UNAVAILABLE;
}

export const NO_BOARD_FOR_STILL = 'Open a board to place the captured still.';
export const STILL_NOT_PLACED = 'The still could not be added to the selected board.';

/** A moment marked by a player at `seconds`, on the track it plays. */
export function momentLocator(hash: string, seconds: number, track: number | undefined): MediaLocator {
  return { kind: 'media', assetHash: hash, startMs: Math.round(seconds * 1000), ...(track === undefined ? {} : { track }) };
}

/** A range marked from `start` to `end` seconds; none when rounding leaves it empty or reversed. */
export function rangeLocator(hash: string, start: number, end: number, track: number | undefined): MediaLocator | undefined {
  const startMs = Math.round(start * 1000);
  const endMs = Math.round(end * 1000);
  if (endMs <= startMs) return undefined;
  return { kind: 'media', assetHash: hash, startMs, endMs, ...(track === undefined ? {} : { track }) };
}

/** A frame taken from the player: stored already (`hash`), or an image still to be stored (`file`). */
export interface TakenStill {
  readonly ms: number;
  readonly hash?: string;
  readonly file?: File;
}

/**
 * Takes a still of the video and places it on the board as a "Still"
 * highlight. Rejects with the text the player shows; nothing is taken
 * without a board to put it on.
 */
export async function placeStill(
  host: MediaPlacement,
  revision: SourceRevision,
  take: () => Promise<TakenStill>,
  store: (file: File) => Promise<{ readonly hash: string }> = uploadOriginalFile,
): Promise<void> {
  const hash = revision.mediaHash;
  if (hash === undefined || host.destinationFor(revision.sourceId) === undefined) throw new Error(NO_BOARD_FOR_STILL);
  const still = await take();
  const frameHash = still.hash ?? (still.file === undefined ? undefined : (await store(still.file)).hash);
  if (frameHash === undefined) throw new Error(STILL_NOT_PLACED);
  const outcome = captureLocator(host, revision, { kind: 'media', assetHash: hash, startMs: still.ms, frameHash }, undefined, true);
  if (!outcome.saved) throw new Error(STILL_NOT_PLACED);
  host.announce(outcome.text);
}
