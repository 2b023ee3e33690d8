// The window's keyboard shortcuts answer for as long as the window lives.

import { useEffect } from 'react';
import { installWindowKeys } from '../../actions';
import type { WindowCommands } from './windowCommands';

export function useWindowKeys(commands: WindowCommands): void {
  useEffect(() => installWindowKeys(window, commands.keyHost), []);
}
