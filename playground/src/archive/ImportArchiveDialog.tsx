import { Dialog } from '../shell/controls';
import type { ArchivePreview } from '../shell/workspaceCalls';

const UNTITLED_WORKSPACE = 'Mivora workspace';

export interface ImportArchiveDialogProps {
  readonly preview: ArchivePreview;
  /** The busy label of the long task that runs, or empty. */
  readonly busyLabel: string;
  readonly error: string;
  readonly onImportCopy: () => void;
  readonly onRestoreSeparately: () => void;
  readonly onClose: () => void;
}

/** The choice between a copy in this workspace and a separate local workspace. */
export function ImportArchiveDialog({ preview, busyLabel, error, onImportCopy, onRestoreSeparately, onClose }: ImportArchiveDialogProps) {
  const busy = busyLabel !== '';
  const title = preview.document.boardTitle ?? '';
  return (
    <Dialog title="Import archive" className="workspace-utility" onClose={onClose}>
      <div className="workspace-utility-body archive-review" aria-busy={busy}>
        <h3>{title === '' ? UNTITLED_WORKSPACE : title}</h3>
        <p>Import a copy with fresh IDs here, or open a separate local workspace with the original IDs.</p>
        {error === '' ? null : <p role="alert">{error}</p>}
        <div className="workspace-utility-actions">
          <button type="button" onClick={onImportCopy} disabled={busy}>
            Import a copy
          </button>
          <button type="button" onClick={onRestoreSeparately} disabled={busy}>
            Restore separately…
          </button>
        </div>
        {busy ? <p role="status">{`${busyLabel}…`}</p> : null}
      </div>
    </Dialog>
  );
}
