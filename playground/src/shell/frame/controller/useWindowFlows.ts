// The window's flows that live in hooks of the page: web capture, the
// speech model's transcriptions with their card actions, the sync loop and
// its dialog, the project export and the archive import, each fed by the
// controllers.

import { useMemo } from 'react';
import { useArchiveImport, type ArchiveImport } from '../../../archive/archiveImport';
import { useProjectExport, type ProjectExport } from '../../../archive/projectExport';
import { useWebCapture, type WebCapture } from '../../../capture/useWebCapture';
import { useTranscription, type TranscriptionState } from '../../../voice/transcription';
import { useSyncDialog } from '../../sync/useSyncDialog';
import { useSyncLoop, type SyncView } from '../background/syncLoop';
import type { WindowControllers } from './windowControllers';
import { windowSyncDialog } from './windowSync';
import { withCardActions } from './windowVoice';
import { webCaptureWindow } from './windowWebCapture';

export interface WindowFlows {
  readonly webCapture: WebCapture;
  /** The transcriptions, with what their cards do. */
  readonly transcription: TranscriptionState;
  readonly sync: SyncView;
  readonly syncDialog: ReturnType<typeof useSyncDialog>;
  readonly projectExport: ProjectExport;
  readonly archiveImport: ArchiveImport;
}

export function useWindowFlows(controllers: WindowControllers, desktop: boolean, linkPreviews: boolean): WindowFlows {
  const { workspace, views, notices, guards, activity, voice, voiceParts, syncFrame, archiveHosts } = controllers;
  const webCapture = useWebCapture(webCaptureWindow(workspace, guards, { desktop, automaticPreviews: linkPreviews }));
  const transcription = useTranscription(desktop, voice.transcription);
  const sync = useSyncLoop(desktop, syncFrame);
  const syncDialog = useSyncDialog(windowSyncDialog({ workspace, views, guards, activity, notices }, sync));
  const transcriptionWithCards = useMemo(() => withCardActions(voiceParts, transcription), [transcription]);
  const projectExport = useProjectExport(archiveHosts.projectExport);
  const archiveImport = useArchiveImport(archiveHosts.archiveImport);
  return { webCapture, transcription: transcriptionWithCards, sync, syncDialog, projectExport, archiveImport };
}
