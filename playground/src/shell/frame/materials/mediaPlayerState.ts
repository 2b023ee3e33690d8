// What the media player opens with: the recording and its version, where
// playback starts, whether what already plays is left alone, how a video
// shows, where the player returns to, and the excerpt whose timecode it moves.
// Each place that opens the player says these in its own terms here.

import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { MediaLocator, TimeSelector } from '../../../model/material';
import type { SourceReaderState } from './sourceReaderState';

/** A moment, or a highlight's moment or range on its track. */
export type PlayerTarget = TimeSelector | MediaLocator;

export interface MediaPlayerState {
  readonly id: Id;
  /** The version played; the material's active one when absent. */
  readonly revision?: Id;
  readonly target?: PlayerTarget;
  /** Leaves the recording where it is when it is the one already loaded; by default when nothing asks to move it. */
  readonly preservePlayback?: boolean;
  /** A video opens with only its sound, docked. */
  readonly audioOnly?: boolean;
  /** Closing the player goes back to the voice note it was opened from. */
  readonly returnToNote?: boolean;
  /** The excerpt whose timecode is being corrected: a marked moment becomes its new pin. */
  readonly correction?: Id;
  /** Start playing as soon as the media can play. */
  readonly autoplay?: boolean;
}

/** What the transports are given: a start in seconds, an excerpt, the track the target named. */
export interface PlayerPlayback {
  readonly target?: number;
  readonly bounds?: readonly [number, number];
  readonly track?: number;
  readonly preservePlayback: boolean;
}

export function playerPlayback(state: MediaPlayerState): PlayerPlayback {
  const target = state.target;
  const preservePlayback = state.preservePlayback ?? (target === undefined && state.autoplay !== true);
  if (target === undefined) return { preservePlayback };
  if (target.kind === 'time') return { target: target.seconds, preservePlayback };
  const start = target.startMs / 1000;
  return {
    target: start,
    ...(target.endMs === undefined ? {} : { bounds: [start, target.endMs / 1000] as const }),
    ...(target.track === undefined ? {} : { track: target.track }),
    preservePlayback,
  };
}

/**
 * The player opened from the source reader: the same version at the same
 * moment, still correcting the excerpt the reader was correcting. The reader
 * may already have moved the recording, so what plays is left as it is.
 */
export function readerPlayerState(reader: SourceReaderState, revision: Id | undefined): MediaPlayerState {
  const target = reader.target?.kind === 'media' || reader.target?.kind === 'time' ? reader.target : undefined;
  return {
    id: reader.id,
    ...(revision === undefined ? {} : { revision }),
    ...(target === undefined ? {} : { target }),
    ...(reader.reanchor === undefined ? {} : { correction: reader.reanchor }),
    preservePlayback: true,
  };
}

/** The player opened from a voice note's view keeps playing the note, and closes back into it. */
export function voiceNotePlayerState(id: Id, revision: Id): MediaPlayerState {
  return { id, revision, preservePlayback: true, returnToNote: true };
}

/** The player of what the mini player plays: the version that holds that recording, left playing. */
export function miniPlayerState(document: WorkspaceDocument, id: Id, hash: string): MediaPlayerState {
  const material = ownMember(document.objects, id);
  const active = material?.activeRevisionId === undefined ? undefined : ownMember(document.sourceRevisions, material.activeRevisionId);
  const holding =
    active?.mediaHash === hash
      ? active
      : Object.values(document.sourceRevisions ?? {}).find((revision) => revision.sourceId === id && revision.mediaHash === hash);
  return { id, ...(holding === undefined ? {} : { revision: holding.id }), preservePlayback: true };
}

/** The source view the player's details lead to: the same version and moment, and the same correction. */
export function playerSourceState(player: MediaPlayerState): SourceReaderState {
  return {
    id: player.id,
    ...(player.revision === undefined ? {} : { revision: player.revision }),
    ...(player.target === undefined ? {} : { target: player.target }),
    ...(player.correction === undefined ? {} : { reanchor: player.correction }),
  };
}
