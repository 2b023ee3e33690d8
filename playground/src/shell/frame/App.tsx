// The workspace window's root view. The window's state and flows are the
// controllers' in ./controller, made once together: the document, its
// history and saving; the screens, cameras, dialogs and material views; the
// notices; and each flow from saved versions to sync. This view hands them
// what only the page has (its elements and the search, preference and
// export hooks), subscribes to their snapshots and lays out the screen
// shown, the material view and the dialogs, each drawn by a layout
// component of its own.

import { useMemo, useState } from 'react';
import { currentBoardId, type LocalHistory, type WorkspaceDocument } from '../../model/document';
import { useProjectExport } from '../../archive/projectExport';
import { rejectionText } from '../bridge';
import { useWorkspacePreferences } from '../settings/workspacePreferences';
import { useWebCapture } from '../../capture/useWebCapture';
import type { PageOptions, RunMode } from '../runMode';
import { openQuickCapture } from '../workspaceCalls';
import { useSyncLoop } from './background/syncLoop';
import { useSyncDialog } from '../sync/useSyncDialog';
import { useArchiveImport } from '../../archive/archiveImport';
import { MaterialViewLayer } from './MaterialViewLayer';
import { BoardDialogLayer } from './BoardDialogLayer';
import { ShownScreen } from './ShownScreen';
import { WindowDialogLayer } from './WindowDialogLayer';
import { PageFileInputs } from './PageFileInputs';
import { WindowMiniPlayer } from './materials/WindowMiniPlayer';
import type { MediaPlayerState } from './materials/mediaPlayerState';
import type { Point } from '../../board/geometry';
import type { ImageOrigin } from '../../model/material';
import { WindowNotices } from './WindowNotices';
import { WindowMenu } from './WindowMenu';
import { WindowSearchButton } from './WindowSearchButton';
import { workspaceMaterials } from '../../board/overview';
import { shownEntry } from './screens';
import { statusLine } from './statusLine';
import { viewedMaterial as viewedMaterialOf } from './controller/materialViewing';
import { canvasOperations } from './controller/canvasOperations';
import { webCaptureWindow } from './controller/windowWebCapture';
import { windowSyncDialog } from './controller/windowSync';
import { withCardActions } from './controller/windowVoice';
import { useCameraFollowing } from './controller/useCameraFollowing';
import { useCloseListeners } from './controller/useCloseListeners';
import { usePageHideSave } from './controller/usePageHideSave';
import { useQuickCaptureTarget } from './controller/useQuickCaptureTarget';
import { useRecentBoards } from './controller/useRecentBoards';
import { useBoardsButtonFocus } from './controller/useBoardsButtonFocus';
import { useLabScripting } from './controller/useLabScripting';
import { usePinchSeam } from './controller/usePinchSeam';
import { useQuickCaptureDrain } from './controller/useQuickCaptureDrain';
import { useWindowBackups } from './controller/useWindowBackups';
import { useWindowKeys } from './controller/useWindowKeys';
import { useWindowControllers } from './controller/useWindowControllers';
import { useWindowPage } from './controller/useWindowPage';
import { WindowVoiceCapture } from './WindowVoiceCapture';
import { useWorkspaceSearch } from './workspaceSearchSeam';
import { TranscriptionContext, useTranscription } from '../../voice/transcription';
import './frame.css';

export type FrameMode = Exclude<RunMode, 'web-edition'>;

export interface AppProps {
  readonly mode: FrameMode;
  readonly options: PageOptions;
  readonly initial: WorkspaceDocument;
  /** The saved undo states of a desktop workspace. */
  readonly undoHistory?: LocalHistory;
  /** What benchmark datasets are generated from. */
  readonly demoBoard?: WorkspaceDocument;
}

export function App({ mode, options, initial, undoHistory, demoBoard }: AppProps) {
  const desktop = mode === 'desktop';
  const { shellRef, imageInputRef, slotInputRef, boardsButtonRef, selectedSectionRef, selectionRef, actionRunnerRef, latest, page } =
    useWindowPage();
  const [controllers, snapshots] = useWindowControllers({ mode, engine: options.engine, initial, undoHistory, demoBoard }, page);
  const { workspace, views, materials, notices, activity, guards, lab, creation, voiceParts, voice, syncFrame } = controllers;
  const { savedVersions, boardDialogs, closeHost, commands, exports, noticeAnswers, viewing, actions, organizer } = controllers;
  const { choosers, imports, archiveHosts, searchResults, focusCanvas } = controllers;
  const { workspaceState, screenState, noticeState, labState, boardCreation } = snapshots;
  const { document, history, saveStatus, saveError, searchVersion } = workspaceState;
  const { screens, boardTrail, dialogs, materialView, menuOpen } = screenState;
  const { busyLabel, fileMessage } = noticeState;
  const { engine } = labState;
  const [placing, setPlacing] = useState(false);
  const setMenuOpen = (open: boolean) => views.setMenuOpen(open);

  const workspaceSearch = useWorkspaceSearch();
  latest.search = workspaceSearch;
  useBoardsButtonFocus(views, boardsButtonRef);

  const showFileMessage = notices.showFileMessage;
  const announce = notices.announce;
  const preferences = useWorkspacePreferences(announce);
  latest.appearanceDefaults = preferences.appearanceDefaults;

  usePageHideSave(mode, workspace);

  usePinchSeam();

  const webCapture = useWebCapture(webCaptureWindow(workspace, guards, { desktop, automaticPreviews: preferences.linkPreviews }));

  const openNewBoard = (nestedAt?: Point) => boardDialogs.openNewBoard(nestedAt);

  useCloseListeners(desktop, closeHost, notices);

  useWindowKeys(commands);
  useWindowBackups(desktop, { workspace, notices, guards, pendingBoardCreation: () => creation.running() });
  useQuickCaptureDrain(
    desktop,
    { workspace, views, notices, guards, pendingBoardCreation: () => creation.running() },
    webCapture.queueLinkPreview,
  );

  const transcription = useTranscription(desktop, voice.transcription);

  const sync = useSyncLoop(desktop, syncFrame);

  const syncDialog = useSyncDialog(windowSyncDialog({ workspace, views, guards, activity, notices }, sync));
  const syncNeedsReview = (sync.status?.issues ?? 0) > 0;

  const transcriptionWithCards = useMemo(() => withCardActions(voiceParts, transcription), [transcription]);

  // ---- camera persistence and recent boards --------------------------------------

  const shown = shownEntry(screens);
  const shownBoardId = shown.kind === 'board' ? currentBoardId(document) : undefined;
  useCameraFollowing(workspace, views, shown, shownBoardId, mode !== 'benchmark');
  const captureTargetNow = useQuickCaptureTarget(desktop, { workspace, views, shellRef, selectedSectionRef, selectionRef });
  const recent = useRecentBoards(mode, document.libraryId, shown.kind === 'board' ? boardTrail[0] : undefined);

  // ---- benchmark scripting object ------------------------------------------------

  useLabScripting(mode, lab);

  const openCapture = () => {
    openQuickCapture(captureTargetNow() ?? null).catch((failure: unknown) => showFileMessage(rejectionText(failure)));
  };

  const openMediaPlayer = (player: MediaPlayerState) => materials.openMediaPlayer(player);

  const importFile = (file: File, point: Point, origin?: ImageOrigin) => imports.importFile(file, point, origin);
  const importFiles = (files: readonly File[], point: Point) => imports.importFiles(files, point);

  const projectExport = useProjectExport(archiveHosts.projectExport);
  latest.projectExport = projectExport;

  const archiveImport = useArchiveImport(archiveHosts.archiveImport);

  const inboxCount = useMemo(() => workspaceMaterials(document, true).length, [document]);
  const menuState = {
    boardShown: shown.kind === 'board',
    overviewShown: shown.kind === 'boards',
    desktop,
    benchmark: mode === 'benchmark',
    busy: busyLabel !== '',
    canUndo: history.past.length > 0,
    canRedo: history.future.length > 0,
    inboxCount,
    syncNeedsReview,
  };
  const searchHost = { document, desktop, searchVersion, recentBoards: recent, currentBoard: shownBoardId, ...searchResults };
  const line = useMemo(
    () => statusLine({ saveStatus, sync: sync.status, syncError: sync.error, desktop }),
    [saveStatus, sync.status, sync.error, desktop],
  );

  const operations = canvasOperations(
    { desktop, busyLabel, history },
    {
      views,
      materials,
      newNestedBoard: openNewBoard,
      intake: {
        addImage: (point) => choosers.addImage(point),
        importFile,
        importFiles,
        importSourceFile: (point) => choosers.importSourceFile(point),
        quickCapture: openCapture,
        queueLinkPreview: webCapture.queueLinkPreview,
      },
    },
  );

  return (
    <div
      className="app-shell board-shell"
      ref={shellRef}
      data-search-version={searchVersion}
      onPointerDownCapture={(event) => {
        if (menuOpen && !(event.target instanceof Element && event.target.closest('[data-menu-anchor]'))) setMenuOpen(false);
      }}
    >
      {/* The material dialogs sit inside both, so a voice note's dialog and the
          source view learn the speech model's status and show the recording. */}
      <TranscriptionContext.Provider value={transcriptionWithCards}>
        <WindowVoiceCapture desktop={desktop} capture={voice.capture}>
          <ShownScreen
            shown={shown}
            document={document}
            desktop={desktop}
            options={options}
            screenState={screenState}
            engine={engine}
            statusLine={line}
            menu={<WindowMenu state={menuState} open={menuOpen} views={views} commands={commands} />}
            searchButton={(tooltip) => <WindowSearchButton tooltip={tooltip} search={workspaceSearch} />}
            recentBoards={recent}
            appearanceDefaults={preferences.appearanceDefaults}
            boardsButtonRef={boardsButtonRef}
            workspace={workspace}
            views={views}
            materials={materials}
            organizer={organizer}
            boardDialogs={boardDialogs}
            commands={commands}
            selectedSectionRef={selectedSectionRef}
            selectionRef={selectionRef}
            actionRunnerRef={actionRunnerRef}
            placing={placing}
            onPlacingChange={setPlacing}
            fillSlot={(material) => choosers.fillSlot(material)}
            operations={operations}
            openCapture={openCapture}
            announce={announce}
          />
          {desktop && materialView === undefined ? <WindowMiniPlayer document={document} onOpen={openMediaPlayer} /> : null}
          <WindowNotices notices={noticeState} saveError={saveError} saveStatus={saveStatus} actions={noticeAnswers} />
          <PageFileInputs imageRef={imageInputRef} slotRef={slotInputRef} choosers={choosers} />
          <MaterialViewLayer
            document={document}
            desktop={desktop}
            view={materialView}
            material={viewedMaterialOf(document, materialView)}
            workspace={workspace}
            views={views}
            materials={materials}
            viewing={viewing}
            exports={exports}
            webCapture={webCapture}
            announce={announce}
            focusCanvas={focusCanvas}
          />
          <BoardDialogLayer
            document={document}
            desktop={desktop}
            dialogs={dialogs}
            views={views}
            materials={materials}
            actions={actions}
            organizer={organizer}
          />
          <WindowDialogLayer
            document={document}
            desktop={desktop}
            lab={options.lab}
            dialogs={dialogs}
            views={views}
            actions={actions}
            exports={exports}
            savedVersions={savedVersions}
            benchmark={lab}
            benchmarkState={labState}
            boardDialogs={boardDialogs}
            boardCreation={boardCreation}
            preferences={preferences}
            saveStatus={saveStatus}
            busyLabel={busyLabel}
            fileMessage={fileMessage}
            syncNeedsReview={syncNeedsReview}
            flowViews={
              <>
                {workspaceSearch.view(searchHost)}
                {syncDialog.view}
                {projectExport.view(busyLabel !== '')}
                {archiveImport.view(busyLabel)}
              </>
            }
            openSync={syncDialog.openSync}
            importArchive={() => void archiveImport.read()}
          />
        </WindowVoiceCapture>
      </TranscriptionContext.Provider>
    </div>
  );
}
