// Brings what the Quick Capture window queued into the workspace. Native code
// keeps each capture until the page says it is saved: the page fetches a
// page of captures, writes them into the document, saves, and only then
// acknowledges them, so a window that dies in between loses nothing and a
// capture delivered again is recognised by its id and not added twice.

import type { Bounds } from '../../../board/geometry';
import { rectBounds } from '../../../board/geometry';
import { clearSpot, drawnCardBounds } from '../../../board/groups';
import type { Id, WorkspaceDocument } from '../../../model/document';
import { boardOf, ownMember } from '../../../model/document';
import type { CaptureItem, CommitCapturesCommand } from '../../../model/materialCommands';
import type { ImportedOriginal } from '../../actions/originals';
import { placementFor, type PendingCapture } from '../../../capture/captureMaterials';
import { rejectionText, type Unsubscribe } from '../../bridge';

export const CAPTURE_READY_EVENT = 'workspace-capture-ready';
export const CAPTURE_INBOX_EVENT = 'workspace-capture-inbox';
/** The most captures native code hands over at once; a full page means more may wait. */
export const CAPTURE_PAGE_SIZE = 200;
export const GESTURE_CHECK_MS = 32;
export const DRAIN_FAILED = 'Inbox could not refresh. ';
export const SAVED_TO_INBOX_ANNOUNCEMENT = 'Quick Capture saved to Inbox';
export const ADDED_TO_BOARD_ANNOUNCEMENT = 'Quick Capture added to the board';
export const ADDED_TO_BOARD_MESSAGE = 'Quick Capture added to the board.';
const PLACEMENT_PREFIX = 'p-';
const ORIGIN = { x: 0, y: 0 } as const;
const UNREADABLE_PAGE = 'The queued captures could not be read.';

export function savedToInboxNotice(count: number): string {
  return count === 1 ? 'Saved to Inbox' : `${count} items saved to Inbox`;
}

export interface CaptureCommitHost {
  /** A board creation still being saved, if any. */
  pendingBoardCreation(): Promise<unknown> | undefined;
  /** A drag or resize of cards is under way. */
  gestureRunning(): boolean;
  closing(): boolean;
  /** Resolves when the running gesture should be looked at again. */
  pause(): Promise<void>;
  /** Runs the task as a counted native call, refused while the page closes. */
  trackNativeCall<Result>(task: () => Promise<Result>): Promise<Result>;
  endText(): void;
  document(): WorkspaceDocument;
  makeMaterial(capture: PendingCapture): Promise<ImportedOriginal>;
  /** Applies the command as one undoable edit. */
  commit(command: CommitCapturesCommand): void;
  saveNow(): Promise<unknown>;
  acknowledge(ids: readonly string[]): Promise<unknown>;
  queueLinkPreview(materialId: string): void;
  announce(text: string): void;
  setCaptureNotice(text: string): void;
  showFileMessage(text: string): void;
}

async function itemOf(host: CaptureCommitHost, capture: PendingCapture): Promise<CaptureItem> {
  const { object, revision } = await host.makeMaterial(capture);
  const destination = capture.details?.destination ?? undefined;
  const placement = placementFor(object, destination?.point ?? ORIGIN, `${PLACEMENT_PREFIX}${capture.id}`);
  return {
    object,
    ...(revision === undefined ? {} : { revision }),
    ...(destination === undefined
      ? {}
      : {
          destination: {
            boardId: destination.boardId,
            ...(destination.sectionId === undefined ? {} : { sectionId: destination.sectionId }),
            ...(destination.sectionIndex === undefined ? {} : { sectionIndex: destination.sectionIndex }),
          },
        }),
    placement,
  };
}

async function waitForQuietCanvas(host: CaptureCommitHost): Promise<void> {
  await host.pendingBoardCreation()?.catch(() => undefined);
  while (!host.closing() && host.gestureRunning()) await host.pause();
}

/**
 * Captures for one spot of a board would all land on each other and on the
 * cards already there: each goes where it covers neither. Captures into a
 * column are laid out by the column and keep their place.
 */
export function spreadCaptures(document: WorkspaceDocument, items: readonly CaptureItem[]): CaptureItem[] {
  const obstacles = new Map<Id, Bounds[]>();
  return items.map((item) => {
    const destination = item.destination;
    if (destination === undefined || destination.sectionId !== undefined) return item;
    const board = boardOf(document, destination.boardId);
    if (board === undefined) return item;
    let taken = obstacles.get(destination.boardId);
    if (taken === undefined) {
      taken = drawnCardBounds({ ...board, objects: document.objects, ...(document.trash === undefined ? {} : { trash: document.trash }) });
      obstacles.set(destination.boardId, taken);
    }
    const placement = { ...item.placement, ...clearSpot(item.placement, taken) };
    taken.push(rectBounds(placement));
    return { ...item, placement };
  });
}

function reportCommitted(host: CaptureCommitHost, items: readonly CaptureItem[]): void {
  const inbox = new Set(host.document().inbox ?? []);
  for (const item of items) host.queueLinkPreview(item.object.id);
  const inInbox = items.filter((item) => inbox.has(item.object.id)).length;
  host.announce(inInbox > 0 ? SAVED_TO_INBOX_ANNOUNCEMENT : ADDED_TO_BOARD_ANNOUNCEMENT);
  if (inInbox > 0) host.setCaptureNotice(savedToInboxNotice(inInbox));
  else host.showFileMessage(ADDED_TO_BOARD_MESSAGE);
}

/**
 * Files one page of captures and acknowledges every one of them once the
 * document holding them is saved; rejects, acknowledging nothing, when any
 * step before that fails.
 */
export async function commitPendingCaptures(host: CaptureCommitHost, captures: readonly PendingCapture[]): Promise<void> {
  await waitForQuietCanvas(host);
  await host.trackNativeCall(async () => {
    host.endText();
    const items: CaptureItem[] = [];
    for (const capture of captures) {
      if (ownMember(host.document().objects, capture.id) !== undefined) continue;
      items.push(await itemOf(host, capture));
    }
    if (items.length > 0) host.commit({ type: 'commitCaptures', items: spreadCaptures(host.document(), items) });
    await host.saveNow();
    await host.acknowledge(captures.map((capture) => capture.id));
    if (items.length > 0) reportCommitted(host, items);
  });
}

export interface CaptureDrainHost extends CaptureCommitHost {
  listen(event: string, handler: () => void): Promise<Unsubscribe>;
  pendingCaptures(): Promise<unknown>;
  openInbox(): void;
}

function readPage(answer: unknown): readonly PendingCapture[] {
  if (!Array.isArray(answer)) throw new Error(UNREADABLE_PAGE);
  return answer as readonly PendingCapture[];
}

/**
 * Listens for captures and drains the queue: once when listening begins (for
 * captures queued while the window was closed) and at every announcement.
 * One drain runs at a time; an announcement during a run makes it go round
 * once more. Answers the function that stops listening.
 */
export function drainCaptures(host: CaptureDrainHost): () => void {
  let alive = true;
  let running = false;
  let again = false;

  const run = async () => {
    try {
      while (alive && again) {
        again = false;
        const page = readPage(await host.pendingCaptures());
        if (alive && page.length > 0) await commitPendingCaptures(host, page);
        if (page.length === CAPTURE_PAGE_SIZE) again = true;
      }
    } catch (failure) {
      if (alive) host.showFileMessage(`${DRAIN_FAILED}${rejectionText(failure)}`);
    } finally {
      running = false;
    }
  };
  const request = () => {
    again = true;
    if (running || !alive) return;
    running = true;
    void run();
  };
  const showListenFailure = (failure: unknown) => {
    if (alive) host.showFileMessage(rejectionText(failure));
  };

  const ready = host.listen(CAPTURE_READY_EVENT, request);
  ready.then(request, showListenFailure);
  const inbox = host.listen(CAPTURE_INBOX_EVENT, () => {
    if (alive) host.openInbox();
  });
  inbox.catch(showListenFailure);
  return () => {
    alive = false;
    for (const subscription of [ready, inbox]) subscription.then((unsubscribe) => unsubscribe()).catch(() => undefined);
  };
}

/** The gesture check's pause in the page. */
export function gesturePause(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, GESTURE_CHECK_MS));
}
