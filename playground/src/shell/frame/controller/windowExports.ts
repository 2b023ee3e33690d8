// The workspace window's exports, without React: the workspace as JSON, a
// document as Markdown, a transcript as text and the workspace archive. In
// the desktop shell the save dialog asks where each file goes and the
// workspace is written first, so the file and the stored document agree; a
// page without one downloads the file.

import type { WorkspaceDocument } from '../../../model/document';
import { exportedAnnouncement, exportedFileName } from '../../actions';
import type { WorkGuards } from '../workGuards';
import type { FrameNotices } from './frameNotices';
import type { WorkspaceController } from './workspaceController';

const EXPORT_JSON_TASK = 'Export workspace';
const EXPORT_ARCHIVE_TASK = 'Export archive';
const ARCHIVE_SAVED = 'Mivora archive saved.';

export interface ExportCalls {
  /** Hands the text to the browser's download. */
  download(text: string, type: string, filename: string): void;
  /** Each answers whether the file was written; false when the user cancelled. */
  exportWorkspaceJson(filename: string, text: string): Promise<boolean>;
  exportDocumentMarkdown(filename: string, text: string): Promise<boolean>;
  exportTranscriptText(filename: string, text: string): Promise<boolean>;
  exportArchive(document: WorkspaceDocument): Promise<boolean>;
}

export class WindowExports {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly notices: FrameNotices,
    private readonly guards: WorkGuards,
    private readonly desktop: boolean,
    private readonly calls: ExportCalls,
  ) {}

  exportJson(): void {
    const text = JSON.stringify(this.workspace.persisted(), null, 2);
    const filename = exportedFileName(this.desktop);
    if (!this.desktop) {
      this.calls.download(text, 'application/json', filename);
      this.notices.announce(exportedAnnouncement(false));
      return;
    }
    void this.guards.runBusyTask(EXPORT_JSON_TASK, async () => {
      if (await this.calls.exportWorkspaceJson(filename, text)) this.notices.announce(exportedAnnouncement(true));
    });
  }

  async exportMarkdown(filename: string, text: string): Promise<boolean> {
    if (!this.desktop) {
      this.calls.download(text, 'text/markdown;charset=utf-8', filename);
      return true;
    }
    await this.workspace.saveNow();
    return this.calls.exportDocumentMarkdown(filename, text);
  }

  async exportTranscript(filename: string, text: string): Promise<boolean> {
    if (this.desktop) return this.calls.exportTranscriptText(filename, text);
    this.calls.download(text, 'text/plain;charset=utf-8', filename);
    return true;
  }

  exportArchive(): Promise<void> {
    return this.guards.runBusyTask(EXPORT_ARCHIVE_TASK, async () => {
      this.workspace.endText();
      if (await this.calls.exportArchive(this.workspace.persisted())) this.notices.showFileMessage(ARCHIVE_SAVED);
    });
  }
}
