// The window's side of a recording's highlights: where their cards go, and
// opening the player at one. The window hands the reader where cards go and
// how commands are applied, so a highlight lands where the user is looking,
// not where the reader was opened.

import { createContext } from 'react';
import { boardOf, type Id, type WorkspaceDocument } from '../../../model/document';
import type { MediaLocator, SourceRevision } from '../../../model/material';
import { saveLocator, type HighlightHost, type HighlightOutcome, type MediaDestination } from '../../../media/mediaHighlights';
import { mediaSession, type MediaItem, type MediaSession } from '../../../media/mediaSession';
import { openMediaWithTrack } from '../../../media/useMedia';
import { extractDestination, type BoardInView } from './pdfExtract';
import { trackWork, type TrackWork } from './trackTools';

export const STOP_RECORDING_FIRST = 'Stop and save the recording before playback.';
export const TRACK_UNAVAILABLE = 'Playback of the selected track is unavailable.';

/** What the window lends the media views to place what they make. */
export interface MediaPlacement extends HighlightHost {
  /** Where a material made from `sourceId` goes; none unless a board is shown. */
  readonly destinationFor: (sourceId: Id) => MediaDestination | undefined;
  readonly announce: (text: string) => void;
}

export const MediaPlacementContext = createContext<MediaPlacement | undefined>(undefined);

/**
 * Beside the source's card on the board shown, else beside the first selected
 * card's column, else near the middle of the window; none when no board is
 * shown (`view` absent) or the board shown no longer exists.
 */
export function boardDestinationFor(document: WorkspaceDocument, sourceId: Id, view: BoardInView | undefined): MediaDestination | undefined {
  if (view === undefined || boardOf(document) === undefined) return undefined;
  return extractDestination(document, sourceId, view);
}

/** Names a new highlight after what it holds and keeps it; with `place`, also puts it on the board shown. */
export function captureLocator(host: MediaPlacement, revision: SourceRevision, locator: MediaLocator, text: string | undefined, place: boolean): HighlightOutcome {
  return saveLocator(host, revision, locator, text, place, place ? host.destinationFor(revision.sourceId) : undefined);
}

/** Keeps a quote from a transcript as a highlight, or with `place` makes a quotation note of it on the board shown. */
export function captureQuote(host: MediaPlacement, revision: SourceRevision, quote: { readonly text: string; readonly locator: MediaLocator }, place: boolean): HighlightOutcome {
  const outcome = captureLocator(host, revision, quote.locator, quote.text, place);
  if (outcome.saved) host.announce(outcome.text);
  return outcome;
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
