// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fitCamera } from '../../../board/camera';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, buildSection, byId } from '../../../model/testing';
import { currentBoardId } from '../../../model/document';
import { OVERVIEW, boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';
import { MaterialActions } from './materialActions';
import { searchActions } from './searchActions';

const TRIP = buildSection('trip', { x: 100, y: 200, w: 400, h: 300 });

/** "Root" holds the card of "nested", whose section "trip" a search finds. */
function workspace() {
  return buildDocument({
    objects: byId(buildBoardCard('card-nested', 'nested'), buildMaterial('file', 'paper')),
    placements: [buildPlacement('p-nested', 'card-nested')],
    boards: { nested: buildBoard({ boardTitle: 'Nested', sections: [TRIP] }) },
  });
}

function harness() {
  const controllers = createFrameControllers(quietFrameHost(), workspace(), { past: [], future: [] });
  const actions = new MaterialActions(controllers.workspace, controllers.views, controllers.materials, {
    windowSize: () => ({ width: 1000, height: 800 }),
    canvasSize: () => ({ width: 600, height: 400 }),
    focusCanvas: () => undefined,
    newId: () => 'new',
    now: () => '2024-06-01T12:00:00.000Z',
    announce: () => undefined,
    showFileMessage: () => undefined,
    clearCaptureNotice: () => undefined,
  });
  const drawn: (() => void)[] = [];
  const results = searchActions(
    { ...controllers, actions },
    { canvasSize: () => ({ width: 600, height: 400 }), afterDrawing: (run) => drawn.push(run) },
  );
  const draw = () => drawn.splice(0).forEach((run) => run());
  return { ...controllers, results, draw };
}

describe('opening a search result', () => {
  it('opens the board of a section along its path and fits the section once the board is drawn', () => {
    const { views, workspace: controller, results, draw } = harness();
    views.goToScreen(OVERVIEW);
    results.showSection('trip', 'nested');
    expect(views.shown).toEqual(boardEntry('nested', ['root', 'nested']));
    expect(views.snapshot().selectRequest).toBeUndefined();
    draw();
    expect(currentBoardId(controller.document)).toBe('nested');
    expect(views.camera.get()).toEqual(fitCamera([TRIP], 600, 400));
    expect(views.snapshot().selectRequest).toEqual({ selection: [], selectedSection: 'trip' });
  });

  it('does nothing for a section of a board that is gone, or one removed before the board is drawn', () => {
    const { views, results, draw } = harness();
    views.goToScreen(OVERVIEW);
    results.showSection('trip', 'missing');
    expect(views.shown).toEqual(OVERVIEW);
    results.showSection('gone', 'nested');
    draw();
    expect(views.snapshot().selectRequest).toBeUndefined();
  });

  it('opens a source at the place found and a board along its path', () => {
    const { views, results } = harness();
    const moment = { kind: 'media', assetHash: 'hash-1', startMs: 12_000 } as const;
    results.openSourceAt('paper', 'rev-1', { kind: 'media', locator: moment });
    expect(views.materialView).toEqual({ kind: 'source', state: { id: 'paper', revision: 'rev-1', target: moment } });
    results.showBoard('nested');
    expect(views.shown).toEqual(boardEntry('nested', ['root', 'nested']));
  });
});
