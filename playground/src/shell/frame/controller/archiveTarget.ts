// Where an imported archive or a sync recovery copy lands in the workspace
// window: merged into the document as it would be saved, shown on its own
// board with its cameras, and one Undo away from the workspace before it.

import type { ImportTarget } from '../../../archive/addImportedDocument';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export function archiveTarget(workspace: WorkspaceController, views: ScreenController): ImportTarget {
  return {
    endText: () => workspace.endText(),
    currentDocument: () => workspace.persisted(),
    camera: () => views.camera.get(),
    boardTrail: () => views.boardTrail,
    rememberCameras: (cameras) => views.rememberCameras({ ...views.cameras, ...cameras }),
    showDocument: (next, entry, trail) => {
      workspace.show(next);
      views.openBoard(entry, trail);
    },
    recordUndoStep: (before) => workspace.recordUndoStep(before),
  };
}
