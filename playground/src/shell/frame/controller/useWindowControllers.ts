// The workspace window's controllers, made once for the window's life, and
// the snapshots it draws from them.

import { useState, useSyncExternalStore } from 'react';
import type { LabSnapshot } from './benchmarkLab';
import type { BoardCreationState } from './boardCreationFlow';
import type { NoticeSnapshot } from './frameNotices';
import type { ScreenSnapshot } from './screenController';
import { useScreenSnapshot, useSnapshot, useWorkspaceSnapshot } from './useWorkspaceController';
import { createWindowControllers, type WindowControllers, type WindowPage, type WindowSetup } from './windowControllers';
import type { WorkspaceSnapshot } from './workspaceController';

export interface WindowSnapshots {
  readonly workspaceState: WorkspaceSnapshot;
  readonly screenState: ScreenSnapshot;
  readonly noticeState: NoticeSnapshot;
  readonly labState: LabSnapshot;
  readonly boardCreation: BoardCreationState;
}

export function useWindowControllers(setup: WindowSetup, page: WindowPage): readonly [WindowControllers, WindowSnapshots] {
  const [controllers] = useState(() => createWindowControllers(setup, page));
  const { workspace, views, notices, lab, creation } = controllers;
  const snapshots: WindowSnapshots = {
    workspaceState: useWorkspaceSnapshot(workspace),
    screenState: useScreenSnapshot(views),
    noticeState: useSnapshot(notices),
    labState: useSnapshot(lab),
    boardCreation: useSyncExternalStore(creation.subscribe, creation.snapshot),
  };
  return [controllers, snapshots];
}
