// Quick Capture's queue drained into the workspace window: captures wait for
// a board being created and for a drag to end, close the open text edit,
// land as one undo step through the commit path, and are acknowledged only
// once the document holding them is written.

import { drainCaptures, type CaptureDrainHost } from '../background/quickCaptureDrain';
import type { WorkGuards } from '../workGuards';
import { INBOX } from '../screens';
import type { FrameNotices } from './frameNotices';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface CaptureParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly notices: FrameNotices;
  readonly guards: WorkGuards;
  /** A board creation still being saved, if any. */
  pendingBoardCreation(): Promise<unknown> | undefined;
}

/** What the drain needs from outside the window: the native queue, the closing flag and the link previews. */
export type CaptureCalls = Pick<
  CaptureDrainHost,
  'listen' | 'pendingCaptures' | 'acknowledge' | 'makeMaterial' | 'pause' | 'closing' | 'queueLinkPreview'
>;

/** Drains the queue now and at each capture until the returned function runs. */
export function installCaptureDrain(parts: CaptureParts, calls: CaptureCalls): () => void {
  const { workspace, views, notices, guards } = parts;
  return drainCaptures({
    ...calls,
    openInbox: () => views.goToScreen(INBOX),
    pendingBoardCreation: () => parts.pendingBoardCreation(),
    gestureRunning: () => workspace.gestureRunning,
    trackNativeCall: (task) => guards.trackNativeCall(task),
    endText: () => workspace.endText(),
    document: () => workspace.document,
    commit: (command) => workspace.commitCommand(command),
    saveNow: () => workspace.saveNow(),
    announce: notices.announce,
    setCaptureNotice: notices.setCaptureNotice,
    showFileMessage: notices.showFileMessage,
  });
}
