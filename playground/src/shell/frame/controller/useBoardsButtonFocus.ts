// Entering a board from another screen puts the focus on its "Boards" button
// once the board is on the page: a switch made after an await commits in a
// later task, which a frame requested at the switch could come before.

import { useEffect, type RefObject } from 'react';
import type { ScreenController } from './screenController';

export function useBoardsButtonFocus(views: ScreenController, boardsButtonRef: RefObject<HTMLButtonElement | null>): void {
  useEffect(() => {
    if (boardsButtonRef.current === null || !views.takeBoardsButtonFocus()) return;
    requestAnimationFrame(() => boardsButtonRef.current?.focus());
  });
}
