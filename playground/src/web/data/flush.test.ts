import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { readCaptures, storeCapture } from './captureStore';
import { saveAnnotation, saveCapture } from './captures';
import { CaptureFlusher, FLUSH_BATCH_LIMIT } from './flush';
import { useFreshBrowserDatabase } from './testing/browserDatabase';
import { answer } from './testing/fakeWebServer';
import { installFakeLibrary, type FakeLibrary } from './testing/fakeLibrary';
import type { OfflineCapture, Session } from './types';

const SESSION: Session = { library_id: 'lib-1', title: 'Studio', handle: 'ada', csrf: 'csrf-1' };
const NO_POSTERS = { image: async () => null, video: async () => null };
const CONNECTION_TEXT = 'Mivora could not connect. Check your connection and try again.';
const SERVER_TEXT = 'Mivora could not complete the request. Try again.';

let library: FakeLibrary;
const flushers: CaptureFlusher[] = [];

beforeEach(() => {
  useFreshBrowserDatabase();
  library = installFakeLibrary();
});

afterEach(() => {
  for (const flusher of flushers.splice(0)) flusher.stop();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function newFlusher(options: ConstructorParameters<typeof CaptureFlusher>[1] = {}): CaptureFlusher {
  const flusher = new CaptureFlusher(SESSION, options);
  flushers.push(flusher);
  return flusher;
}

function queued(id: string, created: number, extra: Partial<OfflineCapture> = {}): OfflineCapture {
  return { library: SESSION.library_id, id, body: `text of ${id}`, created, ...extra };
}

async function queuedIds(): Promise<string[]> {
  return (await readCaptures(SESSION.library_id, 1000)).map((record) => record.id).sort();
}

function sentIds(): string[] {
  return library.server.requestsTo('POST inbox').map((request) => (request.json as { id: string }).id);
}

function passCount(): number {
  return library.server.requestsTo('GET workspace').length;
}

test('a capture saved offline waits in the browser across a reload and reaches the Inbox under its own id', async () => {
  library.server.offline = true;
  const record = await saveCapture(SESSION, { body: 'written on a train' }, NO_POSTERS);
  const offlineStudio = newFlusher();

  await offlineStudio.flush();

  expect(offlineStudio.state).toMatchObject({ document: null, unavailable: true, notice: CONNECTION_TEXT });
  expect(offlineStudio.state.pending.map((pending) => pending.id)).toEqual([record.id]);
  offlineStudio.stop();

  library.server.offline = false;
  const reloadedStudio = newFlusher();
  await reloadedStudio.flush();

  const { state } = reloadedStudio;
  expect(state).toMatchObject({ unavailable: false, notice: '', pending: [], failed: [] });
  expect(state.document?.objects[record.id]).toMatchObject({ id: record.id, body: 'written on a train' });
  expect(state.document?.inbox).toContain(record.id);
  expect(state.revision).toBe(library.serverSeq);
  await expect(queuedIds()).resolves.toEqual([]);
});

test('records go oldest first, and only the first 200 in one pass', async () => {
  for (let index = FLUSH_BATCH_LIMIT; index >= 0; index -= 1) await storeCapture(queued(`c${index}`, 1000 + index));
  const flusher = newFlusher();

  await flusher.flush();
  const firstPass = sentIds();
  await flusher.flush();

  expect(firstPass).toHaveLength(FLUSH_BATCH_LIMIT);
  const created = firstPass.map((id) => Number(id.slice(1)));
  expect(created).toEqual([...created].sort((left, right) => left - right));
  expect(sentIds()).toHaveLength(FLUSH_BATCH_LIMIT + 1);
  await expect(queuedIds()).resolves.toEqual([]);
});

test('requests during a running flush merge into one more pass that every caller waits for', async () => {
  await storeCapture(queued('first', 1));
  let release: () => void = () => undefined;
  const sendStarted = new Promise<void>((started) => {
    const accept = library.server.routes.get('POST inbox');
    library.server.routes.set('POST inbox', async (request) => {
      started();
      await new Promise<void>((resolve) => {
        release = resolve;
      });
      library.server.routes.set('POST inbox', accept ?? answer({}));
      return accept?.(request) ?? { status: 204 };
    });
  });
  const flusher = newFlusher();

  const running = flusher.flush();
  await sendStarted;
  await storeCapture(queued('second', 2));
  const merged = [flusher.flush(), flusher.flush()];
  release();
  await Promise.all([running, ...merged]);

  expect(passCount()).toBe(2);
  expect(sentIds()).toEqual(['first', 'second']);
  expect(flusher.state.document?.objects.second).toBeDefined();
});

describe('refusals', () => {
  test('an annotation of a deleted material and a refused file stay queued, listed as failed, without stopping the rest', async () => {
    library.server.routes.set('PUT media/*', answer({ code: 'library_media_quota' }, 507));
    const file = new File(['big'], 'scan.pdf', { type: 'application/pdf' });
    // The queue is sent oldest first; records saved within one millisecond
    // would fall back to the order of their random ids.
    let clock = Date.now();
    vi.spyOn(Date, 'now').mockImplementation(() => (clock += 1));
    const refusedFile = await saveCapture(SESSION, { body: 'with a file', file }, NO_POSTERS);
    const orphan = await saveAnnotation(SESSION, 'deleted-material', 'still worth keeping');
    const note = await saveCapture(SESSION, { body: 'a plain note' }, NO_POSTERS);
    vi.mocked(Date.now).mockRestore();
    const flusher = newFlusher();

    await flusher.flush();

    const { state } = flusher;
    expect(state.failed).toEqual([
      { id: refusedFile.id, fileName: 'scan.pdf', text: 'Your library has reached its file limit. The draft is saved in this browser.', capture: refusedFile },
      {
        id: orphan.id,
        text: 'The linked material is unavailable. Your annotation is saved in this browser.',
        body: 'still worth keeping',
        capture: orphan,
      },
    ]);
    expect(state).toMatchObject({ pending: [], notice: '', unavailable: false });
    expect(state.document?.objects[note.id]).toBeDefined();
    await expect(queuedIds()).resolves.toEqual([refusedFile.id, orphan.id].sort());

    await flusher.flush();
    expect(sentIds().filter((id) => id === orphan.id)).toHaveLength(2);
  });

  test.each<[string, number, unknown, string]>([
    ['a refused file status for a capture without a file', 413, { code: 'too_large' }, SERVER_TEXT],
    [
      'a missing target for a capture that annotates nothing',
      404,
      { code: 'annotation_target_missing' },
      'The linked material is unavailable. Your annotation is saved in this browser.',
    ],
    ['a server failure', 500, {}, SERVER_TEXT],
  ])('%s stops the flush and keeps the rest waiting', async (_name, status, body, notice) => {
    await storeCapture(queued('blocked', 1));
    await storeCapture(queued('behind', 2));
    library.server.routes.set('POST inbox', answer(body, status));
    const flusher = newFlusher();

    await flusher.flush();

    expect(sentIds()).toEqual(['blocked']);
    expect(flusher.state.pending.map((record) => record.id)).toEqual(['blocked', 'behind']);
    expect(flusher.state).toMatchObject({ failed: [], unavailable: true, notice, document: null });
    expect(passCount()).toBe(0);
  });

  test('a failure after a document was loaded keeps the document and is only a notice', async () => {
    const flusher = newFlusher();
    await flusher.flush();
    const loaded = flusher.state.document;

    library.server.routes.set('GET workspace', answer({}, 503));
    await flusher.flush();

    expect(flusher.state).toMatchObject({ unavailable: false, notice: SERVER_TEXT });
    expect(flusher.state.document).toBe(loaded);
  });

  test('an ended session signs the studio out and ends its flushing', async () => {
    await storeCapture(queued('waiting', 1));
    library.server.routes.set('POST inbox', answer({ code: 'session_required' }, 401));
    const flusher = newFlusher();
    const states: boolean[] = [];
    flusher.subscribe((state) => states.push(state.signedOut));

    await flusher.flush();
    await flusher.flush();

    expect(flusher.state.signedOut).toBe(true);
    expect(states.at(-1)).toBe(true);
    expect(sentIds()).toEqual(['waiting']);
    await expect(queuedIds()).resolves.toEqual(['waiting']);
  });

  test('a capture queue that cannot be read shows its text while the snapshot still loads', async () => {
    vi.stubGlobal('indexedDB', undefined);
    const flusher = newFlusher();
    const notices: string[] = [];
    flusher.subscribe((state) => notices.push(state.notice));

    await flusher.flush();

    expect(notices).toContain('This browser could not save the capture locally. Your text is still in the composer.');
    expect(flusher.state.document).not.toBeNull();
  });
});

describe('when flushes run', () => {
  function fakeWindow(visibilityState: DocumentVisibilityState): Window {
    return Object.assign(new EventTarget(), { document: { visibilityState } }) as unknown as Window;
  }

  test.each<[DocumentVisibilityState, number]>([
    ['visible', 2],
    ['hidden', 1],
  ])('a tick on a %s page', async (visibility, passes) => {
    const flusher = newFlusher({ tickMs: 1000, window: fakeWindow(visibility) });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    flusher.start();
    await flusher.flush();
    const afterStart = passCount();

    vi.advanceTimersByTime(1000);
    // A tick's pass, if one started, is still running: this request joins it as one more pass.
    await flusher.flush();

    expect(passCount() - afterStart).toBe(passes);
  });

  test.each(['online', 'focus'])('the window reporting %s asks for a flush', async (eventName) => {
    const window = fakeWindow('hidden');
    const flusher = newFlusher({ window });
    flusher.start();
    await flusher.flush();
    const afterStart = passCount();

    window.dispatchEvent(new Event(eventName));
    await flusher.flush();

    expect(passCount() - afterStart).toBe(2);
  });

  test('a stopped studio starts no passes', async () => {
    const window = fakeWindow('visible');
    const flusher = newFlusher({ window });
    flusher.stop();

    await flusher.flush();
    window.dispatchEvent(new Event('online'));
    await flusher.flush();

    expect(passCount()).toBe(0);
  });
});

test('reloading the snapshot shows what the server holds now', async () => {
  const flusher = newFlusher();
  await flusher.flush();
  library.entities.set('object/late', { id: 'late', kind: 'note', title: 'Late', body: '', role: '' });
  library.serverSeq = 9;

  await flusher.reloadSnapshot();

  expect(flusher.state.document?.objects.late).toBeDefined();
  expect(flusher.state.revision).toBe(9);
});
