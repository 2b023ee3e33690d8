// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { deferred, fakeBridge, settle } from '../background/testing/fakeBridge';
import { BACKUP_LABEL, BACKUP_REQUESTED_EVENT, BACKUP_SAVED } from '../backupRequest';
import { SAVE_STATUS } from '../statusLine';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { installWindowBackups } from './windowBackups';

function harness(creation?: Promise<unknown>) {
  const bridge = fakeBridge();
  const { workspace, views } = createFrameControllers(
    quietFrameHost({ save: (document) => bridge.call('save', Object.keys(document.objects)) }),
    buildDocument({ objects: byId(buildMaterial('note', 'note')) }),
    { past: [], future: [] },
  );
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => views.setMenuOpen(false), pendingSyncedSave: () => undefined });
  const remove = installWindowBackups(
    { workspace, notices, guards, pendingBoardCreation: () => creation },
    { listen: (event, handler) => bridge.listen(event, handler), createWorkspaceBackup: () => bridge.call('backup') },
  );
  return { bridge, workspace, notices, guards, remove };
}

describe('the window’s menu backup', () => {
  it('waits for the board being created, writes the shown document, then backs up, counted as running work', async () => {
    const creating = deferred<void>();
    const { bridge, workspace, notices, guards } = harness(creating.promise);
    await settle();
    workspace.commitCommand({ type: 'add', object: buildMaterial('note', 'added'), placement: buildPlacement('p-added', 'added') });
    bridge.fire(BACKUP_REQUESTED_EVENT);
    await settle();
    expect(bridge.calls).toEqual([]);
    expect(notices.busyLabel).toBe(BACKUP_LABEL);
    expect(guards.nativeCallsInFlight()).toBe(1);

    creating.resolve();
    await settle();
    expect(bridge.calls).toEqual(['save note,added', 'backup']);
    expect(notices.snapshot()).toMatchObject({ busyLabel: '', fileMessage: BACKUP_SAVED });
    expect(workspace.snapshot().saveStatus).toBe(SAVE_STATUS.saved);
    expect(guards.nativeCallsInFlight()).toBe(0);
  });

  it('makes no backup when the save fails, and the save status shows the failure too', async () => {
    const { bridge, workspace, notices } = harness();
    bridge.refuse('save', 'Workspace could not be saved. disk full');
    await settle();
    bridge.fire(BACKUP_REQUESTED_EVENT);
    await settle();
    expect(bridge.calls).toEqual(['save note']);
    expect(notices.snapshot().fileMessage).toBe('Workspace could not be saved. disk full');
    expect(workspace.snapshot().saveError).toBe('Workspace could not be saved. disk full');
  });

  it('answers no request once removed', async () => {
    const { bridge, remove } = harness();
    await settle();
    remove();
    await settle();
    bridge.fire(BACKUP_REQUESTED_EVENT);
    await settle();
    expect(bridge.calls).toEqual([]);
  });
});
