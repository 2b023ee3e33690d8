// The page's half of "Back Up Workspace Now": the menu item only announces
// the request, and the page saves the current document first, so the backup
// holds what the user sees, then asks native code for the backup.

import { rejectionText, type Unsubscribe } from '../bridge';

export const BACKUP_REQUESTED_EVENT = 'workspace-backup-requested';
export const BACKUP_LABEL = 'Backing up workspace';
export const BACKUP_SAVED = 'Workspace backup saved.';

export interface BackupHost {
  listen(event: string, handler: () => void): Promise<Unsubscribe>;
  showFileMessage(text: string): void;
  setBusyLabel(label: string): void;
  /** Runs the task as a counted native call, refused while the page closes. */
  trackNativeCall<Result>(task: () => Promise<Result>): Promise<Result>;
  /** A board creation still being saved, if any. */
  pendingBoardCreation(): Promise<unknown> | undefined;
  saveNow(): Promise<unknown>;
  createWorkspaceBackup(): Promise<unknown>;
}

/** One menu backup at a time: a request while one runs is ignored. */
export function installBackupListener(host: BackupHost): () => void {
  let mounted = true;
  let running = false;
  const onRequest = () => {
    if (!mounted || running) return;
    running = true;
    host.showFileMessage('');
    host.setBusyLabel(BACKUP_LABEL);
    host
      .trackNativeCall(async () => {
        await host.pendingBoardCreation()?.catch(() => undefined);
        await host.saveNow();
        await host.createWorkspaceBackup();
      })
      .then(
        () => host.showFileMessage(BACKUP_SAVED),
        (failure: unknown) => host.showFileMessage(rejectionText(failure)),
      )
      .finally(() => {
        running = false;
        host.setBusyLabel('');
      });
  };
  const subscription = host.listen(BACKUP_REQUESTED_EVENT, onRequest);
  subscription.catch((failure: unknown) => {
    if (mounted) host.showFileMessage(rejectionText(failure));
  });
  return () => {
    mounted = false;
    subscription.then((unsubscribe) => unsubscribe()).catch(() => undefined);
  };
}
