// @vitest-environment node
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { readCaptures, storeCapture } from './captureStore';
import { posterMakerFor, saveAnnotation, saveCapture, sendCapture, uploadMedia, type PosterMakers } from './captures';
import { webErrorText } from './request';
import { useFreshBrowserDatabase } from './testing/browserDatabase';
import { answer, installFakeServer, type FakeRoute } from './testing/fakeWebServer';
import type { OfflineCapture, Session } from './types';

const SESSION: Session = { library_id: 'lib-1', title: 'Studio', handle: 'ada', csrf: 'csrf-1' };
/** SHA-256 of "abc". */
const ABC_HASH = 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad';
const POSTER = new Blob(['poster'], { type: 'image/jpeg' });
const NO_POSTERS: PosterMakers = { image: async () => null, video: async () => null };

beforeEach(() => {
  useFreshBrowserDatabase();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('saveCapture', () => {
  test('queues the trimmed text under the library with a fresh id and time', async () => {
    const before = Date.now();

    const record = await saveCapture(SESSION, { body: '  a note \n' }, NO_POSTERS);
    await storeCapture({ library: 'lib-2', id: 'other', body: 'x', created: 1 });

    expect(record).toMatchObject({ library: 'lib-1', body: 'a note' });
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(record.created).toBeGreaterThanOrEqual(before);
    await expect(readCaptures('lib-1', 200)).resolves.toEqual([record]);
  });

  test('a file is queued whole, with the poster made from it', async () => {
    const file = new File(['png bytes'], 'shot.png', { type: 'image/png' });
    const record = await saveCapture(SESSION, { body: '', file }, { ...NO_POSTERS, image: async () => POSTER });

    const [stored] = await readCaptures('lib-1', 200);
    expect(stored?.file).toBe(file);
    expect(stored?.poster).toBe(POSTER);
    expect(record.poster).toBe(POSTER);
  });

  test.each<[string, Blob & { name?: string }, 'image' | 'video' | undefined]>([
    ['a video type', new File([''], 'clip.bin', { type: 'video/webm' }), 'video'],
    ['a .MOV name without a type', new File([''], 'CLIP.MOV'), 'video'],
    ['an .mp4 name with another type', new File([''], 'clip.mp4', { type: 'application/octet-stream' }), 'video'],
    ['an image type', new File([''], 'picture', { type: 'image/gif' }), 'image'],
    ['a .JPEG name without a type', new File([''], 'photo.JPEG'), 'image'],
    ['a .webp name', new File([''], 'photo.webp'), 'image'],
    ['a PDF', new File([''], 'paper.pdf', { type: 'application/pdf' }), undefined],
    ['a name that only contains an image extension', new File([''], 'notes.png.txt', { type: 'text/plain' }), undefined],
    ['a Blob without a name', new Blob([''], { type: 'audio/mpeg' }), undefined],
  ])('the poster of %s', (_name, file, maker) => {
    const makers: PosterMakers = { image: async () => null, video: async () => null };
    const chosen = posterMakerFor(file, makers);
    expect(chosen).toBe(maker === undefined ? undefined : makers[maker]);
  });

  test.each<[string, PosterMakers['image']]>([
    ['a poster that could not be made', async () => null],
    ['a poster maker that failed', async () => Promise.reject(new Error('decode'))],
    // The database cannot hold this value, as a browser may refuse a poster it cannot store.
    ['a poster the database refuses', async () => ({ keep: () => 1 }) as unknown as Blob],
  ])('%s leaves the capture without a poster', async (_name, image) => {
    const file = new File(['png bytes'], 'shot.png', { type: 'image/png' });

    const record = await saveCapture(SESSION, { body: 'with file', file }, { ...NO_POSTERS, image });

    expect(record).not.toHaveProperty('poster');
    const [stored] = await readCaptures('lib-1', 200);
    expect(stored).toMatchObject({ id: record.id, body: 'with file' });
    expect(stored).not.toHaveProperty('poster');
  });

  test('a browser without a usable database keeps the text in the composer', async () => {
    vi.stubGlobal('indexedDB', undefined);

    const failure = await saveCapture(SESSION, { body: 'kept' }, NO_POSTERS).catch((error: unknown) => error);

    expect(failure).toMatchObject({ status: 0, code: 'capture_storage_unavailable' });
    expect(webErrorText(failure)).toBe('This browser could not save the capture locally. Your text is still in the composer.');
  });

  test('an annotation is queued with its material and trimmed text, without a file', async () => {
    const record = await saveAnnotation(SESSION, 'material-7', '  a thought ');

    expect(record).toMatchObject({ library: 'lib-1', annotates: 'material-7', body: 'a thought' });
    expect(record).not.toHaveProperty('file');
    await expect(readCaptures('lib-1', 200)).resolves.toEqual([record]);
  });

  test('reading stops at the limit', async () => {
    for (let index = 0; index < 5; index += 1) await storeCapture({ library: 'lib-1', id: `c${index}`, body: '', created: index });
    await expect(readCaptures('lib-1', 3)).resolves.toHaveLength(3);
  });
});

describe('uploadMedia', () => {
  test('a file the server already has is not sent again', async () => {
    const server = installFakeServer({ 'HEAD media/*': () => ({ status: 200 }) });

    await expect(uploadMedia(SESSION, new Blob(['abc']))).resolves.toBe(ABC_HASH);
    expect(server.requests.map((request) => `${request.method} ${request.path}`)).toEqual([`HEAD media/${ABC_HASH}`]);
  });

  test('a file the server lacks is put under its hash, with CSRF', async () => {
    const server = installFakeServer({ 'HEAD media/*': () => ({ status: 404 }), 'PUT media/*': () => ({ status: 201 }) });
    const bytes = new Blob(['abc']);

    await expect(uploadMedia(SESSION, bytes)).resolves.toBe(ABC_HASH);

    const [put] = server.requestsTo('PUT media/*');
    expect(put?.path).toBe(`media/${ABC_HASH}`);
    expect(put?.bytes).toBe(bytes);
    expect(put?.headers.get('Content-Type')).toBe('application/octet-stream');
    expect(put?.headers.get('X-Mivora-CSRF')).toBe('csrf-1');
  });

  test.each<[string, Record<string, FakeRoute>, number, string]>([
    ['a signed-out HEAD', { 'HEAD media/*': () => ({ status: 401 }) }, 401, 'session_required'],
    ['a PUT refused without a code', { 'HEAD media/*': () => ({ status: 404 }), 'PUT media/*': () => ({ status: 503 }) }, 503, 'media_storage_unavailable'],
    ['a PUT over the quota', { 'HEAD media/*': () => ({ status: 404 }), 'PUT media/*': answer({ code: 'library_media_quota' }, 507) }, 507, 'library_media_quota'],
  ])('%s fails with its status and code', async (_name, routes, status, code) => {
    const server = installFakeServer(routes);

    await expect(uploadMedia(SESSION, new Blob(['abc']))).rejects.toMatchObject({ status, code });
    if (status === 401) expect(server.requestsTo('PUT media/*')).toHaveLength(0);
  });
});

describe('sendCapture', () => {
  const file = new File(['abc'], 'notes.txt', { type: 'text/plain' });
  const withFile: OfflineCapture = { library: 'lib-1', id: 'cap-1', body: 'see file', created: 1, file, poster: POSTER };

  function inboxBody(server: ReturnType<typeof installFakeServer>): unknown {
    return server.requestsTo('POST inbox')[0]?.json;
  }

  test('sends the file, then its poster, then the Inbox record that names both', async () => {
    const server = installFakeServer({ 'HEAD media/*': () => ({ status: 404 }), 'PUT media/*': () => ({ status: 201 }), 'POST inbox': () => ({ status: 204 }) });

    await sendCapture(SESSION, withFile);

    const puts = server.requestsTo('PUT media/*');
    expect(puts.map((request) => request.bytes)).toEqual([file, POSTER]);
    const posterHash = puts[1]?.path.replace('media/', '');
    expect(inboxBody(server)).toEqual({ id: 'cap-1', body: 'see file', attachment: { hash: ABC_HASH, filename: 'notes.txt', poster_hash: posterHash } });
    expect(server.requestsTo('POST inbox')[0]?.headers.get('X-Mivora-CSRF')).toBe('csrf-1');
  });

  test('a poster the server will not take is left out of the attachment', async () => {
    const server = installFakeServer({
      'HEAD media/*': (request) => ({ status: request.path.endsWith(ABC_HASH) ? 200 : 404 }),
      'PUT media/*': answer({ code: 'invalid_media' }, 422),
      'POST inbox': () => ({ status: 204 }),
    });

    await sendCapture(SESSION, withFile);

    expect(inboxBody(server)).toEqual({ id: 'cap-1', body: 'see file', attachment: { hash: ABC_HASH, filename: 'notes.txt' } });
  });

  test('a poster upload that finds the session ended stops the capture', async () => {
    const server = installFakeServer({
      'HEAD media/*': (request) => ({ status: request.path.endsWith(ABC_HASH) ? 200 : 401 }),
      'POST inbox': () => ({ status: 204 }),
    });

    await expect(sendCapture(SESSION, withFile)).rejects.toMatchObject({ status: 401 });
    expect(server.requestsTo('POST inbox')).toHaveLength(0);
  });

  test('an annotation names its material and carries no attachment', async () => {
    const server = installFakeServer({ 'POST inbox': () => ({ status: 204 }) });

    await sendCapture(SESSION, { library: 'lib-1', id: 'ann-1', body: 'a thought', created: 1, annotates: 'material-7' });

    expect(inboxBody(server)).toEqual({ id: 'ann-1', body: 'a thought', annotates: 'material-7' });
  });
});
