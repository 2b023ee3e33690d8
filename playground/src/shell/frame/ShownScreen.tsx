// The screen the window shows, drawn from the controllers: the board with its
// canvas, the boards overview, or the Inbox, each with the search button and
// the workspace menu.

import { useEffect, type ReactNode, type RefObject } from 'react';
import type { ScreenEntry } from '../../board/navigation';
import { BoardAppearancePanel } from '../../canvas/BoardAppearancePanel';
import type { Id, WorkspaceDocument } from '../../model/document';
import type { PageOptions } from '../runMode';
import type { WatchedRef } from './background/watchedRef';
import type { BoardActionRunner, BoardToolOperations } from './BoardCanvasSeam';
import type { BoardCreationDialogs } from './controller/boardCreationDialogs';
import type { LabSnapshot } from './controller/benchmarkLab';
import type { MaterialNavigation } from './controller/materialNavigation';
import type { OrganizeCards } from './controller/organizeCards';
import type { ScreenController, ScreenSnapshot } from './controller/screenController';
import type { WindowCommands } from './controller/windowCommands';
import type { WorkspaceController } from './controller/workspaceController';
import type { Material } from '../../model/material';
import type { AppearanceDefaults } from '../../board/appearance';
import { BoardCanvasSeam, prefetchBoardCanvas } from './onDemandViews';
import { BoardScreen, InboxScreen, OverviewScreen } from './Screens';
import { OVERVIEW } from './screens';
import type { StatusLine } from './statusLine';

export interface ShownScreenProps {
  readonly shown: ScreenEntry;
  readonly document: WorkspaceDocument;
  readonly desktop: boolean;
  readonly options: Pick<PageOptions, 'lab' | 'organizeCards'>;
  readonly screenState: ScreenSnapshot;
  readonly engine: LabSnapshot['engine'];
  readonly statusLine: StatusLine;
  readonly menu: ReactNode;
  readonly searchButton: (tooltip: string) => ReactNode;
  readonly recentBoards: readonly Id[];
  readonly appearanceDefaults: AppearanceDefaults;
  readonly boardsButtonRef: RefObject<HTMLButtonElement | null>;
  readonly workspace: WorkspaceController;
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly organizer: OrganizeCards;
  readonly boardDialogs: BoardCreationDialogs;
  readonly commands: WindowCommands;
  /** What the canvas keeps the window told of, and the way the window's dialogs act on it. */
  readonly selectedSectionRef: WatchedRef<Id | undefined>;
  readonly selectionRef: WatchedRef<readonly Id[]>;
  readonly actionRunnerRef: { current: BoardActionRunner | undefined };
  readonly placing: boolean;
  readonly onPlacingChange: (placing: boolean) => void;
  readonly fillSlot: (material: Material) => void;
  readonly operations: BoardToolOperations;
  readonly openCapture: () => void;
  readonly announce: (text: string) => void;
}

export function ShownScreen(props: ShownScreenProps) {
  const { shown, document, desktop, menu, searchButton, views, materials, boardDialogs } = props;
  useEffect(prefetchBoardCanvas, []);
  if (shown.kind === 'board') return <BoardScreenLayout {...props} />;
  if (shown.kind === 'boards') {
    return (
      <OverviewScreen
        document={document}
        recentBoards={props.recentBoards}
        menu={
          <>
            {searchButton('Search (Ctrl+K)')}
            {menu}
            <button type="button" className="boards-overview-templates" onClick={() => views.setDialog({ templates: {} })}>
              Templates
            </button>
          </>
        }
        onOpenBoard={(id) => views.openBoard(id, [id])}
        onCreateBoard={() => boardDialogs.openNewBoard()}
      />
    );
  }
  if (shown.kind !== 'inbox') return null;
  return (
    <InboxScreen
      document={document}
      desktop={desktop}
      menu={
        <>
          {searchButton('Search (Ctrl+K)')}
          {menu}
        </>
      }
      onShowBoards={() => views.goToScreen(OVERVIEW)}
      onQuickCapture={props.openCapture}
      onOpenMaterial={(materialId) => materials.openMaterial(materialId)}
      onPlace={(materialId) => views.setDialog({ placeFromInbox: materialId })}
    />
  );
}

function BoardScreenLayout(props: ShownScreenProps) {
  const { document, desktop, options, screenState, menu, searchButton, boardsButtonRef, workspace, views, materials, organizer, boardDialogs, commands } = props;
  const { appearanceOpen, appearancePreview } = screenState;
  return (
    <BoardScreen
      document={document}
      boardTrail={screenState.boardTrail}
      statusLine={props.statusLine}
      menu={
        <>
          {searchButton('Search material · Ctrl+K')}
          {menu}
        </>
      }
      boardsButtonRef={boardsButtonRef}
      desktop={desktop}
      onShowBoards={() => views.goToScreen(OVERVIEW)}
      onNewNestedBoard={() => boardDialogs.openNestedInView()}
      onRename={(title) => workspace.commitCommand({ type: 'renameBoard', title })}
      onInteractionGuide={() => views.setDialog({ interactionGuide: true })}
      listView={screenState.listView}
      onListView={(shown) => views.setListView(shown)}
      onReadMaterial={(materialId) => materials.openMaterial(materialId, 'read')}
      placing={props.placing}
      appearancePanel={appearanceOpen ? (
        <BoardAppearancePanel
          document={document}
          lab={options.lab}
          defaults={props.appearanceDefaults}
          preview={appearancePreview}
          onPreview={(preview) => views.setAppearancePreview(preview)}
          commitCommand={(command) => workspace.commitCommand(command)}
          onNewBoardDefaults={() => views.setDialog({ settings: 'appearance' })}
          close={() => views.setAppearanceOpen(false)}
        />
      ) : null}
      {...(options.organizeCards ? { onOrganizeCards: () => organizer.open() } : {})}
      onOpenTrail={(id, path) => {
        views.openBoard(id, path);
        boardsButtonRef.current?.focus();
      }}
      canvas={
        <BoardCanvasSeam
          engine={props.engine}
          lab={options.lab}
          previewAppearance={appearancePreview}
          document={document}
          camera={views.camera}
          gestures={workspace.gestures}
          commitCommand={(command) => workspace.commitCommand(command)}
          boardKeys={commands.boardKeys}
          beginText={(materialId) => workspace.beginText(materialId)}
          draftText={(materialId, fields) => workspace.draftText(materialId, fields)}
          endText={() => workspace.endText()}
          undo={() => workspace.undo()}
          redo={() => workspace.redo()}
          announce={props.announce}
          dialogOpen={() => commands.dialogOpen()}
          selectRequest={screenState.selectRequest}
          selectedSectionRef={props.selectedSectionRef}
          selectionRef={props.selectionRef}
          actionRunnerRef={props.actionRunnerRef}
          fillSlot={props.fillSlot}
          onPlacingChange={props.onPlacingChange}
          operations={props.operations}
        />
      }
    />
  );
}
