import { Dialog } from '../shell/controls';
import { archiveSizeLine, type ArchiveEstimate, type ProjectArchive } from './projectArchive';

export interface ExportReview {
  readonly archive: ProjectArchive;
  readonly estimate: ArchiveEstimate;
  /** Names of the originals the estimate found missing, in its order. */
  readonly missingNames: readonly string[];
}

export interface ExportProjectDialogProps {
  readonly review: ExportReview;
  /** True while any long task runs, the export itself included. */
  readonly busy: boolean;
  readonly error: string;
  readonly onExport: () => void;
  readonly onCancel: () => void;
  readonly onClose: () => void;
}

function Listing({ summary, entries, open }: { readonly summary: string; readonly entries: readonly string[]; readonly open: boolean }) {
  if (entries.length === 0) return null;
  return (
    <details open={open}>
      <summary>{`${summary} (${entries.length})`}</summary>
      <ul>
        {entries.map((entry, index) => (
          <li key={index}>{entry}</li>
        ))}
      </ul>
    </details>
  );
}

/** What a project's archive will hold, lose and need, before it is written. */
export function ExportProjectDialog({ review, busy, error, onExport, onCancel, onClose }: ExportProjectDialogProps) {
  const { archive, estimate, missingNames } = review;
  return (
    <Dialog title="Export project" className="workspace-utility" onClose={onClose}>
      <div className="workspace-utility-body archive-review" aria-busy={busy}>
        <h3>{archive.document.boardTitle}</h3>
        <p>{archiveSizeLine(archive.boardCount, estimate.minimum_bytes)}</p>
        <Listing summary="Included from elsewhere" entries={archive.dependencies} open />
        <Listing summary="Links that will be unavailable" entries={archive.unresolved} open />
        <Listing summary="Web links that need a connection" entries={archive.external} open={false} />
        <Listing summary="Restore missing originals before exporting" entries={missingNames} open />
        {error === '' ? null : <p role="alert">{error}</p>}
        <div className="workspace-utility-actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" onClick={onExport} disabled={busy || missingNames.length > 0}>
            {busy ? 'Exporting…' : 'Export ZIP…'}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
