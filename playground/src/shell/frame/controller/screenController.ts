// What the workspace window shows around the document, without React: the
// screen history with Back and Forward, the board path, the live camera and
// the camera remembered per board, the dialogs, the material views with the
// way back through links, and the menus and panels of the board. The window
// draws the snapshot; the document itself is the workspace controller's.

import { pushScreen, validTrail, type ScreenEntry, type ScreenHistory } from '../../../board/navigation';
import { createCameraStore, type CameraStore } from '../../../board/cameraStore';
import type { Point } from '../../../board/geometry';
import {
  boardOf,
  currentBoardId,
  switchBoard,
  type BoardAppearance,
  type BoardView,
  type Id,
  type IdMap,
  type LastScreen,
  type WorkspaceDocument,
} from '../../../model/document';
import { reconcileEdgeRelationships } from '../../../model/relationships';
import { CAMERA_SAVE_DELAY_MS, cameraFor, withCamera, type ViewState } from '../../../store/savePipeline';
import type { SavedRevision } from '../../../store/savedVersions';
import type { SettingsPage } from '../../settings/SettingsDialog';
import type { RunMode } from '../../runMode';
import type { MaterialView, ReferenceEntry } from '../materials/materialViews';
import type { RelationshipFormTarget } from '../materials/relationshipForm';
import { OVERVIEW, boardEntry, lastScreenOf, shownEntry, startScreen, steppedHistory } from '../screens';
import { SnapshotStore } from './snapshotStore';
import type { WorkspaceController } from './workspaceController';

/** The dialogs the window opens, one value each; a dialog shows while its value is set. */
export interface FrameDialogs {
  readonly savedVersions?: readonly SavedRevision[];
  /** The new-board dialog; `nestedAt` is where a nested board's card goes. */
  readonly newBoard?: { readonly nestedAt?: Point; readonly sectionId?: Id };
  /** The templates dialog, for a nested board when `nestedAt` is set. */
  readonly templates?: { readonly nestedAt?: Point };
  readonly materialOptions?: Id;
  readonly relationship?: RelationshipFormTarget;
  /** "Organize cards", with the selection it shows. */
  readonly organizeCards?: { readonly selection: readonly Id[] };
  readonly trashConfirmation?: Id;
  readonly trashList?: true;
  /** The materials a new film outline lists. */
  readonly filmOutline?: readonly Id[];
  readonly settings?: SettingsPage;
  /** The arrange dialog for a placement of the shown board; `transferOnly` when it only moves it. */
  readonly arrange?: { readonly placementId: Id; readonly transferOnly: boolean };
  /** "Place from Inbox" for this Inbox material. */
  readonly placeFromInbox?: Id;
  readonly interactionGuide?: true;
  /** The benchmark mode's "Board options". */
  readonly canvasLab?: true;
}

/** A selection the window asks the canvas to take. */
export interface SelectRequest {
  readonly selection: readonly Id[];
  readonly selectedSection?: Id;
}

export interface ScreenSnapshot {
  readonly screens: ScreenHistory;
  readonly boardTrail: readonly Id[];
  readonly lastScreen: LastScreen;
  readonly dialogs: FrameDialogs;
  /** The material reader, source reader or player. */
  readonly materialView: MaterialView | undefined;
  /** The views left behind through links, newest last. */
  readonly references: readonly ReferenceEntry[];
  readonly menuOpen: boolean;
  /** The board's appearance popover, and the appearance it previews. */
  readonly appearanceOpen: boolean;
  readonly appearancePreview: BoardAppearance | undefined;
  readonly listView: boolean;
  readonly selectRequest: SelectRequest | undefined;
}

export interface ScreenHost {
  /** Closes the workspace search, which belongs to the screen it was opened on. */
  closeSearch(): void;
}

/** The first screen, board path and camera of a document as it was loaded. */
export function openingView(document: WorkspaceDocument, mode: Exclude<RunMode, 'web-edition'>) {
  const boardId = currentBoardId(document);
  const entry = startScreen(document, mode);
  return {
    camera: cameraFor(document.boardViews, boardId),
    trail: validTrail(document, boardId, document.boardTrail ?? []),
    history: { entries: [entry], index: 0 } as ScreenHistory,
    lastScreen: lastScreenOf(entry),
  };
}

export class ScreenController extends SnapshotStore<ScreenSnapshot> {
  /** Read at every camera step, so kept out of the snapshot. */
  private savedCameras: IdMap<BoardView>;
  private boardsButtonFocus = false;
  /** The live camera of the shown board; only what draws the camera follows its steps. */
  readonly camera: CameraStore;

  constructor(
    private readonly workspace: WorkspaceController,
    private readonly host: ScreenHost,
    mode: Exclude<RunMode, 'web-edition'>,
  ) {
    const opening = openingView(workspace.document, mode);
    super({
      screens: opening.history,
      boardTrail: opening.trail,
      lastScreen: opening.lastScreen,
      dialogs: {},
      materialView: undefined,
      references: [],
      menuOpen: false,
      appearanceOpen: false,
      appearancePreview: undefined,
      listView: false,
      selectRequest: undefined,
    });
    this.savedCameras = workspace.document.boardViews ?? {};
    this.camera = createCameraStore(opening.camera);
  }

  get screens(): ScreenHistory {
    return this.snapshot().screens;
  }

  get shown(): ScreenEntry {
    return shownEntry(this.snapshot().screens);
  }

  get boardTrail(): readonly Id[] {
    return this.snapshot().boardTrail;
  }

  get dialogs(): FrameDialogs {
    return this.snapshot().dialogs;
  }

  get materialView(): MaterialView | undefined {
    return this.snapshot().materialView;
  }

  get references(): readonly ReferenceEntry[] {
    return this.snapshot().references;
  }

  get cameras(): IdMap<BoardView> {
    return this.savedCameras;
  }

  /** What is written beside the document. */
  viewState(): Omit<ViewState, 'document'> {
    return {
      savedCameras: this.savedCameras,
      camera: this.camera.get(),
      boardTrail: this.snapshot().boardTrail,
      lastScreen: this.snapshot().lastScreen,
    };
  }

  rememberCameras(cameras: IdMap<BoardView>): void {
    this.savedCameras = cameras;
  }

  setBoardTrail(boardTrail: readonly Id[]): void {
    this.update({ boardTrail });
  }

  // ---- dialogs, views and panels ---------------------------------------------

  setDialog(change: Partial<Record<keyof FrameDialogs, unknown>>): void {
    this.update({ dialogs: { ...this.snapshot().dialogs, ...change } as FrameDialogs });
  }

  setMaterialView(materialView: MaterialView | undefined): void {
    this.update({ materialView });
  }

  setReferences(references: readonly ReferenceEntry[]): void {
    this.update({ references });
  }

  setMenuOpen(menuOpen: boolean): void {
    this.update({ menuOpen });
  }

  setAppearanceOpen(appearanceOpen: boolean): void {
    this.update({ appearanceOpen });
  }

  setAppearancePreview(appearancePreview: BoardAppearance | undefined): void {
    this.update({ appearancePreview });
  }

  setListView(listView: boolean): void {
    this.update({ listView });
  }

  requestSelection(selectRequest: SelectRequest | undefined): void {
    this.update({ selectRequest });
  }

  /** Whether the "Boards" button is to take the focus once the board entered from another screen is drawn; asks once. */
  takeBoardsButtonFocus(): boolean {
    const wanted = this.boardsButtonFocus;
    this.boardsButtonFocus = false;
    return wanted;
  }

  // ---- screens -------------------------------------------------------------------

  /** Shows a document on its own board with that board's remembered camera; the board dialogs close when the board changes. */
  resetBoardView(next: WorkspaceDocument, trail: readonly Id[]): void {
    if (currentBoardId(next) !== currentBoardId(this.workspace.document)) {
      this.setDialog({ organizeCards: undefined, arrange: undefined });
    }
    this.workspace.show(next);
    this.setBoardTrail(trail);
    this.camera.set(cameraFor(this.savedCameras, currentBoardId(next)));
  }

  private showHistory(next: ScreenHistory): void {
    const leaving = this.shown;
    this.workspace.endText();
    this.setMenuOpen(false);
    this.host.closeSearch();
    if (leaving.kind === 'board') {
      this.requestSelection(undefined);
      // The appearance popover belongs to the board it was opened on.
      this.setAppearanceOpen(false);
      this.setAppearancePreview(undefined);
      this.savedCameras = withCamera(this.savedCameras, currentBoardId(this.workspace.document), this.camera.get());
    }
    this.update({ screens: next });
    const entry = shownEntry(next);
    if (entry.kind !== 'inbox' && entry.kind !== 'library') this.update({ lastScreen: lastScreenOf(entry) });
    if (entry.kind === 'board') {
      const shown = switchBoard(this.workspace.document, entry.id);
      this.resetBoardView(shown, validTrail(shown, entry.id, entry.path));
      if (leaving.kind !== 'board') this.boardsButtonFocus = true;
    }
    this.workspace.requestSave();
  }

  goToScreen(entry: ScreenEntry): void {
    const next = pushScreen(this.screens, entry);
    if (next !== this.screens) this.showHistory(next);
  }

  /** One step back (−1) or forward (+1), past boards that are gone. */
  moveHistory(step: -1 | 1): void {
    const next = steppedHistory(this.screens, step, this.workspace.document);
    if (next !== undefined) this.showHistory(next);
  }

  /** Opens a board along a path; false when the board does not exist. */
  openBoard(boardId: Id, trail?: readonly Id[]): boolean {
    if (boardOf(this.workspace.document, boardId) === undefined) return false;
    this.goToScreen(boardEntry(boardId, trail ?? [boardId]));
    return true;
  }

  /**
   * Puts a whole document in place, such as one undo returned to. The shown
   * board stays when it still exists; otherwise the document's own board
   * shows, and a board screen steps back to where it can, else the overview.
   */
  replaceDocument(replacement: WorkspaceDocument): void {
    const next = reconcileEdgeRelationships(replacement);
    const shownBoard = currentBoardId(this.workspace.document);
    if (boardOf(next, shownBoard) !== undefined) {
      this.workspace.show(switchBoard(next, shownBoard));
      return;
    }
    const ownBoard = currentBoardId(next);
    this.resetBoardView(next, validTrail(next, ownBoard, next.boardTrail ?? []));
    if (this.shown.kind !== 'board') return;
    const previous = this.screens.entries[this.screens.index - 1];
    const canGoBack =
      previous !== undefined && (previous.kind === 'boards' || (previous.kind === 'board' && boardOf(next, previous.id) !== undefined));
    if (canGoBack) this.moveHistory(-1);
    else this.goToScreen(OVERVIEW);
  }

  /**
   * Remembers the camera of the shown board at every step, and asks for a save
   * once it has rested; answers the call that stops. A board switch sets the
   * new camera before the window follows the new board, so steps then are
   * not this board's.
   */
  followCamera(boardId: Id, save: boolean): () => void {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const remember = () => {
      const live = this.shown.kind === 'board' ? currentBoardId(this.workspace.document) : undefined;
      if (live !== boardId) return;
      this.savedCameras = withCamera(this.savedCameras, boardId, this.camera.get());
      if (!save) return;
      clearTimeout(timer);
      timer = setTimeout(() => this.workspace.requestSave(), CAMERA_SAVE_DELAY_MS);
    };
    remember();
    const stop = this.camera.subscribe(remember);
    return () => {
      stop();
      clearTimeout(timer);
    };
  }
}
