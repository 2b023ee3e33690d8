// The benchmark mode's "Board options": the engine and dataset the canvas is
// measured with, the synthetic wheel checks, and the study's own actions.

import { Dialog, Dropdown } from '../controls';
import { WHEEL_REPLAY_MODES, type WheelReplayMode } from '../../board/wheelReplay';
import type { EngineId } from '../runMode';
import './lab.css';

export const DATASET_SIZES = [
  { value: '16', label: 'Research · 16 placements' },
  { value: '100', label: '100 placements' },
  { value: '1000', label: '1,000 placements' },
  { value: '5000', label: '5,000 placements' },
] as const;

const ENGINES: readonly { readonly id: EngineId; readonly label: string }[] = [
  { id: 'dom', label: 'DOM / SVG' },
  { id: 'flow', label: 'React Flow' },
];

const STORAGE_NOTE =
  ". Browser storage can be cleared or evicted. The previous experiment's data remains under its original storage key.";

export interface CanvasLabDialogProps {
  /** The "lab" page parameter: the engine, dataset and wheel controls show only with it. */
  readonly lab: boolean;
  readonly engine: EngineId;
  /** The placement count of the dataset last loaded. */
  readonly datasetSize: number;
  readonly saveStatus: string;
  readonly onEngine: (engine: EngineId) => void;
  readonly onDataset: (size: number) => void;
  readonly onReplay: (mode: WheelReplayMode) => void;
  readonly onExportJson: () => void;
  readonly onResetStudy: () => void;
  readonly onInteractionGuide: () => void;
  readonly onClose: () => void;
}

export function CanvasLabDialog(props: CanvasLabDialogProps) {
  return (
    <Dialog title="Board options" onClose={props.onClose} className="canvas-lab-dialog">
      <h3>Your workspace</h3>
      {props.lab ? (
        <>
          <div role="group" aria-label="Canvas engine" className="canvas-lab-engines">
            {ENGINES.map((engine) => (
              <button
                key={engine.id}
                type="button"
                aria-pressed={props.engine === engine.id}
                onClick={() => props.onEngine(engine.id)}
              >
                {engine.label}
              </button>
            ))}
          </div>
          <div className="canvas-lab-scene">
            <span>Scene</span>
            <Dropdown
              label="Dataset size"
              value={String(props.datasetSize)}
              options={DATASET_SIZES}
              onChange={(value) => props.onDataset(Number(value))}
            />
          </div>
        </>
      ) : null}
      {props.lab && props.engine === 'flow' ? (
        <section className="canvas-lab-wheel-checks">
          <h4>Synthetic wheel checks</h4>
          <p>Deterministic camera replay; this does not certify physical trackpad feel.</p>
          {WHEEL_REPLAY_MODES.map((mode) => (
            <button key={mode} type="button" onClick={() => props.onReplay(mode)}>
              {`Replay ${mode} wheel`}
            </button>
          ))}
        </section>
      ) : null}
      <div className="canvas-lab-actions">
        <button type="button" onClick={props.onExportJson}>Export JSON</button>
        <button type="button" onClick={props.onResetStudy}>Reset study</button>
        <button type="button" onClick={props.onInteractionGuide}>Interaction guide</button>
      </div>
      <p className="canvas-lab-status">{props.saveStatus + STORAGE_NOTE}</p>
    </Dialog>
  );
}
