// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { DEFAULT_CAMERA } from '../../../board/camera';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId } from '../../../model/document';
import { BenchmarkLab } from './benchmarkLab';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';

/** A dataset of `size` notes on a board of its own. */
function dataset(size: number) {
  const ids = Array.from({ length: size }, (_, index) => `n${index}`);
  return buildDocument({
    boardTitle: 'Dataset',
    objects: byId(...ids.map((id) => buildMaterial('note', id))),
    placements: ids.map((id, index) => buildPlacement(`p-${id}`, id, { x: index * 300 })),
  });
}

function harness(canGenerate = true) {
  const controllers = createFrameControllers(
    quietFrameHost({ mode: 'benchmark' }),
    buildDocument({ objects: byId(buildBoardCard('card-nested', 'nested')), placements: [buildPlacement('p-card', 'card-nested')], boards: { nested: buildBoard() } }),
    { past: [], future: [] },
  );
  const announced: string[] = [];
  const lab = new BenchmarkLab(
    controllers.workspace,
    controllers.views,
    {
      generate: (size) => (canGenerate ? dataset(size) : undefined),
      announce: (text) => announced.push(text),
      replay: async (_mode, camera, report) => report(`replayed at zoom ${camera().zoom}`),
    },
    'flow',
  );
  return { ...controllers, lab, announced };
}

describe('the benchmark lab', () => {
  it('loads a dataset in place of the document, outside the undo history, and the scripts read it back', () => {
    const { workspace, views, lab, announced } = harness();
    workspace.commitCommand({ type: 'renameBoard', title: 'Edited' });
    views.rememberCameras({ nested: { x: 1, y: 2, zoom: 3 } });
    const requests = workspace.snapshot().saveRequests;
    lab.scripting().load(1200);
    expect(workspace.document.placements).toHaveLength(1200);
    expect(workspace.history).toEqual({ past: [], future: [] });
    expect(views.cameras).toEqual({});
    expect(views.boardTrail).toEqual([currentBoardId(workspace.document)]);
    expect(workspace.snapshot().saveRequests).toBe(requests + 1);
    expect(lab.snapshot().datasetSize).toBe(1200);
    expect(announced).toEqual(['Loaded 1,200 placements · same dataset in both engines']);

    lab.setEngine('dom');
    const state = lab.scripting().getState();
    expect(state).toMatchObject({ engine: 'dom', viewport: { x: 30, y: 30, zoom: 0.65 } });
    expect(state.doc).toBe(workspace.document);
  });

  it('resets the study to the small dataset at the default camera, and leaves the document when nothing can be generated', () => {
    const { workspace, views, lab } = harness();
    views.setDialog({ canvasLab: true });
    lab.resetStudy();
    expect(workspace.document.placements).toHaveLength(16);
    expect(views.camera.get()).toEqual(DEFAULT_CAMERA);
    expect(views.dialogs.canvasLab).toBeUndefined();

    const without = harness(false);
    const before = without.workspace.document;
    without.lab.loadDataset(50);
    expect(without.workspace.document).toBe(before);
  });

  it('closes the lab to replay and keeps the replay’s report', async () => {
    const { views, lab } = harness();
    views.setDialog({ canvasLab: true });
    views.camera.set({ x: 0, y: 0, zoom: 2 });
    await lab.replay('pinch');
    expect(views.dialogs.canvasLab).toBeUndefined();
    expect(lab.snapshot().replayReport).toBe('replayed at zoom 2');
  });
});
