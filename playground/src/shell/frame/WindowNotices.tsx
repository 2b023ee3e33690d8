// The window's announcements and notices, answered through its notice actions.

import type { NoticeActions } from './controller/noticeActions';
import type { NoticeSnapshot } from './controller/frameNotices';
import { AnnouncementRegion, Notices } from './Notices';

export function WindowNotices({
  notices,
  saveError,
  saveStatus,
  actions,
}: {
  readonly notices: NoticeSnapshot;
  readonly saveError: string;
  readonly saveStatus: string;
  readonly actions: NoticeActions;
}) {
  return (
    <>
      <AnnouncementRegion text={notices.announcement} />
      <Notices
        busyLabel={notices.busyLabel}
        fileMessage={notices.fileMessage}
        updateDownloading={notices.updateDownloading}
        captureNotice={notices.captureNotice}
        saveError={saveError}
        saveStatus={saveStatus}
        onDismissFileMessage={actions.dismissFileMessage}
        onCancelUpdateDownload={actions.cancelUpdateDownload}
        onOpenInbox={actions.openInbox}
        onDismissCapture={actions.dismissCapture}
        onRetrySave={actions.retrySave}
        onExportCopy={actions.exportCopy}
      />
    </>
  );
}
