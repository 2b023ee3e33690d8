// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { inboxMaterial } from '../../actions/transfers';
import type { PendingCapture } from '../../../capture/captureMaterials';
import { CAPTURE_INBOX_EVENT, CAPTURE_READY_EVENT } from '../background/quickCaptureDrain';
import { fakeBridge, settle } from '../background/testing/fakeBridge';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { installCaptureDrain } from './windowCaptures';

function harness(queue: PendingCapture[]) {
  const bridge = fakeBridge({
    list: () => [...queue],
    ack: (ids: readonly string[]) => queue.splice(0, queue.length, ...queue.filter((each) => !ids.includes(each.id))),
  });
  const previews: string[] = [];
  const controllers = createFrameControllers(
    quietFrameHost({ save: (document) => bridge.call('save', (document.inbox ?? []).join(',') || 'empty') }),
    buildDocument({ objects: byId(buildMaterial('note', 'note', { body: 'old' })), placements: [buildPlacement('p-note', 'note')] }),
    { past: [], future: [] },
  );
  const { workspace, views } = controllers;
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => views.setMenuOpen(false), pendingSyncedSave: () => undefined });
  const install = () =>
    installCaptureDrain(
      { workspace, views, notices, guards, pendingBoardCreation: () => undefined },
      {
        listen: (event, handler) => bridge.listen(event, handler),
        pendingCaptures: () => bridge.read('list'),
        acknowledge: (ids) => bridge.call('ack', ids),
        makeMaterial: async (pending) => ({ object: inboxMaterial(pending) }),
        // A drag ends by the time the drain looks again.
        pause: async () => {
          bridge.note('pause');
          workspace.dragBase.current = undefined;
        },
        closing: () => false,
        queueLinkPreview: (id) => previews.push(id),
      },
    );
  return { ...controllers, bridge, notices, install, previews, queue };
}

describe('Quick Capture in the window', () => {
  it('waits for a drag to end, keeps the text being written as its own step, and acknowledges only what was written', async () => {
    const { workspace, bridge, notices, install, previews, queue } = harness([{ id: 'cap-1', body: 'seen on the train' }]);
    workspace.draftText('note', { body: 'typed' });
    workspace.dragBase.current = workspace.document;
    install();
    await settle();
    expect(bridge.calls).toEqual(['pause', 'save cap-1', 'ack cap-1']);
    expect(queue).toEqual([]);
    expect(workspace.document.inbox).toEqual(['cap-1']);
    expect(workspace.history.past).toHaveLength(2);
    expect(notices.snapshot()).toMatchObject({ captureNotice: 'Saved to Inbox', announcement: 'Quick Capture saved to Inbox' });
    expect(previews).toEqual(['cap-1']);

    workspace.undo();
    expect(workspace.document.inbox ?? []).toEqual([]);
    expect(workspace.document.objects.note?.body).toBe('typed');
  });

  it('leaves the queue as it was when the document cannot be written', async () => {
    const { workspace, bridge, notices, install, queue } = harness([{ id: 'cap-1', body: 'seen on the train' }]);
    bridge.refuse('save', 'disk full');
    install();
    await settle();
    expect(bridge.calls).toEqual(['save cap-1']);
    expect(queue).toHaveLength(1);
    expect(workspace.snapshot().saveError).toBe('disk full');
    expect(notices.snapshot().fileMessage).toBe('Inbox could not refresh. disk full');
  });

  it('opens the Inbox when the capture window asks', async () => {
    const { views, bridge, install } = harness([]);
    install();
    await settle();
    bridge.fire(CAPTURE_INBOX_EVENT);
    expect(views.shown.kind).toBe('inbox');
    bridge.fire(CAPTURE_READY_EVENT);
    await settle();
    expect(bridge.calls).toEqual([]);
  });
});
