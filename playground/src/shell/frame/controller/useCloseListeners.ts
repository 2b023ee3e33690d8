// The desktop window's close requests and update notices run the close
// protocol for as long as the window lives.

import { useEffect } from 'react';
import { listenEvent } from '../../bridge';
import { checkForUpdatesOnLaunch } from '../../workspaceCalls';
import { installCloseListeners, requestClose, type CloseHost } from '../closeProtocol';
import type { FrameNotices } from './frameNotices';

export function useCloseListeners(desktop: boolean, closeHost: CloseHost, notices: FrameNotices): void {
  useEffect(() => {
    if (!desktop) return undefined;
    return installCloseListeners({
      listen: listenEvent,
      requestClose: (update) => requestClose(closeHost, update),
      setUpdateDownloading: notices.setUpdateDownloading,
      checkForUpdates: checkForUpdatesOnLaunch,
    });
  }, []);
}
