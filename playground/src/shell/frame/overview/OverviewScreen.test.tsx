import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import { buildBoard, buildDocument, buildMaterial, buildPlacement, buildSection, byId } from '../../../model/testing';
import { OverviewScreen } from '../Screens';
import { BoardCover } from './BoardThumbnail';

afterEach(cleanup);

const twoBoards = buildDocument({
  boardTitle: 'Studio',
  placements: [buildPlacement('p', 'photo')],
  objects: byId(buildMaterial('image', 'photo', { image: 'data:image/png;base64,AA==' })),
  boards: { field: buildBoard({ boardTitle: '' }) },
  projects: { fieldwork: { id: 'fieldwork', rootBoardId: 'field', title: 'Fieldwork' } },
});

function showOverview(document: WorkspaceDocument, extra: Partial<Parameters<typeof OverviewScreen>[0]> = {}) {
  const onOpenBoard = vi.fn();
  render(<OverviewScreen document={document} recentBoards={['field']} menu={null} onOpenBoard={onOpenBoard} {...extra} />);
  return onOpenBoard;
}

describe('OverviewScreen', () => {
  it('shows the most recent board first, each with its miniature, and opens a tile', () => {
    const onOpenBoard = showOverview(twoBoards, { onCreateBoard: vi.fn() });
    const tiles = screen.getAllByRole('button').filter((button) => button.classList.contains('board-tile'));
    expect(tiles.map((tile) => tile.textContent)).toEqual(['Untitled board', 'Studio']);
    const picture = tiles[1]?.querySelector('.board-tile-thumbnail .board-tile-material[data-kind="image"] img');
    expect(picture?.getAttribute('src')).toBe('data:image/png;base64,AA==');
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Boards' }));
    fireEvent.click(tiles[1]!);
    expect(onOpenBoard).toHaveBeenCalledWith('root');
  });

  it('draws pictures through the image function when one is given', () => {
    showOverview(twoBoards, { image: (material) => `media:${material.id}` });
    expect(screen.getByText('Studio').parentElement?.querySelector('img')?.getAttribute('src')).toBe('media:photo');
  });

  it.each([
    ['where boards can be made', true, 'Create a board to start your studio.'],
    ['where they cannot', false, 'Create a board in Dovanel for desktop and sync it to see it here.'],
  ])('tells an empty workspace what to do %s', (_name, canCreate, hint) => {
    showOverview(buildDocument({ boardTitle: '' }), canCreate ? { onCreateBoard: vi.fn() } : {});
    expect(screen.getByText('No boards yet')).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'New board' }) !== null).toBe(canCreate);
  });

  it('makes tiles links with an address function and leaves modified clicks to the browser', () => {
    const onOpenBoard = showOverview(twoBoards, { address: (id) => `/boards/${id}` });
    const link = screen.getByRole('link', { name: 'Studio' });
    expect(link.getAttribute('href')).toBe('/boards/root');
    fireEvent.click(link, { ctrlKey: true });
    expect(onOpenBoard).not.toHaveBeenCalled();
    fireEvent.click(link);
    expect(onOpenBoard).toHaveBeenCalledWith('root');
  });
});

describe('BoardCover', () => {
  it.each([
    ['an empty board shows the empty sign', buildBoard(), false],
    ['a board of sections shows its miniature', buildBoard({ sections: [buildSection('s')] }), true],
  ])('%s', (_name, nested, drawn) => {
    const document = buildDocument({ boards: { nested } });
    const { container } = render(<BoardCover document={document} boardId="nested" />);
    const cover = within(container).getByText((_, element) => element?.classList.contains('board-cover') ?? false);
    expect(cover.querySelector('.board-tile-thumbnail') !== null).toBe(drawn);
    expect(cover.querySelector('.board-cover-open')).not.toBeNull();
  });
});
