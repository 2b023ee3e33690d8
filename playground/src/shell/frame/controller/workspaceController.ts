// The open document of the workspace window, without React: the only caller
// of the command reducer, the undo history, a text edit held open as one
// step, the drag gestures over the board, and the save pipeline that decides
// what is written and which save may report. The window draws the snapshot
// and calls these methods; what the controller needs of the window around it
// comes through its host.

import { boardGestures, type BoardGestures } from '../../../canvas/boardGestures';
import { boardOf, currentBoardId, ownMember, switchBoard, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import {
  REDO_ANNOUNCEMENT,
  UNDO_ANNOUNCEMENT,
  recordUndoStep as withUndoStep,
  redo as redoMove,
  undo as undoMove,
  type HistoryMove,
  type UndoHistory,
} from '../../../model/undo';
import {
  TypingSaveSchedule,
  persistedDocument,
  searchedContentChanged,
  type ViewState,
} from '../../../store/savePipeline';
import { voiceRefusesEdit } from '../../../voice/voiceGate';
import { rejectionText } from '../../bridge';
import type { RunMode } from '../../runMode';
import { SAVE_STATUS, initialSaveStatus } from '../statusLine';
import { SnapshotStore } from './snapshotStore';

export interface WorkspaceSnapshot {
  readonly document: WorkspaceDocument;
  readonly history: UndoHistory;
  readonly saveStatus: string;
  /** The failure text of the last save that failed, until one succeeds. */
  readonly saveError: string;
  /**
   * Raised at every request for a save. The window saves once for each value
   * it draws, so the requests of one change are served by one save.
   */
  readonly saveRequests: number;
  /** Raised when saved content changed; the workspace search refreshes on it. */
  readonly searchVersion: number;
}

export interface WorkspaceHost {
  readonly mode: Exclude<RunMode, 'web-edition'>;
  /** What the window writes beside the document: cameras, board path, last screen. */
  viewState(): Omit<ViewState, 'document'>;
  /** Writes the workspace with its undo states. */
  save(document: WorkspaceDocument, history: UndoHistory): Promise<unknown>;
  /** Keeps the workspace in the page's own storage; answers whether it was kept. */
  storeInPage(document: WorkspaceDocument): boolean;
  /** Saving waits while any of these hold; the work behind them saves for itself. */
  boardCreationRunning(): boolean;
  closing(): boolean;
  syncedSavePending(): boolean;
  /** The next document shown comes from a change made now; moves show only when asked. */
  boardChanging(animateMoves: boolean): void;
  /** Shows a document that undo or redo returned to, whose shown board may be gone. */
  showReplacement(document: WorkspaceDocument): void;
  announce(text: string): void;
}

interface TextEdit {
  readonly materialId: Id;
  readonly base: WorkspaceDocument;
}

export class WorkspaceController extends SnapshotStore<WorkspaceSnapshot> {
  private textEdit: TextEdit | undefined;
  private readonly typingSave = new TypingSaveSchedule(() => this.requestSave());
  private saveSequence = 0;
  private lastSaved: WorkspaceDocument | undefined;
  /** The kept board while a drag runs, so that a save never stores a half-dragged board. */
  readonly dragBase: { current: WorkspaceDocument | undefined } = { current: undefined };
  readonly gestures: BoardGestures;

  constructor(
    private readonly host: WorkspaceHost,
    document: WorkspaceDocument,
    history: UndoHistory,
  ) {
    super({
      document,
      history,
      saveStatus: initialSaveStatus(host.mode),
      saveError: '',
      saveRequests: 0,
      searchVersion: 0,
    });
    this.gestures = boardGestures({
      current: () => this.document,
      show: (next) => this.show(next),
      record: (before) => this.recordUndoStep(before),
      dragBase: this.dragBase,
      dropNewestStep: (expected) => this.dropNewestStep(expected),
    });
  }

  get document(): WorkspaceDocument {
    return this.snapshot().document;
  }

  get history(): UndoHistory {
    return this.snapshot().history;
  }

  /** Whether a text edit is open, so work that replaces the document waits. */
  get editingText(): boolean {
    return this.textEdit !== undefined;
  }

  /** Whether a drag runs on the board. */
  get gestureRunning(): boolean {
    return this.dragBase.current !== undefined || this.gestures.base() !== undefined;
  }

  /** Forgets a waiting typing save; the window is going away. */
  dispose(): void {
    this.typingSave.cancel();
  }

  /** Shows a document as it is, outside the undo history and without a save. */
  show(document: WorkspaceDocument): void {
    this.update({ document });
  }

  setHistory(history: UndoHistory): void {
    this.update({ history });
  }

  // ---- the commit path -------------------------------------------------------

  recordUndoStep(before: WorkspaceDocument): void {
    this.setHistory(withUndoStep(this.history, before));
    this.requestSave();
  }

  /**
   * Runs a command as one undo step and saves. A command for another board runs
   * on that board while the user's board stays shown; a command that changes
   * nothing, or that an open recording refuses, leaves everything as it was.
   */
  commitCommand(command: Command, boardId?: Id): void {
    const before = this.document;
    const userBoard = currentBoardId(before);
    let target = before;
    if (boardId !== undefined && boardId !== userBoard) {
      if (boardOf(before, boardId) === undefined) return;
      target = switchBoard(before, boardId);
    }
    const reduced = CommandReducer(target, command);
    if (reduced === target || voiceRefusesEdit(target, reduced, command)) return;
    const result = boardOf(reduced, userBoard) === undefined ? reduced : switchBoard(reduced, userBoard);
    this.host.boardChanging(false);
    this.show(result);
    this.recordUndoStep(before);
  }

  /** Commits a command for a caller that needs to know whether the document changed. */
  commitChanged(command: Command): boolean {
    const before = this.document;
    this.commitCommand(command);
    return this.document !== before;
  }

  /** Stores what arrived without the user's doing, such as a link preview, outside the undo history. */
  applyWithoutUndo(command: Command): void {
    const before = this.document;
    const after = CommandReducer(before, command);
    if (after === before) return;
    this.show(after);
    this.requestSave();
  }

  private dropNewestStep(expected: WorkspaceDocument): boolean {
    const { past, future } = this.history;
    if (past.at(-1) !== expected) return false;
    this.setHistory({ past: past.slice(0, -1), future });
    return true;
  }

  // ---- text edits --------------------------------------------------------------

  /** Closes the open text edit: one undo step when the text changed, and its waiting save goes out. */
  endText(): void {
    const edit = this.textEdit;
    if (edit === undefined) return;
    this.textEdit = undefined;
    const before = ownMember(edit.base.objects, edit.materialId);
    const after = ownMember(this.document.objects, edit.materialId);
    if (JSON.stringify(before) !== JSON.stringify(after)) this.recordUndoStep(edit.base);
    this.typingSave.flush();
  }

  beginText(materialId: Id): void {
    if (this.textEdit?.materialId === materialId) return;
    this.endText();
    this.textEdit = { materialId, base: this.document };
  }

  /** Shows typed text at once; the save follows the typing schedule. */
  draftText(materialId: Id, fields: Partial<Material>): void {
    if (this.textEdit === undefined) this.beginText(materialId);
    const current = this.document;
    const material = ownMember(current.objects, materialId);
    if (material !== undefined) {
      this.show({ ...current, objects: { ...current.objects, [materialId]: { ...material, ...fields } } });
    }
    this.update({ saveStatus: SAVE_STATUS.saving });
    this.typingSave.touch();
  }

  // ---- undo and redo -------------------------------------------------------------

  undo(): void {
    this.applyHistoryMove(undoMove(this.history, this.document), UNDO_ANNOUNCEMENT);
  }

  redo(): void {
    this.applyHistoryMove(redoMove(this.history, this.document), REDO_ANNOUNCEMENT);
  }

  private applyHistoryMove(move: HistoryMove | undefined, message: string): void {
    if (move === undefined) return;
    this.endText();
    // Undo and redo show cards moving back, wherever they were asked for.
    this.host.boardChanging(true);
    this.setHistory(move.history);
    this.host.showReplacement(move.document);
    this.requestSave();
    this.host.announce(message);
  }

  // ---- saving ----------------------------------------------------------------------

  /** The document as it is written: the gesture base while a drag runs, with the window's view state. */
  persisted(): WorkspaceDocument {
    return persistedDocument({ document: this.dragBase.current ?? this.document, ...this.host.viewState() });
  }

  requestSave(): void {
    this.update({ saveRequests: this.snapshot().saveRequests + 1 });
  }

  /** Serves the save requests made so far: once at the start, then once for each raise the window draws. */
  saveRequested(): void {
    if (this.host.boardCreationRunning()) return;
    if (this.host.mode === 'benchmark') {
      this.update({ saveStatus: SAVE_STATUS.benchmark });
      return;
    }
    if (this.host.mode === 'browser-only') {
      this.update({ saveStatus: this.storeInPage() ? SAVE_STATUS.savedInBrowser : SAVE_STATUS.browserFailed });
      return;
    }
    if (this.host.closing() || this.host.syncedSavePending()) return;
    // The status and the alert show a failure; the next request retries.
    this.saveNow().catch(() => undefined);
  }

  storeInPage(): boolean {
    return this.host.storeInPage(this.persisted());
  }

  /**
   * Writes the workspace now. Only the newest save reports, and "saved" only
   * when the document did not change meanwhile; a failure keeps the change
   * shown with its text and rejects.
   */
  async saveNow(): Promise<void> {
    this.saveSequence += 1;
    const sequence = this.saveSequence;
    this.update({ saveStatus: SAVE_STATUS.saving });
    const noted = this.document;
    try {
      await this.host.save(this.persisted(), this.history);
    } catch (failure) {
      if (sequence === this.saveSequence) this.update({ saveStatus: SAVE_STATUS.failed, saveError: rejectionText(failure) });
      throw failure;
    }
    if (sequence !== this.saveSequence || noted !== this.document) return;
    this.update({ saveStatus: SAVE_STATUS.saved, saveError: '' });
    this.rememberSaved(noted);
  }

  /** Notes a document as stored; the workspace search refreshes when its content changed. */
  rememberSaved(document: WorkspaceDocument): void {
    if (searchedContentChanged(this.lastSaved, document)) this.update({ searchVersion: this.snapshot().searchVersion + 1 });
    this.lastSaved = document;
  }
}
