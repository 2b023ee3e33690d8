// The menu's backup requests reach only the desktop window, which answers
// them for as long as it lives.

import { useEffect } from 'react';
import { listenEvent } from '../../bridge';
import { createWorkspaceBackup } from '../../workspaceCalls';
import { installWindowBackups, type BackupParts } from './windowBackups';

export function useWindowBackups(desktop: boolean, parts: BackupParts): void {
  useEffect(() => (desktop ? installWindowBackups(parts, { listen: listenEvent, createWorkspaceBackup }) : undefined), []);
}
