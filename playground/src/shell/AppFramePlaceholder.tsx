// Stands where the application frame mounts in desktop, benchmark and
// browser-only modes, with the same inputs, until the frame itself lands. It
// shows the open board's title so each mode's document can be seen arriving.

import { useEffect, useState } from 'react';
import { boardOf, type LocalHistory, type WorkspaceDocument } from '../model/document';
import { generateDataset } from './benchmarkDataset';
import { assignMivoraLab, removeMivoraLab, type LabCamera } from './mivoraLab';
import type { PageOptions } from './runMode';

export type AppFramePlaceholderProps =
  | {
      readonly mode: 'desktop';
      readonly options: PageOptions;
      readonly initial: WorkspaceDocument;
      /** The saved undo states; the undo history begins from them. */
      readonly undoHistory?: LocalHistory;
    }
  | {
      readonly mode: 'benchmark' | 'browser-only';
      readonly options: PageOptions;
      readonly initial: WorkspaceDocument;
      /** What benchmark datasets are generated from. */
      readonly demoBoard: WorkspaceDocument;
    };

const kStartCamera: LabCamera = { x: 35, y: 55, zoom: 0.78 };
const kDatasetCamera: LabCamera = { x: 30, y: 30, zoom: 0.65 };
const kUntitledBoard = 'Untitled';

export function AppFramePlaceholder(props: AppFramePlaceholderProps) {
  const [workspace, setWorkspace] = useState(props.initial);
  const [camera, setCamera] = useState(kStartCamera);

  useEffect(() => {
    if (props.mode !== 'benchmark') return;
    const { demoBoard, options } = props;
    assignMivoraLab({
      getState: () => ({ doc: workspace, viewport: camera, engine: options.engine }),
      load: (dataset) => {
        setWorkspace(typeof dataset === 'number' ? generateDataset(demoBoard, dataset) : dataset);
        setCamera(kDatasetCamera);
      },
    });
  });
  useEffect(() => (props.mode === 'benchmark' ? removeMivoraLab : undefined), [props.mode]);

  const title = boardOf(workspace)?.boardTitle || kUntitledBoard;
  return (
    <main className="app-frame-placeholder" data-mode={props.mode}>
      <h1>{title}</h1>
    </main>
  );
}
