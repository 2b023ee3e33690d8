import { describe, expect, it } from 'vitest';
import { boardOf, currentBoardId } from '../../model/document';
import { buildDocument } from '../../model/testing';
import { NEW_BOARD_CAMERA, keptDocument, nestedBoardCommand, submittedBoardName, topLevelBoardBuilder } from './boardCreation';

const APPEARANCE = { surface: 'paper' } as never;

function ids() {
  let next = 0;
  return () => {
    next += 1;
    return `id-${next}`;
  };
}

describe('top-level boards', () => {
  it('makes an empty workspace root its first board, named and styled, without adding a project', async () => {
    const empty = buildDocument({ boardTitle: '' });
    const built = await topLevelBoardBuilder('Tide study', APPEARANCE, ids())(empty);
    expect(built.id).toBe('root');
    expect(built.path).toEqual(['root']);
    expect(built.candidate.projects ?? {}).toEqual({});
    expect(boardOf(built.candidate, 'root')?.boardTitle).toBe('Tide study');
    expect(built.initialViews).toEqual({ root: NEW_BOARD_CAMERA });
  });

  it('adds a project with its own root board once the workspace has a board, keeping the shown board current', async () => {
    const first = buildDocument({ boardTitle: 'Field notes' });
    const built = await topLevelBoardBuilder('Second', APPEARANCE, ids())(first);
    expect(built.id).not.toBe('root');
    expect(Object.values(built.candidate.projects ?? {})).toEqual([{ id: 'id-2', title: 'Second', rootBoardId: built.id }]);
    expect(boardOf(built.candidate, built.id)).toBeDefined();
    expect(currentBoardId(built.candidate)).toBe(currentBoardId(first));
  });

  it('keeps the new board shown, with the saved cameras, its own camera and its trail', async () => {
    const first = buildDocument({ boardTitle: 'Field notes' });
    const built = await topLevelBoardBuilder('Second', APPEARANCE, ids())(first);
    const kept = keptDocument(built, { root: { x: 1, y: 2, zoom: 1 } });
    expect(currentBoardId(kept)).toBe(built.id);
    expect(kept.boardViews).toEqual({ root: { x: 1, y: 2, zoom: 1 }, [built.id]: NEW_BOARD_CAMERA });
    expect(kept.boardTrail).toEqual([built.id]);
    expect(kept.lastScreen).toBe('board');
  });
});

describe('board names', () => {
  it.each([
    ['  Tide  ', false, 'Tide'],
    ['   ', false, undefined],
    ['   ', true, 'Untitled board'],
    ['Inner', true, 'Inner'],
  ])('%j nested=%s creates %j', (typed, nested, expected) => {
    expect(submittedBoardName(typed, nested)).toBe(expected);
  });
});

describe('nested boards', () => {
  it('places a board card of 315 × 175 at the point, its placement named after its material', () => {
    const { command, boardId } = nestedBoardCommand('Inner', { x: 10, y: 20 }, APPEARANCE, ids(), undefined);
    expect(boardId).toBe('id-1');
    expect(command).toMatchObject({
      type: 'addBoard',
      boardId: 'id-1',
      object: { id: 'id-2', kind: 'board', title: 'Inner', body: '', role: 'Nested board' },
      placement: { id: 'p-id-2', objectId: 'id-2', x: 10, y: 20, w: 315, h: 175, rotation: 0 },
    });
  });
});
