// The benchmark mode's lab, without React: the canvas engine picked for the
// page, the datasets loaded in place of the document, the wheel replay's
// report, and the scripting object benchmarks drive the window through.

import { DEFAULT_CAMERA } from '../../../board/camera';
import { currentBoardId, type BoardView, type WorkspaceDocument } from '../../../model/document';
import { reconcileEdgeRelationships } from '../../../model/relationships';
import type { WheelReplayMode } from '../../../board/wheelReplay';
import type { LabDocumentMembers } from '../../mivoraLab';
import type { EngineId } from '../../runMode';
import type { ScreenController } from './screenController';
import { SnapshotStore } from './snapshotStore';
import type { WorkspaceController } from './workspaceController';

const DATASET_CAMERA: BoardView = { x: 30, y: 30, zoom: 0.65 };
/** The dataset "Reset study" goes back to. */
const RESET_DATASET_SIZE = 16;

export interface LabSnapshot {
  /** Holds until the page reloads. */
  readonly engine: EngineId;
  readonly datasetSize: number;
  readonly replayReport: string;
}

export interface BenchmarkLabHost {
  /** A generated dataset of that many placements; none without a board to generate from. */
  generate(size: number): WorkspaceDocument | undefined;
  announce(text: string): void;
  /** Replays the recorded wheel steps on the drawn canvas, reporting each line. */
  replay(mode: WheelReplayMode, camera: () => BoardView, report: (line: string) => void): Promise<void>;
}

export class BenchmarkLab extends SnapshotStore<LabSnapshot> {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: BenchmarkLabHost,
    engine: EngineId,
  ) {
    super({ engine, datasetSize: workspace.document.placements.length, replayReport: '' });
  }

  setEngine = (engine: EngineId): void => this.update({ engine });

  /** Puts a dataset in place of the document, outside the undo history, and saves it. */
  loadDataset = (dataset: number | WorkspaceDocument): void => {
    const source = typeof dataset === 'number' ? this.host.generate(dataset) : dataset;
    if (source === undefined) return;
    const loaded = reconcileEdgeRelationships(source);
    this.workspace.show(loaded);
    this.views.rememberCameras({});
    this.views.setBoardTrail([currentBoardId(loaded)]);
    this.workspace.setHistory({ past: [], future: [] });
    this.update({ datasetSize: loaded.placements.length });
    this.workspace.requestSave();
    this.views.camera.set(DATASET_CAMERA);
    this.host.announce(`Loaded ${loaded.placements.length.toLocaleString('en-US')} placements · same dataset in both engines`);
  };

  resetStudy(): void {
    this.loadDataset(RESET_DATASET_SIZE);
    this.views.camera.set(DEFAULT_CAMERA);
    this.views.setDialog({ canvasLab: undefined });
  }

  replay(mode: WheelReplayMode): Promise<void> {
    this.views.setDialog({ canvasLab: undefined });
    return this.host.replay(mode, () => this.views.camera.get(), (replayReport) => this.update({ replayReport }));
  }

  /** What the benchmark scripts read and load through. */
  scripting(): LabDocumentMembers {
    return {
      getState: () => ({ doc: this.workspace.document, viewport: this.views.camera.get(), engine: this.snapshot().engine }),
      load: this.loadDataset,
    };
  }
}
