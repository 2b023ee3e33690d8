// The frame's two guards for work that outlives a click. A long task holds
// the one busy label, so the user sees what runs and cannot start a second
// one over it. Every native call is counted, so the close protocol can tell
// that work is still running, waits for a sync projection being stored, and
// is refused once the page is closing.

import { rejectionText } from '../bridge';
import { startNativeWork } from '../closingGate';

export interface WorkHost {
  /** The busy label as last set, read synchronously by code that runs after an await. */
  busyLabel(): string;
  setBusyLabel(label: string): void;
  showFileMessage(text: string): void;
  closeMenu(): void;
  /** The save of a sync projection that is being stored, if any. */
  pendingSyncedSave(): Promise<unknown> | undefined;
}

export class WorkGuards {
  private inFlight = 0;

  constructor(private readonly host: WorkHost) {}

  /** Native calls started through `trackNativeCall` and not yet settled. */
  nativeCallsInFlight(): number {
    return this.inFlight;
  }

  async trackNativeCall<Result>(task: () => Promise<Result>): Promise<Result> {
    this.inFlight += 1;
    try {
      const syncedSave = this.host.pendingSyncedSave();
      // A task must not run against a document a projection is replacing;
      // whether that save worked is the sync loop's to report.
      if (syncedSave !== undefined) await syncedSave.catch(() => undefined);
      return await startNativeWork(task);
    } finally {
      this.inFlight -= 1;
    }
  }

  /**
   * Runs one labelled long task at a time; a second one started meanwhile is
   * dropped, and the user keeps seeing the first one's label. A failure
   * becomes the file message: the label, a space and the failure text.
   */
  async runBusyTask(label: string, task: () => Promise<unknown>): Promise<void> {
    if (this.host.busyLabel() !== '') return;
    this.host.closeMenu();
    this.host.showFileMessage('');
    this.host.setBusyLabel(label);
    try {
      await this.trackNativeCall(task);
    } catch (failure) {
      this.host.showFileMessage(`${label} ${rejectionText(failure)}`);
    } finally {
      this.host.setBusyLabel('');
    }
  }
}
