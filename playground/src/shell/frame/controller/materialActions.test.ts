// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { locateCamera } from '../../../board/camera';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId, type WorkspaceDocument } from '../../../model/document';
import { PLACEMENT_MOVED, PLACEMENT_NOT_MOVED } from '../boardDialogs';
import { OVERVIEW, boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';
import { MaterialActions } from './materialActions';

/** "Root" holds a note and a card opening "other"; "loose" sits in the library, "captured" in the Inbox. */
function workspace(): WorkspaceDocument {
  return buildDocument({
    objects: byId(
      buildMaterial('note', 'note'),
      buildMaterial('note', 'loose'),
      buildMaterial('note', 'captured'),
      buildBoardCard('card-other', 'other'),
    ),
    placements: [buildPlacement('p-note', 'note', { x: 100, y: 40 }), buildPlacement('p-card', 'card-other', { x: 500 })],
    boards: { other: buildBoard({ boardTitle: 'Other' }) },
    inbox: ['captured'],
  });
}

function harness(document = workspace()) {
  const announced: string[] = [];
  const messages: string[] = [];
  const focusCanvas = vi.fn();
  const clearCaptureNotice = vi.fn();
  let ids = 0;
  const controllers = createFrameControllers(
    quietFrameHost({
      announce: (text) => announced.push(text),
    }),
    document,
    { past: [], future: [] },
  );
  const actions = new MaterialActions(controllers.workspace, controllers.views, controllers.materials, {
    windowSize: () => ({ width: 1000, height: 800 }),
    canvasSize: () => ({ width: 600, height: 400 }),
    focusCanvas,
    newId: () => `new-${(ids += 1)}`,
    now: () => '2024-06-01T12:00:00.000Z',
    announce: (text) => announced.push(text),
    showFileMessage: (text) => messages.push(text),
    clearCaptureNotice,
  });
  return { ...controllers, actions, announced, messages, focusCanvas, clearCaptureNotice };
}

describe('material actions', () => {
  it('moves a material to the Trash, closing what showed it, and restores it', () => {
    const { actions, views, workspace: controller, announced } = harness();
    views.setDialog({ materialOptions: 'note', trashConfirmation: 'note' });
    views.setMaterialView({ kind: 'reader', id: 'note', writing: false });
    actions.trashMaterial('note');
    expect(controller.document.trash).toEqual({ note: '2024-06-01T12:00:00.000Z' });
    expect(views.dialogs).toEqual({ materialOptions: undefined, trashConfirmation: undefined });
    expect(views.materialView).toBeUndefined();
    expect(views.snapshot().selectRequest).toEqual({ selection: [] });

    actions.restoreMaterial('note');
    actions.restoreMaterial('note');
    expect(controller.document.trash).toEqual({});
    expect(announced).toEqual(['Object moved to Trash', 'Object restored to the library and its boards']);
    expect(controller.history.past).toHaveLength(2);
  });

  it('adds a library material in the middle of the view and shows the board from elsewhere', () => {
    const { actions, views, workspace: controller, focusCanvas } = harness();
    views.goToScreen(OVERVIEW);
    views.camera.set({ x: 0, y: 0, zoom: 1 });
    actions.addToBoard('loose');
    const placed = controller.document.placements.find((each) => each.objectId === 'loose');
    expect(placed).toMatchObject({ id: 'new-1', x: 500 - 150, y: 400 - 110, w: 300, h: 220 });
    expect(views.shown).toEqual(boardEntry('root', ['root']));
    expect(views.snapshot().selectRequest).toEqual({ selection: ['new-1'] });
    expect(focusCanvas).toHaveBeenCalled();

    actions.addToBoard('captured');
    expect(controller.document.inbox).toEqual([]);
  });

  it('asks for a board first when the shown board is the untouched one', () => {
    const { actions, workspace: controller, messages } = harness(
      buildDocument({ boardTitle: '', objects: byId(buildMaterial('note', 'loose')) }),
    );
    actions.addToBoard('loose');
    expect(messages).toEqual(['Create a board before placing this material.']);
    expect(controller.document.placements).toEqual([]);
  });

  it('moves a placement to another board and shows it there in the middle of the canvas', () => {
    const { actions, views, workspace: controller, announced } = harness();
    views.setDialog({ arrange: { placementId: 'p-note', transferOnly: true } });
    actions.movePlacementTo('p-note', 'other');
    expect(views.shown).toEqual(boardEntry('other', ['root', 'other']));
    expect(currentBoardId(controller.document)).toBe('other');
    expect(views.dialogs.arrange).toBeUndefined();
    const moved = controller.document.placements.find((each) => each.id === 'p-note')!;
    expect(views.camera.get()).toEqual(locateCamera({ x: moved.x + moved.w / 2, y: moved.y + moved.h / 2 }, 600, 400));
    expect(announced.at(-1)).toBe(PLACEMENT_MOVED);

    actions.movePlacementTo('p-missing', 'root');
    expect(announced.at(-1)).toBe(PLACEMENT_NOT_MOVED);
  });

  it('places an Inbox material on the chosen board, and says so when the board is gone', () => {
    const { actions, views, workspace: controller, messages, clearCaptureNotice } = harness();
    views.goToScreen({ kind: 'inbox' });
    actions.placeFromInbox('captured', 'missing', undefined);
    expect(messages).toHaveLength(1);
    expect(controller.document.inbox).toEqual(['captured']);

    views.setDialog({ placeFromInbox: 'captured' });
    actions.placeFromInbox('captured', 'other', undefined);
    expect(controller.document.inbox).toEqual([]);
    expect(views.shown.kind).toBe('board');
    expect(currentBoardId(controller.document)).toBe('other');
    expect(controller.document.placements.map((each) => each.objectId)).toEqual(['captured']);
    expect(views.dialogs.placeFromInbox).toBeUndefined();
    expect(clearCaptureNotice).toHaveBeenCalledOnce();
  });

  it('makes an independent copy beside the card and opens it, and a film outline beside the chosen cards', () => {
    const { actions, views, workspace: controller, announced } = harness();
    actions.independentCopy('note');
    expect(controller.document.placements.find((each) => each.objectId === 'new-1')).toMatchObject({ id: 'new-2', x: 134, y: 74 });
    expect(views.materialView).toEqual({ kind: 'reader', id: 'new-1', writing: false });
    expect(announced.at(-1)).toBe('Independent copy created');

    actions.createFilmOutline('Cut one', ['note']);
    const outline = controller.document.placements.find((each) => each.objectId === 'new-3');
    expect(outline).toMatchObject({ y: 40, w: 410, h: 520 });
    expect(outline!.x).toBeGreaterThan(100 + 240);
    expect(views.materialView).toEqual({ kind: 'reader', id: 'new-3', writing: false });
  });
});
