// What the close protocol reads and drives in the workspace window: the
// window is busy while a long task, a native call, a sync or a drag runs;
// closing ends the open text edit and writes the document as it stands.

import type { CloseHost } from '../closeProtocol';
import type { WorkGuards } from '../workGuards';
import type { FrameNotices } from './frameNotices';
import type { WorkspaceController } from './workspaceController';

export type WindowCloseHost = Pick<
  CloseHost,
  'isRecording' | 'openVoicePanel' | 'openCloseDialog' | 'setFrozen' | 'closeWorkspace' | 'installPreparedUpdate' | 'cancelPreparedUpdate'
> & {
  /** Whether a sync runs. */
  syncing(): boolean;
};

export function windowCloseHost(workspace: WorkspaceController, notices: FrameNotices, guards: WorkGuards, host: WindowCloseHost): CloseHost {
  return {
    ...host,
    isBusy: () => notices.busyLabel !== '' || guards.nativeCallsInFlight() > 0 || host.syncing() || workspace.dragBase.current !== undefined,
    showFileMessage: notices.showFileMessage,
    setBusyLabel: notices.setBusyLabel,
    endText: () => workspace.endText(),
    saveNow: () => workspace.saveNow(),
  };
}
