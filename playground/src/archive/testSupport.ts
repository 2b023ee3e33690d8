// The window's side of an archive flow for tests: one busy label, readable
// at once as the window's is, the file message, and the window's work guards;
// and the dialogs and bridge double each test of a flow starts from.

import { cleanup } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { installDialogSupport } from '../shell/controls/testSupport';
import { installBridgeDouble, type BridgeDouble } from '../shell/testing/bridgeDouble';
import { WorkGuards } from '../shell/frame/workGuards';
import type { ArchiveFlowHost } from './archiveFlowHost';

export interface TestWindow {
  readonly host: ArchiveFlowHost;
  readonly busyLabel: string;
  /** What the window's status area shows: the busy label and "…", else the file message. */
  readonly status: string;
}

export function useTestWindow(): TestWindow {
  const [busyLabel, setBusy] = useState('');
  const busyRef = useRef('');
  const [fileMessage, setFileMessage] = useState('');
  const setBusyLabel = (label: string) => {
    busyRef.current = label;
    setBusy(label);
  };
  const guardsRef = useRef<WorkGuards>(undefined);
  guardsRef.current ??= new WorkGuards({
    busyLabel: () => busyRef.current,
    setBusyLabel,
    showFileMessage: setFileMessage,
    closeMenu: () => undefined,
    pendingSyncedSave: () => undefined,
  });
  const guards = guardsRef.current;
  return {
    host: {
      runBusyTask: (label, task) => guards.runBusyTask(label, task),
      trackNativeCall: (task) => guards.trackNativeCall(task),
      busyLabel: () => busyRef.current,
      setBusyLabel,
      showFileMessage: setFileMessage,
    },
    busyLabel,
    status: busyLabel === '' ? fileMessage : `${busyLabel}…`,
  };
}

/** Dialog support and a fresh bridge double before every test of the file, handed to `use`; both torn down after it. */
export function installBridgeForEachTest(use: (double: BridgeDouble) => void): void {
  let double: BridgeDouble;
  beforeEach(() => {
    installDialogSupport();
    double = installBridgeDouble();
    use(double);
  });
  afterEach(() => {
    cleanup();
    double.uninstall();
  });
}
