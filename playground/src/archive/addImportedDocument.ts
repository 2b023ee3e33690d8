// Puts an imported workspace into the open one as the user sees it: nested
// under a card at the middle of the window (or as a new project), opened, and
// undone in a single step.

import { toWorld } from '../board/camera';
import type { BoardView, Id, IdMap, WorkspaceDocument } from '../model/document';
import { newId } from '../model/document';
import { reconcileEdgeRelationships } from '../model/relationships';
import { mergeImportedDocument, type MergeResult } from './mergeImportedDocument';

export interface ImportTarget {
  /** Ends the text edit in progress, recording it as an undo step when it changed a material. */
  endText(): void;
  /** The current document with its view state, as it would be saved. */
  currentDocument(): WorkspaceDocument;
  /** The camera of the board shown in the window. */
  camera(): BoardView;
  /** The board path now shown, a root board first. */
  boardTrail(): readonly Id[];
  rememberCameras(views: IdMap<BoardView>): void;
  /** Replaces the open document and opens `entry` with the board path `trail`. */
  showDocument(document: WorkspaceDocument, entry: Id, trail: readonly Id[]): void;
  /** Puts `before` on the undo history. */
  recordUndoStep(before: WorkspaceDocument): void;
}

function trailOf(result: MergeResult, projectRoot: Id | undefined, currentTrail: readonly Id[]): readonly Id[] {
  if (projectRoot !== undefined) return [result.entry];
  if (result.restored) return result.doc.boardTrail ?? [result.entry];
  return [...currentTrail, result.entry];
}

export function addImportedDocument(
  target: ImportTarget,
  document: WorkspaceDocument,
  alwaysNest: boolean,
  projectRoot?: Id,
): MergeResult {
  target.endText();
  const before = target.currentDocument();
  const point = toWorld({ x: window.innerWidth / 2, y: window.innerHeight / 2 }, target.camera());
  const result = mergeImportedDocument(before, reconcileEdgeRelationships(document), point, newId, {
    alwaysNest,
    ...(projectRoot !== undefined && { projectRoot }),
  });
  target.rememberCameras(result.doc.boardViews ?? {});
  target.showDocument(result.doc, result.entry, trailOf(result, projectRoot, target.boardTrail()));
  target.recordUndoStep(before);
  return result;
}
