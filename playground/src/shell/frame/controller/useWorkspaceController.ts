// How the workspace window draws its controllers: it redraws at every change
// of a snapshot and serves the save requests once per value it draws.

import { useEffect, useSyncExternalStore } from 'react';
import type { ScreenController, ScreenSnapshot } from './screenController';
import type { SnapshotStore } from './snapshotStore';
import type { WorkspaceController, WorkspaceSnapshot } from './workspaceController';

export function useWorkspaceSnapshot(controller: WorkspaceController): WorkspaceSnapshot {
  const snapshot = useSyncExternalStore(controller.subscribe, controller.snapshot);
  // Once at the start, and after each drawing that raised the request count:
  // the changes of one event are saved together.
  useEffect(() => controller.saveRequested(), [snapshot.saveRequests]);
  useEffect(() => () => controller.dispose(), []);
  return snapshot;
}

export function useScreenSnapshot(controller: ScreenController): ScreenSnapshot {
  return useSnapshot(controller);
}

export function useSnapshot<Snapshot extends object>(store: SnapshotStore<Snapshot>): Snapshot {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}
