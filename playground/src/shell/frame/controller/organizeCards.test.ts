// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import type { BoardActionContext } from '../../actions';
import type { BoardActionRunner } from '../BoardCanvasSeam';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';
import { OrganizeCards } from './organizeCards';

/** Three notes on the shown board; "c" is already in the Trash. */
function workspace() {
  return buildDocument({
    objects: byId(buildMaterial('note', 'a'), buildMaterial('note', 'b'), buildMaterial('note', 'c')),
    placements: [buildPlacement('p-a', 'a'), buildPlacement('p-b', 'b', { x: 400 }), buildPlacement('p-c', 'c', { x: 800 })],
    trash: { c: '2024-06-01T12:00:00.000Z' },
  });
}

function harness() {
  const { workspace: controller, views } = createFrameControllers(quietFrameHost(), workspace(), { past: [], future: [] });
  let ids = 0;
  // The canvas as the board draws it: an action's command goes through the commit path.
  const runOnCanvas: BoardActionRunner = (build) => {
    const context: BoardActionContext = {
      document: controller.document,
      selection: [],
      expanded: [],
      camera: { x: 0, y: 0, zoom: 1 },
      canvas: { width: 800, height: 600 },
      newId: () => `new-${(ids += 1)}`,
    };
    const result = build(context);
    if (result?.command !== undefined) controller.commitCommand(result.command);
    return result;
  };
  const focusCanvas = vi.fn();
  const organizer = new OrganizeCards(controller, views, { runOnCanvas, canvasSelection: () => ['p-a'], focusCanvas });
  return { controller, views, organizer, focusCanvas };
}

describe('Organize cards', () => {
  it('opens with the canvas selection, and a toggle ends the text edit and selects the same on the canvas', () => {
    const { controller, views, organizer } = harness();
    organizer.open();
    controller.draftText('a', { body: 'typed' });
    organizer.toggle('p-b');
    expect(controller.editingText).toBe(false);
    expect(controller.history.past).toHaveLength(1);
    expect(views.dialogs.organizeCards).toEqual({ selection: ['p-a', 'p-b'] });
    expect(views.snapshot().selectRequest).toEqual({ selection: ['p-a', 'p-b'] });
    organizer.toggle('p-a');
    expect(views.dialogs.organizeCards).toEqual({ selection: ['p-b'] });
  });

  it('groups the chosen cards on the canvas and ungroups them again, showing what the action left selected', () => {
    const { controller, views, organizer } = harness();
    organizer.open();
    organizer.toggle('p-b');
    organizer.runSelectionAction('group');
    const groupId = controller.document.placements.find((each) => each.id === 'p-a')?.groupId;
    expect(groupId).toBe('new-1');
    expect(views.dialogs.organizeCards?.selection).toEqual(['p-a', 'p-b']);

    organizer.runSelectionAction('ungroup');
    expect(controller.document.placements.every((each) => each.groupId === undefined)).toBe(true);
    organizer.runSelectionAction('dissolve');
    expect(controller.history.past).toHaveLength(2);
  });

  it('hands a relationship and a film outline to their dialogs, leaving out what is in the Trash', () => {
    const { views, organizer } = harness();
    organizer.open();
    organizer.toggle('p-b');
    organizer.runSelectionAction('relationship');
    expect(views.dialogs.relationship).toMatchObject({ kind: 'add', from: 'a', to: 'b' });
    organizer.toggle('p-c');
    organizer.runSelectionAction('filmOutline');
    expect(views.dialogs.filmOutline).toEqual(['a', 'b']);
  });

  it('closes to locate a card, and the card’s selection does not bring the outline back', () => {
    const { views, organizer, focusCanvas } = harness();
    organizer.open();
    organizer.locate('p-b');
    expect(views.dialogs.organizeCards).toBeUndefined();
    expect(focusCanvas).toHaveBeenCalledOnce();
  });
});
