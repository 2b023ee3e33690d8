import { afterEach, describe, expect, it, vi } from 'vitest';
import { beginClosing, endClosing, isClosing } from '../closingGate';
import { deferred, settle } from '../testing/bridgeDouble';
import { installCloseListeners, requestClose, type CloseHost } from './closeProtocol';
import { WorkGuards, type WorkHost } from './workGuards';

afterEach(() => endClosing());

function closeHost(overrides: Partial<CloseHost> = {}) {
  const defaults = {
    isRecording: vi.fn(() => false),
    isBusy: vi.fn(() => false),
    openVoicePanel: vi.fn(),
    openCloseDialog: vi.fn(),
    showFileMessage: vi.fn(),
    setBusyLabel: vi.fn(),
    endText: vi.fn(),
    setFrozen: vi.fn(),
    saveNow: vi.fn(() => Promise.resolve()),
    closeWorkspace: vi.fn(() => Promise.resolve(null)),
    installPreparedUpdate: vi.fn(() => Promise.resolve(null)),
    cancelPreparedUpdate: vi.fn(() => Promise.resolve(null)),
  };
  // The overridden members are plain functions; the tests read mocks only of the others.
  return { ...defaults, ...overrides } as typeof defaults;
}

describe('requestClose', () => {
  it('freezes the page, ends the text edit, saves, then closes', async () => {
    const order: string[] = [];
    const host = closeHost({
      endText: () => order.push('endText'),
      setFrozen: (frozen) => order.push(`frozen ${frozen}`),
      saveNow: async () => {
        order.push(`save while closing ${isClosing()}`);
      },
      closeWorkspace: async () => order.push('close'),
    });
    await requestClose(host, false);
    expect(order).toEqual(['endText', 'frozen true', 'save while closing true', 'close']);
  });

  it.each([
    [false, 'Finish the current work before closing Mivora.', 0],
    [true, 'Finish the current work before installing the update.', 1],
  ])('refuses while work runs (update %s)', async (update, message, cancels) => {
    const host = closeHost({ isBusy: () => true });
    await expect(requestClose(host, update)).rejects.toThrow('Workspace is busy');
    expect(host.showFileMessage).toHaveBeenCalledWith(message);
    expect(host.cancelPreparedUpdate).toHaveBeenCalledTimes(cancels);
    expect(host.saveNow).not.toHaveBeenCalled();
  });

  it('offers to save a running recording, and drops a waiting update at once', async () => {
    const host = closeHost({ isRecording: () => true });
    await expect(requestClose(host, false)).rejects.toThrow('A voice note is recording');
    expect(host.openCloseDialog).toHaveBeenCalled();

    const updating = closeHost({ isRecording: () => true });
    await expect(requestClose(updating, true)).rejects.toThrow('A voice note is recording');
    expect(updating.cancelPreparedUpdate).toHaveBeenCalled();
    expect(updating.showFileMessage).toHaveBeenCalledWith('Stop and save the voice note before installing the update.');
    expect(updating.openCloseDialog).not.toHaveBeenCalled();
  });

  it('gives the page back after a failed save without a file message of its own', async () => {
    const host = closeHost({ saveNow: () => Promise.reject('Free up space on this computer, then retry saving.') });
    await expect(requestClose(host, false)).rejects.toBe('Free up space on this computer, then retry saving.');
    expect(host.setFrozen).toHaveBeenLastCalledWith(false);
    expect(isClosing()).toBe(false);
    expect(host.showFileMessage).not.toHaveBeenCalled();
    expect(host.closeWorkspace).not.toHaveBeenCalled();
  });

  it('shows a failed native close as the file message', async () => {
    const host = closeHost({ closeWorkspace: () => Promise.reject('Workspace window required') });
    await expect(requestClose(host, false)).rejects.toBe('Workspace window required');
    expect(host.showFileMessage).toHaveBeenCalledWith('Workspace window required');
    expect(isClosing()).toBe(false);
  });

  it('installs a waiting update under its busy label and cancels it when the install fails', async () => {
    const host = closeHost({ installPreparedUpdate: () => Promise.reject('the update could not be installed') });
    await expect(requestClose(host, true)).rejects.toBe('the update could not be installed');
    expect(host.setBusyLabel.mock.calls).toEqual([['Backing up workspace and installing update'], ['']]);
    expect(host.cancelPreparedUpdate).toHaveBeenCalledTimes(1);
    expect(host.closeWorkspace).not.toHaveBeenCalled();
  });
});

describe('installCloseListeners', () => {
  function listenerHarness(requestCloseImpl: (update: boolean) => Promise<void>) {
    const handlers = new Map<string, (event: { payload: unknown }) => void>();
    const unsubscribed: string[] = [];
    const host = {
      listen: vi.fn(async (event: string, handler: (event: { payload: unknown }) => void) => {
        handlers.set(event, handler);
        return async () => {
          unsubscribed.push(event);
        };
      }),
      requestClose: vi.fn(requestCloseImpl),
      setUpdateDownloading: vi.fn(),
      checkForUpdates: vi.fn(() => Promise.resolve(null)),
    };
    const remove = installCloseListeners(host);
    const emit = (event: string, payload: unknown) => handlers.get(event)?.({ payload });
    return { host, remove, emit, unsubscribed };
  }

  it('handles one request at a time and the next once a request failed', async () => {
    const first = deferred<void>();
    const { host, emit } = listenerHarness(() => first.promise);
    await settle();
    emit('workspace-close-requested', null);
    emit('workspace-close-requested', null);
    expect(host.requestClose).toHaveBeenCalledTimes(1);
    first.reject(new Error('Workspace is busy'));
    await settle();
    emit('workspace-close-requested', 'update');
    expect(host.requestClose.mock.calls).toEqual([[false], [true]]);
  });

  it('asks for the launch update check once both listeners are in place, and removes them on unmount', async () => {
    const { host, remove, emit, unsubscribed } = listenerHarness(() => Promise.resolve());
    await settle();
    expect(host.checkForUpdates).toHaveBeenCalledTimes(1);
    emit('workspace-update-download', true);
    expect(host.setUpdateDownloading).toHaveBeenCalledWith(true);
    remove();
    await settle();
    expect(unsubscribed.sort()).toEqual(['workspace-close-requested', 'workspace-update-download']);
    emit('workspace-close-requested', null);
    expect(host.requestClose).not.toHaveBeenCalled();
  });
});

describe('WorkGuards', () => {
  function guards(overrides: Partial<WorkHost> = {}) {
    let label = '';
    const defaults = {
      busyLabel: () => label,
      setBusyLabel: vi.fn((next: string) => {
        label = next;
      }),
      showFileMessage: vi.fn(),
      closeMenu: vi.fn(),
      pendingSyncedSave: vi.fn((): Promise<unknown> | undefined => undefined),
    };
    const host = { ...defaults, ...overrides } as typeof defaults;
    return { host, guards: new WorkGuards(host) };
  }

  it('runs one long task at a time and never shows the refused one', async () => {
    const { host, guards: work } = guards();
    const running = deferred<void>();
    const first = work.runBusyTask('Saved versions', () => running.promise);
    const second = vi.fn(() => Promise.resolve());
    await work.runBusyTask('Restore version', second);
    expect(second).not.toHaveBeenCalled();
    expect(work.nativeCallsInFlight()).toBe(1);
    running.resolve();
    await first;
    expect(host.setBusyLabel.mock.calls).toEqual([['Saved versions'], ['']]);
    expect(work.nativeCallsInFlight()).toBe(0);
  });

  it('shows a failed task as its label and the failure text', async () => {
    const { host, guards: work } = guards();
    await work.runBusyTask('Restore version', () => Promise.reject('this saved revision is no longer available'));
    expect(host.showFileMessage).toHaveBeenLastCalledWith('Restore version this saved revision is no longer available');
    await work.runBusyTask('Saved versions', () => Promise.reject(new Error('bad answer')));
    expect(host.showFileMessage).toHaveBeenLastCalledWith('Saved versions Error: bad answer');
  });

  it('waits for a synced save, then refuses new native work once closing began', async () => {
    const syncedSave = deferred<void>();
    const { guards: work } = guards({ pendingSyncedSave: () => syncedSave.promise });
    const task = vi.fn(() => Promise.resolve('ran'));
    const tracked = work.trackNativeCall(task);
    await settle();
    expect(task).not.toHaveBeenCalled();
    beginClosing();
    syncedSave.reject('sync failed');
    await expect(tracked).rejects.toThrow('Mivora is closing the workspace.');
    expect(task).not.toHaveBeenCalled();
    expect(work.nativeCallsInFlight()).toBe(0);
  });
});
