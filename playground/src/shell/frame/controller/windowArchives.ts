// The archive flows of the workspace window: the project export and the
// archive import share the window's one busy label, its counted native calls
// and its file message; an import lands through the archive target, so it is
// merged into the document as it would be saved and undone in one step.

import { addImportedDocument } from '../../../archive/addImportedDocument';
import type { ArchiveFlowHost } from '../../../archive/archiveFlowHost';
import type { ArchiveImportHost } from '../../../archive/archiveImport';
import type { ProjectExportHost } from '../../../archive/projectExport';
import type { WorkGuards } from '../workGuards';
import { archiveTarget } from './archiveTarget';
import type { FrameNotices } from './frameNotices';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface ArchiveParts {
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly notices: FrameNotices;
  readonly guards: WorkGuards;
}

export interface WindowArchiveHosts {
  readonly projectExport: ProjectExportHost;
  readonly archiveImport: ArchiveImportHost;
}

function archiveFlowHost({ notices, guards }: ArchiveParts): ArchiveFlowHost {
  return {
    runBusyTask: (label, task) => guards.runBusyTask(label, task),
    trackNativeCall: (task) => guards.trackNativeCall(task),
    busyLabel: () => notices.busyLabel,
    setBusyLabel: notices.setBusyLabel,
    showFileMessage: notices.showFileMessage,
  };
}

export function windowArchiveHosts(parts: ArchiveParts): WindowArchiveHosts {
  const { workspace, views } = parts;
  const flow = archiveFlowHost(parts);
  const target = archiveTarget(workspace, views);
  return {
    projectExport: { ...flow, endText: () => workspace.endText(), currentDocument: () => workspace.persisted() },
    archiveImport: {
      ...flow,
      addImportedDocument: (imported, alwaysNest, projectRoot) => {
        addImportedDocument(target, imported, alwaysNest, projectRoot);
      },
      saveNow: () => workspace.saveNow(),
    },
  };
}
