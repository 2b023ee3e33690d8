// The "Import archive…" flow of the workspace window: read and check an
// archive natively, then either add a copy of it to the open workspace under
// fresh ids or restore it as a separate workspace with its own ids.

import { useRef, useState, type ReactNode } from 'react';
import type { Id, WorkspaceDocument } from '../model/document';
import { validateWorkspace } from '../model/validate';
import { rejectionText } from '../shell/bridge';
import { cancelArchiveImport, finishArchiveImport, prepareArchiveImport, type ArchivePreview } from '../shell/workspaceCalls';
import { ImportArchiveDialog } from './ImportArchiveDialog';
import type { ArchiveFlowHost } from './archiveFlowHost';

export const READ_ARCHIVE_TASK = 'Read archive';
export const IMPORT_COPY_TASK = 'Importing an archive copy';
export const RESTORE_SEPARATELY_TASK = 'Restoring separate workspace';
export const PROJECT_ADDED = 'Project added as a new board.';
export const ARCHIVE_ADDED = 'Archive added as a nested board.';

export interface ArchiveImportHost extends ArchiveFlowHost {
  /** Adds the document to the open workspace, opens it and records one undo step. */
  addImportedDocument(document: WorkspaceDocument, alwaysNest: boolean, projectRoot?: Id): void;
  /** Saves the open workspace at once. */
  saveNow(): Promise<void>;
}

export interface ArchiveImport {
  /** Asks for an archive and opens the "Import archive" dialog with it; failures become the file message. */
  read(): Promise<void>;
  /** The dialog while a preview is open. */
  view(busyLabel: string): ReactNode;
}

export function useArchiveImport(host: ArchiveImportHost): ArchiveImport {
  const hostRef = useRef(host);
  hostRef.current = host;
  const [preview, setPreview] = useState<ArchivePreview | undefined>(undefined);
  const [error, setError] = useState('');
  const previewRef = useRef(preview);
  previewRef.current = preview;

  const close = () => {
    previewRef.current = undefined;
    setPreview(undefined);
  };

  const read = () =>
    hostRef.current.runBusyTask(READ_ARCHIVE_TASK, async () => {
      const opened = await prepareArchiveImport(validateWorkspace);
      if (opened === null) return;
      setError('');
      previewRef.current = opened;
      setPreview(opened);
    });

  const dismiss = () => {
    const shown = previewRef.current;
    const current = hostRef.current;
    if (shown === undefined || current.busyLabel() !== '') return;
    cancelArchiveImport(shown.id).catch((failure: unknown) => hostRef.current.showFileMessage(rejectionText(failure)));
    close();
  };

  const addCopy = async (shown: ArchivePreview) => {
    const current = hostRef.current;
    const projectRoot = shown.project_root ?? undefined;
    current.addImportedDocument(shown.document, true, projectRoot);
    await current.saveNow();
    current.showFileMessage(projectRoot === undefined ? ARCHIVE_ADDED : PROJECT_ADDED);
  };

  const complete = async (isolated: boolean) => {
    const shown = previewRef.current;
    const current = hostRef.current;
    if (shown === undefined || current.busyLabel() !== '') return;
    setError('');
    current.setBusyLabel(isolated ? RESTORE_SEPARATELY_TASK : IMPORT_COPY_TASK);
    try {
      await current.trackNativeCall(async () => {
        const answer = await finishArchiveImport(shown.id, isolated);
        // A dismissed folder dialog leaves the same archive ready for another choice.
        if (answer === null) return;
        close();
        if (isolated) current.showFileMessage(answer);
        else await addCopy(shown);
      });
    } catch (failure) {
      const text = rejectionText(failure);
      setError(text);
      current.showFileMessage(text);
    } finally {
      current.setBusyLabel('');
    }
  };

  return {
    read,
    view: (busyLabel) =>
      preview === undefined ? null : (
        <ImportArchiveDialog
          preview={preview}
          busyLabel={busyLabel}
          error={error}
          onImportCopy={() => void complete(false)}
          onRestoreSeparately={() => void complete(true)}
          onClose={dismiss}
        />
      ),
  };
}
