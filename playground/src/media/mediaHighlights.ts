// Moments, ranges and stills kept on a recording's version, and the cards made
// from them on the board shown. The reducer decides whether a highlight may be
// stored or its card placed; these builders only shape what it is sent, and
// trust its answer over the document read back afterwards.

import type { Point } from '../board/geometry';
import { boardOf, type Id, type Placement, type WorkspaceDocument } from '../model/document';
import type { SaveMediaCaptureCommand } from '../model/evidenceCommands';
import { locatorLabel, type Material, type MediaCapture, type MediaLocator, type SourceRevision } from '../model/material';
import type { Command } from '../model/reducer';
import type { MediaStill } from './mediaSession';

export const SAVED_TO_HIGHLIGHTS = 'Saved to Highlights';
export const NO_PLACE_FOR_CAPTURE = 'Open an available board or section to place this capture.';
export const NO_BOARD_FOR_STILL = 'Open a board to place the captured still.';
export const STILL_NOT_PLACED = 'The still could not be added to the selected board.';
const addedTo = (name: string): string => `Added to ${name}`;

const STILL_SIZE = { w: 460, h: 350 };
const CARD_SIZE = { w: 340, h: 205 };
const STILL_TYPE = 'image/png';

/** Where on the board shown a new card made from a source goes. */
export interface MediaDestination {
  readonly boardId: Id;
  /** The board's title, with the column's after " / " when the card goes into one. */
  readonly name: string;
  readonly point: Point;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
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

const toMs = (seconds: number): number => Math.round(seconds * 1000);
const withTrack = (track: number | undefined) => (track === undefined ? {} : { track });

/** A moment marked by a player at `seconds`, on the track it plays. */
export function momentLocator(assetHash: string, seconds: number, track: number | undefined): MediaLocator {
  return { kind: 'media', assetHash, startMs: toMs(seconds), ...withTrack(track) };
}

/** A range marked from `start` to `end` seconds; none when rounding leaves it empty or reversed. */
export function rangeLocator(assetHash: string, start: number, end: number, track: number | undefined): MediaLocator | undefined {
  const startMs = toMs(start);
  const endMs = toMs(end);
  return endMs > startMs ? { kind: 'media', assetHash, startMs, endMs, ...withTrack(track) } : undefined;
}

function stillLocator(assetHash: string, ms: number, frameHash: string): MediaLocator {
  return { kind: 'media', assetHash, startMs: Math.round(ms), frameHash };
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
export function highlightCard(revision: SourceRevision, capture: MediaCapture, at: Point, newId: () => Id): { object: Material; placement: Placement } {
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

/** Whether the destination's board, and its section when it names one, still exist. */
function destinationAvailable(document: WorkspaceDocument, destination: MediaDestination | undefined): destination is MediaDestination {
  if (destination === undefined) return false;
  const board = boardOf(document, destination.boardId);
  if (board === undefined) return false;
  return destination.sectionId === undefined || (board.sections ?? []).some((section) => section.id === destination.sectionId);
}

export interface HighlightRequest {
  readonly revision: SourceRevision;
  readonly capture: MediaCapture;
  /** Also make a card of it at this place on the board shown. */
  readonly place?: MediaDestination;
  /** The highlight is already kept, so only the card is new. */
  readonly existing?: boolean;
  readonly newId: () => Id;
}

/** The reducer command that keeps a highlight on its version, and places its card when asked. */
export function highlightCommand({ revision, capture, place, existing = false, newId }: HighlightRequest): SaveMediaCaptureCommand {
  const command: SaveMediaCaptureCommand = { type: 'saveMediaCapture', revisionId: revision.id, capture };
  if (place === undefined) return command;
  return {
    ...command,
    existing,
    ...highlightCard(revision, capture, place.point, newId),
    ...(place.sectionId === undefined ? {} : { sectionId: place.sectionId, sectionIndex: place.sectionIndex ?? 0 }),
  };
}

export interface HighlightHost {
  readonly document: () => WorkspaceDocument;
  /**
   * Applies a command, on `boardId` when given; true when the document
   * changed. The document read back may lag behind it.
   */
  readonly commit: (command: Command, boardId?: Id) => boolean;
  readonly newId: () => Id;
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
  host: HighlightHost,
  revision: SourceRevision,
  capture: MediaCapture,
  place: boolean,
  existing: boolean,
  destination: MediaDestination | undefined,
): HighlightOutcome {
  if (!place) {
    const saved = host.commit(highlightCommand({ revision, capture, newId: host.newId }));
    return { saved, text: saved ? SAVED_TO_HIGHLIGHTS : '' };
  }
  if (!destinationAvailable(host.document(), destination)) return { saved: false, text: NO_PLACE_FOR_CAPTURE };
  // The reducer stores nothing when it refuses the card, so a change means the card is on the board.
  const saved = host.commit(highlightCommand({ revision, capture, place: destination, existing, newId: host.newId }), destination.boardId);
  return { saved, text: saved ? addedTo(destination.name) : '' };
}

/** Names a new highlight after what it holds and keeps it; with `place`, also puts it at `destination`. */
export function saveLocator(
  host: HighlightHost,
  revision: SourceRevision,
  locator: MediaLocator,
  text: string | undefined,
  place: boolean,
  destination: MediaDestination | undefined,
): HighlightOutcome {
  const capture: MediaCapture = { id: host.newId(), label: highlightLabel(locator), locator, ...(text === undefined ? {} : { text }) };
  return saveMediaHighlight(host, revision, capture, place, false, destination);
}

export interface StillHost extends HighlightHost {
  /** Stores a frame the page drew; answers its media hash. */
  readonly upload: (file: File) => Promise<{ readonly hash: string }>;
}

/**
 * Takes a still of the video shown and places it on the board as a "Still"
 * highlight; nothing is taken without a board to put it on. Rejects with the
 * text the player shows; answers the text to announce.
 */
export async function placeStill(host: StillHost, revision: SourceRevision, take: () => Promise<MediaStill>, destination: MediaDestination | undefined): Promise<string> {
  const assetHash = revision.mediaHash;
  if (assetHash === undefined || !destinationAvailable(host.document(), destination)) throw NO_BOARD_FOR_STILL;
  const still = await take();
  const frameHash = still.hash ?? (still.file === undefined ? undefined : (await host.upload(still.file)).hash);
  if (frameHash === undefined) throw STILL_NOT_PLACED;
  const outcome = saveLocator(host, revision, stillLocator(assetHash, still.ms, frameHash), undefined, true, destination);
  // The board may have gone while the frame was taken and stored.
  if (!outcome.saved) throw STILL_NOT_PLACED;
  return outcome.text;
}
