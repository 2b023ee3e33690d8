import { useRef, useState, type FormEvent } from 'react';
import { Dialog } from '../controls';
import { submittedBoardName } from './boardCreation';

const BOARD_NAME_MAX = 100;

export interface NewBoardDialogProps {
  /** A board nested in the shown one: its name may stay blank. */
  readonly nested: boolean;
  /** A creation runs: the form cannot be sent again and a top-level dialog stays open. */
  readonly pending: boolean;
  readonly error: string;
  readonly onCreate: (name: string) => void;
  readonly onUseTemplate: () => void;
  readonly onClose: () => void;
}

/** Asks for a new board's name; the frame creates and opens the board. */
export function NewBoardDialog({ nested, pending, error, onCreate, onUseTemplate, onClose }: NewBoardDialogProps) {
  const [name, setName] = useState('');
  const nameRef = useRef<HTMLInputElement>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (pending) return;
    const chosen = submittedBoardName(name, nested);
    if (chosen !== undefined) onCreate(chosen);
  };
  return (
    <Dialog
      title={nested ? 'New nested board' : 'New board'}
      showTitle={false}
      className="board-create-dialog"
      initialFocus={nameRef}
      onClose={() => {
        if (!pending || nested) onClose();
      }}
    >
      <form className="board-create-form" onSubmit={submit}>
        <label>
          Board name
          <input
            ref={nameRef}
            aria-label={nested ? 'Board name' : 'New board name'}
            maxLength={BOARD_NAME_MAX}
            required={!nested}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <button type="submit" className="board-create-submit" disabled={pending}>
          {pending ? 'Creating…' : 'Create'}
        </button>
        {error === '' ? null : <p role="alert">{error}</p>}
        <button type="button" className="board-create-template" disabled={pending} onClick={onUseTemplate}>
          Use template
        </button>
      </form>
    </Dialog>
  );
}
