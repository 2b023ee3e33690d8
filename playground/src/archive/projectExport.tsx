// The "Export project…" flow of the workspace window: review the project the
// shown board belongs to, then write its archive through the native save
// dialog, which the user can cancel while it runs.

import { useRef, useState, type ReactNode } from 'react';
import type { WorkspaceDocument } from '../model/document';
import { rejectionText } from '../shell/bridge';
import { cancelArchiveExport, estimateProjectArchive, exportArchive } from '../shell/workspaceCalls';
import { ExportProjectDialog, type ExportReview } from './ExportProjectDialog';
import { buildProjectArchive, missingOriginalNames, projectRootOf, readArchiveEstimate } from './projectArchive';
import type { ArchiveFlowHost } from './archiveFlowHost';

export const REVIEW_PROJECT_TASK = 'Review project archive';
export const WRITE_PROJECT_TASK = 'Writing project archive';
export const PROJECT_ARCHIVE_SAVED = 'Project archive saved.';

export interface ProjectExportHost extends ArchiveFlowHost {
  /** Ends the text edit in progress, recording it as an undo step when it changed a material. */
  endText(): void;
  /** The current document with its view state, as it would be saved. */
  currentDocument(): WorkspaceDocument;
}

export interface ProjectExport {
  /** Opens the review of the shown board's project; failures become the file message. */
  review(): Promise<void>;
  /** The dialog while a review is open. */
  view(busy: boolean): ReactNode;
}

async function reviewOf(document: WorkspaceDocument): Promise<ExportReview> {
  const archive = buildProjectArchive(document, projectRootOf(document));
  const estimate = readArchiveEstimate(await estimateProjectArchive(archive.document));
  return { archive, estimate, missingNames: missingOriginalNames(archive.document, estimate.missing) };
}

export function useProjectExport(host: ProjectExportHost): ProjectExport {
  const hostRef = useRef(host);
  hostRef.current = host;
  const [review, setReview] = useState<ExportReview | undefined>(undefined);
  const [error, setError] = useState('');
  const reviewRef = useRef(review);
  reviewRef.current = review;

  const startReview = () =>
    hostRef.current.runBusyTask(REVIEW_PROJECT_TASK, async () => {
      hostRef.current.endText();
      const opened = await reviewOf(hostRef.current.currentDocument());
      setError('');
      setReview(opened);
    });

  const write = async () => {
    const current = hostRef.current;
    const shown = reviewRef.current;
    if (shown === undefined || current.busyLabel() !== '' || shown.missingNames.length > 0) return;
    setError('');
    current.setBusyLabel(WRITE_PROJECT_TASK);
    try {
      const written = await current.trackNativeCall(() => exportArchive(shown.archive.document, shown.archive.root));
      if (written) {
        setReview(undefined);
        current.showFileMessage(PROJECT_ARCHIVE_SAVED);
      }
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      current.setBusyLabel('');
    }
  };

  const cancel = () => {
    if (hostRef.current.busyLabel() === '') {
      setReview(undefined);
      return;
    }
    cancelArchiveExport().catch((failure: unknown) => setError(rejectionText(failure)));
  };

  // Closing while the archive is written would hide the only way to cancel it.
  const close = () => {
    if (hostRef.current.busyLabel() === '') setReview(undefined);
  };

  return {
    review: startReview,
    view: (busy) =>
      review === undefined ? null : (
        <ExportProjectDialog review={review} busy={busy} error={error} onExport={() => void write()} onCancel={cancel} onClose={close} />
      ),
  };
}
