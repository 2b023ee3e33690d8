/**
 * Voice capture's rules without a framework: where a voice note lands, what
 * a finished take writes into the document, the texts the recorder shows,
 * and which edits a running take forbids. The React views and the session
 * are thin layers over these.
 */

import { canvasBoard, columnDropTarget } from '../board/layout';
import { isBoardAvailable } from '../board/navigation';
import type { Point } from '../board/geometry';
import { isInTrash, materialOf } from '../model/commandRecords';
import { boardOf, currentBoardId, type Id, type Placement, type WorkspaceDocument } from '../model/document';
import type { Material, SourceRevision } from '../model/material';
import type { Command } from '../model/reducer';

export const VOICE_NOTE_ROLE = 'Voice note';
const VOICE_NOTE_TITLE = 'Voice note';
const RECOVERED_VOICE_NOTE_TITLE = 'Recovered voice note';
const UNTITLED_BOARD_NAME = 'Board';
const VOICE_REVISION_PREFIX = 'voice-';
export const VOICE_CARD_WIDTH = 315;
export const VOICE_CARD_HEIGHT = 145;
/** Half a card, so a note chosen at the view's centre is drawn around it. */
export const RECORDER_CENTRE_OFFSET: Point = { x: 157, y: 72 };
/** Where a section's own "voice" action puts the card inside it. */
export const SECTION_VOICE_OFFSET: Point = { x: 14, y: 56 };
export const STATUS_POLL_MS = 100;
export const SAVED_NOTICE_MS = 6_500;

export const DESTINATION_UNAVAILABLE = 'The recording destination is unavailable.';
export const NO_BOARD_FOR_VOICE = 'Open a board to choose where to save the voice note.';
export const DIFFERENT_ORIGINAL = 'The saved card points to a different original. The recording is recoverable.';
export const NOT_PLACED = 'The voice note could not be placed. The recording is recoverable.';
export const ALREADY_SAVED = 'This take is already saved. Use the board to remove it.';
export const DESTINATION_PROTECTED = 'Stop and save the current recording before removing its destination.';
export const OTHER_SOURCE_REFUSED = 'Stop and save the recording before opening another source.';
export const PERMISSION_DENIED_TEXT = 'Allow microphone access in the system\'s sound settings to record.';
/** A stop that found no audio ends the session instead of asking for a retry. */
export const NO_CAPTURED_AUDIO = 'no captured audio';

const LOWEST_LEVEL_DB = -48;
const SILENT_PEAK = 0.003;
const SECONDS_PER_HOUR = 3_600;
const SECONDS_PER_MINUTE = 60;

/** Where a voice note will land; also the take's stored intent. */
export interface VoiceDestination {
  readonly id: Id;
  readonly boardId: Id;
  readonly sectionId?: Id;
  readonly index?: number;
  readonly name: string;
  readonly placement: Placement;
}

/** A take that native code finished and stored. */
export interface FinalizedTake {
  readonly id: Id;
  readonly hash: string;
  readonly mime: string;
  readonly interrupted: boolean;
  readonly destination: unknown;
  readonly autoTranscribe: boolean | null;
}

export interface RecoveredTakes {
  readonly takes: readonly FinalizedTake[];
  readonly empty: readonly Id[];
}

export interface VoiceStatus {
  readonly id: Id;
  readonly seconds: number;
  readonly peak: number;
  readonly interruption: string | null;
  readonly paused: boolean;
}

export type SessionState = 'starting' | 'recording' | 'saving' | 'retry';

export interface VoiceSession {
  readonly id: Id;
  readonly board: string;
  readonly state: SessionState;
  readonly status?: VoiceStatus;
}

export interface Microphone {
  readonly id: string;
  readonly name: string;
  readonly default: boolean;
}

/** The meter's fill, 0 to 1: −48 dB and quieter show nothing, full scale everything. */
export function levelOf(peak: number): number {
  const x = Math.min(peak, 1);
  const decibels = Math.max(LOWEST_LEVEL_DB, 20 * Math.log10(Math.max(x, SILENT_PEAK)));
  return Math.max(0, (decibels - LOWEST_LEVEL_DB) / -LOWEST_LEVEL_DB);
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** "mm:ss", with "hh:" in front from one hour on. */
export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / SECONDS_PER_HOUR);
  const minutes = Math.floor((whole % SECONDS_PER_HOUR) / SECONDS_PER_MINUTE);
  const clock = `${twoDigits(minutes)}:${twoDigits(whole % SECONDS_PER_MINUTE)}`;
  return hours > 0 ? `${twoDigits(hours)}:${clock}` : clock;
}

export function stateLabel(session: VoiceSession): string {
  switch (session.state) {
    case 'starting':
      return 'Starting';
    case 'saving':
      return 'Saving';
    case 'retry':
      return 'Save needed';
    case 'recording':
      if (session.status?.interruption) return 'Interrupted';
      return session.status?.paused === true ? 'Paused' : 'REC';
  }
}

/** The name a destination is shown by: the board's title, and its section's. */
export function destinationName(boardTitle: string, sectionTitle?: string): string {
  const board = boardTitle === '' ? UNTITLED_BOARD_NAME : boardTitle;
  return sectionTitle === undefined ? board : `${board} / ${sectionTitle}`;
}

/**
 * A new destination on the current board at `point`: in `sectionId` when one
 * is given, else in the column found at the point with its insertion index.
 * None when the current board does not exist.
 */
export function chooseDestination(
  document: WorkspaceDocument,
  point: Point,
  sectionId: Id | undefined,
  newId: () => Id = () => crypto.randomUUID(),
): VoiceDestination | undefined {
  const boardId = currentBoardId(document);
  const board = canvasBoard(document, boardId);
  // A new workspace's empty root is no board to record onto yet.
  if (board === undefined || !isBoardAvailable(document, boardId)) return undefined;
  const target = sectionId === undefined ? columnDropTarget(board, [], point) : undefined;
  const chosenSection = sectionId ?? target?.sectionId;
  const section = board.sections?.find((candidate) => candidate.id === chosenSection);
  const id = newId();
  return {
    id,
    boardId,
    ...(section !== undefined && { sectionId: section.id }),
    ...(section !== undefined && target !== undefined && { index: target.index }),
    name: destinationName(board.boardTitle, section?.title),
    placement: { id: newId(), objectId: id, x: point.x, y: point.y, w: VOICE_CARD_WIDTH, h: VOICE_CARD_HEIGHT, rotation: 0 },
  };
}

/**
 * The section a recorder opened from the board's tools files into: the
 * selected section, else the column holding the first selected card in
 * drawing order; none lets the destination find one at its point.
 */
export function recorderSection(document: WorkspaceDocument, selectedSection: Id | undefined, selection: readonly Id[]): Id | undefined {
  const board = boardOf(document);
  if (board === undefined) return undefined;
  const sections = board.sections ?? [];
  if (selectedSection !== undefined && sections.some((section) => section.id === selectedSection)) return selectedSection;
  const selected = new Set(selection);
  const first = board.placements.find((placement) => selected.has(placement.id));
  if (first === undefined) return undefined;
  return sections.find((section) => section.children?.includes(first.id) === true)?.id;
}

/** The destination's board exists and, when it names a section, holds it. */
export function destinationAvailable(document: WorkspaceDocument, destination: VoiceDestination): boolean {
  const board = boardOf(document, destination.boardId);
  if (board === undefined) return false;
  return destination.sectionId === undefined || (board.sections ?? []).some((section) => section.id === destination.sectionId);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A stored intent read back, when it has a destination's shape. */
export function parseDestination(value: unknown): VoiceDestination | undefined {
  if (!isRecord(value) || !isRecord(value.placement)) return undefined;
  const { id, boardId, sectionId, index, name, placement } = value;
  if (typeof id !== 'string' || typeof boardId !== 'string' || typeof name !== 'string') return undefined;
  if (sectionId !== undefined && typeof sectionId !== 'string') return undefined;
  if (index !== undefined && (typeof index !== 'number' || !Number.isInteger(index) || index < 0)) return undefined;
  const numbers = ['x', 'y', 'w', 'h', 'rotation'].every((key) => Number.isFinite(placement[key]));
  if (!numbers || typeof placement.id !== 'string' || typeof placement.objectId !== 'string') return undefined;
  return value as unknown as VoiceDestination;
}

/** The destination a take lands at: its own when usable for it, else none. */
function usableDestination(
  document: WorkspaceDocument,
  take: FinalizedTake,
  fallback: VoiceDestination | undefined,
): VoiceDestination | undefined {
  const destination = parseDestination(take.destination) ?? (take.destination === null ? fallback : undefined);
  if (destination === undefined) return undefined;
  if (destination.id !== take.id || destination.placement.objectId !== take.id) return undefined;
  return destinationAvailable(document, destination) ? destination : undefined;
}

/** A card's title after saving: its own, or the voice note's dated one. */
export function voiceTitle(existing: string | undefined, interrupted: boolean, savedAt: Date): string {
  if (existing !== undefined && existing !== '' && existing !== VOICE_NOTE_TITLE) return existing;
  const base = interrupted ? RECOVERED_VOICE_NOTE_TITLE : VOICE_NOTE_TITLE;
  return `${base} · ${twoDigits(savedAt.getHours())}:${twoDigits(savedAt.getMinutes())}`;
}

export function voiceFilename(title: string): string {
  return `${title.replaceAll(':', '.')}.wav`;
}

export function voiceRevisionId(takeId: Id): Id {
  return `${VOICE_REVISION_PREFIX}${takeId}`;
}

/** What a commit does to the document, or why it cannot. */
export type CommitPlan =
  | { readonly kind: 'saved' }
  | { readonly kind: 'apply'; readonly command: Command; readonly boardId?: Id }
  | { readonly kind: 'refused'; readonly text: string };

/**
 * The reducer command that writes a finished take: a new card at its usable
 * destination, or else the material completed in place (or filed in the
 * inbox). A card that already carries the take's original is left alone.
 */
export function planCommit(
  document: WorkspaceDocument,
  take: FinalizedTake,
  fallback: VoiceDestination | undefined,
  savedAt: Date,
): CommitPlan {
  const existing = materialOf(document, take.id);
  if (existing?.mediaHash !== undefined) {
    return existing.mediaHash === take.hash ? { kind: 'saved' } : { kind: 'refused', text: DIFFERENT_ORIGINAL };
  }
  const title = voiceTitle(existing?.title, take.interrupted, savedAt);
  const filename = voiceFilename(title);
  const object: Material = {
    id: take.id,
    kind: 'audio',
    role: VOICE_NOTE_ROLE,
    title,
    body: existing?.body ?? '',
    mediaHash: take.hash,
    mediaType: take.mime,
    filename,
  };
  const revision: SourceRevision = {
    id: voiceRevisionId(take.id),
    sourceId: take.id,
    kind: 'audio',
    title,
    capturedAt: savedAt.toISOString(),
    mediaHash: take.hash,
    mediaType: take.mime,
    filename,
  };
  const destination = usableDestination(document, take, fallback);
  if (existing === undefined && destination !== undefined) {
    return {
      kind: 'apply',
      boardId: destination.boardId,
      command: {
        type: 'addOriginal',
        object,
        revision,
        placement: destination.placement,
        sectionId: destination.sectionId,
        sectionIndex: destination.index,
      },
    };
  }
  return { kind: 'apply', command: { type: 'finalizeVoiceNote', object, revision } };
}

/** Where the saved take's card is: on its destination's board, or in the inbox. */
export function savedTakeBoard(document: WorkspaceDocument, take: FinalizedTake): Id | undefined {
  if ((document.inbox ?? []).includes(take.id)) return undefined;
  const destination = parseDestination(take.destination);
  if (destination === undefined || boardOf(document, destination.boardId) === undefined) return undefined;
  return destination.boardId;
}

/**
 * Whether an edit must be refused while a take records: it would remove the
 * destination's board or section, or trash the take's card. Dropping the
 * take's own provisional card is how a take that held no audio ends.
 */
export function removesDestination(
  before: WorkspaceDocument,
  after: WorkspaceDocument,
  command: Command,
  destination: VoiceDestination,
): boolean {
  if (command.type === 'discardProvisionalVoice') return false;
  if (destinationAvailable(before, destination) && !destinationAvailable(after, destination)) return true;
  return !isInTrash(before, destination.id) && isInTrash(after, destination.id);
}
