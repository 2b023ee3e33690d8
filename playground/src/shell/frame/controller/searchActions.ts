// What opening a search result does in the workspace window: a material
// opens in its reader, a card is shown on its board, a source opens at the
// page or moment found, and a board or a section of one comes into view.

import { fitCamera } from '../../../board/camera';
import { boardOf, boardPathFrom, currentBoardId, type Id } from '../../../model/document';
import { readerTargetSelector, type ReaderTarget, type SearchHost } from '../workspaceSearchSeam';
import type { MaterialActions, Size } from './materialActions';
import type { MaterialNavigation } from './materialNavigation';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export type SearchActions = Pick<SearchHost, 'openMaterial' | 'locatePlacement' | 'openSourceAt' | 'showSection' | 'showBoard'>;

export interface SearchActionsHost {
  /** The size of the area the board is drawn in. */
  canvasSize(): Size;
  /** Runs once the board just opened is drawn. */
  afterDrawing(run: () => void): void;
}

export interface SearchParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly actions: MaterialActions;
}

export function searchActions(parts: SearchParts, host: SearchActionsHost): SearchActions {
  const { workspace, views, materials, actions } = parts;
  const openAlongPath = (boardId: Id) => views.openBoard(boardId, boardPathFrom(workspace.document, boardId, views.boardTrail[0]));
  return {
    openMaterial: (id) => materials.openMaterial(id),
    locatePlacement: (boardId, placementId) => actions.showOnBoard(boardId, placementId),
    openSourceAt: (id, revision, target: ReaderTarget) => materials.openSourceAt({ id, revision, target: readerTargetSelector(target) }),
    showSection: (sectionId, boardId) => {
      const shownHere = boardId === currentBoardId(workspace.document) && views.shown.kind === 'board';
      if (!shownHere && !openAlongPath(boardId)) return;
      host.afterDrawing(() => {
        const section = boardOf(workspace.document)?.sections?.find((each) => each.id === sectionId);
        if (section === undefined) return;
        const { width, height } = host.canvasSize();
        views.camera.set(fitCamera([section], width, height));
        views.requestSelection({ selection: [], selectedSection: sectionId });
      });
    },
    showBoard: (boardId) => {
      openAlongPath(boardId);
    },
  };
}
