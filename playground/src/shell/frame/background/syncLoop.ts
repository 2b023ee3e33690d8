// The workspace window's side of sync: while the workspace is bound to a
// server it runs an exchange cycle now, every 12 s and when the window gains
// focus. A cycle saves local work first, and replaces the document with the
// server's projection only while the user changed nothing since the cycle
// began, checked again when the projection's save comes up in the save chain.

import { useEffect, useRef, useState } from 'react';
import type { Id, WorkspaceDocument } from '../../../model/document';
import { rejectionText } from '../../bridge';
import type { SavedWorkspace, SyncCycle } from '../../workspaceCalls';

export const SYNC_INTERVAL_MS = 12_000;

export interface SyncStatus {
  readonly title?: string;
  readonly pending?: number;
  readonly issues?: number;
  readonly origin?: string;
  readonly recoveries?: number;
  readonly restoring?: boolean;
  readonly reconnect_required?: boolean;
}

export interface SyncHost {
  recording(): boolean;
  closing(): boolean;
  boardCreationRunning(): boolean;
  textEditOpen(): boolean;
  gestureRunning(): boolean;
  nativeCallsInFlight(): number;
  document(): WorkspaceDocument;
  /** Saves the persisted document and undo stacks without touching the save status. */
  saveFirst(): Promise<unknown>;
  syncWorkspace(): Promise<SyncCycle>;
  /** Pairs the workspace with a server, or pairs it again; answers the new status. */
  connect(origin: string, token: string, reconnect: boolean): Promise<unknown>;
  readStatus(): Promise<unknown>;
  /** The projection's document once it passes the validator; rejects with the validator's failure. */
  validate(projection: SavedWorkspace): Promise<WorkspaceDocument>;
  trailOf(document: WorkspaceDocument): readonly Id[];
  /** Stores the projection through the save chain; `build` runs at its turn. Null when nothing was stored. */
  saveSynced(projection: SavedWorkspace, build: () => WorkspaceDocument | null): Promise<WorkspaceDocument | null>;
  /** The document as stored: the projection with this window's cameras, trail and last screen. */
  storedForm(document: WorkspaceDocument, trail: readonly Id[]): WorkspaceDocument;
  /** While set, new native work waits for it. */
  setPendingSyncedSave(save: Promise<unknown> | undefined): void;
  /** Makes the page inert, or usable again. */
  freeze(frozen: boolean): void;
  /** Shows the stored projection in place of the document, with an empty undo history. */
  applyProjection(document: WorkspaceDocument, trail: readonly Id[]): void;
  setSyncing(syncing: boolean): void;
  setStatus(status: SyncStatus | undefined): void;
  setMissingOriginals(count: unknown): void;
  setError(text: string): void;
}

export function readSyncStatus(answer: unknown): SyncStatus | undefined {
  return typeof answer === 'object' && answer !== null && !Array.isArray(answer) ? (answer as SyncStatus) : undefined;
}

/** Whether cycles run: the workspace is bound and its credential still holds. */
export function syncActive(status: SyncStatus | undefined): boolean {
  return status !== undefined && status.reconnect_required !== true;
}

export class SyncLoop {
  private syncing = false;

  /** `current` answers the window as it is now; the loop outlives every render. */
  constructor(private readonly current: () => SyncHost) {}

  private get host(): SyncHost {
    return this.current();
  }

  isSyncing(): boolean {
    return this.syncing;
  }

  private blocked(): boolean {
    const host = this.host;
    return this.syncing || host.recording() || host.closing() || host.boardCreationRunning() || host.textEditOpen() || host.gestureRunning();
  }

  /** One exchange cycle; does nothing while it could collide with the user's work. */
  async cycle(): Promise<void> {
    if (this.blocked()) return;
    const host = this.host;
    this.syncing = true;
    host.setSyncing(true);
    const noted = host.document();
    const unchanged = () =>
      host.document() === noted && !host.textEditOpen() && !host.gestureRunning() && host.nativeCallsInFlight() === 0 && !host.closing();
    try {
      await host.saveFirst();
      const cycle = await host.syncWorkspace();
      host.setStatus(readSyncStatus(cycle.status));
      host.setMissingOriginals(cycle.missing_originals);
      const applied = cycle.projection !== null && unchanged() && (await this.applyProjection(cycle.projection, unchanged));
      if (applied && readSyncStatus(cycle.status)?.restoring === true) host.setStatus(readSyncStatus(await host.readStatus()));
      host.setError('');
    } catch (failure) {
      host.setError(rejectionText(failure));
    } finally {
      this.syncing = false;
      host.setSyncing(false);
    }
  }

  /**
   * Pairs from the sync dialog; false when a sync call runs or pairing failed.
   * Local work is saved first, so the recovery copy a re-binding keeps holds it.
   */
  async pair(origin: string, token: string, reconnect: boolean): Promise<boolean> {
    if (this.syncing) return false;
    const host = this.host;
    this.syncing = true;
    host.setSyncing(true);
    host.setError('');
    let paired = false;
    try {
      await host.saveFirst();
      host.setStatus(readSyncStatus(await host.connect(origin, token, reconnect)));
      paired = true;
    } catch (failure) {
      host.setError(rejectionText(failure));
    } finally {
      this.syncing = false;
      host.setSyncing(false);
    }
    if (paired) void this.cycle();
    return paired;
  }

  private async applyProjection(projection: SavedWorkspace, unchanged: () => boolean): Promise<boolean> {
    const host = this.host;
    const document = await host.validate(projection);
    const trail = host.trailOf(document);
    let settle!: () => void;
    const settled = new Promise<void>((resolve) => {
      settle = resolve;
    });
    let frozen = false;
    try {
      const saved = await host.saveSynced(projection, () => {
        if (!unchanged()) return null;
        host.setPendingSyncedSave(settled);
        frozen = true;
        host.freeze(true);
        return host.storedForm(document, trail);
      });
      if (saved === null) return false;
      host.applyProjection(document, trail);
      return true;
    } finally {
      settle();
      host.setPendingSyncedSave(undefined);
      if (frozen) host.freeze(false);
    }
  }
}

export interface SyncView {
  readonly status: SyncStatus | undefined;
  /** A cycle, connect or reconnect call runs. */
  readonly busy: boolean;
  readonly error: string;
  readonly missingOriginals: unknown;
  readonly syncNow: () => Promise<void>;
  readonly pair: (origin: string, token: string, reconnect: boolean) => Promise<boolean>;
}

export type SyncFrame = Omit<SyncHost, 'setStatus' | 'setMissingOriginals' | 'setError'>;

/** Reads the status once at mount and runs the cycles while the workspace is bound. */
export function useSyncLoop(enabled: boolean, frame: SyncFrame): SyncView {
  const [status, setStatus] = useState<SyncStatus | undefined>(undefined);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [missingOriginals, setMissingOriginals] = useState<unknown>(undefined);
  const frameRef = useRef(frame);
  frameRef.current = frame;
  const aliveRef = useRef(true);
  const whileAlive =
    <Value,>(set: (value: Value) => void) =>
    (value: Value) => {
      if (aliveRef.current) set(value);
    };
  const loopRef = useRef<SyncLoop | undefined>(undefined);
  loopRef.current ??= new SyncLoop(() => ({
    ...frameRef.current,
    setSyncing: (syncing: boolean) => {
      frameRef.current.setSyncing(syncing);
      whileAlive(setBusy)(syncing);
    },
    setStatus: whileAlive(setStatus),
    setMissingOriginals: whileAlive(setMissingOriginals),
    setError: whileAlive(setError),
  }));
  const loop = loopRef.current;

  useEffect(() => {
    aliveRef.current = true;
    if (!enabled) return undefined;
    frameRef.current.readStatus().then(
      (answer) => whileAlive(setStatus)(readSyncStatus(answer)),
      (failure: unknown) => whileAlive(setError)(rejectionText(failure)),
    );
    return () => {
      aliveRef.current = false;
    };
  }, [enabled]);

  const active = enabled && syncActive(status);
  useEffect(() => {
    if (!active) return undefined;
    const run = () => {
      if (window.document.visibilityState !== 'hidden') void loop.cycle();
    };
    run();
    const timer = setInterval(run, SYNC_INTERVAL_MS);
    window.addEventListener('focus', run);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', run);
    };
  }, [active]);

  return {
    status,
    busy,
    error,
    missingOriginals,
    syncNow: () => loop.cycle(),
    pair: (origin, token, reconnect) => loop.pair(origin, token, reconnect),
  };
}
