// The audio tracks of a video: what probing found, the one the user picked,
// and the one extraction the window runs at a time. Probes are shared by every
// view of the same original; a failed probe is forgotten so a later view asks
// again. The pick, the running extraction and its last message belong to the
// window, so a reader closed and opened again finds them as it left them.

import { boardOf, currentBoardId, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { importedCardSize } from '../../../board/cards';
import { materialFromOriginal } from '../../actions/originals';
import { failureText, invokeCommand } from '../../bridge';
import type { StoredOriginal } from '../../uploads';
import { exportOriginal } from '../../workspaceCalls';
import { pickDefaultTrack } from '../../../voice/transcription/transcribeMaterial';
import { probeAudioTracks, type AudioTrack } from '../../../voice/transcription/transcriptionCalls';

export const PROBE_KEYS = 48;
export const NO_BOARD_FOR_AUDIO = 'Open a board to place the extracted audio.';
export const EXTRACTION_CANCELED = 'Extraction canceled.';

type Probe = (hash: string, mime: string) => Promise<readonly AudioTrack[]>;

/** `probe_media` answers by original, oldest first; the oldest leaves when a new one would pass the limit. */
export class TrackProbes {
  private readonly entries = new Map<string, Promise<readonly AudioTrack[]>>();

  constructor(
    private readonly call: Probe = probeAudioTracks,
    private readonly limit: number = PROBE_KEYS,
  ) {}

  probe(hash: string, mime: string): Promise<readonly AudioTrack[]> {
    const known = this.entries.get(hash);
    if (known !== undefined) return known;
    if (this.entries.size >= this.limit) {
      const oldest = this.entries.keys().next();
      if (oldest.done !== true) this.entries.delete(oldest.value);
    }
    const pending = this.call(hash, mime);
    this.entries.set(hash, pending);
    pending.catch(() => {
      if (this.entries.get(hash) === pending) this.entries.delete(hash);
    });
    return pending;
  }
}

export const trackProbes = new TrackProbes();

export interface TrackWorkState {
  readonly chosen?: { readonly revision: Id; readonly track: number };
  readonly pending?: { readonly hash: string; readonly track: number };
  readonly message?: { readonly revision: Id; readonly text: string };
}

export interface ExtractionCalls {
  readonly extract: (hash: string, mime: string, track: number) => Promise<{ readonly hash: string; readonly mime: string }>;
  readonly cancel: (hash: string, track: number) => Promise<unknown>;
  readonly exportOriginal: (hash: string, filename: string) => Promise<unknown>;
}

export const nativeExtractionCalls: ExtractionCalls = {
  extract: (hash, mime, track) => invokeCommand<{ hash: string; mime: string }>('extract_audio', { hash, mime, track }),
  cancel: (hash, track) => invokeCommand<null>('cancel_extraction', { hash, track }),
  exportOriginal,
};

/** Where extracted audio goes on the board: a name for the messages, and the placing itself. */
export interface AudioDestination {
  readonly name: string;
  /** Places the stored WAV of a track; false when the destination is gone by then. */
  readonly place: (stored: StoredOriginal, track: number) => boolean;
}

export const extractedTitle = (revision: SourceRevision, track: number): string => `${revision.title} · track ${track}`;

/** The chosen track when it was chosen for this revision and probing still lists it, else the default. */
export function shownTrack(state: TrackWorkState, revision: Id, tracks: readonly AudioTrack[]): number | undefined {
  const chosen = state.chosen;
  if (chosen?.revision === revision && tracks.some((track) => track.id === chosen.track)) return chosen.track;
  return pickDefaultTrack(tracks);
}

/** The window's track pick and its one extraction. */
export class TrackWork {
  private state: TrackWorkState = {};
  private readonly listeners = new Set<() => void>();

  constructor(private readonly calls: ExtractionCalls = nativeExtractionCalls) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly snapshot = (): TrackWorkState => this.state;

  private update(next: TrackWorkState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private say(revision: Id, text: string): void {
    this.update({ ...this.state, message: { revision, text } });
  }

  choose(revision: Id, track: number): void {
    this.update({ ...this.state, chosen: { revision, track } });
  }

  /** Extracts one track to a WAV, then saves it where the user picks ('file') or places it at the destination; without one it asks for a board. */
  async extract(revision: SourceRevision, track: number, destination: AudioDestination | undefined | 'file'): Promise<void> {
    const hash = revision.mediaHash;
    const mime = revision.mediaType;
    if (this.state.pending !== undefined || hash === undefined || mime === undefined) return;
    if (destination === undefined) {
      this.say(revision.id, NO_BOARD_FOR_AUDIO);
      return;
    }
    const { message: _cleared, ...rest } = this.state;
    this.update({ ...rest, pending: { hash, track } });
    let text = '';
    try {
      const stored = await this.calls.extract(hash, mime, track);
      const filename = `${extractedTitle(revision, track)}.wav`;
      if (destination === 'file') await this.calls.exportOriginal(stored.hash, filename);
      else text = destination.place({ ...stored, filename }, track) ? `Audio added to ${destination.name}` : 'The destination is unavailable. You can export this track.';
    } catch (failure) {
      text = failureText(failure);
    }
    const { pending: _done, ...settled } = this.state;
    this.update(text === '' ? settled : { ...settled, message: { revision: revision.id, text } });
  }

  async cancel(revision: Id): Promise<void> {
    const pending = this.state.pending;
    if (pending === undefined) return;
    try {
      await this.calls.cancel(pending.hash, pending.track);
    } catch (failure) {
      this.say(revision, failureText(failure));
    }
  }
}

export const trackWork = new TrackWork();

const BESIDE_SOURCE_GAP = 32;
const CLEAR_AREA = { w: 460, h: 350 };
const CLEAR_MARGIN = 16;
const STEP_DOWN = 120;
const UNTITLED_BOARD = 'Board';
const EXTRACTED_ROLE = 'AUDIO';

export interface BoardSpot {
  readonly boardId: Id;
  readonly name: string;
  readonly point: { readonly x: number; readonly y: number };
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

function overlapsAnyCard(document: WorkspaceDocument, point: { x: number; y: number }): boolean {
  const left = point.x - CLEAR_MARGIN;
  const top = point.y - CLEAR_MARGIN;
  const right = point.x + CLEAR_AREA.w + CLEAR_MARGIN;
  const bottom = point.y + CLEAR_AREA.h + CLEAR_MARGIN;
  return document.placements.some((card) => card.x < right && card.x + card.w > left && card.y < bottom && card.y + card.h > top);
}

/**
 * Beside the source's card on the board shown, level with its top; inside the
 * card's column right after it, else moved down until it clears every card.
 * None when the board shown does not hold the source's card.
 */
export function boardSpotBeside(document: WorkspaceDocument, sourceId: Id): BoardSpot | undefined {
  const card = document.placements.find((placement) => placement.objectId === sourceId);
  if (card === undefined) return undefined;
  const board = document.boardTitle ?? UNTITLED_BOARD;
  const section = (document.sections ?? []).find((each) => each.children?.includes(card.id));
  const point = { x: card.x + card.w + BESIDE_SOURCE_GAP, y: card.y };
  if (section !== undefined) {
    const index = section.children?.indexOf(card.id) ?? -1;
    return { boardId: currentBoardId(document), name: `${board} / ${section.title}`, point, sectionId: section.id, sectionIndex: index + 1 };
  }
  // Each step clears at least one card's top edge, so the walk ends within as many steps as there are cards.
  for (let step = 0; step <= document.placements.length && overlapsAnyCard(document, point); step += 1) point.y += STEP_DOWN;
  return { boardId: currentBoardId(document), name: board, point };
}

/** The extracted track as an audio material of its own that remembers the video and track it came from. */
export function extractedAudioCommand(document: WorkspaceDocument, spot: BoardSpot, video: SourceRevision, track: number, stored: StoredOriginal, newId: () => Id, now: string): Command | undefined {
  const board = boardOf(document, spot.boardId);
  if (board === undefined) return undefined;
  if (spot.sectionId !== undefined && !(board.sections ?? []).some((section) => section.id === spot.sectionId)) return undefined;
  const id = newId();
  const title = extractedTitle(video, track);
  const built = materialFromOriginal(stored, id, { id: newId(), capturedAt: now });
  if (built.revision === undefined) return undefined;
  const object: Material = { ...built.object, title, role: EXTRACTED_ROLE, locator: `Source video · track ${track}`, sourceId: video.sourceId };
  const revision: SourceRevision = { ...built.revision, title, derivedAudio: { revisionId: video.id, assetHash: video.mediaHash ?? '', track } };
  return {
    type: 'commitCaptures',
    items: [
      {
        object,
        revision,
        destination: { boardId: spot.boardId, ...(spot.sectionId === undefined ? {} : { sectionId: spot.sectionId, sectionIndex: spot.sectionIndex ?? 0 }) },
        placement: { id: newId(), objectId: id, ...spot.point, ...importedCardSize(stored.mime), rotation: 0 },
      },
    ],
  };
}
