// What link previews and the reader's article download need from the
// workspace window: the document as it stands when they resume, previews
// stored outside the undo history, a new article version as one undo step,
// and downloads the close protocol waits for.

import type { WebCaptureWindow } from '../../../capture/useWebCapture';
import type { WorkGuards } from '../workGuards';
import type { WorkspaceController } from './workspaceController';

export function webCaptureWindow(
  workspace: WorkspaceController,
  guards: WorkGuards,
  shown: Pick<WebCaptureWindow, 'desktop' | 'automaticPreviews'>,
): WebCaptureWindow {
  return {
    ...shown,
    document: () => workspace.document,
    applyWithoutUndo: (command) => workspace.applyWithoutUndo(command),
    commitChanged: (command) => workspace.commitChanged(command),
    trackNativeCall: (task) => guards.trackNativeCall(task),
  };
}
