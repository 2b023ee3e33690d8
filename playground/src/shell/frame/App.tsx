// The workspace window's root view. The window's state and flows are the
// controllers' in ./controller, made once together: the document, its
// history and saving; the screens, cameras, dialogs and material views; the
// notices; and each flow from saved versions to sync. This view hands them
// what only the page has (its elements and the search, preference and
// export hooks), subscribes to their snapshots and lays out the screen
// shown, the material view and the dialogs, each drawn by a layout
// component of its own.

import { useState } from 'react';
import type { LocalHistory, WorkspaceDocument } from '../../model/document';
import { useWorkspacePreferences } from '../settings/workspacePreferences';
import type { PageOptions, RunMode } from '../runMode';
import { MaterialViewLayer } from './MaterialViewLayer';
import { BoardDialogLayer } from './BoardDialogLayer';
import { ShownScreen } from './ShownScreen';
import { WindowDialogLayer } from './WindowDialogLayer';
import { PageFileInputs } from './PageFileInputs';
import { WindowMiniPlayer } from './materials/WindowMiniPlayer';
import { WindowNotices } from './WindowNotices';
import { WindowMenu } from './WindowMenu';
import { WindowSearchButton } from './WindowSearchButton';
import { viewedMaterial as viewedMaterialOf } from './controller/materialViewing';
import { canvasOperations, windowIntake } from './controller/canvasOperations';
import { useBoardsButtonFocus } from './controller/useBoardsButtonFocus';
import { useWindowControllers } from './controller/useWindowControllers';
import { useWindowPage } from './controller/useWindowPage';
import { useWindowFlows } from './controller/useWindowFlows';
import { useWindowServices } from './controller/useWindowServices';
import { useShownScreen } from './controller/useShownScreen';
import { useQuickCaptureOpening } from './controller/useQuickCaptureOpening';
import { useWindowBars } from './useWindowBars';
import { WindowVoiceCapture } from './WindowVoiceCapture';
import { WindowShell } from './WindowShell';
import { useWorkspaceSearch } from './workspaceSearchSeam';
import { TranscriptionContext } from '../../voice/transcription';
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
  const { workspace, views, materials, notices, lab, voice, boardDialogs, commands, choosers } = controllers;
  const { workspaceState, screenState, noticeState, labState, boardCreation } = snapshots;
  const { document, history, saveStatus, saveError, searchVersion } = workspaceState;
  const { busyLabel, fileMessage } = noticeState;
  const { dialogs, materialView, menuOpen } = screenState;
  const [placing, setPlacing] = useState(false);

  const workspaceSearch = useWorkspaceSearch();
  latest.search = workspaceSearch;
  useBoardsButtonFocus(views, boardsButtonRef);
  const preferences = useWorkspacePreferences(notices.announce);
  latest.appearanceDefaults = preferences.appearanceDefaults;

  const flows = useWindowFlows(controllers, desktop, preferences.linkPreviews);
  const { webCapture, sync, syncDialog, projectExport, archiveImport } = flows;
  latest.projectExport = projectExport;
  useWindowServices(mode, controllers, webCapture.queueLinkPreview);

  const { shown, shownBoardId, recent } = useShownScreen(mode, controllers, workspaceState, screenState);
  const captureSources = { workspace, views, shellRef, selectedSectionRef, selectionRef };
  const openCapture = useQuickCaptureOpening(desktop, captureSources, notices.showFileMessage);
  const bars = useWindowBars({ mode, document, history, shown, busyLabel, saveStatus, sync });
  const searchHost = { document, desktop, searchVersion, recentBoards: recent, currentBoard: shownBoardId, ...controllers.searchResults };

  const intake = windowIntake(controllers, { quickCapture: openCapture, queueLinkPreview: webCapture.queueLinkPreview });
  const operations = canvasOperations(
    { desktop, busyLabel, history },
    { views, materials, newNestedBoard: (nestedAt) => boardDialogs.openNewBoard(nestedAt), intake },
  );

  return (
    <WindowShell shellRef={shellRef} searchVersion={searchVersion} menuOpen={menuOpen} views={views}>
      {/* The material dialogs sit inside both, so a voice note's dialog and the
          source view learn the speech model's status and show the recording. */}
      <TranscriptionContext.Provider value={flows.transcription}>
        <WindowVoiceCapture desktop={desktop} capture={voice.capture}>
          <ShownScreen
            shown={shown}
            document={document}
            desktop={desktop}
            options={options}
            screenState={screenState}
            engine={labState.engine}
            statusLine={bars.statusLine}
            menu={<WindowMenu state={bars.menuState} open={menuOpen} views={views} commands={commands} />}
            searchButton={(tooltip) => <WindowSearchButton tooltip={tooltip} search={workspaceSearch} />}
            recentBoards={recent}
            appearanceDefaults={preferences.appearanceDefaults}
            boardsButtonRef={boardsButtonRef}
            workspace={workspace}
            views={views}
            materials={materials}
            organizer={controllers.organizer}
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
            announce={notices.announce}
          />
          {desktop && materialView === undefined ? (
            <WindowMiniPlayer document={document} onOpen={(player) => materials.openMediaPlayer(player)} />
          ) : null}
          <WindowNotices notices={noticeState} saveError={saveError} saveStatus={saveStatus} actions={controllers.noticeAnswers} />
          <PageFileInputs imageRef={imageInputRef} slotRef={slotInputRef} choosers={choosers} />
          <MaterialViewLayer
            document={document}
            desktop={desktop}
            view={materialView}
            material={viewedMaterialOf(document, materialView)}
            workspace={workspace}
            views={views}
            materials={materials}
            viewing={controllers.viewing}
            exports={controllers.exports}
            webCapture={webCapture}
            announce={notices.announce}
            focusCanvas={controllers.focusCanvas}
          />
          <BoardDialogLayer
            document={document}
            desktop={desktop}
            dialogs={dialogs}
            views={views}
            materials={materials}
            actions={controllers.actions}
            organizer={controllers.organizer}
          />
          <WindowDialogLayer
            document={document}
            desktop={desktop}
            lab={options.lab}
            dialogs={dialogs}
            views={views}
            actions={controllers.actions}
            exports={controllers.exports}
            savedVersions={controllers.savedVersions}
            benchmark={lab}
            benchmarkState={labState}
            boardDialogs={boardDialogs}
            boardCreation={boardCreation}
            preferences={preferences}
            saveStatus={saveStatus}
            busyLabel={busyLabel}
            fileMessage={fileMessage}
            syncNeedsReview={bars.syncNeedsReview}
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
    </WindowShell>
  );
}
