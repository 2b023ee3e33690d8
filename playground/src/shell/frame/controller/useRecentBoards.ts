// The boards lately opened in this library, read again whenever another
// project is shown, for the overview and the search.

import { useEffect, useState } from 'react';
import { recentBoardsScope } from '../../../board/navigation';
import { recentBoards as readRecentBoards } from '../../../canvas/deviceAdapters';
import type { Id } from '../../../model/document';
import type { RunMode } from '../../runMode';

export function useRecentBoards(mode: Exclude<RunMode, 'web-edition'>, libraryId: Id | undefined, shownRoot: Id | undefined): readonly Id[] {
  const [recent, setRecent] = useState<readonly Id[]>([]);
  const scope = recentBoardsScope(mode, libraryId);
  useEffect(() => {
    if (scope !== undefined) setRecent(readRecentBoards(scope, shownRoot));
  }, [scope, shownRoot]);
  return recent;
}
