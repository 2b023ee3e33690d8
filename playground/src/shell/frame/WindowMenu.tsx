// The workspace menu's button and list, run by the window's commands.

import { workspaceMenuEntries, type WorkspaceMenuState } from '../actions';
import type { ScreenController } from './controller/screenController';
import type { WindowCommands } from './controller/windowCommands';
import { WorkspaceMenuButton } from './Screens';

export function WindowMenu({
  state,
  open,
  views,
  commands,
}: {
  readonly state: WorkspaceMenuState;
  readonly open: boolean;
  readonly views: ScreenController;
  readonly commands: WindowCommands;
}) {
  return (
    <WorkspaceMenuButton
      entries={workspaceMenuEntries(state)}
      open={open}
      onToggle={() => views.setMenuOpen(!views.snapshot().menuOpen)}
      onClose={() => views.setMenuOpen(false)}
      onAction={(action) => commands.runMenu(action)}
    />
  );
}
