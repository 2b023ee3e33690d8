// The workspace window's controllers, made together: the document saves the
// view state the screens hold, an undo that removes the shown board is shown
// by the screens, and opening a material changes what the screens show.

import type { WorkspaceDocument } from '../../../model/document';
import type { UndoHistory } from '../../../model/undo';
import { MaterialNavigation } from './materialNavigation';
import { ScreenController, type ScreenHost } from './screenController';
import { WorkspaceController, type WorkspaceHost } from './workspaceController';

export interface FrameControllers {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
}

export type FrameHost = Omit<WorkspaceHost, 'viewState' | 'showReplacement'> & ScreenHost;

export function createFrameControllers(host: FrameHost, document: WorkspaceDocument, history: UndoHistory): FrameControllers {
  let views: ScreenController | undefined;
  const workspace = new WorkspaceController(
    {
      ...host,
      viewState: () => views!.viewState(),
      showReplacement: (next) => views!.replaceDocument(next),
    },
    document,
    history,
  );
  views = new ScreenController(workspace, host, host.mode);
  const materials = new MaterialNavigation(workspace, views, { desktop: host.mode === 'desktop', announce: host.announce });
  return { workspace, views, materials };
}
