// The window's own commands, without React: the keys the frame answers and
// the workspace menu. The board's keys go to the canvas, and are kept for it
// while it loads; history steps and search work on every screen, and off the
// board undo, redo and closing a menu are the frame's.

import { BoardKeys, type KeyCommand, type MenuAction, type WindowKeyHost, type WindowKeyState } from '../../actions';
import { INBOX } from '../screens';
import type { ScreenController } from './screenController';
import type { WorkspaceController } from './workspaceController';

export interface WindowCommandsHost {
  openSearch(scope: 'content' | 'material'): void;
  searchOpen(): boolean;
  /** The workspace menu closed by key; its button takes the focus back. */
  focusMenuButton(): void;
  closing(): boolean;
  syncedSavePending(): boolean;
  exportProject(): void;
}

export class WindowCommands {
  constructor(
    private readonly workspace: WorkspaceController,
    private readonly views: ScreenController,
    private readonly host: WindowCommandsHost,
  ) {}

  /** The board's keys, which the canvas takes while it is on the screen. */
  readonly boardKeys = new BoardKeys({
    shownBoard: () => {
      const shown = this.views.shown;
      return shown.kind === 'board' ? shown.id : undefined;
    },
    boardEmpty: () => this.workspace.document.placements.length === 0,
    closing: () => this.host.closing(),
    syncedSavePending: () => this.host.syncedSavePending(),
    dialogOpen: () => this.dialogOpen(),
  });

  /** Whether a dialog, a material view or the search covers the screen. */
  dialogOpen(): boolean {
    return (
      Object.values(this.views.dialogs).some((open) => open !== undefined) || this.views.materialView !== undefined || this.host.searchOpen()
    );
  }

  /** What the window's key dispatch asks of the frame. */
  readonly keyHost: WindowKeyHost = {
    frame: true,
    state: () => this.keyState(),
    stopCameraTransition: () => undefined,
    run: (command) => this.runKey(command),
  };

  private keyState(): WindowKeyState {
    const screen = this.views.shown.kind;
    return {
      closing: this.host.closing(),
      syncedSavePending: this.host.syncedSavePending(),
      dialogOpen: this.dialogOpen(),
      screen: screen === 'board' || screen === 'boards' || screen === 'inbox' ? screen : 'other',
      navigating: false,
      boardEmpty: false,
      selectionCount: 0,
    };
  }

  private runKey(command: KeyCommand): void {
    if (command.type === 'openSearch') this.host.openSearch(command.scope);
    else if (command.type === 'moveHistory') this.views.moveHistory(command.step);
    else if (command.type === 'undo') this.workspace.undo();
    else if (command.type === 'redo') this.workspace.redo();
    else if (command.type === 'closeMenu') {
      this.views.setMenuOpen(false);
      this.host.focusMenuButton();
    }
  }

  runMenu(action: MenuAction): void {
    if (action === 'undo') this.workspace.undo();
    else if (action === 'redo') this.workspace.redo();
    else if (action === 'openInbox') this.views.goToScreen(INBOX);
    else if (action === 'settings') this.views.setDialog({ settings: 'workspace' });
    else if (action === 'boardAppearance') this.views.setAppearanceOpen(true);
    else if (action === 'canvasLab') this.views.setDialog({ canvasLab: true });
    else if (action === 'exportProject') this.host.exportProject();
  }
}
