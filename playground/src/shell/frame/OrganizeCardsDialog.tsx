// "Organize cards": the shown board's placements as rows to filter, select,
// locate and read, for keyboard work over a busy board.

import { useRef, useState } from 'react';
import { Search } from 'lucide-react';
import type { Board, Id, Placement, WorkspaceDocument } from '../../model/document';
import { Dialog } from '../controls';
import { BoardOutline } from './overview/BoardOutline';

const FILTER_MAX_CHARS = 160;
const SEARCH_ICON_PX = 15;

export interface OrganizeCardsDialogProps {
  readonly document: WorkspaceDocument;
  readonly board: Board;
  readonly selection: readonly Id[];
  readonly onToggle: (placementId: Id) => void;
  readonly onLocate: (placement: Placement) => void;
  readonly onOpen: (materialId: Id) => void;
  readonly onClose: () => void;
}

export function OrganizeCardsDialog({ document, board, selection, onToggle, onLocate, onOpen, onClose }: OrganizeCardsDialogProps) {
  const [filter, setFilter] = useState('');
  const filterRef = useRef<HTMLInputElement>(null);
  return (
    <Dialog title="Organize cards" className="board-contents-dialog" initialFocus={filterRef} onClose={onClose}>
      <div className="workspace-utility-body board-contents">
        <label className="search-box">
          <Search size={SEARCH_ICON_PX} aria-hidden="true" />
          <input
            ref={filterRef}
            aria-label="Filter board contents"
            placeholder="Filter this board…"
            maxLength={FILTER_MAX_CHARS}
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
          />
        </label>
        <BoardOutline
          document={document}
          board={board}
          filter={filter}
          selection={selection}
          onToggle={onToggle}
          onLocate={onLocate}
          onOpen={onOpen}
        />
      </div>
    </Dialog>
  );
}
