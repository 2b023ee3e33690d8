// What the workspace window tells the user beside the document, without
// React: the label of the long task that runs, the file message, the words
// a screen reader announces, the Quick Capture notice and whether an update
// downloads. The busy label is read at once by work that resumes after an
// await, so it is never the value of an older drawing.

import { WorkGuards, type WorkHost } from '../workGuards';
import { SnapshotStore } from './snapshotStore';

export interface NoticeSnapshot {
  readonly busyLabel: string;
  readonly fileMessage: string;
  readonly announcement: string;
  readonly captureNotice: string;
  readonly updateDownloading: boolean;
}

export class FrameNotices extends SnapshotStore<NoticeSnapshot> {
  constructor() {
    super({ busyLabel: '', fileMessage: '', announcement: '', captureNotice: '', updateDownloading: false });
  }

  get busyLabel(): string {
    return this.snapshot().busyLabel;
  }

  setBusyLabel = (busyLabel: string): void => this.update({ busyLabel });

  showFileMessage = (fileMessage: string): void => this.update({ fileMessage });

  announce = (announcement: string): void => this.update({ announcement });

  setCaptureNotice = (captureNotice: string): void => this.update({ captureNotice });

  setUpdateDownloading = (updateDownloading: boolean): void => this.update({ updateDownloading });
}

/** The guards of long work, which show their label and failures through these notices. */
export function guardsShowing(notices: FrameNotices, host: Pick<WorkHost, 'closeMenu' | 'pendingSyncedSave'>): WorkGuards {
  return new WorkGuards({
    busyLabel: () => notices.busyLabel,
    setBusyLabel: notices.setBusyLabel,
    showFileMessage: notices.showFileMessage,
    ...host,
  });
}
