// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { deferred, fakeBridge, settle } from './background/testing/fakeBridge';
import { BACKUP_LABEL, BACKUP_REQUESTED_EVENT, BACKUP_SAVED, installBackupListener, type BackupHost } from './backupRequest';

function fakeHost(overrides: Partial<BackupHost> = {}) {
  const bridge = fakeBridge();
  const messages: string[] = [];
  const labels: string[] = [];
  const host: BackupHost = {
    listen: (event, handler) => bridge.listen(event, handler),
    showFileMessage: (text) => messages.push(text),
    setBusyLabel: (label) => labels.push(label),
    trackNativeCall: (task) => task(),
    pendingBoardCreation: () => undefined,
    saveNow: () => bridge.call('save'),
    createWorkspaceBackup: () => bridge.call('backup'),
    ...overrides,
  };
  const request = () => bridge.fire(BACKUP_REQUESTED_EVENT);
  return { host, bridge, request, calls: bridge.calls, messages, labels, handlers: bridge.handlers };
}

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
    const fake = fakeHost();
    fake.bridge.refuse('save', 'Workspace could not be saved. disk full');
    installBackupListener(fake.host);
    await settle();
    fake.request();
    await settle();
    expect(fake.calls).not.toContain('backup');
    expect(fake.messages.at(-1)).toBe('Workspace could not be saved. disk full');
    expect(fake.labels.at(-1)).toBe('');
  });

  it('ignores a second request while one runs, and takes the next one after', async () => {
    const fake = fakeHost();
    const running = fake.bridge.hold('backup');
    const backups = () => fake.calls.filter((call) => call === 'backup').length;
    installBackupListener(fake.host);
    await settle();
    fake.request();
    fake.request();
    await settle();
    expect(backups()).toBe(1);
    running.resolve(null);
    await settle();
    fake.request();
    await settle();
    expect(backups()).toBe(2);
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
    const fake = fakeHost();
    fake.bridge.refuse('backup', 'Another backup is in progress or the workspace database is busy.');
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
