// Making a board, without React. A top-level or template board is built
// away from the document and saved before it shows, so a failed save leaves
// the workspace as it was and says so in the dialog; nothing else may change
// the document meanwhile, and a change that came anyway makes the creation
// fail rather than overwrite it. A nested board is one command on the shown
// board.

import type { Point } from '../../../board/geometry';
import type { BoardAppearance, BoardView, Id, IdMap, WorkspaceDocument } from '../../../model/document';
import type { UndoHistory } from '../../../model/undo';
import type { RunMode } from '../../runMode';
import {
  BUILD_FAILED_LOG,
  PREPARE_FAILED,
  SAVE_FAILED,
  SAVING_REFUSAL,
  keptDocument,
  nestedBoardCommand,
  type BoardBuilder,
  type BuiltBoard,
} from '../boardCreation';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface BoardCreationState {
  readonly pending: boolean;
  /** What the dialog shows of the last attempt; empty when it worked or was cleared. */
  readonly error: string;
}

export interface BoardCreationHost {
  readonly mode: Exclude<RunMode, 'web-edition'>;
  save(document: WorkspaceDocument, history: UndoHistory): Promise<unknown>;
  storeInPage(document: WorkspaceDocument): boolean;
  nativeCallsInFlight(): number;
  trackNativeCall<Result>(task: () => Promise<Result>): Promise<Result>;
  syncedSavePending(): boolean;
  closing(): boolean;
  newId(): Id;
}

export class BoardCreationFlow {
  private state: BoardCreationState = { pending: false, error: '' };
  private readonly listeners = new Set<() => void>();
  private creation: Promise<unknown> | undefined;

  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: BoardCreationHost,
  ) {}

  snapshot = (): BoardCreationState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(state: BoardCreationState): void {
    if (state.pending === this.state.pending && state.error === this.state.error) return;
    this.state = state;
    for (const listener of this.listeners) listener();
  }

  /** The creation that runs, for work that must wait until it ends. */
  running(): Promise<unknown> | undefined {
    return this.creation;
  }

  clearError(): void {
    this.update({ ...this.state, error: '' });
  }

  async create(builder: BoardBuilder): Promise<void> {
    if (this.creation !== undefined) return;
    if (this.host.nativeCallsInFlight() > 0 || this.host.syncedSavePending() || this.host.closing()) {
      this.update({ pending: false, error: SAVING_REFUSAL });
      return;
    }
    this.workspace.endText();
    const noted = this.workspace.document;
    const notedCameras = this.workspace.persisted().boardViews ?? {};
    this.update({ pending: true, error: '' });
    const creation = this.host.trackNativeCall(() => this.build(builder, noted, notedCameras));
    this.creation = creation;
    const error = await creation.catch(() => SAVE_FAILED);
    this.creation = undefined;
    this.update({ pending: false, error });
  }

  /** Answers the error to show, empty when the board was made and shown. */
  private async build(builder: BoardBuilder, noted: WorkspaceDocument, notedCameras: IdMap<BoardView>): Promise<string> {
    let built: BuiltBoard;
    try {
      built = await builder(noted);
    } catch (failure) {
      console.error(BUILD_FAILED_LOG, failure);
      return PREPARE_FAILED;
    }
    try {
      if (this.workspace.document !== noted) return SAVE_FAILED;
      const kept = keptDocument(built, notedCameras);
      if (built.candidate !== noted) {
        const past = [...this.workspace.history.past, noted];
        if (this.host.mode === 'desktop') await this.host.save(kept, { past, future: [] });
        else if (this.host.mode === 'browser-only') this.host.storeInPage(kept);
        if (this.workspace.document !== noted) return SAVE_FAILED;
        this.workspace.show(built.candidate);
        this.workspace.recordUndoStep(noted);
      }
      this.views.rememberCameras(kept.boardViews ?? {});
      this.views.setDialog({ newBoard: undefined, templates: undefined });
      this.views.openBoard(built.id, built.path);
      return '';
    } catch {
      return SAVE_FAILED;
    }
  }

  /** A board nested in the shown one, its card at the point. */
  createNested(name: string, point: Point, sectionId: Id | undefined, appearance: BoardAppearance): void {
    this.workspace.endText();
    const { command, boardId } = nestedBoardCommand(name, point, appearance, () => this.host.newId(), sectionId);
    if (!this.workspace.commitChanged(command)) return;
    this.views.setDialog({ newBoard: undefined });
    this.views.openBoard(boardId, [...this.views.boardTrail, boardId]);
  }
}
