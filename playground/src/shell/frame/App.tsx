// The workspace window's root view. The open document, its undo history and
// its saving are the workspace controller's; the screen history, cameras,
// dialogs and material views are the screen controller's. This view draws
// both, runs the window's flows through them, runs the page's half of the
// close protocol and mounts the screens, notices and dialogs.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { recentBoardsScope, validTrail, type ScreenEntry } from '../../board/navigation';
import { recentBoards as readRecentBoards, systemAppearanceMode } from '../../canvas/deviceAdapters';
import {
  boardOf,
  boardPathFrom,
  currentBoardId,
  newId,
  ownMember,
  type BoardAppearance,
  type BoardView,
  type Id,
  type IdMap,
  type LocalHistory,
  type WorkspaceDocument,
} from '../../model/document';
import type { Material } from '../../model/material';
import type { Command } from '../../model/reducer';
import { reconcileEdgeRelationships } from '../../model/relationships';
import { initialUndoHistory } from '../../model/undo';
import {
  RESTORE_VERSION_TASK,
  SAVED_VERSIONS_TASK,
  fetchSavedVersion,
  listSavedVersions,
  restoredMessage,
  withCurrentLibrary,
} from '../../store/savedVersions';
import { useProjectExport } from '../../archive/projectExport';
import { listenEvent, rejectionText } from '../bridge';
import { kBrowserDocumentKey } from '../browserDocument';
import { isClosing } from '../closingGate';
import { generateDataset } from '../benchmarkDataset';
import { assignMivoraLab, removeMivoraLab } from '../mivoraLab';
import { installPinchSeam } from '../pinchSeam';
import { runLabReplay } from '../lab/labReplay';
import { writeJsonPreference } from '../preferences';
import { useWorkspacePreferences } from '../settings/workspacePreferences';
import { useWebCapture } from '../../capture/useWebCapture';
import type { PageOptions, RunMode } from '../runMode';
import {
  cancelPreparedUpdate,
  cancelUpdateDownload,
  checkForUpdatesOnLaunch,
  closeWorkspace,
  createWorkspaceBackup,
  exportArchive,
  installPreparedUpdate,
  openQuickCapture,
  quickCaptureAck,
  quickCapturePending,
  saveWorkspace,
  setQuickCaptureTarget,
  saveSyncedWorkspace,
  syncProjectionDocument,
  syncStatus,
  syncWorkspace,
  connectSync,
  reconnectSync,
} from '../workspaceCalls';
import { announceBoardChange } from '../../canvas/overview/useBoardMotion';
import { installBackupListener } from './backupRequest';
import { drainCaptures, gesturePause } from './background/quickCaptureDrain';
import { useCaptureTargetReport } from './background/captureTargetReport';
import { sameList, useWatchedRef } from './background/watchedRef';
import { useSyncLoop } from './background/syncLoop';
import { useSyncDialog } from '../sync/useSyncDialog';
import { addImportedDocument, type ImportTarget } from '../../archive/addImportedDocument';
import type { ArchiveFlowHost } from '../../archive/archiveFlowHost';
import { useArchiveImport } from '../../archive/archiveImport';
import { validateWorkspace } from '../../model/validate';
import { canvasCentre, captureTargetForView } from '../../capture/captureTarget';
import { materialFromCapture } from '../../capture/captureMaterials';
import { PAGE_ORIGINAL_READERS } from '../../capture/pageOriginalReaders';
import { BoardAppearancePanel } from '../../canvas/BoardAppearancePanel';
import { installCloseListeners, requestClose as runCloseProtocol, type CloseHost } from './closeProtocol';
import { useMirroredState } from './mirroredState';
import { selectionMaterials, selectionRelationshipTarget, type SelectionAction } from './boardDialogs';
import { dissolveStack as dissolveStackAction, groupSelection as groupSelectionAction, locatePlacement, stackPlacements as stackPlacementsAction, ungroup as ungroupAction } from '../actions';
import type { BoardActionRunner } from './BoardCanvasSeam';
import type { TemplateChoice } from '../../store/TemplateGallery';
import {
  ArrangeDialog,
  BoardCanvasSeam,
  CanvasLabDialog,
  FilmOutlineDialog,
  InteractionGuide,
  LinkedMaterials,
  MaterialOptions,
  MaterialReader,
  MediaPlayer,
  NewBoardDialog,
  OrganizeCardsDialog,
  PlaceFromInboxDialog,
  RelationshipForm,
  SavedVersionsDialog,
  SettingsDialog,
  SourceReader,
  TemplatesDialog,
  TrashConfirmation,
  TrashList,
  VoiceNoteView,
  WritingRoom,
} from './onDemandViews';
import { isTrashed, titleOrUntitled, type OpenMode } from './materials/materialOpening';
import { PIN_UPDATED } from './materials/sourcePin';
import type { SourceReaderState } from './materials/MediaViews';
import type { PdfExtraction } from './materials/PdfReaderPane';
import { extractDestination, pdfExtractCommand } from './materials/pdfExtract';
import { MediaPlacementContext, type MediaPlacement } from './materials/mediaHighlights';
import { trackProbes } from './materials/trackTools';
import { voiceNoteRevision } from './materials/sourceReaderState';
import { WindowMiniPlayer } from './materials/WindowMiniPlayer';
import { cardReference, type MediaShortcut } from './materials/mediaShortcuts';
import { shownMaterialId, type MaterialView } from './materials/materialViews';
import { playerSourceState, type MediaPlayerState } from './materials/mediaPlayerState';
import { DEFAULT_CAMERA } from '../../board/camera';
import { templateBoardBuilder, topLevelBoardBuilder, type BoardBuilder } from './boardCreation';
import { defaultAppearance } from '../../board/appearance';
import type { Point } from '../../board/geometry';
import { toWorld } from '../../board/camera';
import type { ImageOrigin } from '../../model/material';
import { chooseOriginal, uploadOriginal } from '../uploads';
import { makePreviewOriginal } from '../../media/previews';
import { uploadOriginalFile } from '../../media/uploads';
import { readMaterialFromOriginal } from '../actions/originals';
import { exportedAnnouncement, exportedFileName } from '../actions';
import { exportDocumentMarkdown, exportTranscriptText, exportWorkspaceJson } from '../textExports';
import { AnnouncementRegion, Notices } from './Notices';
import { BoardScreen, InboxScreen, OverviewScreen, WorkspaceMenuButton } from './Screens';
import { installWindowKeys, workspaceMenuEntries, type KeyCommand, type MenuAction } from '../actions';
import { workspaceMaterials } from '../../board/overview';
import { INBOX, OVERVIEW, boardEntry, shownEntry } from './screens';
import { statusLine } from './statusLine';
import { createFrameControllers } from './controller/frameControllers';
import { FileImports } from './controller/fileImports';
import { MaterialActions } from './controller/materialActions';
import { BoardCreationFlow } from './controller/boardCreationFlow';
import type { FrameDialogs, SelectRequest } from './controller/screenController';
import { useScreenSnapshot, useWorkspaceSnapshot } from './controller/useWorkspaceController';
import { WorkGuards } from './workGuards';
import { VoiceCapture } from '../../voice/VoiceCapture';
import { voiceCloseHost } from '../../voice/voiceGate';
import { readerTargetSelector, useWorkspaceSearch, type ReaderTarget } from './workspaceSearchSeam';
import { SearchMaterialButton } from '../../store/search';
import { fitCamera } from '../../board/camera';
import { TranscriptionContext, transcribeMaterial, useTranscription } from '../../voice/transcription';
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


function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read.'));
    reader.readAsDataURL(file);
  });
}

/** Half a nested board's card, so one made from the title menu sits in the middle of the view. */
const NESTED_CARD_HALF = { w: 157, h: 87 } as const;
const DATASET_CAMERA: BoardView = { x: 30, y: 30, zoom: 0.65 };
/** The dataset "Reset study" goes back to. */
const RESET_DATASET_SIZE = 16;
const DOWNLOAD_RELEASE_MS = 1000;
const EXPORT_JSON_TASK = 'Export workspace';
const EXPORT_ARCHIVE_TASK = 'Export archive';
const ARCHIVE_SAVED = 'Mivora archive saved.';

/** Hands a file to the browser's own download; the address stays valid long enough for the download to start. */
function downloadText(text: string, type: string, filename: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = window.document.createElement('a');
  link.href = url;
  link.download = filename;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
}

export function App({ mode, options, initial, undoHistory, demoBoard }: AppProps) {
  const desktop = mode === 'desktop';
  const [{ workspace, views, materials }] = useState(() =>
    createFrameControllers(
      {
        mode,
        save: saveWorkspace,
        storeInPage: (document) => writeJsonPreference(kBrowserDocumentKey, document),
        boardCreationRunning: (): boolean => creation.running() !== undefined,
        closing: isClosing,
        syncedSavePending: () => pendingSyncedSaveRef.current !== undefined,
        boardChanging: announceBoardChange,
        announce: (text) => announceRef.current(text),
        closeSearch: () => closeSearchRef.current(),
      },
      reconcileEdgeRelationships(initial),
      initialUndoHistory(undoHistory, desktop),
    ),
  );
  // The hosts outlive this render; they reach the window through the latest of these.
  const announceRef = useRef<(text: string) => void>(() => undefined);
  const closeSearchRef = useRef<() => void>(() => undefined);
  const { document, history, saveStatus, saveError, searchVersion } = useWorkspaceSnapshot(workspace);
  const { screens, boardTrail, dialogs, materialView, references, menuOpen, appearanceOpen, appearancePreview, listView, selectRequest } =
    useScreenSnapshot(views);
  const setDocument = (next: WorkspaceDocument) => workspace.show(next);
  const cameraStore = views.camera;
  const setCamera = (view: BoardView) => views.camera.set(view);
  const setSavedCameras = (next: IdMap<BoardView>) => views.rememberCameras(next);
  const setBoardTrail = (trail: readonly Id[]) => views.setBoardTrail(trail);
  const [busyLabel, setBusyLabel, busyLabelRef] = useMirroredState('');
  const [fileMessage, setFileMessage] = useState('');
  const [announcement, setAnnouncement] = useState('');
  const [captureNotice, setCaptureNotice] = useState('');
  const [updateDownloading, setUpdateDownloading] = useState(false);
  const [placing, setPlacing] = useState(false);
  const setMenuOpen = (open: boolean) => views.setMenuOpen(open);
  const setAppearanceOpen = (open: boolean) => views.setAppearanceOpen(open);
  const setAppearancePreview = (preview: BoardAppearance | undefined) => views.setAppearancePreview(preview);
  const setListView = (shown: boolean) => views.setListView(shown);
  const setMaterialView = (view: MaterialView | undefined) => views.setMaterialView(view);
  const setSelectRequest = (request: SelectRequest | undefined) => views.requestSelection(request);
  const setDialog = (change: Partial<Record<keyof FrameDialogs, unknown>>) => views.setDialog(change);
  const selectedSectionRef = useWatchedRef<Id | undefined>(undefined);
  const selectionRef = useWatchedRef<readonly Id[]>([], sameList);
  const actionRunnerRef = useRef<BoardActionRunner | undefined>(undefined);
  const [recent, setRecent] = useState<readonly Id[]>([]);
  // Benchmark mode: the engine picked in the canvas lab holds until the page reloads.
  const [engine, setEngine] = useState(options.engine);
  const [datasetSize, setDatasetSize] = useState(() => workspace.document.placements.length);
  const [replayReport, setReplayReport] = useState('');

  // Set by the sync loop and by board creation while they run; every guard
  // below already honours them.
  const pendingSyncedSaveRef = useRef<Promise<unknown> | undefined>(undefined);
  const syncingRef = useRef(false);
  const shellRef = useRef<HTMLDivElement>(null);
  const imageInputRef = useRef<HTMLInputElement>(null);
  const slotInputRef = useRef<HTMLInputElement>(null);
  // The card whose empty slot the "Attach to card" input fills.
  const slotMaterialRef = useRef<Id | undefined>(undefined);
  const pageImagePointRef = useRef<Point | undefined>(undefined);
  const boardsButtonRef = useRef<HTMLButtonElement>(null);
  const workspaceSearch = useWorkspaceSearch();
  closeSearchRef.current = workspaceSearch.close;
  // Entering a board from another screen puts the focus on its "Boards" button
  // once the board is on the page: a switch made after an await commits in a
  // later task, which a frame requested at the switch could come before.
  useEffect(() => {
    if (boardsButtonRef.current === null || !views.takeBoardsButtonFocus()) return;
    requestAnimationFrame(() => boardsButtonRef.current?.focus());
  });
  const requestSave = () => workspace.requestSave();

  const showFileMessage = (text: string) => setFileMessage(text);
  const announce = (text: string) => setAnnouncement(text);
  announceRef.current = announce;
  const preferences = useWorkspacePreferences(announce);

  const guardsRef = useRef<WorkGuards | undefined>(undefined);
  guardsRef.current ??= new WorkGuards({
    busyLabel: () => busyLabelRef.current,
    setBusyLabel,
    showFileMessage,
    closeMenu: () => setMenuOpen(false),
    pendingSyncedSave: () => pendingSyncedSaveRef.current,
  });
  const guards = guardsRef.current;

  // ---- the document, its history and saving -----------------------------------

  const persistedDocument = () => workspace.persisted();
  const saveNow = () => workspace.saveNow();
  const recordUndoStep = (before: WorkspaceDocument) => workspace.recordUndoStep(before);
  const commitCommand = (command: Command, boardId?: Id) => workspace.commitCommand(command, boardId);
  const commitChanged = (command: Command) => workspace.commitChanged(command);
  const applyWithoutUndo = (command: Command) => workspace.applyWithoutUndo(command);

  useEffect(() => {
    if (mode !== 'browser-only') return undefined;
    const onPageHide = () => {
      workspace.storeInPage();
    };
    window.addEventListener('pagehide', onPageHide);
    return () => window.removeEventListener('pagehide', onPageHide);
  }, []);

  // The desktop shell hands touchpad pinches to the page through this entry.
  useEffect(() => installPinchSeam(window), []);

  const webCapture = useWebCapture({
    desktop,
    automaticPreviews: preferences.linkPreviews,
    document: () => workspace.document,
    applyWithoutUndo,
    commitChanged,
    trackNativeCall: (task) => guards.trackNativeCall(task),
  });

  const endText = () => workspace.endText();
  const beginText = (materialId: Id) => workspace.beginText(materialId);
  const draftText = (materialId: Id, fields: Partial<Material>) => workspace.draftText(materialId, fields);

  // ---- screens ---------------------------------------------------------------

  const resetBoardView = (next: WorkspaceDocument, trail: readonly Id[]) => views.resetBoardView(next, trail);
  const goToScreen = (entry: ScreenEntry) => views.goToScreen(entry);
  const moveHistory = (step: -1 | 1) => views.moveHistory(step);
  const openBoard = (boardId: Id, trail?: readonly Id[]): boolean => views.openBoard(boardId, trail);
  const undo = () => workspace.undo();
  const redo = () => workspace.redo();

  // ---- long tasks: saved versions --------------------------------------------

  const openSavedVersions = () =>
    guards.runBusyTask(SAVED_VERSIONS_TASK, async () => {
      const versions = await listSavedVersions();
      setDialog({ savedVersions: versions });
    });

  const restoreVersion = (revision: number) =>
    guards.runBusyTask(RESTORE_VERSION_TASK, async () => {
      const fetched = await fetchSavedVersion(revision);
      const version = reconcileEdgeRelationships(withCurrentLibrary(fetched, workspace.document.libraryId));
      endText();
      const noted = persistedDocument();
      setSavedCameras({ ...views.cameras, ...version.boardViews });
      const boardId = currentBoardId(version);
      const trail = validTrail(version, boardId, version.boardTrail ?? []);
      resetBoardView(version, trail);
      goToScreen(trail.length > 0 ? boardEntry(boardId, trail) : OVERVIEW);
      recordUndoStep(noted);
      setDialog({ savedVersions: undefined });
      showFileMessage(restoredMessage(revision));
    });

  // ---- board creation ------------------------------------------------------------

  const newBoardAppearance = () => defaultAppearance(preferences.appearanceDefaults, systemAppearanceMode());

  const [creation] = useState<BoardCreationFlow>(
    () =>
      new BoardCreationFlow(workspace, views, {
        mode,
        save: saveWorkspace,
        storeInPage: (document) => writeJsonPreference(kBrowserDocumentKey, document),
        nativeCallsInFlight: () => guards.nativeCallsInFlight(),
        trackNativeCall: (task) => guards.trackNativeCall(task),
        syncedSavePending: () => pendingSyncedSaveRef.current !== undefined,
        closing: isClosing,
        newId: () => crypto.randomUUID(),
      }),
  );
  const boardCreation = useSyncExternalStore(creation.subscribe, creation.snapshot);
  const createBoard = (builder: BoardBuilder) => creation.create(builder);
  const createNestedBoard = (name: string, point: Point, sectionId: Id | undefined) =>
    creation.createNested(name, point, sectionId, newBoardAppearance());

  const submitNewBoard = (name: string) => {
    const nestedAt = dialogs.newBoard?.nestedAt;
    if (nestedAt !== undefined) createNestedBoard(name, nestedAt, dialogs.newBoard?.sectionId);
    else void createBoard(topLevelBoardBuilder(name, newBoardAppearance(), () => crypto.randomUUID()));
  };

  const createFromTemplate = (choice: TemplateChoice, nestedAt: Point | undefined) => {
    const boardId = currentBoardId(workspace.document);
    const target = nestedAt === undefined ? { trail: [] } : { parent: { boardId, point: nestedAt }, trail: views.boardTrail };
    const box = shellRef.current?.getBoundingClientRect();
    const canvas = { width: box?.width || window.innerWidth, height: box?.height || window.innerHeight };
    void createBoard(templateBoardBuilder(choice, target, newBoardAppearance(), canvas, () => crypto.randomUUID(), desktop ? uploadOriginalFile : undefined));
  };

  const openNewBoard = (nestedAt?: Point) => {
    creation.clearError();
    const sectionId = selectedSectionRef.current;
    setDialog({ newBoard: nestedAt === undefined ? {} : { nestedAt, ...(sectionId === undefined ? {} : { sectionId }) } });
  };

  // ---- closing ------------------------------------------------------------------

  const setFrozen = (frozen: boolean) => {
    const root = shellRef.current?.parentElement;
    if (root) root.inert = frozen;
  };

  // A synced save freezes the page; the focus goes back where it was when it fell to the page meanwhile.
  const syncFocusRef = useRef<Element | null>(null);
  const freezeForSyncedSave = (frozen: boolean) => {
    // Once closing has made the page inert it stays so.
    if (!frozen && isClosing()) return;
    if (frozen) syncFocusRef.current = window.document.activeElement;
    setFrozen(frozen);
    if (frozen) return;
    const focused = syncFocusRef.current;
    syncFocusRef.current = null;
    if (window.document.activeElement === window.document.body && focused instanceof HTMLElement) focused.focus();
  };

  const closeHost: CloseHost = {
    ...voiceCloseHost,
    isBusy: () =>
      busyLabelRef.current !== '' || guards.nativeCallsInFlight() > 0 || syncingRef.current || workspace.dragBase.current !== undefined,
    showFileMessage,
    setBusyLabel,
    endText,
    setFrozen,
    saveNow,
    closeWorkspace,
    installPreparedUpdate,
    cancelPreparedUpdate,
  };
  const closeHostRef = useRef(closeHost);
  closeHostRef.current = closeHost;

  useEffect(() => {
    if (!desktop) return undefined;
    return installCloseListeners({
      listen: listenEvent,
      requestClose: (update) => runCloseProtocol(closeHostRef.current, update),
      setUpdateDownloading,
      checkForUpdates: checkForUpdatesOnLaunch,
    });
  }, []);

  // ---- window keys the frame answers ----------------------------------------------
  // The board's own keys are the canvas's; history steps work on every screen,
  // and off the board undo, redo and closing a menu are the frame's.

  const frameKeysRef = useRef({ screen: shownEntry(screens).kind, dialogOpen: false });
  frameKeysRef.current = {
    screen: shownEntry(screens).kind,
    dialogOpen: Object.values(dialogs).some((open) => open !== undefined) || materialView !== undefined || workspaceSearch.isOpen,
  };
  /** Runs a key command the frame answers: search and history anywhere, the rest off the board. */
  const frameKeyRunRef = useRef<(command: KeyCommand) => void>(() => undefined);
  frameKeyRunRef.current = (command) => {
    if (command.type === 'openSearch') workspaceSearch.open(command.scope);
    else if (command.type === 'moveHistory') moveHistory(command.step);
    else if (command.type === 'undo') undo();
    else if (command.type === 'redo') redo();
    else if (command.type === 'closeMenu') {
      setMenuOpen(false);
      shellRef.current?.querySelector<HTMLElement>('.workspace-menu-button')?.focus();
    }
  };
  useEffect(
    () =>
      installWindowKeys(window, {
        frame: true,
        state: () => {
          const { screen, dialogOpen } = frameKeysRef.current;
          return {
            closing: isClosing(),
            syncedSavePending: pendingSyncedSaveRef.current !== undefined,
            dialogOpen,
            screen: screen === 'board' || screen === 'boards' || screen === 'inbox' ? screen : 'other',
            navigating: false,
            boardEmpty: false,
            selectionCount: 0,
          };
        },
        stopCameraTransition: () => undefined,
        run: (command) => frameKeyRunRef.current(command),
      }),
    [],
  );

  useEffect(() => {
    if (!desktop) return undefined;
    return installBackupListener({
      listen: listenEvent,
      showFileMessage,
      setBusyLabel,
      trackNativeCall: (task) => guards.trackNativeCall(task),
      pendingBoardCreation: () => creation.running(),
      saveNow: () => closeHostRef.current.saveNow(),
      createWorkspaceBackup,
    });
  }, []);

  // The drain outlives this render; it reaches the window through the latest of these.
  const captureFrameRef = useRef({ commitCommand, goToScreen, queueLinkPreview: webCapture.queueLinkPreview });
  captureFrameRef.current = { commitCommand, goToScreen, queueLinkPreview: webCapture.queueLinkPreview };
  useEffect(() => {
    if (!desktop) return undefined;
    return drainCaptures({
      listen: listenEvent,
      pendingCaptures: quickCapturePending,
      acknowledge: quickCaptureAck,
      openInbox: () => captureFrameRef.current.goToScreen(INBOX),
      pendingBoardCreation: () => creation.running(),
      gestureRunning: () => workspace.gestureRunning,
      closing: isClosing,
      pause: gesturePause,
      trackNativeCall: (task) => guards.trackNativeCall(task),
      endText: () => closeHostRef.current.endText(),
      document: () => workspace.document,
      makeMaterial: (capture) => materialFromCapture(capture, PAGE_ORIGINAL_READERS),
      commit: (command) => captureFrameRef.current.commitCommand(command),
      saveNow: () => closeHostRef.current.saveNow(),
      queueLinkPreview: (id) => captureFrameRef.current.queueLinkPreview(id),
      announce,
      setCaptureNotice,
      showFileMessage,
    });
  }, []);

  const transcription = useTranscription(desktop, {
    current: () => workspace.document,
    apply: commitCommand,
    busy: () =>
      workspace.gestureRunning || workspace.editingText || isClosing() || pendingSyncedSaveRef.current !== undefined || syncingRef.current,
    saveNow,
    announce,
    notice: showFileMessage,
  });

  const sync = useSyncLoop(desktop, {
    recording: voiceCloseHost.isRecording,
    closing: isClosing,
    boardCreationRunning: () => creation.running() !== undefined,
    textEditOpen: () => workspace.editingText,
    gestureRunning: () => workspace.gestureRunning,
    nativeCallsInFlight: () => guards.nativeCallsInFlight(),
    document: () => workspace.document,
    saveFirst: () => saveWorkspace(persistedDocument(), workspace.history),
    syncWorkspace,
    connect: (origin, token, reconnect) => (reconnect ? reconnectSync : connectSync)(origin, token),
    readStatus: syncStatus,
    validate: (projection) => syncProjectionDocument(projection, validateWorkspace),
    trailOf: (next) => validTrail(next, currentBoardId(next), next.boardTrail ?? []),
    saveSynced: saveSyncedWorkspace,
    storedForm: (next, trail) => ({
      ...next,
      boardViews: views.cameras,
      boardTrail: trail.length > 0 ? trail : [currentBoardId(next)],
      lastScreen: views.snapshot().lastScreen,
    }),
    setPendingSyncedSave: (save) => {
      pendingSyncedSaveRef.current = save;
    },
    freeze: freezeForSyncedSave,
    applyProjection: (next, trail) => {
      const boardShown = shownEntry(views.screens).kind === 'board';
      if (currentBoardId(next) === currentBoardId(workspace.document)) {
        setDocument(next);
        setBoardTrail(trail);
      } else {
        resetBoardView(next, trail);
        if (boardShown) goToScreen(OVERVIEW);
      }
      workspace.setHistory({ past: [], future: [] });
      workspace.rememberSaved(next);
    },
    setSyncing: (syncing) => {
      syncingRef.current = syncing;
    },
  });

  const importTarget: ImportTarget = {
    endText,
    currentDocument: persistedDocument,
    camera: cameraStore.get,
    boardTrail: () => views.boardTrail,
    rememberCameras: (cameras) => setSavedCameras({ ...views.cameras, ...cameras }),
    showDocument: (next, entry, trail) => {
      setDocument(next);
      openBoard(entry, trail);
    },
    recordUndoStep,
  };

  const syncDialog = useSyncDialog({
    sync,
    syncing: () => syncingRef.current,
    trackNativeCall: (task) => guards.trackNativeCall(task),
    endText,
    commit: (command) => commitCommand(command),
    saveNow,
    announce,
    addSeparateBoard: (imported) => {
      addImportedDocument(importTarget, imported, true);
    },
  });
  const syncNeedsReview = (sync.status?.issues ?? 0) > 0;

  const transcriptionWithCards = useMemo(
    () => ({
      ...transcription,
      cardActions: {
        revisionOf: (materialId: Id) => {
          const material = ownMember(workspace.document.objects, materialId);
          return material?.activeRevisionId === undefined ? undefined : ownMember(workspace.document.sourceRevisions, material.activeRevisionId);
        },
        open: (materialId: Id) => openMaterialRef.current(materialId),
        transcribe: (materialId: Id) => {
          const material = ownMember(workspace.document.objects, materialId);
          if (material === undefined) return;
          void transcribeMaterial(workspace.document, material, {
            calls: transcription.calls,
            model: transcription.model,
            probe: (hash, mime) => trackProbes.probe(hash, mime),
            openMaterial: (id) => openMaterialRef.current(id),
            announce,
          });
        },
      },
    }),
    [transcription],
  );

  // ---- camera persistence and recent boards --------------------------------------

  const shown = shownEntry(screens);
  const shownBoardId = shown.kind === 'board' ? currentBoardId(document) : undefined;
  useEffect(() => {
    if (shownBoardId === undefined || boardOf(workspace.document, shownBoardId) === undefined) return undefined;
    return views.followCamera(shownBoardId, mode !== 'benchmark');
  }, [shownBoardId, shown]);

  const captureTargetNow = () =>
    captureTargetForView({
      screen: shownEntry(views.screens).kind,
      document: workspace.document,
      centre: canvasCentre(shellRef.current, cameraStore.get()),
      selectedSection: selectedSectionRef.current,
      selection: selectionRef.current,
    });
  const shownBoard = boardOf(document);
  useCaptureTargetReport(
    desktop,
    {
      target: captureTargetNow,
      report: setQuickCaptureTarget,
      changes: [cameraStore.subscribeRested, selectionRef.subscribe, selectedSectionRef.subscribe],
    },
    [shown.kind, currentBoardId(document), shownBoard?.boardTitle, shownBoard?.sections],
  );

  const recentScope = recentBoardsScope(mode, document.libraryId);
  const shownRoot = shown.kind === 'board' ? boardTrail[0] : undefined;
  useEffect(() => {
    if (recentScope !== undefined) setRecent(readRecentBoards(recentScope, shownRoot));
  }, [recentScope, shownRoot]);

  // ---- benchmark scripting object ------------------------------------------------

  const loadDataset = (dataset: number | WorkspaceDocument) => {
    const loaded = reconcileEdgeRelationships(
      typeof dataset === 'number' && demoBoard !== undefined ? generateDataset(demoBoard, dataset) : (dataset as WorkspaceDocument),
    );
    setDocument(loaded);
    setSavedCameras({});
    setBoardTrail([currentBoardId(loaded)]);
    workspace.setHistory({ past: [], future: [] });
    setDatasetSize(loaded.placements.length);
    requestSave();
    setCamera(DATASET_CAMERA);
    announce(`Loaded ${loaded.placements.length.toLocaleString('en-US')} placements · same dataset in both engines`);
  };

  useEffect(() => {
    if (mode !== 'benchmark') return;
    assignMivoraLab({
      getState: () => ({ doc: workspace.document, viewport: cameraStore.get(), engine }),
      load: loadDataset,
    });
  });
  useEffect(() => (mode === 'benchmark' ? removeMivoraLab : undefined), []);

  // ---- drawing ------------------------------------------------------------------------

  // In the desktop shell the save dialog asks where the file goes; a page
  // without one downloads it.
  const exportJson = () => {
    const text = JSON.stringify(persistedDocument(), null, 2);
    const filename = exportedFileName(desktop);
    if (!desktop) {
      downloadText(text, 'application/json', filename);
      announce(exportedAnnouncement(false));
      return;
    }
    void guards.runBusyTask(EXPORT_JSON_TASK, async () => {
      if (await exportWorkspaceJson(filename, text)) announce(exportedAnnouncement(true));
    });
  };

  const openCapture = () => {
    openQuickCapture(captureTargetNow() ?? null).catch((failure: unknown) => showFileMessage(rejectionText(failure)));
  };

  const openMaterialRef = useRef<(materialId: Id) => void>(() => {});
  openMaterialRef.current = (materialId) => openMaterial(materialId);
  const openMediaPlayer = (player: MediaPlayerState) => materials.openMediaPlayer(player);
  const openMaterial = (materialId: Id, mode: OpenMode = 'open') => materials.openMaterial(materialId, mode);

  /** The article behind a source's link as its new version, shown when the reader still shows that source. */
  const captureIntoReader = async (materialId: Id): Promise<void> => {
    const revision = await webCapture.captureArticle(materialId);
    const view = views.materialView;
    if (revision !== undefined && view?.kind === 'source' && view.state.id === materialId) {
      setMaterialView({ kind: 'source', state: { id: materialId, revision } });
    }
  };

  const closeMaterialView = () => materials.closeMaterialView();
  const openReference = (materialId: Id, force: boolean, action?: MediaShortcut) => materials.openReference(materialId, force, action);
  const changeSourcePin = (excerpt: Material) => materials.changeSourcePin(excerpt);
  const goBackToMaterial = () => materials.goBackToMaterial();

  const focusCanvas = () => requestAnimationFrame(() => shellRef.current?.querySelector<HTMLElement>('.stage')?.focus());

  const [actions] = useState(
    () =>
      new MaterialActions(workspace, views, materials, {
        windowSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
        canvasSize: () => {
          const box = shellRef.current?.getBoundingClientRect();
          return { width: box?.width ?? window.innerWidth, height: box?.height ?? window.innerHeight };
        },
        focusCanvas,
        newId: () => crypto.randomUUID(),
        now: () => new Date().toISOString(),
        announce: (text) => announceRef.current(text),
        showFileMessage: (text) => setFileMessage(text),
        clearCaptureNotice: () => setCaptureNotice(''),
      }),
  );
  const showOnBoard = (boardId: Id, placementId: Id, path?: readonly Id[]) => actions.showOnBoard(boardId, placementId, path);

  // ---- board dialogs ------------------------------------------------------------------

  /** Runs a board action on the live canvas; the dialog follows the selection it leaves. */
  const runOnCanvas = (build: Parameters<BoardActionRunner>[0]) => {
    const result = actionRunnerRef.current?.(build);
    const selection = result?.selection;
    if (selection !== undefined && views.dialogs.organizeCards !== undefined) setDialog({ organizeCards: { selection } });
  };

  const organizeSelectionAction = (action: SelectionAction) => {
    const current = workspace.document;
    const selection = dialogs.organizeCards?.selection ?? [];
    const first = current.placements.find((each) => each.id === selection[0]);
    if (action === 'stack') runOnCanvas((context) => stackPlacementsAction({ ...context, selection }, { ids: selection }));
    else if (action === 'group') runOnCanvas((context) => groupSelectionAction({ ...context, selection }));
    else if (action === 'ungroup' && first?.groupId !== undefined) runOnCanvas(() => ungroupAction(first.groupId!));
    else if (action === 'dissolve' && first?.stackId !== undefined) runOnCanvas(() => dissolveStackAction(first.stackId!));
    else if (action === 'relationship') {
      const target = selectionRelationshipTarget(current, selection);
      if (target !== undefined) setDialog({ relationship: target });
    } else if (action === 'filmOutline') setDialog({ filmOutline: selectionMaterials(current, selection) });
  };

  const locateFromOutline = (placementId: Id) => {
    setDialog({ organizeCards: undefined });
    runOnCanvas((context) => locatePlacement(context, placementId, true));
    focusCanvas();
  };

  const saveRelationship = (command: Command): boolean => actions.saveRelationship(command);
  const removeRelationship = (relationshipId: Id) => actions.removeRelationship(relationshipId);

  /** Saves the workspace first, so the file and the stored document agree. */
  const exportMarkdown = async (filename: string, text: string): Promise<boolean> => {
    if (!desktop) {
      downloadText(text, 'text/markdown;charset=utf-8', filename);
      return true;
    }
    await saveNow();
    return exportDocumentMarkdown(filename, text);
  };

  const exportTranscript = async (filename: string, text: string): Promise<boolean> => {
    if (desktop) return exportTranscriptText(filename, text);
    downloadText(text, 'text/plain;charset=utf-8', filename);
    return true;
  };

  const trashMaterial = (materialId: Id) => actions.trashMaterial(materialId);
  const createFilmOutline = (title: string, materialIds: readonly Id[]) => actions.createFilmOutline(title, materialIds);
  const addToBoard = (materialId: Id) => actions.addToBoard(materialId);
  const independentCopy = (materialId: Id) => actions.independentCopy(materialId);
  const restoreMaterial = (materialId: Id) => actions.restoreMaterial(materialId);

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
        announce: (text) => announceRef.current(text),
        showFileMessage: (text) => setFileMessage(text),
        setCaptureNotice: (text) => setCaptureNotice(text),
      }),
  );
  const importFile = (file: File, point: Point, origin?: ImageOrigin) => imports.importFile(file, point, origin);
  const importFiles = (files: readonly File[], point: Point) => imports.importFiles(files, point);

  const addImage = (point: Point) => {
    if (!desktop) {
      pageImagePointRef.current = point;
      imageInputRef.current?.click();
      return;
    }
    void imports.chooseAndImport(point, true);
  };

  /** Asks for the file an empty card slot waits for; an image card takes images only. */
  const fillSlot = (material: Material) => {
    const input = slotInputRef.current;
    if (input === null) return;
    slotMaterialRef.current = material.id;
    input.accept = material.kind === 'image' ? 'image/*' : '';
    input.click();
  };

  const importSourceFile = (point: Point) => {
    void imports.chooseAndImport(point, false);
  };

  const exportWorkspaceArchive = () =>
    guards.runBusyTask(EXPORT_ARCHIVE_TASK, async () => {
      endText();
      if (await exportArchive(persistedDocument())) showFileMessage(ARCHIVE_SAVED);
    });

  const archiveFlowHost: ArchiveFlowHost = {
    runBusyTask: (label, task) => guards.runBusyTask(label, task),
    trackNativeCall: (task) => guards.trackNativeCall(task),
    busyLabel: () => busyLabelRef.current,
    setBusyLabel,
    showFileMessage,
  };
  const projectExport = useProjectExport({ ...archiveFlowHost, endText, currentDocument: persistedDocument });

  const archiveImport = useArchiveImport({
    ...archiveFlowHost,
    addImportedDocument: (imported, alwaysNest, projectRoot) => addImportedDocument(importTarget, imported, alwaysNest, projectRoot),
    saveNow,
  });

  const openSettings = () => setDialog({ settings: 'workspace' });
  const inboxCount = useMemo(() => workspaceMaterials(document, true).length, [document]);
  const menuEntries = workspaceMenuEntries({
    boardShown: shown.kind === 'board',
    overviewShown: shown.kind === 'boards',
    desktop,
    benchmark: mode === 'benchmark',
    busy: busyLabel !== '',
    canUndo: history.past.length > 0,
    canRedo: history.future.length > 0,
    inboxCount,
    syncNeedsReview,
  });
  const onWorkspaceMenu = (action: MenuAction) => {
    if (action === 'undo') undo();
    else if (action === 'redo') redo();
    else if (action === 'openInbox') goToScreen(INBOX);
    else if (action === 'settings') openSettings();
    else if (action === 'boardAppearance') setAppearanceOpen(true);
    else if (action === 'canvasLab') setDialog({ canvasLab: true });
    else if (action === 'exportProject') void projectExport.review();
  };
  const menu = (
    <WorkspaceMenuButton
      entries={menuEntries}
      open={menuOpen}
      onToggle={() => setMenuOpen(!views.snapshot().menuOpen)}
      onClose={() => setMenuOpen(false)}
      onAction={onWorkspaceMenu}
    />
  );
  const openSearchFrom = (trigger: HTMLElement) => workspaceSearch.open('material', trigger);
  const searchButton = (tooltip: string) => (
    <SearchMaterialButton tooltip={tooltip} buttonRef={workspaceSearch.buttonRef} onOpen={openSearchFrom} />
  );
  const searchHost = {
    document,
    desktop,
    searchVersion,
    recentBoards: recent,
    currentBoard: shownBoardId,
    openMaterial: (id: Id) => openMaterial(id),
    locatePlacement: showOnBoard,
    openSourceAt: (id: Id, revision: Id, target: ReaderTarget) =>
      materials.openSourceAt({ id, revision, target: readerTargetSelector(target) }),
    showSection: (sectionId: Id, boardId: Id) => {
      const shownHere = boardId === currentBoardId(workspace.document) && shownEntry(views.screens).kind === 'board';
      if (!shownHere && !openBoard(boardId, boardPathFrom(workspace.document, boardId, views.boardTrail[0]))) return;
      requestAnimationFrame(() => {
        const section = boardOf(workspace.document)?.sections?.find((each) => each.id === sectionId);
        if (section === undefined) return;
        const box = shellRef.current?.getBoundingClientRect();
        setCamera(fitCamera([section], box?.width ?? window.innerWidth, box?.height ?? window.innerHeight));
        setSelectRequest({ selection: [], selectedSection: sectionId });
      });
    },
    showBoard: (boardId: Id) => {
      openBoard(boardId, boardPathFrom(workspace.document, boardId, views.boardTrail[0]));
    },
  };
  const line = useMemo(
    () => statusLine({ saveStatus, sync: sync.status, syncError: sync.error, desktop }),
    [saveStatus, sync.status, sync.error, desktop],
  );

  const viewedId = shownMaterialId(materialView);
  const viewedMaterial = viewedId === undefined || isTrashed(document, viewedId) ? undefined : ownMember(document.objects, viewedId);
  const backToMaterial = references.length > 0 ? { onBackToMaterial: goBackToMaterial } : {};
  const viewOptions = () => {
    endText();
    if (viewedId !== undefined) setDialog({ materialOptions: viewedId });
  };
  const linkedTo = (id: Id) => <LinkedMaterials document={document} materialId={id} onOpen={(other) => openReference(other, false)} />;
  /** What the source reader and the voice-note view both take for the source shown. */
  const sourceViewProps = (state: SourceReaderState, materialId: Id) => ({
    document,
    state,
    ...backToMaterial,
    onOptions: viewOptions,
    onClose: closeMaterialView,
    linked: linkedTo(materialId),
    exportTranscript,
    onCommand: commitChanged,
    onVersion: (revision: Id) => setMaterialView({ kind: 'source', state: { id: state.id, revision } }),
    ...(desktop ? { onOpenPlayer: openMediaPlayer } : {}),
  });
  const pinMovedBack = () => {
    goBackToMaterial();
    announce(PIN_UPDATED);
  };

  /** Where the source reader puts PDF passages: the board shown, if any, as the window sees it now. */
  const pdfExtractTo = (sourceId: Id) =>
    shown.kind !== 'board' || boardOf(workspace.document) === undefined
      ? undefined
      : extractDestination(workspace.document, sourceId, {
          camera: cameraStore.get(),
          window: { width: window.innerWidth, height: window.innerHeight },
          selection: selectionRef.current,
        });
  const pdfExtraction = (sourceId: Id): PdfExtraction => ({
    destination: pdfExtractTo(sourceId)?.name,
    onExtract: (revision, selector, text) => {
      const destination = pdfExtractTo(sourceId);
      if (destination === undefined) return false;
      const command = pdfExtractCommand(revision, selector, text, destination);
      commitCommand(command, destination.boardId);
      const placed = ownMember(workspace.document.objects, command.object.id) !== undefined;
      if (placed) announce(`Added to ${destination.name}`);
      return placed;
    },
  });

  const mediaPlacement: MediaPlacement = {
    document: () => workspace.document,
    commit: (command, boardId) => {
      const before = workspace.document;
      commitCommand(command, boardId);
      return workspace.document !== before;
    },
    destinationFor: pdfExtractTo,
    announce,
    newId,
  };

  const optionsMaterial = dialogs.materialOptions === undefined ? undefined : ownMember(document.objects, dialogs.materialOptions);
  const arrangedPlacement = dialogs.arrange === undefined ? undefined : document.placements.find((each) => each.id === dialogs.arrange?.placementId);

  let screen: ReactNode = null;
  if (shown.kind === 'board') {
    screen = (
      <BoardScreen
        document={document}
        boardTrail={boardTrail}
        statusLine={line}
        menu={
          <>
            {searchButton('Search material · Ctrl+K')}
            {menu}
          </>
        }
        boardsButtonRef={boardsButtonRef}
        desktop={desktop}
        onShowBoards={() => goToScreen(OVERVIEW)}
        onNewNestedBoard={() => {
          const centre = toWorld({ x: window.innerWidth / 2, y: window.innerHeight / 2 }, cameraStore.get());
          openNewBoard({ x: centre.x - NESTED_CARD_HALF.w, y: centre.y - NESTED_CARD_HALF.h });
        }}
        onRename={(title) => commitCommand({ type: 'renameBoard', title })}
        onInteractionGuide={() => setDialog({ interactionGuide: true })}
        listView={listView}
        onListView={setListView}
        onReadMaterial={(materialId) => openMaterial(materialId, 'read')}
        placing={placing}
        appearancePanel={appearanceOpen ? (
          <BoardAppearancePanel
            document={document}
            lab={options.lab}
            defaults={preferences.appearanceDefaults}
            preview={appearancePreview}
            onPreview={setAppearancePreview}
            commitCommand={commitCommand}
            onNewBoardDefaults={() => setDialog({ settings: 'appearance' })}
            close={() => setAppearanceOpen(false)}
          />
        ) : null}
        {...(options.organizeCards ? { onOrganizeCards: () => setDialog({ organizeCards: { selection: selectionRef.current } }) } : {})}
        onOpenTrail={(id, path) => {
          openBoard(id, path);
          boardsButtonRef.current?.focus();
        }}
        canvas={
          <BoardCanvasSeam
            engine={engine}
            lab={options.lab}
            previewAppearance={appearancePreview}
            document={document}
            camera={cameraStore}
            gestures={workspace.gestures}
            commitCommand={commitCommand}
            beginText={beginText}
            draftText={draftText}
            endText={endText}
            undo={undo}
            redo={redo}
            announce={announce}
            dialogOpen={() => frameKeysRef.current.dialogOpen}
            selectRequest={selectRequest}
            selectedSectionRef={selectedSectionRef}
            selectionRef={selectionRef}
            actionRunnerRef={actionRunnerRef}
            fillSlot={fillSlot}
            onPlacingChange={setPlacing}
            operations={{
              desktop,
              busy: busyLabel !== '',
              canUndo: history.past.length > 0,
              canRedo: history.future.length > 0,
              openMaterial,
              editRelationship: (id, edgeId) => setDialog({ relationship: { kind: 'edit', id, edgeId } }),
              newNestedBoard: (point) => openNewBoard(point),
              moveToTrash: (materialId) => setDialog({ trashConfirmation: materialId }),
              filmOutline: (materialIds) => setDialog({ filmOutline: materialIds }),
              moveToBoard: (placementId) => setDialog({ arrange: { placementId, transferOnly: true } }),
              addImage,
              importFile,
              importFiles,
              ...(desktop ? { importSourceFile } : {}),
              ...(desktop ? { quickCapture: openCapture } : {}),
              queueLinkPreview: webCapture.queueLinkPreview,
              openReference: (materialId, fromExcerpt, action) => {
                const reference = cardReference(fromExcerpt, action);
                openReference(materialId, reference.force, reference.action);
              },
            }}
          />
        }
      />
    );
  } else if (shown.kind === 'boards') {
    screen = (
      <OverviewScreen
        document={document}
        recentBoards={recent}
        menu={
          <>
            {searchButton('Search (Ctrl+K)')}
            {menu}
            <button type="button" className="boards-overview-templates" onClick={() => setDialog({ templates: {} })}>
              Templates
            </button>
          </>
        }
        onOpenBoard={(id) => openBoard(id, [id])}
        onCreateBoard={() => openNewBoard()}
      />
    );
  } else if (shown.kind === 'inbox') {
    screen = (
      <InboxScreen
        document={document}
        desktop={desktop}
        menu={
          <>
            {searchButton('Search (Ctrl+K)')}
            {menu}
          </>
        }
        onShowBoards={() => goToScreen(OVERVIEW)}
        onQuickCapture={openCapture}
        onOpenMaterial={(materialId) => openMaterial(materialId)}
        onPlace={(materialId) => setDialog({ placeFromInbox: materialId })}
      />
    );
  }

  const withVoiceCapture = (content: ReactNode) =>
    desktop ? (
      <VoiceCapture
        current={() => workspace.document}
        apply={commitCommand}
        saveNow={saveNow}
        track={(task) => guards.trackNativeCall(task)}
        announce={announce}
        report={showFileMessage}
        openInbox={() => goToScreen(INBOX)}
        openBoard={(id) => openBoard(id)}
        requestClose={() => runCloseProtocol(closeHostRef.current, false)}
      >
        {content}
      </VoiceCapture>
    ) : (
      content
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
        {withVoiceCapture(
          <>
            {screen}
            {desktop && materialView === undefined ? <WindowMiniPlayer document={document} onOpen={openMediaPlayer} /> : null}
            <AnnouncementRegion text={announcement} />
            <Notices
              busyLabel={busyLabel}
              fileMessage={fileMessage}
              updateDownloading={updateDownloading}
              captureNotice={captureNotice}
              saveError={saveError}
              saveStatus={saveStatus}
              onDismissFileMessage={() => setFileMessage('')}
              onCancelUpdateDownload={() => {
                cancelUpdateDownload().catch((failure: unknown) => showFileMessage(rejectionText(failure)));
              }}
              onOpenInbox={() => {
                setCaptureNotice('');
                goToScreen(INBOX);
              }}
              onDismissCapture={() => setCaptureNotice('')}
              onRetrySave={() => {
                saveNow().catch(() => undefined);
              }}
              onExportCopy={exportJson}
            />
            <input
              ref={imageInputRef}
              type="file"
              accept="image/*"
              hidden
              aria-label="Choose an image"
              onChange={(event) => {
                const file = event.currentTarget.files?.[0];
                event.currentTarget.value = '';
                const point = pageImagePointRef.current;
                if (file !== undefined && point !== undefined) void importFile(file, point);
              }}
            />
            <input
              ref={slotInputRef}
              type="file"
              hidden
              aria-label="Attach to card"
              onChange={(event) => {
                const file = event.currentTarget.files?.[0];
                event.currentTarget.value = '';
                const materialId = slotMaterialRef.current;
                if (file !== undefined && materialId !== undefined) void imports.attachToSlot(file, materialId);
              }}
            />
            {viewedMaterial === undefined || materialView?.kind !== 'reader' ? null : materialView.writing && (viewedMaterial.kind === 'note' || viewedMaterial.kind === 'document') ? (
              <WritingRoom
                document={document}
                material={viewedMaterial}
                onReference={openReference}
                onBegin={beginText}
                onDraft={draftText}
                onEnd={endText}
                {...backToMaterial}
                onExport={exportMarkdown}
                onClose={() => {
                  closeMaterialView();
                  focusCanvas();
                }}
              />
            ) : (
              <MaterialReader
                document={document}
                material={viewedMaterial}
                editing={{ beginText, draftText, endText }}
                {...backToMaterial}
                onOpenInEditor={() => {
                  endText();
                  setMaterialView({ kind: 'reader', id: viewedMaterial.id, writing: true });
                }}
                onReference={openReference}
                onChangePin={() => changeSourcePin(viewedMaterial)}
                onOptions={viewOptions}
                onClose={closeMaterialView}
              />
            )}
            {viewedMaterial === undefined || materialView?.kind !== 'source' ? null : voiceNoteRevision(document, materialView.state) !== undefined ? (
              <MediaPlacementContext.Provider value={mediaPlacement}>
                <VoiceNoteView {...sourceViewProps(materialView.state, viewedMaterial.id)} editing={{ beginText, draftText, endText }} />
              </MediaPlacementContext.Provider>
            ) : (
              <MediaPlacementContext.Provider value={mediaPlacement}>
                <SourceReader
                  {...sourceViewProps(materialView.state, viewedMaterial.id)}
                  {...(desktop ? { onLinkPreview: () => webCapture.requestLinkPreview(viewedMaterial.id) } : {})}
                  {...(desktop ? { onCapture: () => captureIntoReader(viewedMaterial.id) } : {})}
                  pdfExtraction={pdfExtraction(viewedMaterial.id)}
                  onPinMoved={pinMovedBack}
                />
              </MediaPlacementContext.Provider>
            )}
            {viewedMaterial === undefined || materialView?.kind !== 'player' ? null : (
              <MediaPlayer
                document={document}
                state={materialView.state}
                {...backToMaterial}
                onOptions={viewOptions}
                onClose={closeMaterialView}
                linked={linkedTo(viewedMaterial.id)}
                onCommand={commitChanged}
                destination={() => pdfExtractTo(viewedMaterial.id)}
                onSource={() => setMaterialView({ kind: 'source', state: playerSourceState(materialView.state) })}
                announce={announce}
                onPinMoved={pinMovedBack}
              />
            )}
            {dialogs.materialOptions === undefined ? null : (
              <MaterialOptions
                document={document}
                materialId={dialogs.materialOptions}
                onShowOnBoard={showOnBoard}
                onAddRelationship={() => {
                  if (dialogs.materialOptions !== undefined) setDialog({ materialOptions: undefined, relationship: { kind: 'add', from: dialogs.materialOptions } });
                }}
                onEditRelationship={(id) => setDialog({ materialOptions: undefined, relationship: { kind: 'edit', id } })}
                {...(optionsMaterial === undefined || document.placements.some((placement) => placement.objectId === optionsMaterial.id)
                  ? {}
                  : { onAddToBoard: () => addToBoard(optionsMaterial.id) })}
                {...(optionsMaterial === undefined || optionsMaterial.kind === 'board'
                  ? {}
                  : { onIndependentCopy: () => independentCopy(optionsMaterial.id) })}
                onTrash={() => setDialog({ materialOptions: undefined, trashConfirmation: dialogs.materialOptions })}
                onClose={() => setDialog({ materialOptions: undefined })}
              />
            )}
            {dialogs.trashConfirmation === undefined ? null : (
              <TrashConfirmation
                document={document}
                materialId={dialogs.trashConfirmation}
                onConfirm={() => {
                  if (dialogs.trashConfirmation !== undefined) trashMaterial(dialogs.trashConfirmation);
                }}
                onClose={() => setDialog({ trashConfirmation: undefined })}
              />
            )}
            {dialogs.filmOutline === undefined ? null : (
              <FilmOutlineDialog
                titles={dialogs.filmOutline.map((id) => titleOrUntitled(ownMember(document.objects, id)?.title))}
                onCreate={(title) => {
                  if (dialogs.filmOutline !== undefined) createFilmOutline(title, dialogs.filmOutline);
                }}
                onClose={() => setDialog({ filmOutline: undefined })}
              />
            )}
            {dialogs.organizeCards === undefined || boardOf(document) === undefined ? null : (
              <OrganizeCardsDialog
                document={document}
                board={boardOf(document)!}
                selection={dialogs.organizeCards.selection}
                onToggle={(placementId) => {
                  endText();
                  const chosen = dialogs.organizeCards?.selection ?? [];
                  const selection = chosen.includes(placementId) ? chosen.filter((id) => id !== placementId) : [...chosen, placementId];
                  setDialog({ organizeCards: { selection } });
                  setSelectRequest({ selection });
                }}
                onLocate={(placement) => locateFromOutline(placement.id)}
                onOpen={(materialId) => openMaterial(materialId, 'read')}
                onArrange={(placementId) => setDialog({ arrange: { placementId, transferOnly: false } })}
                onSelectionAction={organizeSelectionAction}
                onClose={() => setDialog({ organizeCards: undefined })}
              />
            )}
            {arrangedPlacement === undefined || dialogs.arrange === undefined ? null : (
              <ArrangeDialog
                key={arrangedPlacement.id}
                document={document}
                placement={arrangedPlacement}
                transferOnly={dialogs.arrange.transferOnly}
                onApply={(changes) => actions.applyArrange(arrangedPlacement.id, changes)}
                onMove={(boardId) => actions.movePlacementTo(arrangedPlacement.id, boardId)}
                onClose={() => setDialog({ arrange: undefined })}
              />
            )}
            {dialogs.placeFromInbox === undefined ? null : (
              <PlaceFromInboxDialog
                document={document}
                shownBoardId={currentBoardId(document)}
                onPlace={(boardId, sectionId) => {
                  if (dialogs.placeFromInbox !== undefined) actions.placeFromInbox(dialogs.placeFromInbox, boardId, sectionId);
                }}
                onClose={() => setDialog({ placeFromInbox: undefined })}
              />
            )}
            {dialogs.interactionGuide === undefined ? null : (
              <InteractionGuide desktop={desktop} onClose={() => setDialog({ interactionGuide: undefined })} />
            )}
            {dialogs.canvasLab === undefined ? null : (
              <CanvasLabDialog
                lab={options.lab}
                engine={engine}
                datasetSize={datasetSize}
                saveStatus={saveStatus}
                onEngine={setEngine}
                onDataset={loadDataset}
                onReplay={(replayMode) => {
                  setDialog({ canvasLab: undefined });
                  void runLabReplay(replayMode, () => cameraStore.get(), setReplayReport);
                }}
                onExportJson={exportJson}
                onResetStudy={() => {
                  loadDataset(RESET_DATASET_SIZE);
                  setCamera(DEFAULT_CAMERA);
                  setDialog({ canvasLab: undefined });
                }}
                onInteractionGuide={() => setDialog({ canvasLab: undefined, interactionGuide: true })}
                onClose={() => setDialog({ canvasLab: undefined })}
              />
            )}
            {options.lab ? <output className="zoom-replay-report" role="status">{replayReport}</output> : null}
            {dialogs.relationship === undefined ? null : (
              <RelationshipForm
                document={document}
                target={dialogs.relationship}
                onSave={saveRelationship}
                onRemove={removeRelationship}
                onClose={() => setDialog({ relationship: undefined })}
              />
            )}
            {dialogs.trashList === undefined ? null : (
              <TrashList document={document} onRestore={restoreMaterial} onClose={() => setDialog({ trashList: undefined })} />
            )}
            {dialogs.savedVersions === undefined ? null : (
              <SavedVersionsDialog
                versions={dialogs.savedVersions}
                busy={busyLabel !== ''}
                notice={busyLabel !== '' ? `${busyLabel}…` : fileMessage}
                onRestore={(revision) => void restoreVersion(revision)}
                onClose={() => setDialog({ savedVersions: undefined })}
              />
            )}
            {workspaceSearch.view(searchHost)}
            {syncDialog.view}
            {projectExport.view(busyLabel !== '')}
            {archiveImport.view(busyLabel)}
            {dialogs.settings === undefined ? null : (
              <SettingsDialog
                page={dialogs.settings}
                desktop={desktop}
                lab={options.lab}
                busy={busyLabel !== ''}
                syncNeedsReview={syncNeedsReview}
                linkPreviews={preferences.linkPreviews}
                onLinkPreviewsChange={preferences.setLinkPreviews}
                appearanceDefaults={preferences.appearanceDefaults}
                onAppearanceDefault={preferences.setAppearanceDefault}
                actions={{
                  exportJson,
                  openTrash: () => setDialog({ trashList: true }),
                  openSync: desktop ? syncDialog.openSync : undefined,
                  openSavedVersions: desktop ? () => void openSavedVersions() : undefined,
                  exportArchive: desktop ? () => void exportWorkspaceArchive() : undefined,
                  importArchive: desktop ? () => void archiveImport.read() : undefined,
                }}
                onPage={(page) => setDialog({ settings: page })}
                onClose={() => setDialog({ settings: undefined })}
              />
            )}
            {dialogs.newBoard === undefined ? null : (
              <NewBoardDialog
                nested={dialogs.newBoard.nestedAt !== undefined}
                pending={boardCreation.pending}
                error={boardCreation.error}
                onCreate={submitNewBoard}
                onUseTemplate={() => {
                  const nestedAt = dialogs.newBoard?.nestedAt;
                  creation.clearError();
                  setDialog({ newBoard: undefined, templates: nestedAt === undefined ? {} : { nestedAt } });
                }}
                onClose={() => {
                  creation.clearError();
                  setDialog({ newBoard: undefined });
                }}
              />
            )}
            {dialogs.templates === undefined ? null : (
              <TemplatesDialog
                nested={dialogs.templates.nestedAt !== undefined}
                pending={boardCreation.pending}
                error={boardCreation.error}
                onCreate={(choice) => createFromTemplate(choice, dialogs.templates?.nestedAt)}
                onClearError={() => creation.clearError()}
                onClose={() => setDialog({ templates: undefined })}
              />
            )}
          </>,
        )}
      </TranscriptionContext.Provider>
    </div>
  );
}
