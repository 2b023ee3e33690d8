// What the board canvas may ask of the window: opening materials and the
// dialogs its cards lead to, bringing files in, and the state its tools
// follow. Importing a source file and Quick Capture reach native code, so
// only the desktop window offers them.

import type { Point } from '../../../board/geometry';
import type { LocalHistory } from '../../../model/document';
import type { BoardToolOperations } from '../BoardCanvasSeam';
import { cardReference } from '../materials/mediaShortcuts';
import type { FileChoosers } from './fileChoosers';
import type { FileImports } from './fileImports';
import type { MaterialNavigation } from './materialNavigation';
import type { ScreenController } from './screenController';

export interface CanvasOperationsState {
  readonly desktop: boolean;
  /** The busy notice's label; empty while nothing runs. */
  readonly busyLabel: string;
  readonly history: Pick<LocalHistory, 'past' | 'future'>;
}

export type CanvasIntake = Required<
  Pick<BoardToolOperations, 'addImage' | 'importFile' | 'importFiles' | 'importSourceFile' | 'queueLinkPreview' | 'quickCapture'>
>;

export interface CanvasOperationsParts {
  readonly views: ScreenController;
  readonly materials: MaterialNavigation;
  readonly newNestedBoard: (point: Point) => void;
  readonly intake: CanvasIntake;
}

export function canvasOperations(state: CanvasOperationsState, parts: CanvasOperationsParts): BoardToolOperations {
  const { views, materials, intake } = parts;
  const { desktop } = state;
  return {
    desktop,
    busy: state.busyLabel !== '',
    canUndo: state.history.past.length > 0,
    canRedo: state.history.future.length > 0,
    openMaterial: (materialId, mode) => materials.openMaterial(materialId, mode),
    editRelationship: (id, edgeId) => views.setDialog({ relationship: { kind: 'edit', id, edgeId } }),
    newNestedBoard: (point) => parts.newNestedBoard(point),
    moveToTrash: (materialId) => views.setDialog({ trashConfirmation: materialId }),
    filmOutline: (materialIds) => views.setDialog({ filmOutline: materialIds }),
    moveToBoard: (placementId) => views.setDialog({ arrange: { placementId, transferOnly: true } }),
    addImage: intake.addImage,
    importFile: intake.importFile,
    importFiles: intake.importFiles,
    ...(desktop ? { importSourceFile: intake.importSourceFile } : {}),
    ...(desktop ? { quickCapture: intake.quickCapture } : {}),
    queueLinkPreview: intake.queueLinkPreview,
    openReference: (materialId, fromExcerpt, action) => {
      const reference = cardReference(fromExcerpt, action);
      materials.openReference(materialId, reference.force, reference.action);
    },
  };
}

export interface WindowIntakeParts {
  readonly choosers: Pick<FileChoosers, 'addImage' | 'importSourceFile'>;
  readonly imports: Pick<FileImports, 'importFile' | 'importFiles'>;
}

/** What brings files into the window; Quick Capture and the link previews belong to the page's hooks. */
export function windowIntake(
  { choosers, imports }: WindowIntakeParts,
  page: Pick<CanvasIntake, 'quickCapture' | 'queueLinkPreview'>,
): CanvasIntake {
  return {
    addImage: (point) => choosers.addImage(point),
    importFile: (file, point, origin) => imports.importFile(file, point, origin),
    importFiles: (files, point) => imports.importFiles(files, point),
    importSourceFile: (point) => choosers.importSourceFile(point),
    quickCapture: page.quickCapture,
    queueLinkPreview: page.queueLinkPreview,
  };
}
