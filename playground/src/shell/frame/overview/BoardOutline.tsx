// Every placement of the shown board as a row of text, for keyboard work,
// filtering and bulk selection. Rows come in pages so a crowded board does
// not build thousands of controls at once.

import { useEffect, useMemo, useRef, useState } from 'react';
import { OUTLINE_PAGE_ROWS, outlineRows, type OutlineRow } from '../../../board/overview';
import type { Board, Id, Placement, WorkspaceDocument } from '../../../model/document';

export interface BoardOutlineProps {
  readonly document: WorkspaceDocument;
  readonly board: Board;
  readonly filter: string;
  readonly selection: readonly Id[];
  readonly onToggle: (placementId: Id) => void;
  readonly onLocate: (placement: Placement) => void;
  readonly onOpen: (materialId: Id) => void;
  /** Offered while the window has an arrange dialog to open. */
  readonly onArrange?: (placementId: Id) => void;
}

function OutlineRowView({
  row,
  selected,
  checkboxRef,
  props,
}: {
  readonly row: OutlineRow;
  readonly selected: boolean;
  readonly checkboxRef: ((element: HTMLInputElement | null) => void) | undefined;
  readonly props: BoardOutlineProps;
}) {
  const { placement, material, title, details } = row;
  const detailsId = `board-outline-details-${placement.id}`;
  const nested = material.kind === 'board';
  return (
    <li className="board-outline-row">
      <label>
        <input
          ref={checkboxRef}
          type="checkbox"
          aria-label={`Select ${title}`}
          aria-describedby={detailsId}
          checked={selected}
          onChange={() => props.onToggle(placement.id)}
        />
        <span className="board-outline-title">{title}</span>
      </label>
      <span id={detailsId} className="board-outline-details">
        {details}
      </span>
      <button type="button" aria-label={`Locate ${title} on canvas`} title="Locate on canvas" onClick={() => props.onLocate(placement)}>
        Locate
      </button>
      <button
        type="button"
        aria-label={`${nested ? 'Open' : 'Read'} ${title}`}
        title={nested ? 'Open nested board' : 'Read material'}
        onClick={() => props.onOpen(material.id)}
      >
        {nested ? 'Open' : 'Read'}
      </button>
      {props.onArrange === undefined ? null : (
        <button type="button" aria-label={`Arrange ${title}`} title="Arrange placement" onClick={() => props.onArrange?.(placement.id)}>
          Arrange
        </button>
      )}
    </li>
  );
}

export function BoardOutline(props: BoardOutlineProps) {
  const { document, board, filter, selection } = props;
  const rows = useMemo(() => outlineRows(document, board, filter), [document, board, filter]);
  const [visible, setVisible] = useState(OUTLINE_PAGE_ROWS);
  const focusIndex = useRef<number | undefined>(undefined);
  useEffect(() => setVisible(OUTLINE_PAGE_ROWS), [filter]);
  if (rows.length === 0) {
    return <p className="board-outline-empty">{filter.trim().length > 0 ? 'No matching placements.' : 'This board is empty.'}</p>;
  }
  const chosen = new Set(selection);
  const focusNewRow = (index: number) => (element: HTMLInputElement | null) => {
    if (element === null || focusIndex.current !== index) return;
    focusIndex.current = undefined;
    element.focus();
  };
  return (
    <div className="board-outline">
      <ul className="board-outline-rows" aria-label="Placements on this board">
        {rows.slice(0, visible).map((row, index) => (
          <OutlineRowView
            key={row.placement.id}
            row={row}
            selected={chosen.has(row.placement.id)}
            checkboxRef={focusNewRow(index)}
            props={props}
          />
        ))}
      </ul>
      {rows.length > visible ? (
        <button
          type="button"
          onClick={() => {
            focusIndex.current = visible;
            setVisible(visible + OUTLINE_PAGE_ROWS);
          }}
        >
          Show more placements
        </button>
      ) : null}
    </div>
  );
}
