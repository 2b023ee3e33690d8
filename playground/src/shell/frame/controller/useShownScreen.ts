// The screen the window shows, with what follows it: the shown board's
// camera is kept as it moves, and the recent boards are read again for each
// project shown.

import type { ScreenEntry } from '../../../board/navigation';
import { currentBoardId, type Id } from '../../../model/document';
import { shownEntry } from '../screens';
import type { ScreenSnapshot } from './screenController';
import { useCameraFollowing } from './useCameraFollowing';
import { useRecentBoards } from './useRecentBoards';
import type { WindowControllers, WindowSetup } from './windowControllers';
import type { WorkspaceSnapshot } from './workspaceController';

export interface ShownScreenState {
  readonly shown: ScreenEntry;
  /** The board on screen, when a board is shown. */
  readonly shownBoardId: Id | undefined;
  readonly recent: readonly Id[];
}

export function useShownScreen(
  mode: WindowSetup['mode'],
  { workspace, views }: Pick<WindowControllers, 'workspace' | 'views'>,
  { document }: Pick<WorkspaceSnapshot, 'document'>,
  { screens, boardTrail }: Pick<ScreenSnapshot, 'screens' | 'boardTrail'>,
): ShownScreenState {
  const shown = shownEntry(screens);
  const shownBoardId = shown.kind === 'board' ? currentBoardId(document) : undefined;
  useCameraFollowing(workspace, views, shown, shownBoardId, mode !== 'benchmark');
  const recent = useRecentBoards(mode, document.libraryId, shown.kind === 'board' ? boardTrail[0] : undefined);
  return { shown, shownBoardId, recent };
}
