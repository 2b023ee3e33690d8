// The menu's "Back Up Workspace Now" in the workspace window: the backup
// waits for a board being created, writes the document the window shows and
// only then asks for the backup, as one counted native call under the busy
// label, so the window cannot close halfway through it.

import type { Unsubscribe } from '../../bridge';
import { installBackupListener } from '../backupRequest';
import type { WorkGuards } from '../workGuards';
import type { FrameNotices } from './frameNotices';
import type { WorkspaceController } from './workspaceController';

export interface BackupParts {
  readonly workspace: WorkspaceController;
  readonly notices: FrameNotices;
  readonly guards: WorkGuards;
  /** A board creation still being saved, if any. */
  pendingBoardCreation(): Promise<unknown> | undefined;
}

export interface BackupCalls {
  listen(event: string, handler: () => void): Promise<Unsubscribe>;
  createWorkspaceBackup(): Promise<unknown>;
}

/** Answers the menu's backup requests until the returned function runs. */
export function installWindowBackups(parts: BackupParts, calls: BackupCalls): () => void {
  return installBackupListener({
    listen: (event, handler) => calls.listen(event, handler),
    showFileMessage: parts.notices.showFileMessage,
    setBusyLabel: parts.notices.setBusyLabel,
    trackNativeCall: (task) => parts.guards.trackNativeCall(task),
    pendingBoardCreation: () => parts.pendingBoardCreation(),
    saveNow: () => parts.workspace.saveNow(),
    createWorkspaceBackup: () => calls.createWorkspaceBackup(),
  });
}
