// "Place from Inbox": the board, and the section on it, where a waiting
// material goes. The frame places it and opens that board.

import { useState, type FormEvent } from 'react';
import type { Id, WorkspaceDocument } from '../../model/document';
import { Dialog, Dropdown } from '../controls';
import { boardOptions, initialInboxBoard, sectionOptions } from './boardDialogs';

export interface PlaceFromInboxDialogProps {
  readonly document: WorkspaceDocument;
  /** The board shown last, where the dialog starts when it can. */
  readonly shownBoardId: Id;
  readonly onPlace: (boardId: Id, sectionId: Id | undefined) => void;
  readonly onClose: () => void;
}

export function PlaceFromInboxDialog({ document, shownBoardId, onPlace, onClose }: PlaceFromInboxDialogProps) {
  const [boardId, setBoardId] = useState(() => initialInboxBoard(document, shownBoardId));
  const [sectionId, setSectionId] = useState('');
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (boardId !== '') onPlace(boardId, sectionId === '' ? undefined : sectionId);
  };
  return (
    <Dialog title="Place from Inbox" className="workspace-utility" onClose={onClose}>
      <form className="placement-transfer" onSubmit={submit}>
        <label>
          {'Board '}
          <Dropdown
            label="Inbox destination board"
            placeholder="Choose a board"
            value={boardId}
            options={boardOptions(document)}
            onChange={(chosen) => {
              setBoardId(chosen);
              setSectionId('');
            }}
          />
        </label>
        <label>
          {'Section '}
          <Dropdown label="Inbox destination section" value={sectionId} options={sectionOptions(document, boardId)} onChange={setSectionId} />
        </label>
        <button type="submit" disabled={boardId === ''}>
          Place
        </button>
      </form>
    </Dialog>
  );
}
