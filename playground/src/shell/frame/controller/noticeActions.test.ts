// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildDocument } from '../../../model/testing';
import { deferred, settle } from '../../testing/bridgeDouble';
import { OVERVIEW } from '../screens';
import { createFrameControllers } from './frameControllers';
import { FrameNotices } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { noticeActions } from './noticeActions';

function harness(save: () => Promise<void> = async () => undefined) {
  const controllers = createFrameControllers(quietFrameHost({ save }), buildDocument(), { past: [], future: [] });
  const notices = new FrameNotices();
  const cancel = deferred<void>();
  const exports = { exportJson: vi.fn() };
  const actions = noticeActions({ ...controllers, notices, exports }, { cancelUpdateDownload: () => cancel.promise });
  return { ...controllers, notices, actions, cancel, exports };
}

describe('answering the window’s notices', () => {
  it('opens the Inbox from the capture notice and clears it', () => {
    const { actions, notices, views } = harness();
    views.goToScreen(OVERVIEW);
    notices.setCaptureNotice('Captured to Inbox');
    actions.openInbox();
    expect(notices.snapshot().captureNotice).toBe('');
    expect(views.shown.kind).toBe('inbox');
  });

  it('says why an update download could not be cancelled', async () => {
    const { actions, notices, cancel } = harness();
    actions.cancelUpdateDownload();
    cancel.reject(new Error('The download already finished.'));
    await settle();
    expect(notices.snapshot().fileMessage).toBe('Error: The download already finished.');
  });

  it('saves again from the save notice, a second failure staying in the notice rather than escaping', async () => {
    const save = vi.fn(async () => {
      throw new Error('disk full');
    });
    const { actions, workspace } = harness(save);
    workspace.commitCommand({ type: 'renameBoard', title: 'Field notes' });
    actions.retrySave();
    await settle();
    expect(save).toHaveBeenCalled();
    expect(workspace.snapshot().saveError).not.toBe('');
  });
});
