import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Board, WorkspaceDocument } from '../../../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { BoardOutline, type BoardOutlineProps } from './BoardOutline';

afterEach(cleanup);

function showOutline(document: WorkspaceDocument, board: Board, overrides: Partial<BoardOutlineProps> = {}) {
  const props: BoardOutlineProps = {
    document,
    board,
    filter: '',
    selection: [],
    onToggle: vi.fn(),
    onLocate: vi.fn(),
    onOpen: vi.fn(),
    onArrange: vi.fn(),
    ...overrides,
  };
  const view = render(<BoardOutline {...props} />);
  return { props, rerender: (next: Partial<BoardOutlineProps>) => view.rerender(<BoardOutline {...props} {...next} />) };
}

const manyIds = Array.from({ length: 130 }, (_, index) => `m${String(index).padStart(3, '0')}`);
const crowded = buildDocument({ objects: byId(...manyIds.map((id) => buildMaterial('note', id))) });
const crowdedBoard = buildBoard({ placements: manyIds.map((id, index) => buildPlacement(`p-${id}`, id, { y: index })) });

describe('BoardOutline', () => {
  it('wires each row to its placement and material', () => {
    const document = buildDocument({ objects: byId(buildMaterial('note', 'n', { title: 'Harbour' }), buildBoardCard('b', 'nested')) });
    const board = buildBoard({ placements: [buildPlacement('pn', 'n'), buildPlacement('pb', 'b', { y: 10 })] });
    const { props } = showOutline(document, board, { selection: ['pn'] });
    const checkbox = screen.getByRole('checkbox', { name: 'Select Harbour' });
    expect((checkbox as HTMLInputElement).checked).toBe(true);
    expect(checkbox.getAttribute('aria-describedby')).toBe('board-outline-details-pn');
    fireEvent.click(checkbox);
    fireEvent.click(screen.getByRole('button', { name: 'Locate Harbour on canvas' }));
    fireEvent.click(screen.getByRole('button', { name: 'Read Harbour' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open b' }));
    fireEvent.click(screen.getByRole('button', { name: 'Arrange b' }));
    expect(props.onToggle).toHaveBeenCalledWith('pn');
    expect(props.onLocate).toHaveBeenCalledWith(board.placements[0]);
    expect(props.onOpen).toHaveBeenNthCalledWith(1, 'n');
    expect(props.onOpen).toHaveBeenNthCalledWith(2, 'b');
    expect(props.onArrange).toHaveBeenCalledWith('pb');
  });

  it.each([
    ['an empty board', '', 'This board is empty.'],
    ['a filter without matches', 'zzz', 'No matching placements.'],
  ])('says so for %s', (_name, filter, text) => {
    const board = filter === '' ? buildBoard() : crowdedBoard;
    showOutline(crowded, board, { filter });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('shows rows in pages of 60, focuses the first new row, and starts over when the filter changes', () => {
    const { rerender } = showOutline(crowded, crowdedBoard);
    expect(screen.getAllByRole('checkbox')).toHaveLength(60);
    fireEvent.click(screen.getByRole('button', { name: 'Show more placements' }));
    expect(screen.getAllByRole('checkbox')).toHaveLength(120);
    expect(document.activeElement).toBe(screen.getByRole('checkbox', { name: 'Select m060' }));
    rerender({ filter: 'm' });
    expect(screen.getAllByRole('checkbox')).toHaveLength(60);
    fireEvent.click(screen.getByRole('button', { name: 'Show more placements' }));
    fireEvent.click(screen.getByRole('button', { name: 'Show more placements' }));
    expect(screen.getAllByRole('checkbox')).toHaveLength(130);
    expect(screen.queryByRole('button', { name: 'Show more placements' })).toBeNull();
  });
});
