// The workspace window's root view. The window's state and flows are the
// controllers' in ./controller: the document, its history and saving; the
// screens, cameras, dialogs and material views; the notices; and each flow
// from saved versions to sync. This view makes them once, hands them what
// only the page has (its elements, the native calls, the search, sync and
// transcription hooks), subscribes to their snapshots and lays out the
// screen shown, the material view and the dialogs, each drawn by a layout
// component of its own.

import { useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { systemAppearanceMode } from '../../canvas/deviceAdapters';
import {
  currentBoardId,
  type Id,
  type LocalHistory,
  type WorkspaceDocument,
} from '../../model/document';
import { reconcileEdgeRelationships } from '../../model/relationships';
import { initialUndoHistory } from '../../model/undo';
import { fetchSavedVersion, listSavedVersions } from '../../store/savedVersions';
import { useProjectExport } from '../../archive/projectExport';
import { rejectionText } from '../bridge';
import { kBrowserDocumentKey } from '../browserDocument';
import { isClosing } from '../closingGate';
import { generateDataset } from '../benchmarkDataset';
import { runLabReplay } from '../lab/labReplay';
import { writeJsonPreference } from '../preferences';
import { useWorkspacePreferences } from '../settings/workspacePreferences';
import { useWebCapture } from '../../capture/useWebCapture';
import type { PageOptions, RunMode } from '../runMode';
import {
  cancelPreparedUpdate,
  cancelUpdateDownload,
  closeWorkspace,
  exportArchive,
  installPreparedUpdate,
  openQuickCapture,
  saveWorkspace,
  saveSyncedWorkspace,
  syncProjectionDocument,
  syncStatus,
  syncWorkspace,
  connectSync,
  reconnectSync,
} from '../workspaceCalls';
import { announceBoardChange } from '../../canvas/overview/useBoardMotion';
import { sameList, useWatchedRef } from './background/watchedRef';
import { useSyncLoop } from './background/syncLoop';
import { useSyncDialog } from '../sync/useSyncDialog';
import { useArchiveImport } from '../../archive/archiveImport';
import { validateWorkspace } from '../../model/validate';
import { PAGE_ORIGINAL_READERS } from '../../capture/pageOriginalReaders';
import { requestClose as runCloseProtocol } from './closeProtocol';
import { FrameNotices, guardsShowing } from './controller/frameNotices';
import { MaterialViewLayer } from './MaterialViewLayer';
import { BoardDialogLayer } from './BoardDialogLayer';
import { ShownScreen } from './ShownScreen';
import { WindowDialogLayer } from './WindowDialogLayer';
import { PageFileInputs } from './PageFileInputs';
import type { BoardActionRunner } from './BoardCanvasSeam';
import { trackProbes } from './materials/trackTools';
import { WindowMiniPlayer } from './materials/WindowMiniPlayer';
import type { MediaPlayerState } from './materials/mediaPlayerState';
import { defaultAppearance } from '../../board/appearance';
import type { Point } from '../../board/geometry';
import type { ImageOrigin } from '../../model/material';
import { chooseOriginal, uploadOriginal } from '../uploads';
import { makePreviewOriginal } from '../../media/previews';
import { uploadOriginalFile } from '../../media/uploads';
import { readMaterialFromOriginal } from '../actions/originals';
import { exportDocumentMarkdown, exportTranscriptText, exportWorkspaceJson } from '../textExports';
import { WindowNotices } from './WindowNotices';
import { WindowMenu } from './WindowMenu';
import { WindowSearchButton } from './WindowSearchButton';
import { workspaceMaterials } from '../../board/overview';
import { shownEntry } from './screens';
import { statusLine } from './statusLine';
import { createFrameControllers } from './controller/frameControllers';
import { FileImports } from './controller/fileImports';
import { FileChoosers } from './controller/fileChoosers';
import { MaterialActions } from './controller/materialActions';
import { OrganizeCards } from './controller/organizeCards';
import { BoardCreationFlow } from './controller/boardCreationFlow';
import { BoardCreationDialogs } from './controller/boardCreationDialogs';
import { WindowExports } from './controller/windowExports';
import { noticeActions } from './controller/noticeActions';
import { MaterialViewing, viewedMaterial as viewedMaterialOf } from './controller/materialViewing';
import { searchActions } from './controller/searchActions';
import { canvasOperations } from './controller/canvasOperations';
import { BenchmarkLab } from './controller/benchmarkLab';
import { windowArchiveHosts } from './controller/windowArchives';
import { webCaptureWindow } from './controller/windowWebCapture';
import { downloadText } from './downloadText';
import { readDataUrl } from './readDataUrl';
import { SyncActivity, windowSyncDialog, windowSyncFrame } from './controller/windowSync';
import { windowVoice, withCardActions, type VoiceParts } from './controller/windowVoice';
import { windowCloseHost } from './controller/windowClose';
import { WindowCommands } from './controller/windowCommands';
import { SavedVersionsFlow } from './controller/savedVersionsFlow';
import { PageFreeze } from './controller/pageFreeze';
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
import { useScreenSnapshot, useSnapshot, useWorkspaceSnapshot } from './controller/useWorkspaceController';
import { WindowVoiceCapture } from './WindowVoiceCapture';
import { voiceCloseHost } from '../../voice/voiceGate';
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
  const [notices] = useState(() => new FrameNotices());
  // Set by the sync loop while it runs; every guard below honours it.
  const [activity] = useState(() => new SyncActivity());
  const [{ workspace, views, materials }] = useState(() =>
    createFrameControllers(
      {
        mode,
        save: saveWorkspace,
        storeInPage: (document) => writeJsonPreference(kBrowserDocumentKey, document),
        boardCreationRunning: (): boolean => creation.running() !== undefined,
        closing: isClosing,
        syncedSavePending: () => activity.pendingSyncedSave !== undefined,
        boardChanging: announceBoardChange,
        announce: notices.announce,
        closeSearch: () => searchRef.current.close(),
      },
      reconcileEdgeRelationships(initial),
      initialUndoHistory(undoHistory, desktop),
    ),
  );
  const { document, history, saveStatus, saveError, searchVersion } = useWorkspaceSnapshot(workspace);
  const screenState = useScreenSnapshot(views);
  const { screens, boardTrail, dialogs, materialView, menuOpen } = screenState;
  const noticeState = useSnapshot(notices);
  const { busyLabel, fileMessage } = noticeState;
  const [placing, setPlacing] = useState(false);
  const setMenuOpen = (open: boolean) => views.setMenuOpen(open);
  const selectedSectionRef = useWatchedRef<Id | undefined>(undefined);
  const selectionRef = useWatchedRef<readonly Id[]>([], sameList);
  const actionRunnerRef = useRef<BoardActionRunner | undefined>(undefined);
  const [lab] = useState(
    () =>
      new BenchmarkLab(
        workspace,
        views,
        {
          generate: (size) => (demoBoard === undefined ? undefined : generateDataset(demoBoard, size)),
          announce: notices.announce,
          replay: runLabReplay,
        },
        options.engine,
      ),
  );
  const labState = useSnapshot(lab);
  const { engine } = labState;

  const shellRef = useRef<HTMLDivElement>(null);
  const imageInputRef = useRef<HTMLInputElement>(null);
  const slotInputRef = useRef<HTMLInputElement>(null);
  const boardsButtonRef = useRef<HTMLButtonElement>(null);
  const workspaceSearch = useWorkspaceSearch();
  // The controllers outlive this render; they reach the search through the latest of it.
  const searchRef = useRef(workspaceSearch);
  searchRef.current = workspaceSearch;
  useBoardsButtonFocus(views, boardsButtonRef);

  const showFileMessage = notices.showFileMessage;
  const announce = notices.announce;
  const preferences = useWorkspacePreferences(announce);

  const [guards] = useState(() =>
    guardsShowing(notices, {
      closeMenu: () => views.setMenuOpen(false),
      pendingSyncedSave: () => activity.pendingSyncedSave,
    }),
  );

  // ---- the document, its history and saving -----------------------------------

  usePageHideSave(mode, workspace);

  usePinchSeam();

  const webCapture = useWebCapture(webCaptureWindow(workspace, guards, { desktop, automaticPreviews: preferences.linkPreviews }));

  // ---- screens ---------------------------------------------------------------

  const [savedVersions] = useState(
    () =>
      new SavedVersionsFlow(workspace, views, {
        runBusyTask: (label, task) => guards.runBusyTask(label, task),
        listVersions: listSavedVersions,
        fetchVersion: fetchSavedVersion,
        showFileMessage: notices.showFileMessage,
      }),
  );

  // ---- board creation ------------------------------------------------------------

  // The dialogs outlive this render; a new board takes the appearance defaults the window shows now.
  const preferencesRef = useRef(preferences);
  preferencesRef.current = preferences;

  const [creation] = useState<BoardCreationFlow>(
    () =>
      new BoardCreationFlow(workspace, views, {
        mode,
        save: saveWorkspace,
        storeInPage: (document) => writeJsonPreference(kBrowserDocumentKey, document),
        nativeCallsInFlight: () => guards.nativeCallsInFlight(),
        trackNativeCall: (task) => guards.trackNativeCall(task),
        syncedSavePending: () => activity.pendingSyncedSave !== undefined,
        closing: isClosing,
        newId: () => crypto.randomUUID(),
      }),
  );
  const boardCreation = useSyncExternalStore(creation.subscribe, creation.snapshot);
  const [boardDialogs] = useState(
    () =>
      new BoardCreationDialogs(creation, workspace, views, {
        appearance: () => defaultAppearance(preferencesRef.current.appearanceDefaults, systemAppearanceMode()),
        windowSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
        canvasSize: () => {
          const box = shellRef.current?.getBoundingClientRect();
          return { width: box?.width || window.innerWidth, height: box?.height || window.innerHeight };
        },
        selectedSection: () => selectedSectionRef.current,
        storeImage: desktop ? uploadOriginalFile : undefined,
        newId: () => crypto.randomUUID(),
      }),
  );
  const openNewBoard = (nestedAt?: Point) => boardDialogs.openNewBoard(nestedAt);

  // ---- closing ------------------------------------------------------------------

  // Closing freezes the page for good; a synced save only while it is stored.
  const [freeze] = useState(() => new PageFreeze(() => shellRef.current?.parentElement, isClosing));

  const [closeHost] = useState(() =>
    windowCloseHost(workspace, notices, guards, {
      ...voiceCloseHost,
      setFrozen: freeze.setFrozen,
      syncing: () => activity.syncing,
      closeWorkspace,
      installPreparedUpdate,
      cancelPreparedUpdate,
    }),
  );

  useCloseListeners(desktop, closeHost, notices);

  // ---- window keys and the workspace menu -------------------------------------------

  const [commands] = useState(
    () =>
      new WindowCommands(workspace, views, {
        openSearch: (scope) => searchRef.current.open(scope),
        searchOpen: () => searchRef.current.isOpen,
        focusMenuButton: () => shellRef.current?.querySelector<HTMLElement>('.workspace-menu-button')?.focus(),
        closing: isClosing,
        syncedSavePending: () => activity.pendingSyncedSave !== undefined,
        exportProject: () => void projectExportRef.current.review(),
      }),
  );
  useWindowKeys(commands);
  useWindowBackups(desktop, { workspace, notices, guards, pendingBoardCreation: () => creation.running() });
  useQuickCaptureDrain(
    desktop,
    { workspace, views, notices, guards, pendingBoardCreation: () => creation.running() },
    webCapture.queueLinkPreview,
  );

  const [voiceParts] = useState<VoiceParts>(() => ({
    workspace,
    views,
    materials,
    notices,
    guards,
    documentHeld: () => activity.holdsDocument(isClosing()),
    requestClose: () => runCloseProtocol(closeHost, false),
    probe: (hash, mime) => trackProbes.probe(hash, mime),
  }));
  const [voice] = useState(() => windowVoice(voiceParts));
  const transcription = useTranscription(desktop, voice.transcription);

  const [syncFrame] = useState(() =>
    windowSyncFrame(
      {
        workspace,
        views,
        guards,
        activity,
        boardCreationRunning: () => creation.running() !== undefined,
        freeze: freeze.forSyncedSave,
      },
      {
        recording: voiceCloseHost.isRecording,
        closing: isClosing,
        syncWorkspace,
        connect: (origin, token, reconnect) => (reconnect ? reconnectSync : connectSync)(origin, token),
        readStatus: syncStatus,
        validate: (projection) => syncProjectionDocument(projection, validateWorkspace),
        saveSynced: saveSyncedWorkspace,
        save: saveWorkspace,
      },
    ),
  );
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

  // ---- drawing ------------------------------------------------------------------------

  const [exports] = useState(
    () =>
      new WindowExports(workspace, notices, guards, desktop, {
        download: downloadText,
        exportWorkspaceJson,
        exportDocumentMarkdown,
        exportTranscriptText,
        exportArchive: (document) => exportArchive(document),
      }),
  );
  const [noticeAnswers] = useState(() => noticeActions({ workspace, views, notices, exports }, { cancelUpdateDownload }));
  const [viewing] = useState(
    () =>
      new MaterialViewing(
        { workspace, views, materials, notices, exports },
        { desktop, windowSize: () => ({ width: window.innerWidth, height: window.innerHeight }), selection: () => selectionRef.current },
      ),
  );

  const openCapture = () => {
    openQuickCapture(captureTargetNow() ?? null).catch((failure: unknown) => showFileMessage(rejectionText(failure)));
  };

  const openMediaPlayer = (player: MediaPlayerState) => materials.openMediaPlayer(player);

  const canvasSize = () => {
    const box = shellRef.current?.getBoundingClientRect();
    return { width: box?.width ?? window.innerWidth, height: box?.height ?? window.innerHeight };
  };
  const focusCanvas = () => requestAnimationFrame(() => shellRef.current?.querySelector<HTMLElement>('.stage')?.focus());

  const [actions] = useState(
    () =>
      new MaterialActions(workspace, views, materials, {
        windowSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
        canvasSize,
        focusCanvas,
        newId: () => crypto.randomUUID(),
        now: () => new Date().toISOString(),
        announce: notices.announce,
        showFileMessage: notices.showFileMessage,
        clearCaptureNotice: () => notices.setCaptureNotice(''),
      }),
  );

  // ---- board dialogs ------------------------------------------------------------------

  const [organizer] = useState(
    () =>
      new OrganizeCards(workspace, views, {
        runOnCanvas: (build) => actionRunnerRef.current?.(build),
        canvasSelection: () => selectionRef.current,
        focusCanvas,
      }),
  );

  // ---- materials from outside ------------------------------------------------------

  const [imports] = useState(
    () =>
      new FileImports(workspace, {
        desktop,
        runBusyTask: (label, task) => guards.runBusyTask(label, task),
        uploadOriginal,
        chooseOriginal,
        readMaterial: (original, id, revisionId) => readMaterialFromOriginal(original, id, revisionId, PAGE_ORIGINAL_READERS),
        makeImagePreview: (file, originalHash) => makePreviewOriginal(file, originalHash, 'image'),
        readDataUrl,
        newId: () => crypto.randomUUID(),
        announce: notices.announce,
        showFileMessage: notices.showFileMessage,
        setCaptureNotice: notices.setCaptureNotice,
      }),
  );
  const importFile = (file: File, point: Point, origin?: ImageOrigin) => imports.importFile(file, point, origin);
  const importFiles = (files: readonly File[], point: Point) => imports.importFiles(files, point);

  const [choosers] = useState(() => new FileChoosers(imports, desktop, { image: () => imageInputRef.current, slot: () => slotInputRef.current }));

  const [archiveHosts] = useState(() => windowArchiveHosts({ workspace, views, notices, guards }));
  const projectExport = useProjectExport(archiveHosts.projectExport);
  const projectExportRef = useRef(projectExport);
  projectExportRef.current = projectExport;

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
  const [searchResults] = useState(() =>
    searchActions(
      { workspace, views, materials, actions },
      { canvasSize, afterDrawing: (run) => requestAnimationFrame(() => run()) },
    ),
  );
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
