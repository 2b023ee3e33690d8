// Moments, ranges and stills that players keep on a recording's revision, and
// the cards made from them on the board shown. The reducer decides whether a
// highlight may be stored; these builders only shape what it is sent.

import { boardOf, type Id, type Placement, type WorkspaceDocument } from '../model/document';
import type { SaveMediaCaptureCommand } from '../model/evidenceCommands';
import { locatorLabel, type Material, type MediaCapture, type MediaLocator, type SourceRevision } from '../model/material';
import type { MediaStill } from './mediaSession';

export const SAVED_TO_HIGHLIGHTS = 'Saved to Highlights';
export const NO_PLACE_FOR_CAPTURE = 'Open an available board or section to place this capture.';
export const NO_BOARD_FOR_STILL = 'Open a board to place the captured still.';
export const STILL_NOT_PLACED = 'The still could not be added to the selected board.';
export const addedTo = (name: string): string => `Added to ${name}`;

const STILL_SIZE = { w: 460, h: 350 };
const CAPTURE_SIZE = { w: 340, h: 205 };
const STILL_TYPE = 'image/png';

/** Where on the board shown a card made from a source goes. */
export interface MediaDestination {
  readonly boardId: Id;
  readonly name: string;
  readonly point: { readonly x: number; readonly y: number };
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export function highlightLabel(locator: MediaLocator): string {
  if (locator.quote !== undefined) return 'Quote';
  if (locator.frameHash !== undefined) return 'Still';
  if (locator.endMs !== undefined) return 'Range';
  return 'Moment';
}

const toMs = (seconds: number): number => Math.round(seconds * 1000);
const withTrack = (track: number | undefined) => (track === undefined ? {} : { track });

export function momentLocator(assetHash: string, seconds: number, track: number | undefined): MediaLocator {
  return { kind: 'media', assetHash, startMs: toMs(seconds), ...withTrack(track) };
}

/** None when rounding leaves the range without length. */
export function rangeLocator(assetHash: string, start: number, end: number, track: number | undefined): MediaLocator | undefined {
  const startMs = toMs(start);
  const endMs = toMs(end);
  return endMs > startMs ? { kind: 'media', assetHash, startMs, endMs, ...withTrack(track) } : undefined;
}

export function stillLocator(assetHash: string, ms: number, frameHash: string): MediaLocator {
  return { kind: 'media', assetHash, startMs: Math.round(ms), frameHash };
}

function materialRole(locator: MediaLocator): string {
  if (locator.frameHash !== undefined) return 'Video still';
  if (locator.quote !== undefined) return 'Quotation';
  return locator.endMs === undefined ? 'Timecode' : 'Media excerpt';
}

function highlightMaterial(revision: SourceRevision, capture: MediaCapture, id: Id): Material {
  const { locator } = capture;
  const still = locator.frameHash;
  const kind = still !== undefined ? 'image' : locator.quote !== undefined ? 'note' : 'excerpt';
  return {
    id,
    kind,
    title: `${revision.title} · ${capture.label}`,
    body: capture.text ?? '',
    role: materialRole(locator),
    sourceId: revision.sourceId,
    locator: locatorLabel(locator),
    ...(still === undefined ? {} : { mediaHash: still, mediaType: STILL_TYPE, filename: `Frame ${locator.startMs}.png` }),
    evidence: { revisionId: revision.id, selector: locator, selectedText: capture.text ?? '', mode: locator.quote !== undefined ? 'quotation' : 'marker' },
  };
}

/** Whether the destination's board, and its section when it names one, still exist. */
export function destinationAvailable(document: WorkspaceDocument, destination: MediaDestination | undefined): destination is MediaDestination {
  if (destination === undefined) return false;
  const board = boardOf(document, destination.boardId);
  if (board === undefined) return false;
  return destination.sectionId === undefined || (board.sections ?? []).some((section) => section.id === destination.sectionId);
}

export interface HighlightRequest {
  readonly revision: SourceRevision;
  readonly locator: MediaLocator;
  /** Also make a card of it at this place on the board shown. */
  readonly place?: MediaDestination;
  readonly newId: () => Id;
}

/** The reducer command that keeps a highlight on its revision, and places its card when asked. */
export function highlightCommand({ revision, locator, place, newId }: HighlightRequest): SaveMediaCaptureCommand {
  const capture: MediaCapture = { id: newId(), label: highlightLabel(locator), locator };
  const command: SaveMediaCaptureCommand = { type: 'saveMediaCapture', revisionId: revision.id, capture };
  if (place === undefined) return command;
  const object = highlightMaterial(revision, capture, newId());
  const size = locator.frameHash === undefined ? CAPTURE_SIZE : STILL_SIZE;
  const placement: Placement = { id: newId(), objectId: object.id, ...place.point, ...size, rotation: 0 };
  return {
    ...command,
    object,
    placement,
    ...(place.sectionId === undefined ? {} : { sectionId: place.sectionId, sectionIndex: place.sectionIndex ?? 0 }),
  };
}

export interface HighlightHost {
  readonly document: () => WorkspaceDocument;
  /** Applies a command; true when the document changed. The document read back may lag behind it. */
  readonly commit: (command: SaveMediaCaptureCommand) => boolean;
  readonly newId: () => Id;
}

/**
 * Keeps a highlight, or places it as a card when a destination is asked for
 * (`place` true). Answers the text to tell the user, or '' when nothing changed.
 */
export function saveMediaHighlight(host: HighlightHost, revision: SourceRevision, locator: MediaLocator, place: boolean, destination: MediaDestination | undefined): string {
  if (!place) return host.commit(highlightCommand({ revision, locator, newId: host.newId })) ? SAVED_TO_HIGHLIGHTS : '';
  if (!destinationAvailable(host.document(), destination)) return NO_PLACE_FOR_CAPTURE;
  // The reducer stores nothing when it refuses the card, so a change means the card is on the board.
  return host.commit(highlightCommand({ revision, locator, place: destination, newId: host.newId })) ? addedTo(destination.name) : '';
}

export interface StillHost extends HighlightHost {
  /** Stores a frame the page drew; answers its media hash. */
  readonly upload: (file: File) => Promise<{ readonly hash: string }>;
}

/**
 * Takes a still of the video shown and places it on the board as a card.
 * Fails with the text the player shows; answers the text to announce.
 */
export async function placeStill(host: StillHost, revision: SourceRevision, take: () => Promise<MediaStill>, destination: MediaDestination | undefined): Promise<string> {
  const assetHash = revision.mediaHash;
  if (assetHash === undefined || !destinationAvailable(host.document(), destination)) throw NO_BOARD_FOR_STILL;
  const still = await take();
  const frameHash = still.hash ?? (still.file === undefined ? undefined : (await host.upload(still.file)).hash);
  // The board may have gone while the frame was taken and stored.
  if (frameHash === undefined || !destinationAvailable(host.document(), destination)) throw STILL_NOT_PLACED;
  if (!host.commit(highlightCommand({ revision, locator: stillLocator(assetHash, still.ms, frameHash), place: destination, newId: host.newId }))) throw STILL_NOT_PLACED;
  return addedTo(destination.name);
}
