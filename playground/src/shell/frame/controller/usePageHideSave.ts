// A page without the desktop shell stores its workspace in the page's own
// storage once more as the user leaves it.

import { useEffect } from 'react';
import type { RunMode } from '../../runMode';
import type { WorkspaceController } from './workspaceController';

export function usePageHideSave(mode: Exclude<RunMode, 'web-edition'>, workspace: WorkspaceController): void {
  useEffect(() => {
    if (mode !== 'browser-only') return undefined;
    const onPageHide = () => {
      workspace.storeInPage();
    };
    window.addEventListener('pagehide', onPageHide);
    return () => window.removeEventListener('pagehide', onPageHide);
  }, []);
}
