// Every controller of the workspace window, made once and together: each is
// handed the others it works with and what only the page has, which it
// reaches through the page at the moment it acts, since the controllers
// outlive every drawing.

import { systemAppearanceMode } from '../../../canvas/deviceAdapters';
import { defaultAppearance, type AppearanceDefaults } from '../../../board/appearance';
import type { Id, LocalHistory, WorkspaceDocument } from '../../../model/document';
import { reconcileEdgeRelationships } from '../../../model/relationships';
import { initialUndoHistory } from '../../../model/undo';
import { validateWorkspace } from '../../../model/validate';
import { PAGE_ORIGINAL_READERS } from '../../../capture/pageOriginalReaders';
import { makePreviewOriginal } from '../../../media/previews';
import { uploadOriginalFile } from '../../../media/uploads';
import { fetchSavedVersion, listSavedVersions } from '../../../store/savedVersions';
import { voiceCloseHost } from '../../../voice/voiceGate';
import { announceBoardChange } from '../../../canvas/overview/useBoardMotion';
import { readMaterialFromOriginal } from '../../actions/originals';
import { generateDataset } from '../../benchmarkDataset';
import { kBrowserDocumentKey } from '../../browserDocument';
import { isClosing } from '../../closingGate';
import { runLabReplay } from '../../lab/labReplay';
import { writeJsonPreference } from '../../preferences';
import type { EngineId } from '../../runMode';
import { exportDocumentMarkdown, exportTranscriptText, exportWorkspaceJson } from '../../textExports';
import { chooseOriginal, uploadOriginal } from '../../uploads';
import {
  cancelPreparedUpdate,
  cancelUpdateDownload,
  closeWorkspace,
  connectSync,
  exportArchive,
  installPreparedUpdate,
  reconnectSync,
  saveSyncedWorkspace,
  saveWorkspace,
  syncProjectionDocument,
  syncStatus,
  syncWorkspace,
} from '../../workspaceCalls';
import type { BoardActionRunner } from '../BoardCanvasSeam';
import { requestClose as runCloseProtocol } from '../closeProtocol';
import type { CloseHost } from '../closeProtocol';
import { downloadText } from '../downloadText';
import { trackProbes } from '../materials/trackTools';
import { readDataUrl } from '../readDataUrl';
import type { WorkGuards } from '../workGuards';
import type { SyncFrame } from '../background/syncLoop';
import { BenchmarkLab } from './benchmarkLab';
import { BoardCreationDialogs } from './boardCreationDialogs';
import { BoardCreationFlow } from './boardCreationFlow';
import { FileChoosers } from './fileChoosers';
import { FileImports } from './fileImports';
import { createFrameControllers, type FrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { MaterialActions } from './materialActions';
import { MaterialViewing } from './materialViewing';
import { noticeActions, type NoticeActions } from './noticeActions';
import { OrganizeCards } from './organizeCards';
import { PageFreeze } from './pageFreeze';
import { SavedVersionsFlow } from './savedVersionsFlow';
import { searchActions, type SearchActions } from './searchActions';
import { windowArchiveHosts, type WindowArchiveHosts } from './windowArchives';
import { windowCloseHost } from './windowClose';
import { WindowCommands } from './windowCommands';
import { WindowExports } from './windowExports';
import { SyncActivity, windowSyncFrame } from './windowSync';
import { windowVoice, type VoiceParts } from './windowVoice';
import type { WorkspaceHost } from './workspaceController';

/** What the window opens with. */
export interface WindowSetup {
  readonly mode: WorkspaceHost['mode'];
  readonly engine: EngineId;
  readonly initial: WorkspaceDocument;
  /** The saved undo states of a desktop workspace. */
  readonly undoHistory?: LocalHistory;
  /** What benchmark datasets are generated from. */
  readonly demoBoard?: WorkspaceDocument;
}

/** What only the page has: its elements, the canvas's selection and actions, and its hooks as drawn last. */
export interface WindowPage {
  /** The window's root element, which holds the canvas. */
  shell(): HTMLElement | null | undefined;
  imageInput(): HTMLInputElement | null;
  slotInput(): HTMLInputElement | null;
  selectedSection(): Id | undefined;
  selection(): readonly Id[];
  readonly runOnCanvas: BoardActionRunner;
  openSearch(scope: 'content' | 'material'): void;
  closeSearch(): void;
  searchOpen(): boolean;
  /** The appearance defaults the window shows now. */
  appearanceDefaults(): AppearanceDefaults;
  reviewProjectExport(): void;
}

export interface WindowControllers extends FrameControllers {
  readonly notices: FrameNotices;
  /** Set by the sync loop while it runs; every guard honours it. */
  readonly activity: SyncActivity;
  readonly guards: WorkGuards;
  readonly lab: BenchmarkLab;
  readonly savedVersions: SavedVersionsFlow;
  readonly creation: BoardCreationFlow;
  readonly boardDialogs: BoardCreationDialogs;
  readonly freeze: PageFreeze;
  readonly closeHost: CloseHost;
  readonly commands: WindowCommands;
  readonly voiceParts: VoiceParts;
  readonly voice: ReturnType<typeof windowVoice>;
  readonly syncFrame: SyncFrame;
  readonly exports: WindowExports;
  readonly noticeAnswers: NoticeActions;
  readonly viewing: MaterialViewing;
  readonly actions: MaterialActions;
  readonly organizer: OrganizeCards;
  readonly imports: FileImports;
  readonly choosers: FileChoosers;
  readonly archiveHosts: WindowArchiveHosts;
  readonly searchResults: SearchActions;
  /** Focuses the canvas once the next frame is drawn. */
  readonly focusCanvas: () => void;
}

const windowSize = () => ({ width: window.innerWidth, height: window.innerHeight });
const newId = () => crypto.randomUUID();
const storeInPage = (document: WorkspaceDocument) => writeJsonPreference(kBrowserDocumentKey, document);

export function createWindowControllers(setup: WindowSetup, page: WindowPage): WindowControllers {
  const { mode } = setup;
  const desktop = mode === 'desktop';
  const notices = new FrameNotices();
  const activity = new SyncActivity();
  const syncedSavePending = () => activity.pendingSyncedSave !== undefined;
  // The board creation flow needs the document's controller, which waits for it while it runs.
  let creation: BoardCreationFlow | undefined;
  const boardCreationRunning = () => creation?.running() !== undefined;
  const frame = createFrameControllers(
    {
      mode,
      save: saveWorkspace,
      storeInPage,
      boardCreationRunning,
      closing: isClosing,
      syncedSavePending,
      boardChanging: announceBoardChange,
      announce: notices.announce,
      closeSearch: () => page.closeSearch(),
    },
    reconcileEdgeRelationships(setup.initial),
    initialUndoHistory(setup.undoHistory, desktop),
  );
  const { workspace, views, materials } = frame;
  const { demoBoard } = setup;
  const lab = new BenchmarkLab(
    workspace,
    views,
    {
      generate: (size) => (demoBoard === undefined ? undefined : generateDataset(demoBoard, size)),
      announce: notices.announce,
      replay: runLabReplay,
    },
    setup.engine,
  );
  const guards = guardsShowing(notices, {
    closeMenu: () => views.setMenuOpen(false),
    pendingSyncedSave: () => activity.pendingSyncedSave,
  });
  const savedVersions = new SavedVersionsFlow(workspace, views, {
    runBusyTask: (label, task) => guards.runBusyTask(label, task),
    listVersions: listSavedVersions,
    fetchVersion: fetchSavedVersion,
    showFileMessage: notices.showFileMessage,
  });
  creation = new BoardCreationFlow(workspace, views, {
    mode,
    save: saveWorkspace,
    storeInPage,
    nativeCallsInFlight: () => guards.nativeCallsInFlight(),
    trackNativeCall: (task) => guards.trackNativeCall(task),
    syncedSavePending,
    closing: isClosing,
    newId,
  });
  const boardDialogs = new BoardCreationDialogs(creation, workspace, views, {
    appearance: () => defaultAppearance(page.appearanceDefaults(), systemAppearanceMode()),
    windowSize,
    canvasSize: () => {
      const box = page.shell()?.getBoundingClientRect();
      return { width: box?.width || window.innerWidth, height: box?.height || window.innerHeight };
    },
    selectedSection: () => page.selectedSection(),
    storeImage: desktop ? uploadOriginalFile : undefined,
    newId,
  });
  // Closing freezes the page for good; a synced save only while it is stored.
  const freeze = new PageFreeze(() => page.shell()?.parentElement, isClosing);
  const closeHost = windowCloseHost(workspace, notices, guards, {
    ...voiceCloseHost,
    setFrozen: freeze.setFrozen,
    syncing: () => activity.syncing,
    closeWorkspace,
    installPreparedUpdate,
    cancelPreparedUpdate,
  });
  const commands = new WindowCommands(workspace, views, {
    openSearch: (scope) => page.openSearch(scope),
    searchOpen: () => page.searchOpen(),
    focusMenuButton: () => page.shell()?.querySelector<HTMLElement>('.workspace-menu-button')?.focus(),
    closing: isClosing,
    syncedSavePending,
    exportProject: () => page.reviewProjectExport(),
  });
  const voiceParts: VoiceParts = {
    workspace,
    views,
    materials,
    notices,
    guards,
    documentHeld: () => activity.holdsDocument(isClosing()),
    requestClose: () => runCloseProtocol(closeHost, false),
    probe: (hash, mime) => trackProbes.probe(hash, mime),
  };
  const syncFrame = windowSyncFrame(
    { workspace, views, guards, activity, boardCreationRunning, freeze: freeze.forSyncedSave },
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
  );
  const exports = new WindowExports(workspace, notices, guards, desktop, {
    download: downloadText,
    exportWorkspaceJson,
    exportDocumentMarkdown,
    exportTranscriptText,
    exportArchive: (document) => exportArchive(document),
  });
  const canvasSize = () => {
    const box = page.shell()?.getBoundingClientRect();
    return { width: box?.width ?? window.innerWidth, height: box?.height ?? window.innerHeight };
  };
  const focusCanvas = () => requestAnimationFrame(() => page.shell()?.querySelector<HTMLElement>('.stage')?.focus());
  const actions = new MaterialActions(workspace, views, materials, {
    windowSize,
    canvasSize,
    focusCanvas,
    newId,
    now: () => new Date().toISOString(),
    announce: notices.announce,
    showFileMessage: notices.showFileMessage,
    clearCaptureNotice: () => notices.setCaptureNotice(''),
  });
  const imports = new FileImports(workspace, {
    desktop,
    runBusyTask: (label, task) => guards.runBusyTask(label, task),
    uploadOriginal,
    chooseOriginal,
    readMaterial: (original, id, revisionId) => readMaterialFromOriginal(original, id, revisionId, PAGE_ORIGINAL_READERS),
    makeImagePreview: (file, originalHash) => makePreviewOriginal(file, originalHash, 'image'),
    readDataUrl,
    newId,
    announce: notices.announce,
    showFileMessage: notices.showFileMessage,
    setCaptureNotice: notices.setCaptureNotice,
  });
  return {
    ...frame,
    notices,
    activity,
    guards,
    lab,
    savedVersions,
    creation,
    boardDialogs,
    freeze,
    closeHost,
    commands,
    voiceParts,
    voice: windowVoice(voiceParts),
    syncFrame,
    exports,
    noticeAnswers: noticeActions({ workspace, views, notices, exports }, { cancelUpdateDownload }),
    viewing: new MaterialViewing(
      { workspace, views, materials, notices, exports },
      { desktop, windowSize, selection: () => page.selection() },
    ),
    actions,
    organizer: new OrganizeCards(workspace, views, {
      runOnCanvas: (build) => page.runOnCanvas(build),
      canvasSelection: () => page.selection(),
      focusCanvas,
    }),
    imports,
    choosers: new FileChoosers(imports, desktop, { image: () => page.imageInput(), slot: () => page.slotInput() }),
    archiveHosts: windowArchiveHosts({ workspace, views, notices, guards }),
    searchResults: searchActions(
      { workspace, views, materials, actions },
      { canvasSize, afterDrawing: (run) => requestAnimationFrame(() => run()) },
    ),
    focusCanvas,
  };
}
