// Sync in the workspace window: when a cycle may run, what it writes first,
// how the server's projection is stored beside this window's view state,
// and how it replaces the shown document. While a cycle or the save of a
// projection runs, the window's other work holds back.

import { validTrail } from '../../../board/navigation';
import { currentBoardId, type Id, type WorkspaceDocument } from '../../../model/document';
import type { UndoHistory } from '../../../model/undo';
import { addImportedDocument } from '../../../archive/addImportedDocument';
import type { SyncDialogFrame } from '../../sync/useSyncDialog';
import type { SyncFrame, SyncHost, SyncView } from '../background/syncLoop';
import type { WorkGuards } from '../workGuards';
import { OVERVIEW } from '../screens';
import { archiveTarget } from './archiveTarget';
import type { FrameNotices } from './frameNotices';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

/** What the window's other work reads of a running sync. */
export class SyncActivity {
  /** The save of a projection being stored; new native work waits for it. */
  pendingSyncedSave: Promise<unknown> | undefined;
  /** A cycle, connect or reconnect call runs. */
  syncing = false;

  /** Closing, a cycle or a projection's save: the document may change under the window. */
  holdsDocument(closing: boolean): boolean {
    return closing || this.pendingSyncedSave !== undefined || this.syncing;
  }
}

export interface SyncParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly guards: WorkGuards;
  readonly activity: SyncActivity;
  boardCreationRunning(): boolean;
  /** Makes the page inert while a projection is stored, or usable again. */
  freeze(frozen: boolean): void;
}

export type SyncCalls = Pick<SyncHost, 'recording' | 'closing' | 'syncWorkspace' | 'connect' | 'readStatus' | 'validate' | 'saveSynced'> & {
  save(document: WorkspaceDocument, history: UndoHistory): Promise<unknown>;
};

export function windowSyncFrame(parts: SyncParts, calls: SyncCalls): SyncFrame {
  const { workspace, views, guards, activity } = parts;
  return {
    ...calls,
    boardCreationRunning: () => parts.boardCreationRunning(),
    textEditOpen: () => workspace.editingText,
    gestureRunning: () => workspace.gestureRunning,
    nativeCallsInFlight: () => guards.nativeCallsInFlight(),
    document: () => workspace.document,
    saveFirst: () => calls.save(workspace.persisted(), workspace.history),
    trailOf: (next) => validTrail(next, currentBoardId(next), next.boardTrail ?? []),
    storedForm: (next, trail) => ({
      ...next,
      boardViews: views.cameras,
      boardTrail: trail.length > 0 ? trail : [currentBoardId(next)],
      lastScreen: views.snapshot().lastScreen,
    }),
    setPendingSyncedSave: (save) => {
      activity.pendingSyncedSave = save;
    },
    freeze: (frozen) => parts.freeze(frozen),
    applyProjection: (next, trail) => showProjection(workspace, views, next, trail),
    setSyncing: (syncing) => {
      activity.syncing = syncing;
    },
  };
}

/**
 * The projection takes the document's place with an empty undo history. The
 * shown board stays when the projection keeps it on top; otherwise its own
 * board shows, and a board screen gives way to the overview.
 */
function showProjection(workspace: WorkspaceController, views: ScreenController, next: WorkspaceDocument, trail: readonly Id[]): void {
  const boardShown = views.shown.kind === 'board';
  if (currentBoardId(next) === currentBoardId(workspace.document)) {
    workspace.show(next);
    views.setBoardTrail(trail);
  } else {
    views.resetBoardView(next, trail);
    if (boardShown) views.goToScreen(OVERVIEW);
  }
  workspace.setHistory({ past: [], future: [] });
  workspace.rememberSaved(next);
}

export type SyncDialogParts = Pick<SyncParts, 'workspace' | 'views' | 'guards' | 'activity'> & { readonly notices: FrameNotices };

/** The sync dialog of the latest cycle's view: a recovery copy lands as a separate nested board, one Undo away. */
export function windowSyncDialog(parts: SyncDialogParts, sync: SyncView): SyncDialogFrame {
  const { workspace, views, guards, activity, notices } = parts;
  const target = archiveTarget(workspace, views);
  return {
    sync,
    syncing: () => activity.syncing,
    trackNativeCall: (task) => guards.trackNativeCall(task),
    endText: () => workspace.endText(),
    commit: (command) => workspace.commitCommand(command),
    saveNow: () => workspace.saveNow(),
    announce: notices.announce,
    addSeparateBoard: (imported) => {
      addImportedDocument(target, imported, true);
    },
  };
}
