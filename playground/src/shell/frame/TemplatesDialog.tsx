// The templates offered for a new board or a nested one. A creation that
// runs keeps the dialog open until it ends.

import { useRef } from 'react';
import { TemplateGallery, type TemplateChoice } from '../../store/TemplateGallery';
import { Dialog } from '../controls';

export interface TemplatesDialogProps {
  readonly nested: boolean;
  readonly pending: boolean;
  readonly error: string;
  readonly onCreate: (choice: TemplateChoice) => void;
  readonly onClearError: () => void;
  readonly onClose: () => void;
}

export function TemplatesDialog({ nested, pending, error, onCreate, onClearError, onClose }: TemplatesDialogProps) {
  const searchRef = useRef<HTMLInputElement>(null);
  return (
    <Dialog
      title={nested ? 'Templates for a nested board' : 'Templates'}
      className="templates-dialog"
      initialFocus={searchRef}
      onClose={() => {
        if (pending) return;
        onClearError();
        onClose();
      }}
    >
      <TemplateGallery childOnly={nested} pending={pending} error={error} searchRef={searchRef} onCreate={onCreate} onPick={onClearError} />
    </Dialog>
  );
}
