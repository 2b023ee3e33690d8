import { useState } from 'react';
import { Dialog } from '../shell/controls';
import type { SavedRevision } from './savedVersions';

export interface SavedVersionsDialogProps {
  readonly versions: readonly SavedRevision[];
  /** True while any long task runs; a restore waits for it to end. */
  readonly busy: boolean;
  /** The window's current notice, shown under a chosen version as its status. */
  readonly notice: string;
  readonly onRestore: (revision: number) => void;
  readonly onClose: () => void;
}

function ChosenVersion({
  version,
  busy,
  notice,
  onBack,
  onRestore,
}: {
  readonly version: SavedRevision;
  readonly busy: boolean;
  readonly notice: string;
  readonly onBack: () => void;
  readonly onRestore: () => void;
}) {
  return (
    <>
      <p>
        {'Restore '}
        <strong>{version.board_title}</strong>
        {` from revision ${version.revision}? Your current workspace stays available through Undo.`}
      </p>
      <div className="workspace-utility-actions">
        <button type="button" onClick={onBack}>
          Back
        </button>
        <button type="button" onClick={onRestore} disabled={busy}>
          Restore version
        </button>
      </div>
      <p role="status" className="workspace-utility-status">
        {notice}
      </p>
    </>
  );
}

function VersionList({
  versions,
  onChoose,
}: {
  readonly versions: readonly SavedRevision[];
  readonly onChoose: (version: SavedRevision) => void;
}) {
  return (
    <ul className="recovery-list">
      {versions.map((version) => (
        <li key={version.revision}>
          <span>
            <strong>{version.board_title}</strong>
            <span>{`Revision ${version.revision} · ${version.materials} materials`}</span>
          </span>
          <button type="button" onClick={() => onChoose(version)}>
            {' Restore…'}
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The store's earlier versions, newest first; choosing one asks before it is restored. */
export function SavedVersionsDialog({ versions, busy, notice, onRestore, onClose }: SavedVersionsDialogProps) {
  const [chosen, setChosen] = useState<SavedRevision | undefined>(undefined);
  let body;
  if (chosen !== undefined) {
    body = (
      <ChosenVersion
        version={chosen}
        busy={busy}
        notice={notice}
        onBack={() => setChosen(undefined)}
        onRestore={() => onRestore(chosen.revision)}
      />
    );
  } else if (versions.length > 0) {
    body = <VersionList versions={versions} onChoose={setChosen} />;
  } else {
    body = <p className="muted">There are no previous revisions yet.</p>;
  }
  return (
    <Dialog title="Saved versions" className="workspace-utility" onClose={onClose}>
      <div className="workspace-utility-body">{body}</div>
    </Dialog>
  );
}
