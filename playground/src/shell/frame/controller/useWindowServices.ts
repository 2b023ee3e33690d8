// What the window answers for as long as it lives: the pagehide save, the
// pinch entry, the close requests, the keys, the backup requests, the Quick
// Capture queue and the benchmark's scripting object.

import type { Id } from '../../../model/document';
import { useCloseListeners } from './useCloseListeners';
import { useLabScripting } from './useLabScripting';
import { usePageHideSave } from './usePageHideSave';
import { usePinchSeam } from './usePinchSeam';
import { useQuickCaptureDrain } from './useQuickCaptureDrain';
import { useWindowBackups } from './useWindowBackups';
import { useWindowKeys } from './useWindowKeys';
import type { WindowControllers, WindowSetup } from './windowControllers';

export function useWindowServices(mode: WindowSetup['mode'], controllers: WindowControllers, queueLinkPreview: (id: Id) => void): void {
  const { workspace, views, notices, guards, creation, closeHost, commands, lab } = controllers;
  const desktop = mode === 'desktop';
  const pendingBoardCreation = () => creation.running();
  usePageHideSave(mode, workspace);
  usePinchSeam();
  useCloseListeners(desktop, closeHost, notices);
  useWindowKeys(commands);
  useWindowBackups(desktop, { workspace, notices, guards, pendingBoardCreation });
  useQuickCaptureDrain(desktop, { workspace, views, notices, guards, pendingBoardCreation }, queueLinkPreview);
  useLabScripting(mode, lab);
}
