// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newDocument, type WorkspaceDocument } from '../../../model/document';
import { CommandReducer } from '../../../model/reducer';
import { inboxMaterial } from '../../actions/transfers';
import type { PendingCapture } from '../../../capture/captureMaterials';
import {
  ADDED_TO_BOARD_ANNOUNCEMENT,
  ADDED_TO_BOARD_MESSAGE,
  CAPTURE_INBOX_EVENT,
  CAPTURE_PAGE_SIZE,
  CAPTURE_READY_EVENT,
  DRAIN_FAILED,
  SAVED_TO_INBOX_ANNOUNCEMENT,
  drainCaptures,
  type CaptureDrainHost,
} from './quickCaptureDrain';
import { deferred, fakeBridge, settle } from './testing/fakeBridge';

const BOARD = { boardId: 'root', name: 'Research', point: { x: 40, y: 60 } } as const;

function capture(id: string, body = `note ${id}`, destination?: PendingCapture['details']): PendingCapture {
  return { id, body, ...(destination === undefined ? {} : { details: destination }) };
}

function startingDocument(): WorkspaceDocument {
  return { ...newDocument(), boardTitle: 'Research' };
}

/** A window around a real reducer, with the native queue behind a fake bridge. */
function fakeWindow(queue: PendingCapture[], overrides: Partial<CaptureDrainHost> = {}) {
  const bridge = fakeBridge({
    list: () => {
      const page = queue.slice(0, CAPTURE_PAGE_SIZE);
      pages.push(page.length);
      return page;
    },
    ack: (ids: readonly string[]) => {
      const acked = new Set(ids);
      queue.splice(0, queue.length, ...queue.filter((each) => !acked.has(each.id)));
    },
    save: () => {
      saved = document;
    },
  });
  const messages: string[] = [];
  const announcements: string[] = [];
  const notices: string[] = [];
  const previews: string[] = [];
  const pages: number[] = [];
  let document = startingDocument();
  let saved: WorkspaceDocument | undefined;
  const host: CaptureDrainHost = {
    listen: (event, handler) => bridge.listen(event, handler),
    pendingCaptures: () => bridge.read('list'),
    acknowledge: (ids) => bridge.call('ack', ids),
    openInbox: () => bridge.note('inbox'),
    pendingBoardCreation: () => undefined,
    gestureRunning: () => false,
    closing: () => false,
    pause: async () => undefined,
    trackNativeCall: (task) => task(),
    endText: () => bridge.note('endText'),
    document: () => document,
    makeMaterial: async (pending) => ({ object: inboxMaterial(pending) }),
    commit: (command) => {
      bridge.note('commit');
      document = CommandReducer(document, command);
    },
    saveNow: () => bridge.call('save'),
    queueLinkPreview: (id) => previews.push(id),
    announce: (text) => announcements.push(text),
    setCaptureNotice: (text) => notices.push(text),
    showFileMessage: (text) => messages.push(text),
    ...overrides,
  };
  return {
    host,
    bridge,
    fire: bridge.fire,
    calls: bridge.calls,
    messages,
    announcements,
    notices,
    previews,
    pages,
    handlers: bridge.handlers,
    document: () => document,
    saved: () => saved,
    setDocument: (next: WorkspaceDocument) => {
      document = next;
    },
  };
}

describe('draining the Quick Capture queue', () => {
  it('collects what was queued while the window was closed, saves, and only then acknowledges', async () => {
    const fake = fakeWindow([capture('a'), capture('b', 'https://example.org/page')]);
    const save = fake.bridge.hold('save');
    drainCaptures(fake.host);
    await settle();
    expect(fake.calls).toEqual(['endText', 'commit', 'save']);
    expect(Object.keys(fake.document().objects)).toEqual(['a', 'b']);
    save.resolve(undefined);
    await settle();
    expect(fake.calls).toEqual(['endText', 'commit', 'save', 'ack a,b']);
    expect(fake.document().objects.b).toMatchObject({ kind: 'source', role: 'Bookmark', title: 'example.org' });
    expect(fake.previews).toEqual(['a', 'b']);
  });

  it('skips a capture already in the document but acknowledges it again', async () => {
    const fake = fakeWindow([capture('a'), capture('b')]);
    fake.setDocument(CommandReducer(startingDocument(), { type: 'capture', objects: [{ ...inboxMaterial(capture('a')), title: 'kept' }] }));
    drainCaptures(fake.host);
    await settle();
    expect(fake.calls.at(-1)).toBe('ack a,b');
    expect(fake.document().objects.a?.title).toBe('kept');
    expect(fake.document().inbox).toEqual(['a', 'b']);
    expect(fake.notices).toEqual(['Saved to Inbox']);
  });

  it('saves and acknowledges a page whose captures are all present already, without announcing', async () => {
    const fake = fakeWindow([capture('a')]);
    fake.setDocument(CommandReducer(startingDocument(), { type: 'capture', objects: [inboxMaterial(capture('a'))] }));
    drainCaptures(fake.host);
    await settle();
    expect(fake.calls).toEqual(['endText', 'save', 'ack a']);
    expect(fake.announcements).toEqual([]);
    expect(fake.messages).toEqual([]);
  });

  it.each([
    ['a failed save', { refused: ['save', 'Workspace could not be saved. disk full'] }, 'Workspace could not be saved. disk full'],
    ['a refused listing', { refused: ['list', 'database is locked'] }, 'database is locked'],
    ['a closing page', { host: { trackNativeCall: async () => Promise.reject('Mivora is closing the workspace.') } }, 'Mivora is closing the workspace.'],
    ['a failure raised in the page', { host: { makeMaterial: async () => Promise.reject(new Error('bad capture')) } }, 'Error: bad capture'],
  ] as const)('acknowledges nothing after %s and says why', async (_case, failure, text) => {
    const queue = [capture('a')];
    const fake = fakeWindow(queue, 'host' in failure ? (failure.host as Partial<CaptureDrainHost>) : {});
    if ('refused' in failure) fake.bridge.refuse(failure.refused[0], failure.refused[1]);
    drainCaptures(fake.host);
    await settle();
    expect(fake.calls.filter((call) => call.startsWith('ack'))).toEqual([]);
    expect(queue.map((each) => each.id)).toEqual(['a']);
    expect(fake.messages).toEqual([`${DRAIN_FAILED}${text}`]);
  });

  it('brings a capture back after a failed save without adding it twice', async () => {
    const fake = fakeWindow([capture('a')]);
    fake.bridge.refuse('save', 'Workspace could not be saved. disk full');
    drainCaptures(fake.host);
    await settle();
    fake.bridge.answer('save', () => undefined);
    fake.fire(CAPTURE_READY_EVENT);
    await settle();
    expect(fake.calls.filter((call) => call.startsWith('ack'))).toEqual(['ack a']);
    expect(fake.document().inbox).toEqual(['a']);
  });

  it('drains once more for an announcement that arrives during a drain', async () => {
    const queue = [capture('a')];
    const fake = fakeWindow(queue);
    const first = fake.bridge.hold<PendingCapture[]>('list');
    fake.bridge.answer('list', () => [...queue]);
    const listings = () => fake.bridge.reads.length;
    drainCaptures(fake.host);
    await settle();
    queue.push(capture('b'));
    fake.fire(CAPTURE_READY_EVENT);
    fake.fire(CAPTURE_READY_EVENT);
    await settle();
    expect(listings()).toBe(1);
    first.resolve([capture('a')]);
    await settle();
    expect(listings()).toBe(2);
    expect(fake.calls.filter((call) => call.startsWith('ack'))).toEqual(['ack a', 'ack b']);
  });

  it('goes round while full pages come back', async () => {
    const queue = Array.from({ length: 450 }, (_, index) => capture(`c${index}`));
    const fake = fakeWindow(queue);
    drainCaptures(fake.host);
    await settle();
    expect(fake.pages).toEqual([200, 200, 50]);
    expect(fake.calls.filter((call) => call === 'save')).toHaveLength(3);
    expect(queue).toEqual([]);
    expect(fake.notices.at(-1)).toBe('50 items saved to Inbox');
  });

  it('waits for a board being created and for a drag to end', async () => {
    const creation = deferred();
    let dragging = true;
    const pause = deferred<void>();
    const fake = fakeWindow([capture('a')], {
      pendingBoardCreation: () => creation.promise,
      gestureRunning: () => dragging,
      pause: () => pause.promise,
    });
    drainCaptures(fake.host);
    await settle();
    expect(fake.calls).toEqual([]);
    creation.resolve(undefined);
    await settle();
    expect(fake.calls).toEqual([]);
    dragging = false;
    pause.resolve();
    await settle();
    expect(fake.calls).toEqual(['endText', 'commit', 'save', 'ack a']);
  });

  it('opens the Inbox on request and stops listening when the window goes', async () => {
    const fake = fakeWindow([]);
    const stop = drainCaptures(fake.host);
    await settle();
    fake.fire(CAPTURE_INBOX_EVENT);
    expect(fake.calls).toEqual(['inbox']);
    stop();
    await settle();
    expect(fake.handlers.size).toBe(0);
  });

  it('shows a refused subscription', async () => {
    const fake = fakeWindow([]);
    fake.bridge.refuseListening('Workspace window required');
    drainCaptures(fake.host);
    await settle();
    expect(fake.messages).toEqual(['Workspace window required', 'Workspace window required']);
  });
});

describe('where drained captures land', () => {
  const onBoard = { destination: BOARD };
  const section = { id: 's1', title: 'Leads', x: 0, y: 0, w: 400, h: 300 };
  const withSection = (document: WorkspaceDocument): WorkspaceDocument => ({ ...document, sections: [section] });

  it.each([
    ['all on the board', [capture('a', 'x', onBoard)], [], ADDED_TO_BOARD_ANNOUNCEMENT, [], [ADDED_TO_BOARD_MESSAGE]],
    ['one in the Inbox', [capture('a')], ['a'], SAVED_TO_INBOX_ANNOUNCEMENT, ['Saved to Inbox'], []],
    ['a board that is gone', [capture('a', 'x', { destination: { ...BOARD, boardId: 'gone' } })], ['a'], SAVED_TO_INBOX_ANNOUNCEMENT, ['Saved to Inbox'], []],
    ['a section that is gone', [capture('a', 'x', { destination: { ...BOARD, sectionId: 'gone' } })], ['a'], SAVED_TO_INBOX_ANNOUNCEMENT, ['Saved to Inbox'], []],
    ['mixed', [capture('a', 'x', onBoard), capture('b'), capture('c')], ['b', 'c'], SAVED_TO_INBOX_ANNOUNCEMENT, ['2 items saved to Inbox'], []],
  ] as const)('%s', async (_case, queue, inInbox, announcement, notices, messages) => {
    const fake = fakeWindow([...queue]);
    fake.setDocument(withSection(startingDocument()));
    drainCaptures(fake.host);
    await settle();
    expect(fake.document().inbox ?? []).toEqual(inInbox);
    expect(fake.announcements).toEqual([announcement]);
    expect(fake.notices).toEqual(notices);
    expect(fake.messages).toEqual(messages);
  });

  it('puts the card at the destination point, sized for its kind, with an id made from the capture', async () => {
    const fake = fakeWindow([capture('a', 'x', onBoard), capture('b', 'y', {})]);
    drainCaptures(fake.host);
    await settle();
    expect(fake.document().placements).toEqual([{ id: 'p-a', objectId: 'a', x: 40, y: 60, w: 315, h: 180, rotation: 0 }]);
    expect(fake.document().inbox).toEqual(['b']);
  });

  it('puts captures for the same spot beside each other and beside the cards already there', async () => {
    const fake = fakeWindow([capture('a', 'x', onBoard), capture('b', 'y', onBoard)]);
    const start = startingDocument();
    fake.setDocument({
      ...start,
      objects: { ...start.objects, old: { id: 'old', kind: 'note', title: 'Old', body: '', role: '' } },
      placements: [{ id: 'p-old', objectId: 'old', x: 0, y: 0, w: 300, h: 240, rotation: 0 }],
    });
    drainCaptures(fake.host);
    await settle();
    const boxes = fake.document().placements.map(({ x, y, w, h }) => ({ left: x, top: y, right: x + w, bottom: y + h }));
    expect(boxes).toHaveLength(3);
    for (const [index, box] of boxes.entries()) {
      for (const other of boxes.slice(index + 1)) {
        const overlap = box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom;
        expect(overlap).toBe(false);
      }
    }
  });
});
