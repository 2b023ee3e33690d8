// The window's keyboard shortcuts, the board's among them, answer for as long
// as the window lives.

import { useEffect } from 'react';
import { installWindowKeys } from '../../actions';
import type { WindowCommands } from './windowCommands';

export function useWindowKeys(commands: WindowCommands): void {
  useEffect(() => {
    const removeFrameKeys = installWindowKeys(window, commands.keyHost);
    const removeBoardKeys = commands.boardKeys.install(window);
    return () => {
      removeBoardKeys();
      removeFrameKeys();
    };
  }, []);
}
