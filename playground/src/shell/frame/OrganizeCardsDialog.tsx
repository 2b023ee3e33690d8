// "Organize cards": the shown board's placements as rows to filter, select,
// locate, read and arrange, with the bulk actions for what is selected, for
// keyboard work over a busy board.

import { useRef, useState } from 'react';
import { Search } from 'lucide-react';
import type { Board, Id, Placement, WorkspaceDocument } from '../../model/document';
import { Dialog } from '../controls';
import { BoardOutline } from './overview/BoardOutline';
import { SELECTION_ACTION_LABELS, VANISHING_ACTIONS, selectionActions, type SelectionAction } from './boardDialogs';

const FILTER_MAX_CHARS = 160;
const SEARCH_ICON_PX = 15;

export interface OrganizeCardsDialogProps {
  readonly document: WorkspaceDocument;
  readonly board: Board;
  readonly selection: readonly Id[];
  readonly onToggle: (placementId: Id) => void;
  readonly onLocate: (placement: Placement) => void;
  readonly onOpen: (materialId: Id) => void;
  readonly onArrange: (placementId: Id) => void;
  readonly onSelectionAction: (action: SelectionAction) => void;
  readonly onClose: () => void;
}

function SelectionGroup({
  document,
  selection,
  onAction,
}: {
  readonly document: WorkspaceDocument;
  readonly selection: readonly Id[];
  readonly onAction: (action: SelectionAction) => void;
}) {
  const groupRef = useRef<HTMLDivElement>(null);
  if (selection.length === 0) return null;
  return (
    <div ref={groupRef} className="board-outline-selection" role="group" aria-label="Board selection actions" tabIndex={-1}>
      <span>{`${selection.length} selected`}</span>
      {selectionActions(document, selection).map((action) => (
        <button
          key={action}
          type="button"
          onClick={() => {
            if (VANISHING_ACTIONS.has(action)) groupRef.current?.focus();
            onAction(action);
          }}
        >
          {SELECTION_ACTION_LABELS[action]}
        </button>
      ))}
    </div>
  );
}

export function OrganizeCardsDialog(props: OrganizeCardsDialogProps) {
  const { document, board, selection, onClose } = props;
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
        <SelectionGroup document={document} selection={selection} onAction={props.onSelectionAction} />
        <BoardOutline
          document={document}
          board={board}
          filter={filter}
          selection={selection}
          onToggle={props.onToggle}
          onLocate={props.onLocate}
          onOpen={props.onOpen}
          onArrange={props.onArrange}
        />
      </div>
    </Dialog>
  );
}
