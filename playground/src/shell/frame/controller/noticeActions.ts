// What the window's notices do when the user answers them.

import { rejectionText } from '../../bridge';
import { INBOX } from '../screens';
import type { FrameNotices } from './frameNotices';
import type { ScreenController } from './screenController';
import type { WindowExports } from './windowExports';
import type { WorkspaceController } from './workspaceController';

export interface NoticeActions {
  readonly dismissFileMessage: () => void;
  readonly cancelUpdateDownload: () => void;
  readonly openInbox: () => void;
  readonly dismissCapture: () => void;
  readonly retrySave: () => void;
  readonly exportCopy: () => void;
}

export interface NoticeParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly notices: FrameNotices;
  readonly exports: Pick<WindowExports, 'exportJson'>;
}

export function noticeActions(parts: NoticeParts, calls: { cancelUpdateDownload(): Promise<unknown> }): NoticeActions {
  const { workspace, views, notices, exports } = parts;
  return {
    dismissFileMessage: () => notices.showFileMessage(''),
    cancelUpdateDownload: () => {
      calls.cancelUpdateDownload().catch((failure: unknown) => notices.showFileMessage(rejectionText(failure)));
    },
    openInbox: () => {
      notices.setCaptureNotice('');
      views.goToScreen(INBOX);
    },
    dismissCapture: () => notices.setCaptureNotice(''),
    // A failed save shows in the save notice itself.
    retrySave: () => {
      workspace.saveNow().catch(() => undefined);
    },
    exportCopy: () => exports.exportJson(),
  };
}
