// The window's own dialogs, drawn from the controllers in the order the window
// stacks them: the canvas lab, relationships, the Trash, saved versions, the
// dialogs of the search, sync and archive flows, settings, and the New board
// and Templates dialogs.

import type { ReactNode } from 'react';
import type { WorkspaceDocument } from '../../model/document';
import type { WorkspacePreferences } from '../settings/workspacePreferences';
import type { BenchmarkLab, LabSnapshot } from './controller/benchmarkLab';
import type { BoardCreationDialogs } from './controller/boardCreationDialogs';
import type { BoardCreationState } from './controller/boardCreationFlow';
import type { MaterialActions } from './controller/materialActions';
import type { SavedVersionsFlow } from './controller/savedVersionsFlow';
import type { FrameDialogs, ScreenController } from './controller/screenController';
import type { WindowExports } from './controller/windowExports';
import {
  CanvasLabDialog,
  NewBoardDialog,
  RelationshipForm,
  SavedVersionsDialog,
  SettingsDialog,
  TemplatesDialog,
  TrashList,
} from './onDemandViews';

export interface WindowDialogLayerProps {
  readonly document: WorkspaceDocument;
  readonly desktop: boolean;
  /** The canvas lab's controls are offered. */
  readonly lab: boolean;
  readonly dialogs: FrameDialogs;
  readonly views: ScreenController;
  readonly actions: MaterialActions;
  readonly exports: WindowExports;
  readonly savedVersions: SavedVersionsFlow;
  readonly benchmark: BenchmarkLab;
  readonly benchmarkState: LabSnapshot;
  readonly boardDialogs: BoardCreationDialogs;
  readonly boardCreation: BoardCreationState;
  readonly preferences: WorkspacePreferences;
  readonly saveStatus: string;
  readonly busyLabel: string;
  readonly fileMessage: string;
  readonly syncNeedsReview: boolean;
  /** The dialogs the search, sync and archive flows draw for themselves. */
  readonly flowViews: ReactNode;
  readonly openSync: () => void;
  readonly importArchive: () => void;
}

export function WindowDialogLayer(props: WindowDialogLayerProps) {
  const { document, desktop, lab, dialogs, views, actions, exports, savedVersions, benchmark, boardDialogs, boardCreation, preferences } = props;
  const { saveStatus, busyLabel, fileMessage, syncNeedsReview, flowViews, openSync, importArchive } = props;
  const { engine, datasetSize, replayReport } = props.benchmarkState;
  return (
    <>
      {dialogs.canvasLab === undefined ? null : (
        <CanvasLabDialog
          lab={lab}
          engine={engine}
          datasetSize={datasetSize}
          saveStatus={saveStatus}
          onEngine={benchmark.setEngine}
          onDataset={benchmark.loadDataset}
          onReplay={(replayMode) => void benchmark.replay(replayMode)}
          onExportJson={() => exports.exportJson()}
          onResetStudy={() => benchmark.resetStudy()}
          onInteractionGuide={() => views.setDialog({ canvasLab: undefined, interactionGuide: true })}
          onClose={() => views.setDialog({ canvasLab: undefined })}
        />
      )}
      {lab ? <output className="zoom-replay-report" role="status">{replayReport}</output> : null}
      {dialogs.relationship === undefined ? null : (
        <RelationshipForm
          document={document}
          target={dialogs.relationship}
          onSave={(command) => actions.saveRelationship(command)}
          onRemove={(relationshipId) => actions.removeRelationship(relationshipId)}
          onClose={() => views.setDialog({ relationship: undefined })}
        />
      )}
      {dialogs.trashList === undefined ? null : (
        <TrashList document={document} onRestore={(materialId) => actions.restoreMaterial(materialId)} onClose={() => views.setDialog({ trashList: undefined })} />
      )}
      {dialogs.savedVersions === undefined ? null : (
        <SavedVersionsDialog
          versions={dialogs.savedVersions}
          busy={busyLabel !== ''}
          notice={busyLabel !== '' ? `${busyLabel}…` : fileMessage}
          onRestore={(revision) => void savedVersions.restore(revision)}
          onClose={() => views.setDialog({ savedVersions: undefined })}
        />
      )}
      {flowViews}
      {dialogs.settings === undefined ? null : (
        <SettingsDialog
          page={dialogs.settings}
          desktop={desktop}
          lab={lab}
          busy={busyLabel !== ''}
          syncNeedsReview={syncNeedsReview}
          linkPreviews={preferences.linkPreviews}
          onLinkPreviewsChange={preferences.setLinkPreviews}
          appearanceDefaults={preferences.appearanceDefaults}
          onAppearanceDefault={preferences.setAppearanceDefault}
          actions={{
            exportJson: () => exports.exportJson(),
            openTrash: () => views.setDialog({ trashList: true }),
            openSync: desktop ? openSync : undefined,
            openSavedVersions: desktop ? () => void savedVersions.open() : undefined,
            exportArchive: desktop ? () => void exports.exportArchive() : undefined,
            importArchive: desktop ? importArchive : undefined,
          }}
          onPage={(page) => views.setDialog({ settings: page })}
          onClose={() => views.setDialog({ settings: undefined })}
        />
      )}
      {dialogs.newBoard === undefined ? null : (
        <NewBoardDialog
          nested={dialogs.newBoard.nestedAt !== undefined}
          pending={boardCreation.pending}
          error={boardCreation.error}
          onCreate={(name) => boardDialogs.submitNewBoard(name)}
          onUseTemplate={() => boardDialogs.useTemplate()}
          onClose={() => boardDialogs.closeNewBoard()}
        />
      )}
      {dialogs.templates === undefined ? null : (
        <TemplatesDialog
          nested={dialogs.templates.nestedAt !== undefined}
          pending={boardCreation.pending}
          error={boardCreation.error}
          onCreate={(choice) => boardDialogs.createFromTemplate(choice)}
          onClearError={() => boardDialogs.clearError()}
          onClose={() => views.setDialog({ templates: undefined })}
        />
      )}
    </>
  );
}
