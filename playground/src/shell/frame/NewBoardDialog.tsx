import { useRef, useState, type FormEvent } from 'react';
import { Dialog } from '../controls';

const BOARD_NAME_MAX = 100;

/** Asks for a top-level board's name; the frame creates and opens the board. */
export function NewBoardDialog({
  onCreate,
  onClose,
}: {
  readonly onCreate: (name: string) => void;
  readonly onClose: () => void;
}) {
  const [name, setName] = useState('');
  const nameRef = useRef<HTMLInputElement>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed !== '') onCreate(trimmed);
  };
  return (
    <Dialog title="New board" showTitle={false} className="board-create-dialog" initialFocus={nameRef} onClose={onClose}>
      <form className="board-create-form" onSubmit={submit}>
        <label>
          Board name
          <input
            ref={nameRef}
            aria-label="New board name"
            maxLength={BOARD_NAME_MAX}
            required
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <button type="submit" className="board-create-submit">
          Create
        </button>
      </form>
    </Dialog>
  );
}
