/**
 * The signed-in studio's data: the library's document as last loaded, and
 * the browser's queued captures on their way to the server. One flush runs
 * at a time; a flush asked for while one runs makes it go round once more,
 * and everyone who asked waits for that same run to end.
 *
 * Plain state with listeners, so a screen can follow it through
 * `useSyncExternalStore`: every change makes a new state object.
 */

import type { WorkspaceDocument } from '../../model/document';
import { deleteCapture, readCaptures } from './captureStore';
import { sendCapture } from './captures';
import { WebApiError, webErrorText } from './request';
import { loadWebSnapshot } from './snapshot';
import type { FailedCapture, OfflineCapture, Session } from './types';

export interface StudioDataState {
  document: WorkspaceDocument | null;
  revision: number;
  /** Queued records not yet sent or refused in this flush. */
  pending: OfflineCapture[];
  /** Records the server refused for good; they stay queued. */
  failed: FailedCapture[];
  /** The last flush failed before any document was loaded. */
  unavailable: boolean;
  notice: string;
  /** The server no longer knows the session. */
  signedOut: boolean;
}

export const FLUSH_TICK_MS = 20_000;
export const FLUSH_BATCH_LIMIT = 200;
const UNAUTHORISED_STATUS = 401;
/** Statuses that refuse a capture's file for good: the server will never take it as it is. */
const FILE_REFUSAL_STATUSES: ReadonlySet<number> = new Set([404, 413, 422, 507]);
const ANNOTATION_TARGET_MISSING = 'annotation_target_missing';

const INITIAL_STATE: StudioDataState = {
  document: null,
  revision: 0,
  pending: [],
  failed: [],
  unavailable: false,
  notice: '',
  signedOut: false,
};

/** Whether the server refused this record for good, so it is listed as failed instead of stopping the flush. */
function isLastingRefusal(record: OfflineCapture, error: unknown): boolean {
  if (!(error instanceof WebApiError)) return false;
  if (record.annotates !== undefined && error.code === ANNOTATION_TARGET_MISSING) return true;
  return record.file !== undefined && FILE_REFUSAL_STATUSES.has(error.status);
}

function failedEntry(record: OfflineCapture, error: unknown): FailedCapture {
  const name = record.file === undefined ? undefined : (record.file as { name?: unknown }).name;
  return {
    id: record.id,
    ...(typeof name === 'string' && { fileName: name }),
    text: webErrorText(error),
    ...(record.annotates !== undefined && { body: record.body }),
    capture: record,
  };
}

/** A pass ends early with this, carrying the failures it found before the one that stopped it. */
class PassStopped {
  constructor(
    readonly cause: unknown,
    readonly failed: FailedCapture[],
  ) {}
}

export class CaptureFlusher {
  private current: StudioDataState = INITIAL_STATE;
  private readonly listeners = new Set<(state: StudioDataState) => void>();
  private readonly tickMs: number;
  private readonly window: Window;
  private open = true;
  private requested = false;
  private running: Promise<void> | null = null;
  private timer: ReturnType<typeof setInterval> | undefined;
  private readonly requestFlush = () => void this.flush();
  private readonly tick = () => {
    if (this.window.document.visibilityState === 'visible') void this.flush();
  };

  constructor(
    private readonly session: Session,
    options: { tickMs?: number; window?: Window } = {},
  ) {
    this.tickMs = options.tickMs ?? FLUSH_TICK_MS;
    this.window = options.window ?? window;
  }

  get state(): StudioDataState {
    return this.current;
  }

  subscribe(listener: (state: StudioDataState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The first flush, then one on every tick of a visible page, on coming back online and on focus. */
  start(): void {
    if (!this.open || this.timer !== undefined) return;
    this.timer = setInterval(this.tick, this.tickMs);
    this.window.addEventListener('online', this.requestFlush);
    this.window.addEventListener('focus', this.requestFlush);
    void this.flush();
  }

  /** The studio closed: no further passes, and the running one stops before its next record. */
  stop(): void {
    this.open = false;
    clearInterval(this.timer);
    this.window.removeEventListener('online', this.requestFlush);
    this.window.removeEventListener('focus', this.requestFlush);
  }

  /** Asks for a flush; resolves when the run that covers this request ends. */
  flush(): Promise<void> {
    this.requested = true;
    this.running ??= this.run().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  /** Loads the snapshot again, outside the flush. */
  async reloadSnapshot(): Promise<void> {
    try {
      await this.loadSnapshot();
    } catch (error) {
      this.showFailure(error);
    }
  }

  setNotice(text: string): void {
    this.update({ notice: text });
  }

  private update(change: Partial<StudioDataState>): void {
    if (!this.open) return;
    this.current = { ...this.current, ...change };
    for (const listener of this.listeners) listener(this.current);
  }

  private async run(): Promise<void> {
    while (this.requested && this.open) {
      this.requested = false;
      try {
        await this.pass();
      } catch (error) {
        const stopped = error instanceof PassStopped ? error : new PassStopped(error, this.current.failed);
        this.update({ failed: stopped.failed });
        this.showFailure(stopped.cause);
        return;
      }
    }
  }

  private async pass(): Promise<void> {
    const records = await this.queuedRecords();
    this.update({ pending: records });
    const failed = await this.sendAll(records);
    this.update({ failed });
    await this.loadSnapshot().catch((error: unknown) => Promise.reject(new PassStopped(error, failed)));
    this.update({ unavailable: false, notice: '' });
  }

  /** The library's queued records, oldest first; a store that cannot be read shows its failure and counts as empty. */
  private async queuedRecords(): Promise<OfflineCapture[]> {
    try {
      const records = await readCaptures(this.session.library_id, FLUSH_BATCH_LIMIT);
      return records.sort((left, right) => left.created - right.created);
    } catch (error) {
      this.update({ notice: webErrorText(error) });
      return [];
    }
  }

  /** Sends each record in turn, leaving the ones refused for good in the queue; answers those. */
  private async sendAll(records: OfflineCapture[]): Promise<FailedCapture[]> {
    const failed: FailedCapture[] = [];
    for (const record of records) {
      if (!this.open) break;
      try {
        await sendCapture(this.session, record);
        await deleteCapture(record.library, record.id).catch(() => undefined);
      } catch (error) {
        if (!isLastingRefusal(record, error)) throw new PassStopped(error, failed);
        failed.push(failedEntry(record, error));
      }
      this.update({ pending: this.current.pending.filter((pending) => pending.id !== record.id) });
    }
    return failed;
  }

  private async loadSnapshot(): Promise<void> {
    const { document, revision } = await loadWebSnapshot();
    this.update({ document, revision });
  }

  private showFailure(error: unknown): void {
    if (error instanceof WebApiError && error.status === UNAUTHORISED_STATUS) {
      this.update({ signedOut: true });
      this.stop();
      return;
    }
    this.update({ unavailable: this.current.document === null, notice: webErrorText(error) });
  }
}
