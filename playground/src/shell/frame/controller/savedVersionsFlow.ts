// The saved versions of the workspace, without React: the list the dialog
// shows, and a restore that brings one back as a new edit. The restored
// version opens on its own board with its cameras, and the workspace it
// replaces, as it would have been written, stays one Undo away.

import { validTrail } from '../../../board/navigation';
import { currentBoardId, type WorkspaceDocument } from '../../../model/document';
import { reconcileEdgeRelationships } from '../../../model/relationships';
import { RESTORE_VERSION_TASK, SAVED_VERSIONS_TASK, restoredMessage, withCurrentLibrary, type SavedRevision } from '../../../store/savedVersions';
import { OVERVIEW, boardEntry } from '../screens';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface SavedVersionsHost {
  runBusyTask(label: string, task: () => Promise<unknown>): Promise<void>;
  listVersions(): Promise<readonly SavedRevision[]>;
  fetchVersion(revision: number): Promise<WorkspaceDocument>;
  showFileMessage(text: string): void;
}

export class SavedVersionsFlow {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: SavedVersionsHost,
  ) {}

  open(): Promise<void> {
    return this.host.runBusyTask(SAVED_VERSIONS_TASK, async () => {
      this.views.setDialog({ savedVersions: await this.host.listVersions() });
    });
  }

  restore(revision: number): Promise<void> {
    return this.host.runBusyTask(RESTORE_VERSION_TASK, async () => {
      const fetched = await this.host.fetchVersion(revision);
      const version = reconcileEdgeRelationships(withCurrentLibrary(fetched, this.workspace.document.libraryId));
      this.workspace.endText();
      const left = this.workspace.persisted();
      this.views.rememberCameras({ ...this.views.cameras, ...version.boardViews });
      const boardId = currentBoardId(version);
      const trail = validTrail(version, boardId, version.boardTrail ?? []);
      this.views.resetBoardView(version, trail);
      this.views.goToScreen(trail.length > 0 ? boardEntry(boardId, trail) : OVERVIEW);
      this.workspace.recordUndoStep(left);
      this.views.setDialog({ savedVersions: undefined });
      this.host.showFileMessage(restoredMessage(revision));
    });
  }
}
