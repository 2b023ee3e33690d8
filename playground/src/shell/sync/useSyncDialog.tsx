// The workspace window's side of the "Workspace sync" dialog: when it shows,
// and what each of its actions does to the open workspace.

import { useState } from 'react';
import type { WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import type { Command } from '../../model/reducer';
import { validateWorkspace } from '../../model/validate';
import type { SyncView } from '../frame/background/syncLoop';
import { exportArchive, exportSyncRecovery, syncRecoveryDocument } from '../workspaceCalls';
import { SyncDialog } from './SyncPanel';
import type { RecoveredDraft } from './syncRecords';

export const SYNC_RUNNING_REFUSAL = 'Wait for the workspace to finish syncing.';
export const RECOVERY_ADDED = 'Recovery copy added as a separate board';
const RECOVERED_ROLE = 'Recovered draft';

/** A draft kept in a refused change, as a material of its own for the Inbox. */
export function recoveredMaterial(draft: RecoveredDraft): Material {
  return {
    id: draft.id,
    kind: draft.kind,
    title: draft.title === '' ? RECOVERED_ROLE : `${draft.title} (recovered draft)`,
    body: draft.body,
    role: RECOVERED_ROLE,
  };
}

export interface SyncDialogFrame {
  readonly sync: SyncView;
  /** Whether a sync call runs now, read at the moment it matters. */
  readonly syncing: () => boolean;
  readonly trackNativeCall: <Result>(task: () => Promise<Result>) => Promise<Result>;
  readonly endText: () => void;
  readonly commit: (command: Command) => void;
  readonly saveNow: () => Promise<void>;
  readonly announce: (text: string) => void;
  /** Adds a workspace as a separate nested board, opened, in one undo step. */
  readonly addSeparateBoard: (document: WorkspaceDocument) => void;
}

export function useSyncDialog(frame: SyncDialogFrame) {
  const [open, setOpen] = useState(false);

  const openSync = () => {
    frame.endText();
    setOpen(true);
  };

  const importRecovery = (id: string) =>
    frame.trackNativeCall(async () => {
      const document = await syncRecoveryDocument(id, validateWorkspace);
      // A projection applied meanwhile would replace the merged board unseen.
      if (frame.syncing()) throw SYNC_RUNNING_REFUSAL;
      frame.addSeparateBoard(document);
      await frame.saveNow();
      frame.announce(RECOVERY_ADDED);
      setOpen(false);
      return true;
    });

  const view = open ? (
    <SyncDialog
      status={frame.sync.status}
      busy={frame.sync.busy}
      error={frame.sync.error}
      missingOriginals={frame.sync.missingOriginals}
      onConnect={frame.sync.pair}
      onSync={() => void frame.sync.syncNow()}
      onExportOperations={(id) => frame.trackNativeCall(() => exportSyncRecovery(id))}
      onExportWorkspace={(id) =>
        frame.trackNativeCall(async () => exportArchive(await syncRecoveryDocument(id, validateWorkspace)))
      }
      onImportRecovery={importRecovery}
      onRecover={async (draft) => {
        frame.commit({ type: 'capture', objects: [recoveredMaterial(draft)] });
        await frame.saveNow();
      }}
      onClose={() => setOpen(false)}
    />
  ) : null;

  return { openSync, view };
}
