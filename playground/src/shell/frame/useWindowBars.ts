// What the window's bars show: the workspace menu's state, with the Inbox's
// count, and the status line of saving and sync.

import { useMemo } from 'react';
import type { ScreenEntry } from '../../board/navigation';
import { workspaceMaterials } from '../../board/overview';
import type { WorkspaceDocument } from '../../model/document';
import type { UndoHistory } from '../../model/undo';
import type { WorkspaceMenuState } from '../actions/menus';
import type { SyncView } from './background/syncLoop';
import type { WindowSetup } from './controller/windowControllers';
import { statusLine, type StatusLine } from './statusLine';

export interface BarsInput {
  readonly mode: WindowSetup['mode'];
  readonly document: WorkspaceDocument;
  readonly history: UndoHistory;
  readonly shown: ScreenEntry;
  readonly busyLabel: string;
  readonly saveStatus: string;
  readonly sync: SyncView;
}

export interface WindowBars {
  readonly menuState: WorkspaceMenuState;
  readonly statusLine: StatusLine;
  /** Sync found differences the user has to settle. */
  readonly syncNeedsReview: boolean;
}

export function useWindowBars({ mode, document, history, shown, busyLabel, saveStatus, sync }: BarsInput): WindowBars {
  const desktop = mode === 'desktop';
  const inboxCount = useMemo(() => workspaceMaterials(document, true).length, [document]);
  const line = useMemo(
    () => statusLine({ saveStatus, sync: sync.status, syncError: sync.error, desktop }),
    [saveStatus, sync.status, sync.error, desktop],
  );
  const syncNeedsReview = (sync.status?.issues ?? 0) > 0;
  const menuState: WorkspaceMenuState = {
    boardShown: shown.kind === 'board',
    overviewShown: shown.kind === 'boards',
    desktop,
    benchmark: mode === 'benchmark',
    busy: busyLabel !== '',
    canUndo: history.past.length > 0,
    canRedo: history.future.length > 0,
    inboxCount,
    syncNeedsReview,
  };
  return { menuState, statusLine: line, syncNeedsReview };
}
