// The library through the web interface: media stored by hash in the sync
// server's library, captures and annotations that become Inbox materials the
// computer pulls from the sync server, and search.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { call, createAccount, makePng, openServerPage, startBrowser, startWebServer, syncLibrary, testSwitch } from './harness.mjs';

let server;
let browser;
let session;
let folder;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'mivora-web-library-'));
  server = await startWebServer();
  browser = await startBrowser();
  await openServerPage(browser.driver, server);
  ({ session } = await createAccount(browser.driver, 'curator'));
});

after(async () => {
  await browser?.stop();
  await server?.stop();
  await rm(folder, { recursive: true, force: true });
});

function upload(bytes, hash = sha256(bytes), csrf = session.csrf) {
  return call(browser.driver, `media/${hash}`, { method: 'PUT', bytes: bytes.toString('base64'), csrf });
}

test('a file uploaded once is present for the second upload and served back whole or in ranges', async () => {
  const { driver } = browser;
  const png = await readFile(await makePng(folder, 'chart.png'));
  const hash = sha256(png);
  assert.equal((await call(driver, `media/${hash}`, { method: 'HEAD' })).status, 404);
  assert.equal((await upload(png)).status, 204);
  assert.equal((await call(driver, `media/${hash}`, { method: 'HEAD' })).status, 200, 'the second upload finds it present');

  const whole = await driver.executeAsyncScript(`
    const [url, done] = arguments;
    Promise.all([fetch(url), fetch(url, { headers: { Range: 'bytes=8-23' } })])
      .then(async ([full, part]) => done({
        type: full.headers.get('content-type'),
        length: (await full.arrayBuffer()).byteLength,
        partStatus: part.status,
        range: part.headers.get('content-range'),
        part: Array.from(new Uint8Array(await part.arrayBuffer())),
      }));`, `/v1/web/media/${hash}`);
  assert.deepEqual(whole, {
    type: 'image/png',
    length: png.length,
    partStatus: 206,
    range: `bytes 8-23/${png.length}`,
    part: Array.from(png.subarray(8, 24)),
  });
});

test('uploads are checked against their hash and the limits', async () => {
  const bytes = Buffer.from('not what the name says');
  const cases = [
    { name: 'bytes of another hash', send: () => upload(bytes, sha256(Buffer.from('other'))), status: 422, code: 'invalid_media' },
    { name: 'a name that is no hash', send: () => upload(bytes, 'ABC'), status: 404, code: 'not_found' },
  ];
  for (const { name, send, status, code } of cases) {
    const answer = await send();
    assert.deepEqual([answer.status, answer.json?.code], [status, code], name);
  }
  await testSwitch(server, 'media-limits', { max_bytes: 16 });
  const large = await upload(Buffer.alloc(17, 1));
  assert.deepEqual([large.status, large.json.code], [413, 'media_too_large']);
  await testSwitch(server, 'media-limits', { max_bytes: 1024, quota_bytes: 1 });
  const overQuota = await upload(Buffer.alloc(20, 2));
  assert.deepEqual([overQuota.status, overQuota.json.code], [507, 'library_media_quota']);
  await testSwitch(server, 'media-limits', { max_bytes: 64 * 1024 * 1024, quota_bytes: 1024 * 1024 * 1024 });
  assert.equal((await upload(Buffer.alloc(20, 2))).status, 204);
});

test('captures become Inbox materials under their own ids in the sync server\'s library', async () => {
  const { driver } = browser;
  const png = await readFile(await makePng(folder, 'harbour.png', '320x200'));
  const poster = await readFile(await makePng(folder, 'harbour-poster.png', '32x20'));
  assert.equal((await upload(png)).status, 204);
  assert.equal((await upload(poster)).status, 204);
  const captures = [
    { id: 'capture-note-1', body: 'Tide tables for March\nCheck the spring tides.' },
    { id: 'capture-link-1', body: 'https://example.org/tides' },
    { id: 'capture-file-1', body: 'Seen from the pier', attachment: { hash: sha256(png), filename: 'harbour.png', poster_hash: sha256(poster) } },
  ];
  for (const capture of captures) {
    const answer = await call(driver, 'inbox', { body: capture, csrf: session.csrf });
    assert.equal(answer.status, 200, `${capture.id}: ${answer.text}`);
  }
  const { entities } = await syncLibrary(server);
  assert.deepEqual(
    { ...entities['object/capture-note-1'] },
    { id: 'capture-note-1', kind: 'note', title: 'Tide tables for March', body: captures[0].body, role: 'Inbox note', tone: 'cream' },
  );
  assert.deepEqual(
    [entities['object/capture-link-1'].kind, entities['object/capture-link-1'].role, entities['object/capture-link-1'].url],
    ['source', 'Bookmark', 'https://example.org/tides'],
  );
  assert.deepEqual(entities['object/capture-file-1'], {
    id: 'capture-file-1', kind: 'image', role: 'IMAGE', title: 'harbour', body: 'Seen from the pier',
    mediaHash: sha256(png), mediaType: 'image/png', filename: 'harbour.png', posterHash: sha256(poster),
  });
  const inbox = captures.map((capture) => entities[`inbox/${capture.id}`]);
  assert.deepEqual(inbox, [...inbox].sort((left, right) => left - right), 'each capture goes to the end of the Inbox');
  assert.equal(new Set(inbox).size, 3);
});

test('a capture sent again after its answer was lost is stored once', async () => {
  const { driver } = browser;
  await testSwitch(server, 'fault', { kind: 'drop', path_prefix: 'inbox', after_effect: true });
  const capture = { id: 'capture-twice', body: 'Sent twice' };
  const lost = await call(driver, 'inbox', { body: capture, csrf: session.csrf });
  assert.equal(lost.status, 0, 'the browser saw the connection drop');
  const resent = await call(driver, 'inbox', { body: capture, csrf: session.csrf });
  assert.equal(resent.status, 200);
  const { entities } = await syncLibrary(server);
  assert.equal(entities['object/capture-twice'].body, 'Sent twice');
  assert.equal(Object.keys(entities).filter((key) => key === 'inbox/capture-twice').length, 1);
});

test('annotations link to their material, and one of a missing material is refused', async () => {
  const { driver } = browser;
  const annotation = { id: 'note-on-tides', body: 'Compare with last year', annotates: 'capture-note-1' };
  assert.equal((await call(driver, 'inbox', { body: annotation, csrf: session.csrf })).status, 200);
  const { entities } = await syncLibrary(server);
  assert.equal(entities['object/note-on-tides'].sourceId, 'capture-note-1');
  assert.equal(entities['object/note-on-tides'].role, 'Annotation');

  const orphan = await call(driver, 'inbox', { body: { id: 'note-on-nothing', body: 'Lost', annotates: 'deleted-material' }, csrf: session.csrf });
  assert.deepEqual([orphan.status, orphan.json.code], [422, 'annotation_target_missing']);
  assert.equal((await syncLibrary(server)).entities['object/note-on-nothing'], undefined);

  const refusals = [
    { body: { id: 'has space', body: 'x' }, status: 400 },
    { body: { id: 'empty-capture', body: '   ' }, status: 400 },
    { body: { id: 'too-long', body: 'é'.repeat(50_001) }, status: 413 },
    { body: { id: 'unknown-file', body: '', attachment: { hash: 'a'.repeat(64), filename: 'x.png' } }, status: 404 },
  ];
  for (const { body, status } of refusals) {
    assert.equal((await call(driver, 'inbox', { body, csrf: session.csrf })).status, status, body.id);
  }
});

test('search matches word beginnings in titles and bodies, pages by cursor and can keep to the Inbox', async () => {
  const { driver } = browser;
  await testSwitch(server, 'commit', {
    entities: {
      'object/outside-inbox': { id: 'outside-inbox', kind: 'note', title: 'Tidal energy', body: 'Turbines', role: '' },
      'object/tide-gauge': { id: 'tide-gauge', kind: 'note', title: 'Gauge', body: 'Tide gauge readings', role: '' },
      'object/trashed-tide': { id: 'trashed-tide', kind: 'note', title: 'Tide draft', body: '', role: '' },
      'trash/trashed-tide': '2026-12-01T00:00:00.000Z',
    },
  });
  await testSwitch(server, 'page-size', { search_hits: 2 });
  const search = (query) => call(driver, `search?${query}`).then((answer) => answer.json);

  const first = await search('q=TID&inbox=false');
  assert.equal(first.hits.length, 2);
  assert.ok(first.next_cursor);
  const second = await search(`q=TID&inbox=false&cursor=${encodeURIComponent(first.next_cursor)}`);
  const ids = [...first.hits, ...second.hits].map((hit) => hit.id).sort();
  assert.deepEqual(ids, ['capture-note-1', 'outside-inbox', 'tide-gauge'], 'every match once, trashed ones left out');
  assert.equal(second.next_cursor, null);

  const inboxOnly = await search('q=spring%20tide&inbox=true');
  assert.deepEqual(inboxOnly.hits.map((hit) => [hit.id, hit.kind]), [['capture-note-1', 'note']]);
  assert.match(inboxOnly.hits[0].snippet, /spring tides/);
  assert.deepEqual((await search('q=ides&inbox=false')).hits, [], 'only word beginnings match');
  assert.equal((await call(driver, 'search?q=tide&inbox=false&cursor=bogus')).status, 400);
});
