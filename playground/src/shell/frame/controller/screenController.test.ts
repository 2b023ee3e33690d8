// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId, type WorkspaceDocument } from '../../../model/document';
import { CAMERA_SAVE_DELAY_MS } from '../../../store/savePipeline';
import { INBOX, OVERVIEW, boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';

/** "Root" opens "child" through a card; "other" is a second root-level board. */
function workspace(): WorkspaceDocument {
  return buildDocument({
    objects: byId(buildBoardCard('card-child', 'child'), buildBoardCard('card-other', 'other')),
    placements: [buildPlacement('p-child', 'card-child'), buildPlacement('p-other', 'card-other')],
    boards: {
      child: buildBoard({ boardTitle: 'Child' }),
      other: buildBoard({ boardTitle: 'Other' }),
    },
    boardViews: { child: { x: 5, y: 6, zoom: 2 } },
  });
}

function harness(document = workspace()) {
  const closeSearch = vi.fn();
  const saved: WorkspaceDocument[] = [];
  const { workspace: controller, views } = createFrameControllers(
    quietFrameHost({
      save: async (next) => {
        saved.push(next);
      },
      closeSearch,
    }),
    document,
    { past: [], future: [] },
  );
  return { workspace: controller, views, closeSearch, saved };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the screen controller', () => {
  it('opens where the workspace was left, with the camera remembered for its board', () => {
    const { views } = harness({ ...workspace(), boardViews: { root: { x: 7, y: 8, zoom: 0.5 } } });
    expect(views.shown).toEqual(boardEntry('root', ['root']));
    expect(views.boardTrail).toEqual(['root']);
    expect(views.camera.get()).toEqual({ x: 7, y: 8, zoom: 0.5 });

    const { views: onOverview } = harness({ ...workspace(), lastScreen: 'boards' });
    expect(onOverview.shown).toEqual(OVERVIEW);
  });

  it('leaving a board remembers its camera, closes what belonged to it and saves where the window is', () => {
    const { views, workspace: controller, closeSearch } = harness();
    views.setMenuOpen(true);
    views.setAppearanceOpen(true);
    views.requestSelection({ selection: ['p-child'] });
    views.camera.set({ x: 40, y: 50, zoom: 1.5 });
    const requests = controller.snapshot().saveRequests;

    views.goToScreen(OVERVIEW);
    const after = views.snapshot();
    expect(after.menuOpen).toBe(false);
    expect(after.appearanceOpen).toBe(false);
    expect(after.selectRequest).toBeUndefined();
    expect(closeSearch).toHaveBeenCalledOnce();
    expect(views.cameras.root).toEqual({ x: 40, y: 50, zoom: 1.5 });
    expect(controller.snapshot().saveRequests).toBe(requests + 1);
    expect(controller.persisted().lastScreen).toBe('boards');

    views.goToScreen(INBOX);
    expect(controller.persisted().lastScreen).toBe('boards');

    expect(views.openBoard('child', ['root', 'child'])).toBe(true);
    expect(views.camera.get()).toEqual({ x: 5, y: 6, zoom: 2 });
    expect(views.takeBoardsButtonFocus()).toBe(true);
    expect(views.takeBoardsButtonFocus()).toBe(false);
    const persisted = controller.persisted();
    expect(persisted.boardTrail).toEqual(['root', 'child']);
    expect(persisted.lastScreen).toBe('board');
    expect(persisted.boardViews?.root).toEqual({ x: 40, y: 50, zoom: 1.5 });
  });

  it('steps back and forward past a board that is gone', () => {
    const { views, workspace: controller } = harness();
    views.openBoard('child', ['root', 'child']);
    views.openBoard('other');
    views.goToScreen(OVERVIEW);
    const { boards, ...rest } = controller.document;
    controller.show({ ...rest, boards: { root: boards!.root! } });

    views.moveHistory(-1);
    expect(views.shown).toEqual(boardEntry('other', ['other']));
    views.moveHistory(-1);
    expect(views.shown).toEqual(boardEntry('root', ['root']));
    views.moveHistory(-1);
    expect(views.shown).toEqual(boardEntry('root', ['root']));
    views.moveHistory(1);
    expect(views.shown).toEqual(boardEntry('other', ['other']));
    expect(views.openBoard('child')).toBe(false);
  });

  it('closes the board dialogs when the shown board changes, and keeps the others', () => {
    const { views } = harness();
    views.setDialog({ organizeCards: { selection: [] }, arrange: { placementId: 'p-child', transferOnly: false }, trashList: true });
    views.openBoard('root');
    expect(views.dialogs.organizeCards).toBeDefined();
    views.openBoard('child', ['root', 'child']);
    expect(views.dialogs).toEqual({ trashList: true, organizeCards: undefined, arrange: undefined });
  });

  it('keeps the shown board when an undo leaves it, and steps back when the undo removed it', () => {
    const { views, workspace: controller } = harness();
    const before = controller.document;
    controller.commitCommand({ type: 'renameBoard', title: 'Renamed child' }, 'child');
    views.openBoard('child', ['root', 'child']);
    controller.undo();
    expect(views.shown).toEqual(boardEntry('child', ['root', 'child']));
    expect(currentBoardId(controller.document)).toBe('child');
    expect(controller.document.boardTitle).toBe('Child');

    views.replaceDocument({ ...before, boards: { other: before.boards!.other! } });
    expect(views.shown).toEqual(boardEntry('root', ['root']));
    expect(currentBoardId(controller.document)).toBe('root');
  });

  it('remembers the camera of the shown board at each step and saves once it rests', () => {
    vi.useFakeTimers();
    const { views, workspace: controller } = harness();
    const stop = views.followCamera('root', true);
    const requests = controller.snapshot().saveRequests;
    views.camera.set({ x: 1, y: 1, zoom: 1 });
    views.camera.set({ x: 2, y: 2, zoom: 1 });
    expect(views.cameras.root).toEqual({ x: 2, y: 2, zoom: 1 });
    vi.advanceTimersByTime(CAMERA_SAVE_DELAY_MS - 1);
    expect(controller.snapshot().saveRequests).toBe(requests);
    vi.advanceTimersByTime(1);
    expect(controller.snapshot().saveRequests).toBe(requests + 1);

    // The board switch sets the new camera before the window follows the new board.
    views.openBoard('child', ['root', 'child']);
    views.camera.set({ x: 9, y: 9, zoom: 3 });
    expect(views.cameras.root).toEqual({ x: 2, y: 2, zoom: 1 });
    stop();
  });
});
