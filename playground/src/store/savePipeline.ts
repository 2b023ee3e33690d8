// What the workspace window writes and when: the persisted form of the open
// document (view state included), the test that tells the workspace search
// its content changed, and the schedule that turns a burst of typing into a
// few saves. The sending itself, one save at a time with the stored revision,
// is the call layer's save chain.

import { openingCamera } from '../board/camera';
import { validTrail } from '../board/navigation';
import {
  boardOf,
  currentBoardId,
  type BoardView,
  type Id,
  type IdMap,
  type LastScreen,
  type WorkspaceDocument,
} from '../model/document';

/** Typing is saved this long after its last keystroke… */
export const TYPING_SAVE_QUIET_MS = 350;
/** …and at the latest this long after the first keystroke since the last save. */
export const TYPING_SAVE_DEADLINE_MS = 2_000;
/** A camera move is saved once the camera has rested this long. */
export const CAMERA_SAVE_DELAY_MS = 450;

/** The remembered camera of a board when it is usable, else the default. */
export function cameraFor(savedCameras: IdMap<BoardView> | undefined, boardId: Id): BoardView {
  const saved = savedCameras !== undefined && Object.hasOwn(savedCameras, boardId) ? savedCameras[boardId] : undefined;
  return openingCamera(saved);
}

export function withCamera(savedCameras: IdMap<BoardView>, boardId: Id, camera: BoardView): IdMap<BoardView> {
  return { ...savedCameras, [boardId]: camera };
}

/** What the frame holds that goes into the saved form beside the document. */
export interface ViewState {
  /** The live document, or the gesture base while a drag runs, so no half-dragged state is saved. */
  readonly document: WorkspaceDocument;
  readonly savedCameras: IdMap<BoardView>;
  readonly camera: BoardView;
  readonly boardTrail: readonly Id[];
  readonly lastScreen: LastScreen;
}

/** The document as it is saved: with the cameras, the board path and the last screen. */
export function persistedDocument({ document, savedCameras, camera, boardTrail, lastScreen }: ViewState): WorkspaceDocument {
  const boardId = currentBoardId(document);
  const boardExists = boardOf(document, boardId) !== undefined;
  const boardViews = boardExists ? withCamera(savedCameras, boardId, camera) : savedCameras;
  let trail: readonly Id[] = boardTrail;
  if (trail.at(-1) !== boardId) {
    const found = validTrail(document, boardId);
    trail = found.length > 0 ? found : [boardId];
  }
  return { ...document, boardViews, boardTrail: [...trail], lastScreen };
}

/**
 * Whether the content the workspace search indexes changed between two saved
 * documents. Every change replaces the collections it touches and keeps the
 * others, so identity answers this without comparing contents.
 */
export function searchedContentChanged(previous: WorkspaceDocument | undefined, saved: WorkspaceDocument): boolean {
  if (previous === undefined) return true;
  return (
    previous.objects !== saved.objects ||
    previous.trash !== saved.trash ||
    previous.inbox !== saved.inbox ||
    previous.sourceRevisions !== saved.sourceRevisions
  );
}

/**
 * One timer for the saves of typing: each keystroke re-arms it to the smaller
 * of the quiet time and what is left before the deadline, so a long burst is
 * saved every two seconds and once more just after it ends.
 */
export class TypingSaveSchedule {
  private deadline: number | undefined;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly requestSave: () => void) {}

  touch(): void {
    const now = Date.now();
    this.deadline ??= now + TYPING_SAVE_DEADLINE_MS;
    const delay = Math.min(TYPING_SAVE_QUIET_MS, Math.max(0, this.deadline - now));
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.fire(), delay);
  }

  /** Saves at once when a typing save is waiting. */
  flush(): void {
    if (this.timer !== undefined) this.fire();
  }

  /** Forgets a waiting save, for a page that goes away. */
  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.deadline = undefined;
  }

  private fire(): void {
    this.cancel();
    this.requestSave();
  }
}
