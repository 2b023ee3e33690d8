// The camera of the board on screen is remembered per board while it shows,
// and saved once it rests unless `save` is off (a benchmark run).

import { useEffect } from 'react';
import type { ScreenEntry } from '../../../board/navigation';
import { boardOf, type Id } from '../../../model/document';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export function useCameraFollowing(
  workspace: WorkspaceController,
  views: ScreenController,
  shown: ScreenEntry,
  shownBoardId: Id | undefined,
  save: boolean,
): void {
  useEffect(() => {
    if (shownBoardId === undefined || boardOf(workspace.document, shownBoardId) === undefined) return undefined;
    return views.followCamera(shownBoardId, save);
  }, [shownBoardId, shown]);
}
