// The confirmation before a column goes together with its cards: the
// materials stay in the library, only their placements on this board go.

import { Dialog } from '../shell/controls';

export const kColumnDeletionTexts = {
  title: 'Delete column and cards?',
  detail: 'Remove the column and its card placements from this board. The materials remain in your library.',
  cancel: 'Cancel',
  confirm: 'Delete column and cards',
} as const;

export interface ColumnDeletionProps {
  readonly onConfirm: () => void;
  readonly onClose: () => void;
}

export function ColumnDeletion({ onConfirm, onClose }: ColumnDeletionProps) {
  return (
    <Dialog title={kColumnDeletionTexts.title} className="workspace-utility" onClose={onClose}>
      <p>{kColumnDeletionTexts.detail}</p>
      <div className="workspace-utility-actions">
        <button type="button" onClick={onClose}>
          {kColumnDeletionTexts.cancel}
        </button>
        <button type="button" onClick={onConfirm}>
          {kColumnDeletionTexts.confirm}
        </button>
      </div>
    </Dialog>
  );
}
