import { describe, expect, it, vi } from 'vitest';
import { BACKUP_LABEL, BACKUP_REQUESTED_EVENT, BACKUP_SAVED, installBackupListener, type BackupHost } from './backupRequest';

function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function fakeHost(overrides: Partial<BackupHost> = {}) {
  const handlers = new Map<string, () => void>();
  const calls: string[] = [];
  const messages: string[] = [];
  const labels: string[] = [];
  const host: BackupHost = {
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return async () => {
        handlers.delete(event);
      };
    },
    showFileMessage: (text) => messages.push(text),
    setBusyLabel: (label) => labels.push(label),
    trackNativeCall: (task) => task(),
    pendingBoardCreation: () => undefined,
    saveNow: async () => calls.push('save'),
    createWorkspaceBackup: async () => calls.push('backup'),
    ...overrides,
  };
  const request = () => handlers.get(BACKUP_REQUESTED_EVENT)?.();
  return { host, request, calls, messages, labels, handlers };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the menu backup', () => {
  it('saves, then backs up, and says so', async () => {
    const fake = fakeHost();
    installBackupListener(fake.host);
    await settle();
    fake.request();
    await settle();
    expect(fake.calls).toEqual(['save', 'backup']);
    expect(fake.labels).toEqual([BACKUP_LABEL, '']);
    expect(fake.messages).toEqual(['', BACKUP_SAVED]);
  });

  it('makes no backup after a failed save and shows the failure', async () => {
    const backup = vi.fn();
    const fake = fakeHost({
      saveNow: async () => {
        throw 'Workspace could not be saved. disk full';
      },
      createWorkspaceBackup: backup,
    });
    installBackupListener(fake.host);
    await settle();
    fake.request();
    await settle();
    expect(backup).not.toHaveBeenCalled();
    expect(fake.messages.at(-1)).toBe('Workspace could not be saved. disk full');
    expect(fake.labels.at(-1)).toBe('');
  });

  it('ignores a second request while one runs, and takes the next one after', async () => {
    const running = deferred();
    let backups = 0;
    const fake = fakeHost({
      createWorkspaceBackup: () => {
        backups += 1;
        return running.promise;
      },
    });
    installBackupListener(fake.host);
    await settle();
    fake.request();
    fake.request();
    await settle();
    expect(backups).toBe(1);
    running.resolve(null);
    await settle();
    fake.request();
    await settle();
    expect(backups).toBe(2);
  });

  it('waits for a board creation being saved before saving', async () => {
    const creation = deferred();
    const fake = fakeHost({ pendingBoardCreation: () => creation.promise });
    installBackupListener(fake.host);
    await settle();
    fake.request();
    await settle();
    expect(fake.calls).toEqual([]);
    creation.resolve(undefined);
    await settle();
    expect(fake.calls).toEqual(['save', 'backup']);
  });

  it('shows the native refusal text', async () => {
    const fake = fakeHost({
      createWorkspaceBackup: async () => {
        throw 'Another backup is in progress or the workspace database is busy.';
      },
    });
    installBackupListener(fake.host);
    await settle();
    fake.request();
    await settle();
    expect(fake.messages.at(-1)).toBe('Another backup is in progress or the workspace database is busy.');
  });

  it('stops listening when unmounted', async () => {
    const fake = fakeHost();
    const stop = installBackupListener(fake.host);
    await settle();
    stop();
    await settle();
    expect(fake.handlers.has(BACKUP_REQUESTED_EVENT)).toBe(false);
  });
});
