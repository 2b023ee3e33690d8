// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { defaultAppearance } from '../../../board/appearance';
import { boardOf, currentBoardId, type Id } from '../../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { SAVING_REFUSAL } from '../boardCreation';
import { BoardCreationDialogs } from './boardCreationDialogs';
import { BoardCreationFlow } from './boardCreationFlow';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';

const TEMPLATE = { id: 'video-script', version: 2, title: 'Kit', contentMode: 'structure' as const, requestId: '4d3c2b1a-0f9e-4d8c-8b7a-6f5e4d3c2b1a' };

function harness(section?: Id) {
  let ids = 0;
  let nativeCalls = 0;
  const controllers = createFrameControllers(
    quietFrameHost(),
    buildDocument({ objects: byId(buildMaterial('note', 'note')), placements: [buildPlacement('p-note', 'note')] }),
    { past: [], future: [] },
  );
  const { workspace, views } = controllers;
  const creation = new BoardCreationFlow(workspace, views, {
    mode: 'desktop',
    save: async () => undefined,
    storeInPage: () => true,
    nativeCallsInFlight: () => nativeCalls,
    trackNativeCall: (task) => task(),
    syncedSavePending: () => false,
    closing: () => false,
    newId: () => `id-${(ids += 1)}`,
  });
  const dialogs = new BoardCreationDialogs(creation, workspace, views, {
    appearance: () => defaultAppearance({}, 'light'),
    windowSize: () => ({ width: 1000, height: 800 }),
    canvasSize: () => ({ width: 1000, height: 800 }),
    selectedSection: () => section,
    storeImage: undefined,
    newId: () => `board-${(ids += 1)}`,
  });
  const refuseOnce = async () => {
    nativeCalls = 1;
    await creation.create(async () => {
      throw new Error('not reached');
    });
    nativeCalls = 0;
  };
  return { ...controllers, creation, dialogs, refuseOnce };
}

describe('the board creation dialogs', () => {
  it('asks for a nested board in the middle of the view and the section selected, clearing the last failure, and keeps that place on the way to the templates', async () => {
    const { views, creation, dialogs, refuseOnce } = harness('section-1');
    views.camera.set({ x: 100, y: 0, zoom: 2 });
    await refuseOnce();
    expect(creation.snapshot().error).toBe(SAVING_REFUSAL);

    dialogs.openNestedInView();
    expect(creation.snapshot().error).toBe('');
    expect(views.dialogs.newBoard).toEqual({ nestedAt: { x: 200 - 157, y: 200 - 87 }, sectionId: 'section-1' });

    await refuseOnce();
    dialogs.useTemplate();
    expect(creation.snapshot().error).toBe('');
    expect(views.dialogs).toMatchObject({ newBoard: undefined, templates: { nestedAt: { x: 43, y: 113 } } });
  });

  it.each<[string, (dialogs: BoardCreationDialogs) => void, number]>([
    ['a name with no place makes a board of its own', (dialogs) => dialogs.openNewBoard(), 1],
    ['a name with a place nests the board in the one shown', (dialogs) => dialogs.openNewBoard({ x: 10, y: 20 }), 2],
  ])('%s', async (_case, open, trailLength) => {
    const { workspace, views, creation, dialogs } = harness();
    open(dialogs);
    dialogs.submitNewBoard('Field notes');
    await creation.running();
    expect(boardOf(workspace.document)?.boardTitle).toBe('Field notes');
    expect(views.boardTrail).toHaveLength(trailLength);
    expect(views.boardTrail.at(-1)).toBe(currentBoardId(workspace.document));
    expect(views.dialogs.newBoard).toBeUndefined();
  });

  it.each<[string, (dialogs: BoardCreationDialogs, views: ReturnType<typeof harness>['views']) => void, readonly Id[]]>([
    ['from the overview, as a project of its own', (_dialogs, views) => views.setDialog({ templates: {} }), [TEMPLATE.requestId]],
    [
      'from "New board" at a place, nested in the board shown',
      (dialogs) => {
        dialogs.openNewBoard({ x: 10, y: 20 });
        dialogs.useTemplate();
      },
      ['root', TEMPLATE.requestId],
    ],
  ])('a template chosen %s', async (_case, open, trail) => {
    const { views, creation, dialogs } = harness();
    open(dialogs, views);
    dialogs.createFromTemplate(TEMPLATE);
    await creation.running();
    expect(views.boardTrail).toEqual(trail);
    expect(views.dialogs.templates).toBeUndefined();
  });
});
