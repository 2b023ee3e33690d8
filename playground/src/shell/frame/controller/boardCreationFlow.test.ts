// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { defaultAppearance } from '../../../board/appearance';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId, type WorkspaceDocument } from '../../../model/document';
import type { UndoHistory } from '../../../model/undo';
import { PREPARE_FAILED, SAVE_FAILED, SAVING_REFUSAL, topLevelBoardBuilder, type BoardBuilder } from '../boardCreation';
import { boardEntry } from '../screens';
import { BoardCreationFlow, type BoardCreationHost } from './boardCreationFlow';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';

const APPEARANCE = defaultAppearance({}, 'light');

function workspace(): WorkspaceDocument {
  return buildDocument({ objects: byId(buildMaterial('note', 'note')), placements: [buildPlacement('p-note', 'note')] });
}

function harness(overrides: Partial<BoardCreationHost> = {}) {
  const saves: { document: WorkspaceDocument; history: UndoHistory }[] = [];
  let ids = 0;
  const controllers = createFrameControllers(
    quietFrameHost(),
    workspace(),
    { past: [], future: [] },
  );
  const flow = new BoardCreationFlow(controllers.workspace, controllers.views, {
    mode: 'desktop',
    save: async (document, history) => {
      saves.push({ document, history });
    },
    storeInPage: () => true,
    nativeCallsInFlight: () => 0,
    trackNativeCall: (task) => task(),
    syncedSavePending: () => false,
    closing: () => false,
    newId: () => `id-${(ids += 1)}`,
    ...overrides,
  });
  return { ...controllers, flow, saves, newId: () => `board-${(ids += 1)}` };
}

describe('board creation', () => {
  it('saves a new board before showing it, then opens it as one undo step', async () => {
    const { flow, workspace: controller, views, saves, newId } = harness();
    const start = controller.document;
    views.setDialog({ newBoard: {} });
    const states: boolean[] = [];
    flow.subscribe(() => states.push(flow.snapshot().pending));

    await flow.create(topLevelBoardBuilder('Field notes', APPEARANCE, newId));
    expect(saves).toHaveLength(1);
    expect(saves[0]!.history.past).toEqual([start]);
    expect(saves[0]!.document.boardTrail).toEqual([currentBoardId(controller.document)]);
    expect(controller.document.boardTitle).toBe('Field notes');
    expect(controller.history.past).toEqual([start]);
    expect(views.shown).toEqual(boardEntry(currentBoardId(controller.document), [currentBoardId(controller.document)]));
    expect(views.dialogs.newBoard).toBeUndefined();
    expect(states).toEqual([true, false]);
    expect(flow.snapshot()).toEqual({ pending: false, error: '' });
  });

  it.each([
    {
      case: 'the save fails',
      host: { save: () => Promise.reject(new Error('disk full')) },
      builder: undefined,
      error: SAVE_FAILED,
    },
    {
      case: 'the board cannot be prepared',
      host: {},
      builder: (() => Promise.reject(new Error('no template'))) as BoardBuilder,
      error: PREPARE_FAILED,
    },
    {
      case: 'other work runs',
      host: { nativeCallsInFlight: () => 1 },
      builder: undefined,
      error: SAVING_REFUSAL,
    },
  ])('leaves the workspace as it was and says why when $case', async ({ host, builder, error }) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { flow, workspace: controller, newId } = harness(host);
    const start = controller.document;
    await flow.create(builder ?? topLevelBoardBuilder('Field notes', APPEARANCE, newId));
    expect(controller.document).toBe(start);
    expect(controller.history.past).toEqual([]);
    expect(flow.snapshot()).toEqual({ pending: false, error });
    flow.clearError();
    expect(flow.snapshot().error).toBe('');
    vi.restoreAllMocks();
  });

  it('fails rather than overwrite a change made while the board was built, and runs one creation at a time', async () => {
    const { flow, workspace: controller, newId } = harness();
    let release: () => void = () => undefined;
    const slow: BoardBuilder = async (document) => {
      await new Promise<void>((resolve) => {
        release = resolve;
      });
      return topLevelBoardBuilder('Late', APPEARANCE, newId)(document);
    };
    const first = flow.create(slow);
    expect(flow.running()).toBeDefined();
    await flow.create(topLevelBoardBuilder('Second', APPEARANCE, newId));
    controller.commitCommand({ type: 'renameBoard', title: 'Changed meanwhile' });
    release();
    await first;
    expect(controller.document.boardTitle).toBe('Changed meanwhile');
    expect(flow.snapshot().error).toBe(SAVE_FAILED);
    expect(flow.running()).toBeUndefined();
  });

  it('nests a board in the shown one and opens it along the path', () => {
    const { flow, workspace: controller, views } = harness();
    views.setDialog({ newBoard: { nestedAt: { x: 10, y: 20 } } });
    flow.createNested('Inner', { x: 10, y: 20 }, undefined, APPEARANCE);
    const inner = currentBoardId(controller.document);
    expect(controller.document.boardTitle).toBe('Inner');
    expect(views.shown).toEqual(boardEntry(inner, ['root', inner]));
    expect(views.dialogs.newBoard).toBeUndefined();
    expect(controller.history.past).toHaveLength(1);
  });
});
