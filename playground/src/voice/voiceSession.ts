/**
 * The one voice session of the workspace window, without a framework: it
 * starts a take, polls its status while it records, pauses, stops and saves
 * it, or discards it, and tells its host what the window must do.
 *
 * `busy` is raised synchronously when a start begins, before any await, so
 * the frame's guards and its close protocol see it at once; it falls only
 * when the session ends. Pause, stop and discard run one at a time under
 * the request guard, and the status poll never overlaps itself.
 */

import { rejectionText } from '../shell/bridge';
import {
  NO_CAPTURED_AUDIO,
  STATUS_POLL_MS,
  type FinalizedTake,
  type VoiceDestination,
  type VoiceSession,
  type VoiceStatus,
} from './voiceCore';

/** The voice commands of native code. */
export interface VoiceCalls {
  start(id: string, device: string | null, destination: VoiceDestination): Promise<unknown>;
  status(): Promise<VoiceStatus | null>;
  pause(id: string, paused: boolean): Promise<unknown>;
  stop(id: string, autoTranscribe: boolean | null): Promise<FinalizedTake>;
  discard(id: string): Promise<unknown>;
  acknowledge(id: string): Promise<unknown>;
}

/** What the session asks of the window around it. */
export interface SessionHost {
  /** The auto-transcribe preference as it stands. */
  auto(): boolean;
  /** Checks the destination and saves the workspace before recording. */
  flush(destination: VoiceDestination): Promise<void>;
  /** Writes the take into the document and saves. */
  commit(take: FinalizedTake): Promise<void>;
  /** Closes the recorder after a save or a discard. */
  remove(): void;
  /** Forgets the card of a take that held no audio. */
  dropped(id: string): Promise<void>;
  report(text: string): void;
  /** Players pause and refuse to play while a take records. */
  recordingChanged(recording: boolean): void;
}

export interface SessionSnapshot {
  readonly busy: boolean;
  readonly session?: VoiceSession;
  readonly failure?: { readonly id: string; readonly text: string };
  readonly transition: boolean;
}

export class VoiceSessionController {
  private snapshotValue: SessionSnapshot = { busy: false, transition: false };
  private readonly listeners = new Set<() => void>();
  private requestRunning = false;
  private capturedAuto: boolean | undefined;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private pollInFlight = false;

  constructor(
    private readonly calls: VoiceCalls,
    private readonly host: SessionHost,
  ) {}

  snapshot = (): SessionSnapshot => this.snapshotValue;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get busy(): boolean {
    return this.snapshotValue.busy;
  }

  /** Stops polling; the view is going away. Subscribers end their own subscriptions. */
  dispose(): void {
    this.stopPolling();
  }

  private update(change: Partial<SessionSnapshot>): void {
    this.snapshotValue = { ...this.snapshotValue, ...change };
    for (const listener of this.listeners) listener();
  }

  private setSession(session: VoiceSession | undefined): void {
    this.update({ session });
    if (session?.state === 'recording') this.startPolling();
    else this.stopPolling();
  }

  private fail(id: string, failure: unknown): void {
    this.update({ failure: { id, text: rejectionText(failure) } });
  }

  private endSession(): void {
    this.capturedAuto = undefined;
    this.setSession(undefined);
    this.update({ busy: false });
    this.host.recordingChanged(false);
  }

  async start(destination: VoiceDestination, device: string | null): Promise<void> {
    if (this.snapshotValue.busy || this.requestRunning) return;
    this.update({ busy: true, failure: undefined });
    this.setSession({ id: destination.id, board: destination.name, state: 'starting' });
    try {
      await this.host.flush(destination);
      this.host.recordingChanged(true);
      await this.calls.start(destination.id, device, destination);
    } catch (failure) {
      this.endSession();
      this.fail(destination.id, failure);
      return;
    }
    const session = this.snapshotValue.session;
    if (session?.id === destination.id) this.setSession({ ...session, state: 'recording' });
  }

  private startPolling(): void {
    if (this.pollTimer !== undefined) return;
    this.pollTimer = setInterval(() => void this.pollOnce(), STATUS_POLL_MS);
  }

  private stopPolling(): void {
    if (this.pollTimer === undefined) return;
    clearInterval(this.pollTimer);
    this.pollTimer = undefined;
  }

  private keepStatus(status: VoiceStatus | null): void {
    const session = this.snapshotValue.session;
    if (status === null || session === undefined || session.state !== 'recording' || status.id !== session.id) return;
    this.update({ session: { ...session, status } });
  }

  private async pollOnce(): Promise<void> {
    if (this.pollInFlight) return;
    this.pollInFlight = true;
    try {
      this.keepStatus(await this.calls.status());
    } catch {
      // A missed reading is replaced by the next one.
    } finally {
      this.pollInFlight = false;
    }
  }

  async pause(paused: boolean): Promise<void> {
    const session = this.snapshotValue.session;
    if (session === undefined || session.state !== 'recording' || session.status?.interruption || this.requestRunning) {
      return;
    }
    this.requestRunning = true;
    this.update({ transition: true, failure: undefined });
    try {
      await this.calls.pause(session.id, paused);
      this.keepStatus(await this.calls.status());
    } catch (failure) {
      this.fail(session.id, failure);
    } finally {
      this.requestRunning = false;
      this.update({ transition: false });
    }
  }

  /** Whether the take was saved. */
  async stop(): Promise<boolean> {
    const session = this.snapshotValue.session;
    if (session === undefined || (session.state !== 'recording' && session.state !== 'retry') || this.requestRunning) {
      return false;
    }
    this.requestRunning = true;
    // A retry keeps the first stop's choice, whatever the switch says now.
    this.capturedAuto ??= this.host.auto();
    const autoTranscribe = this.capturedAuto;
    this.update({ failure: undefined });
    this.setSession({ ...session, state: 'saving' });
    try {
      const take = await this.calls.stop(session.id, autoTranscribe);
      await this.host.commit({ ...take, autoTranscribe: take.autoTranscribe ?? autoTranscribe });
      // The card is saved; the native copy is only the recovery's now.
      await this.calls.acknowledge(session.id).catch((failure: unknown) => this.host.report(rejectionText(failure)));
      this.endSession();
      this.host.remove();
      return true;
    } catch (failure) {
      if (rejectionText(failure).includes(NO_CAPTURED_AUDIO)) {
        await this.host.dropped(session.id).catch((dropFailure: unknown) => this.host.report(rejectionText(dropFailure)));
        this.endSession();
      } else {
        this.setSession({ ...session, state: 'retry' });
      }
      this.fail(session.id, failure);
      return false;
    } finally {
      this.requestRunning = false;
    }
  }

  async discard(): Promise<void> {
    const session = this.snapshotValue.session;
    if (session === undefined || (session.state !== 'recording' && session.state !== 'retry') || this.requestRunning) {
      return;
    }
    this.requestRunning = true;
    this.setSession({ ...session, state: 'saving' });
    try {
      await this.host.dropped(session.id);
      await this.calls.discard(session.id);
      this.endSession();
      this.update({ failure: undefined });
      this.host.remove();
    } catch (failure) {
      this.setSession({ ...session, state: 'retry' });
      this.fail(session.id, failure);
    } finally {
      this.requestRunning = false;
    }
  }
}
