// The workspace window's root view. It owns the open document and the state
// around it, is the only caller of the command reducer, decides when the
// document is saved, keeps the screen history, runs the page's half of the
// close protocol and mounts the screens, notices and dialogs.

import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  isBoardAvailable,
  pushScreen,
  recentBoards as readRecentBoards,
  recentBoardsScope,
  validTrail,
  type ScreenEntry,
  type ScreenHistory,
} from '../../board/navigation';
import {
  ROOT_BOARD_ID,
  boardOf,
  currentBoardId,
  ownMember,
  switchBoard,
  type BoardView,
  type Id,
  type IdMap,
  type LastScreen,
  type LocalHistory,
  type WorkspaceDocument,
} from '../../model/document';
import type { Material } from '../../model/material';
import { CommandReducer, type Command } from '../../model/reducer';
import { reconcileEdgeRelationships } from '../../model/relationships';
import {
  REDO_ANNOUNCEMENT,
  UNDO_ANNOUNCEMENT,
  initialUndoHistory,
  recordUndoStep as withUndoStep,
  redo as redoMove,
  undo as undoMove,
  type HistoryMove,
  type UndoHistory,
} from '../../model/undo';
import {
  CAMERA_SAVE_DELAY_MS,
  TypingSaveSchedule,
  cameraFor,
  persistedDocument as buildPersistedDocument,
  searchedContentChanged,
  withCamera,
} from '../../store/savePipeline';
import {
  RESTORE_VERSION_TASK,
  SAVED_VERSIONS_TASK,
  fetchSavedVersion,
  listSavedVersions,
  restoredMessage,
  withCurrentLibrary,
  type SavedRevision,
} from '../../store/savedVersions';
import { SavedVersionsDialog } from '../../store/SavedVersionsDialog';
import { listenEvent, rejectionText } from '../bridge';
import { kBrowserDocumentKey } from '../browserDocument';
import { isClosing } from '../closingGate';
import { generateDataset } from '../benchmarkDataset';
import { assignMivoraLab, removeMivoraLab } from '../mivoraLab';
import { writeJsonPreference } from '../preferences';
import { SettingsDialog, type SettingsPage } from '../settings/SettingsDialog';
import { useWorkspacePreferences } from '../settings/workspacePreferences';
import type { PageOptions, RunMode } from '../runMode';
import {
  cancelPreparedUpdate,
  checkForUpdatesOnLaunch,
  closeWorkspace,
  createWorkspaceBackup,
  installPreparedUpdate,
  openQuickCapture,
  saveWorkspace,
} from '../workspaceCalls';
import { boardGestures, type BoardGestures } from '../../canvas/boardGestures';
import { installBackupListener } from './backupRequest';
import { BoardCanvasSeam } from './BoardCanvasSeam';
import { installCloseListeners, requestClose as runCloseProtocol, type CloseHost } from './closeProtocol';
import { useMirroredState } from './mirroredState';
import { NewBoardDialog } from './NewBoardDialog';
import { AnnouncementRegion, Notices } from './Notices';
import { BoardScreen, InboxScreen, OverviewScreen, WorkspaceMenuButton, type WorkspaceMenuItem } from './Screens';
import { INBOX, OVERVIEW, boardEntry, lastScreenOf, shownEntry, startScreen, steppedHistory } from './screens';
import { SAVE_STATUS, initialSaveStatus, statusLine } from './statusLine';
import { WorkGuards } from './workGuards';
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

const DATASET_CAMERA: BoardView = { x: 30, y: 30, zoom: 0.65 };
const EXPORT_FILE_NAME = 'mivora-workspace.json';
const EXPORTED_ANNOUNCEMENT = 'Exported workspace JSON';
const FIRST_BOARD_FAILED = 'Board creation failed';

/** The dialogs the frame opens, one value each; a dialog shows while its value is set. */
interface FrameDialogs {
  readonly savedVersions?: readonly SavedRevision[];
  readonly newBoard?: true;
  readonly settings?: SettingsPage;
}

function downloadJson(document: WorkspaceDocument): void {
  const url = URL.createObjectURL(new Blob([JSON.stringify(document, null, 2)], { type: 'application/json' }));
  const link = window.document.createElement('a');
  link.href = url;
  link.download = EXPORT_FILE_NAME;
  link.click();
  URL.revokeObjectURL(url);
}

export function App({ mode, options, initial, undoHistory, demoBoard }: AppProps) {
  const desktop = mode === 'desktop';
  const [startState] = useState(() => {
    const document = reconcileEdgeRelationships(initial);
    const boardId = currentBoardId(document);
    const entry = startScreen(document, mode);
    return {
      document,
      camera: cameraFor(document.boardViews, boardId),
      trail: validTrail(document, boardId, document.boardTrail ?? []),
      history: { entries: [entry], index: 0 } as ScreenHistory,
      lastScreen: lastScreenOf(entry),
    };
  });

  const [document, setDocument, documentRef] = useMirroredState(startState.document);
  const [history, setHistory, historyRef] = useMirroredState<UndoHistory>(() => initialUndoHistory(undoHistory, desktop));
  const [camera, setCamera, cameraRef] = useMirroredState<BoardView>(startState.camera);
  const [, setSavedCameras, savedCamerasRef] = useMirroredState<IdMap<BoardView>>(initial.boardViews ?? {});
  const [boardTrail, setBoardTrail, boardTrailRef] = useMirroredState<readonly Id[]>(startState.trail);
  const [screens, setScreens, screensRef] = useMirroredState<ScreenHistory>(startState.history);
  const [, setLastScreen, lastScreenRef] = useMirroredState<LastScreen>(startState.lastScreen);
  const [saveStatus, setSaveStatus] = useState(() => initialSaveStatus(mode));
  const [saveError, setSaveError] = useState('');
  const [saveRequests, setSaveRequests] = useState(0);
  const [busyLabel, setBusyLabel, busyLabelRef] = useMirroredState('');
  const [fileMessage, setFileMessage] = useState('');
  const [announcement, setAnnouncement] = useState('');
  const [captureNotice, setCaptureNotice] = useState('');
  const [updateDownloading, setUpdateDownloading] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [dialogs, setDialogs] = useState<FrameDialogs>({});
  const [recent, setRecent] = useState<readonly Id[]>([]);

  const textEditRef = useRef<{ readonly materialId: Id; readonly base: WorkspaceDocument } | undefined>(undefined);
  const dragBaseRef = useRef<WorkspaceDocument | undefined>(undefined);
  const saveSequenceRef = useRef(0);
  const lastSavedRef = useRef<WorkspaceDocument | undefined>(undefined);
  // Raised when saved content changed; the workspace search refreshes on it.
  const [searchVersion, setSearchVersion] = useState(0);
  // Set by the sync loop and by board creation while they run; every guard
  // below already honours them.
  const pendingSyncedSaveRef = useRef<Promise<unknown> | undefined>(undefined);
  const boardCreationRef = useRef<Promise<unknown> | undefined>(undefined);
  const syncingRef = useRef(false);
  const shellRef = useRef<HTMLDivElement>(null);
  const boardsButtonRef = useRef<HTMLButtonElement>(null);
  const typingSaveRef = useRef<TypingSaveSchedule | undefined>(undefined);

  const requestSave = () => setSaveRequests((count) => count + 1);
  typingSaveRef.current ??= new TypingSaveSchedule(requestSave);

  const showFileMessage = (text: string) => setFileMessage(text);
  const announce = (text: string) => setAnnouncement(text);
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

  // ---- the persisted form and saving --------------------------------------

  const persistedDocument = (): WorkspaceDocument =>
    buildPersistedDocument({
      document: dragBaseRef.current ?? documentRef.current,
      savedCameras: savedCamerasRef.current,
      camera: cameraRef.current,
      boardTrail: boardTrailRef.current,
      lastScreen: lastScreenRef.current,
    });

  const saveNow = async (): Promise<void> => {
    saveSequenceRef.current += 1;
    const sequence = saveSequenceRef.current;
    setSaveStatus(SAVE_STATUS.saving);
    const noted = documentRef.current;
    try {
      await saveWorkspace(persistedDocument(), historyRef.current);
    } catch (failure) {
      if (sequence === saveSequenceRef.current) {
        setSaveStatus(SAVE_STATUS.failed);
        setSaveError(rejectionText(failure));
      }
      throw failure;
    }
    if (sequence !== saveSequenceRef.current || noted !== documentRef.current) return;
    setSaveStatus(SAVE_STATUS.saved);
    setSaveError('');
    if (searchedContentChanged(lastSavedRef.current, noted)) setSearchVersion((version) => version + 1);
    lastSavedRef.current = noted;
  };

  const writeBrowserDocument = (): boolean => writeJsonPreference(kBrowserDocumentKey, persistedDocument());

  // Every raise of the counter, and once at mount, asks for one save.
  useEffect(() => {
    if (boardCreationRef.current !== undefined) return;
    if (mode === 'benchmark') {
      setSaveStatus(SAVE_STATUS.benchmark);
      return;
    }
    if (mode === 'browser-only') {
      setSaveStatus(writeBrowserDocument() ? SAVE_STATUS.savedInBrowser : SAVE_STATUS.browserFailed);
      return;
    }
    if (isClosing() || pendingSyncedSaveRef.current !== undefined) return;
    // The status and the alert show a failure; the next request retries.
    saveNow().catch(() => undefined);
    // Only the counter asks for a save; the rest is read from the mirrors.
  }, [saveRequests]);

  useEffect(() => {
    if (mode !== 'browser-only') return undefined;
    const onPageHide = () => {
      writeBrowserDocument();
    };
    window.addEventListener('pagehide', onPageHide);
    return () => window.removeEventListener('pagehide', onPageHide);
  }, []);

  useEffect(() => () => typingSaveRef.current?.cancel(), []);

  // ---- undo history and the commit path ------------------------------------

  const recordUndoStep = (before: WorkspaceDocument) => {
    setHistory(withUndoStep(historyRef.current, before));
    requestSave();
  };

  const commitCommand = (command: Command, boardId?: Id) => {
    const before = documentRef.current;
    const userBoard = currentBoardId(before);
    let target = before;
    if (boardId !== undefined && boardId !== userBoard) {
      if (boardOf(before, boardId) === undefined) return;
      target = switchBoard(before, boardId);
    }
    const reduced = CommandReducer(target, command);
    if (reduced === target) return;
    const result = boardOf(reduced, userBoard) === undefined ? reduced : switchBoard(reduced, userBoard);
    setDocument(result);
    recordUndoStep(before);
  };

  const gesturesRef = useRef<BoardGestures | undefined>(undefined);
  gesturesRef.current ??= boardGestures({
    current: () => documentRef.current,
    show: setDocument,
    record: (before) => recordUndoStep(before),
    dragBase: dragBaseRef,
  });

  // ---- text edits ------------------------------------------------------------

  const endText = () => {
    const edit = textEditRef.current;
    if (edit === undefined) return;
    textEditRef.current = undefined;
    const before = ownMember(edit.base.objects, edit.materialId);
    const after = ownMember(documentRef.current.objects, edit.materialId);
    if (JSON.stringify(before) !== JSON.stringify(after)) recordUndoStep(edit.base);
    typingSaveRef.current?.flush();
  };

  const beginText = (materialId: Id) => {
    if (textEditRef.current?.materialId === materialId) return;
    endText();
    textEditRef.current = { materialId, base: documentRef.current };
  };

  const draftText = (materialId: Id, fields: Partial<Material>) => {
    if (textEditRef.current === undefined) beginText(materialId);
    const current = documentRef.current;
    const material = ownMember(current.objects, materialId);
    if (material !== undefined) {
      setDocument({ ...current, objects: { ...current.objects, [materialId]: { ...material, ...fields } } });
    }
    setSaveStatus(SAVE_STATUS.saving);
    typingSaveRef.current?.touch();
  };

  // ---- screens ---------------------------------------------------------------

  const resetBoardView = (next: WorkspaceDocument, trail: readonly Id[]) => {
    setDocument(next);
    setBoardTrail(trail);
    setCamera(cameraFor(savedCamerasRef.current, currentBoardId(next)));
  };

  const showHistory = (next: ScreenHistory) => {
    const leaving = shownEntry(screensRef.current);
    endText();
    setMenuOpen(false);
    if (leaving.kind === 'board') {
      setSavedCameras(withCamera(savedCamerasRef.current, currentBoardId(documentRef.current), cameraRef.current));
    }
    setScreens(next);
    const entry = shownEntry(next);
    if (entry.kind !== 'inbox' && entry.kind !== 'library') setLastScreen(lastScreenOf(entry));
    if (entry.kind === 'board') {
      const shown = switchBoard(documentRef.current, entry.id);
      resetBoardView(shown, validTrail(shown, entry.id, entry.path));
      if (leaving.kind !== 'board') requestAnimationFrame(() => boardsButtonRef.current?.focus());
    }
    requestSave();
  };

  const goToScreen = (entry: ScreenEntry) => {
    const next = pushScreen(screensRef.current, entry);
    if (next !== screensRef.current) showHistory(next);
  };

  const moveHistory = (step: -1 | 1) => {
    const next = steppedHistory(screensRef.current, step, documentRef.current);
    if (next !== undefined) showHistory(next);
  };

  const openBoard = (boardId: Id, trail?: readonly Id[]): boolean => {
    if (boardOf(documentRef.current, boardId) === undefined) return false;
    goToScreen(boardEntry(boardId, trail ?? [boardId]));
    return true;
  };

  const replaceDocument = (replacement: WorkspaceDocument) => {
    const next = reconcileEdgeRelationships(replacement);
    const shownBoard = currentBoardId(documentRef.current);
    if (boardOf(next, shownBoard) !== undefined) {
      setDocument(switchBoard(next, shownBoard));
      return;
    }
    const ownBoard = currentBoardId(next);
    resetBoardView(next, validTrail(next, ownBoard, next.boardTrail ?? []));
    if (shownEntry(screensRef.current).kind !== 'board') return;
    const previous = screensRef.current.entries[screensRef.current.index - 1];
    const canGoBack = previous !== undefined && (previous.kind === 'boards' || (previous.kind === 'board' && boardOf(next, previous.id) !== undefined));
    if (canGoBack) moveHistory(-1);
    else goToScreen(OVERVIEW);
  };

  const applyHistoryMove = (move: HistoryMove | undefined, message: string) => {
    if (move === undefined) return;
    endText();
    setHistory(move.history);
    replaceDocument(move.document);
    requestSave();
    announce(message);
  };
  const undo = () => applyHistoryMove(undoMove(historyRef.current, documentRef.current), UNDO_ANNOUNCEMENT);
  const redo = () => applyHistoryMove(redoMove(historyRef.current, documentRef.current), REDO_ANNOUNCEMENT);

  // ---- long tasks: saved versions --------------------------------------------

  const openSavedVersions = () =>
    guards.runBusyTask(SAVED_VERSIONS_TASK, async () => {
      const versions = await listSavedVersions();
      setDialogs((open) => ({ ...open, savedVersions: versions }));
    });

  const restoreVersion = (revision: number) =>
    guards.runBusyTask(RESTORE_VERSION_TASK, async () => {
      const fetched = await fetchSavedVersion(revision);
      const version = reconcileEdgeRelationships(withCurrentLibrary(fetched, documentRef.current.libraryId));
      endText();
      const noted = persistedDocument();
      setSavedCameras({ ...savedCamerasRef.current, ...version.boardViews });
      const boardId = currentBoardId(version);
      const trail = validTrail(version, boardId, version.boardTrail ?? []);
      resetBoardView(version, trail);
      goToScreen(trail.length > 0 ? boardEntry(boardId, trail) : OVERVIEW);
      recordUndoStep(noted);
      setDialogs((open) => ({ ...open, savedVersions: undefined }));
      showFileMessage(restoredMessage(revision));
    });

  // ---- board creation (the first board of a new workspace) -------------------

  const createBoard = (name: string) => {
    const before = documentRef.current;
    let boardId: Id = ROOT_BOARD_ID;
    let candidate: WorkspaceDocument;
    // A new workspace's empty root board becomes its first board.
    if (!isBoardAvailable(before, ROOT_BOARD_ID)) {
      const onRoot = switchBoard(before, ROOT_BOARD_ID);
      candidate = CommandReducer(onRoot, { type: 'renameBoard', title: name });
      if (candidate === onRoot) candidate = before;
    } else {
      boardId = crypto.randomUUID();
      const project = { id: crypto.randomUUID(), rootBoardId: boardId, title: name };
      candidate = CommandReducer(before, { type: 'addProject', project });
    }
    if (candidate === before) {
      showFileMessage(FIRST_BOARD_FAILED);
      return;
    }
    setDocument(candidate);
    setHistory(withUndoStep(historyRef.current, before));
    setDialogs((open) => ({ ...open, newBoard: undefined }));
    openBoard(boardId, [boardId]);
  };

  // ---- closing ------------------------------------------------------------------

  const setFrozen = (frozen: boolean) => {
    const root = shellRef.current?.parentElement;
    if (root) root.inert = frozen;
  };

  const closeHost: CloseHost = {
    // Voice notes arrive with their own provider; until then nothing records.
    isRecording: () => false,
    isBusy: () =>
      busyLabelRef.current !== '' || guards.nativeCallsInFlight() > 0 || syncingRef.current || dragBaseRef.current !== undefined,
    openVoicePanel: () => undefined,
    openCloseDialog: () => undefined,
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

  useEffect(() => {
    if (!desktop) return undefined;
    return installBackupListener({
      listen: listenEvent,
      showFileMessage,
      setBusyLabel,
      trackNativeCall: (task) => guards.trackNativeCall(task),
      pendingBoardCreation: () => boardCreationRef.current,
      saveNow: () => closeHostRef.current.saveNow(),
      createWorkspaceBackup,
    });
  }, []);

  // ---- camera persistence and recent boards --------------------------------------

  const shown = shownEntry(screens);
  const shownBoardId = shown.kind === 'board' ? currentBoardId(document) : undefined;
  useEffect(() => {
    if (shownBoardId === undefined || boardOf(documentRef.current, shownBoardId) === undefined) return undefined;
    setSavedCameras(withCamera(savedCamerasRef.current, shownBoardId, camera));
    if (mode === 'benchmark') return undefined;
    const timer = setTimeout(requestSave, CAMERA_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [shownBoardId, camera, shown]);

  const recentScope = recentBoardsScope(mode, document.libraryId);
  const shownRoot = shown.kind === 'board' ? boardTrail[0] : undefined;
  useEffect(() => {
    if (recentScope !== undefined) setRecent(readRecentBoards(recentScope, shownRoot));
  }, [recentScope, shownRoot]);

  // ---- benchmark scripting object ------------------------------------------------

  useEffect(() => {
    if (mode !== 'benchmark') return;
    assignMivoraLab({
      getState: () => ({ doc: documentRef.current, viewport: cameraRef.current, engine: options.engine }),
      load: (dataset) => {
        const loaded = reconcileEdgeRelationships(
          typeof dataset === 'number' && demoBoard !== undefined ? generateDataset(demoBoard, dataset) : (dataset as WorkspaceDocument),
        );
        setDocument(loaded);
        setSavedCameras({});
        setBoardTrail([currentBoardId(loaded)]);
        setHistory({ past: [], future: [] });
        requestSave();
        setCamera(DATASET_CAMERA);
        announce(`Loaded ${loaded.placements.length.toLocaleString('en-US')} placements · same dataset in both engines`);
      },
    });
  });
  useEffect(() => (mode === 'benchmark' ? removeMivoraLab : undefined), []);

  // ---- drawing ------------------------------------------------------------------------

  const exportJson = () => {
    downloadJson(persistedDocument());
    announce(EXPORTED_ANNOUNCEMENT);
  };

  const menuItems: WorkspaceMenuItem[] = [
    { label: 'Inbox', onSelect: () => goToScreen(INBOX) },
    ...(history.past.length > 0 ? [{ label: 'Undo', onSelect: undo }] : []),
    ...(history.future.length > 0 ? [{ label: 'Redo', onSelect: redo }] : []),
    ...(desktop ? [{ label: 'Saved versions…', onSelect: () => void openSavedVersions() }] : []),
    { label: 'Export workspace…', onSelect: exportJson },
    { label: 'Settings…', onSelect: () => setDialogs((open) => ({ ...open, settings: 'workspace' })) },
  ];
  const menu = <WorkspaceMenuButton items={menuItems} open={menuOpen} onToggle={() => setMenuOpen((open) => !open)} />;
  const line = useMemo(
    () => statusLine({ saveStatus, sync: undefined, syncError: '', desktop }),
    [saveStatus, desktop],
  );

  let screen: ReactNode = null;
  if (shown.kind === 'board') {
    screen = (
      <BoardScreen
        document={document}
        boardTrail={boardTrail}
        statusLine={line}
        menu={menu}
        canUndo={history.past.length > 0}
        canRedo={history.future.length > 0}
        boardsButtonRef={boardsButtonRef}
        desktop={desktop}
        onShowBoards={() => goToScreen(OVERVIEW)}
        onRename={(title) => commitCommand({ type: 'renameBoard', title })}
        onOpenTrail={(id, path) => {
          openBoard(id, path);
          boardsButtonRef.current?.focus();
        }}
        onUndo={undo}
        onRedo={redo}
        canvas={
          <BoardCanvasSeam
            engine={options.engine}
            document={document}
            camera={camera}
            setCamera={setCamera}
            gestures={gesturesRef.current}
            commitCommand={commitCommand}
            beginText={beginText}
            draftText={draftText}
            endText={endText}
            undo={undo}
            redo={redo}
            announce={announce}
            dialogOpen={() => Object.values(dialogs).some((open) => open !== undefined)}
          />
        }
      />
    );
  } else if (shown.kind === 'boards') {
    screen = (
      <OverviewScreen
        document={document}
        recentBoards={recent}
        menu={menu}
        onOpenBoard={(id) => openBoard(id, [id])}
        onCreateBoard={() => setDialogs((open) => ({ ...open, newBoard: true }))}
      />
    );
  } else if (shown.kind === 'inbox') {
    screen = (
      <InboxScreen
        document={document}
        desktop={desktop}
        menu={menu}
        onShowBoards={() => goToScreen(OVERVIEW)}
        onQuickCapture={() => {
          openQuickCapture(null).catch((failure: unknown) => showFileMessage(rejectionText(failure)));
        }}
      />
    );
  }

  return (
    <div
      className="app-shell board-shell"
      ref={shellRef}
      data-search-version={searchVersion}
      onPointerDownCapture={(event) => {
        if (menuOpen && !(event.target instanceof Element && event.target.closest('[data-menu-anchor]'))) setMenuOpen(false);
      }}
    >
      {screen}
      <AnnouncementRegion text={announcement} />
      <Notices
        busyLabel={busyLabel}
        fileMessage={fileMessage}
        updateDownloading={updateDownloading}
        captureNotice={captureNotice}
        saveError={saveError}
        saveStatus={saveStatus}
        onDismissFileMessage={() => setFileMessage('')}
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
      {dialogs.savedVersions === undefined ? null : (
        <SavedVersionsDialog
          versions={dialogs.savedVersions}
          busy={busyLabel !== ''}
          notice={busyLabel !== '' ? `${busyLabel}…` : fileMessage}
          onRestore={(revision) => void restoreVersion(revision)}
          onClose={() => setDialogs((open) => ({ ...open, savedVersions: undefined }))}
        />
      )}
      {dialogs.settings === undefined ? null : (
        <SettingsDialog
          page={dialogs.settings}
          desktop={desktop}
          lab={options.lab}
          busy={busyLabel !== ''}
          syncNeedsReview={false}
          linkPreviews={preferences.linkPreviews}
          onLinkPreviewsChange={preferences.setLinkPreviews}
          appearanceDefaults={preferences.appearanceDefaults}
          onAppearanceDefault={preferences.setAppearanceDefault}
          actions={{ exportJson, openSavedVersions: desktop ? () => void openSavedVersions() : undefined }}
          onPage={(page) => setDialogs((open) => ({ ...open, settings: page }))}
          onClose={() => setDialogs((open) => ({ ...open, settings: undefined }))}
        />
      )}
      {dialogs.newBoard === undefined ? null : (
        <NewBoardDialog onCreate={createBoard} onClose={() => setDialogs((open) => ({ ...open, newBoard: undefined }))} />
      )}
    </div>
  );
}

