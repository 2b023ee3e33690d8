// A host for the frame controllers in tests: a desktop window that saves
// nowhere, is never busy and says nothing; a test overrides what it watches.

import type { FrameHost } from './frameControllers';

export function quietFrameHost(overrides: Partial<FrameHost> = {}): FrameHost {
  return {
    mode: 'desktop',
    save: async () => undefined,
    storeInPage: () => true,
    boardCreationRunning: () => false,
    closing: () => false,
    syncedSavePending: () => false,
    boardChanging: () => undefined,
    announce: () => undefined,
    closeSearch: () => undefined,
    ...overrides,
  };
}
