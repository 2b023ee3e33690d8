// The workspace snapshot in pages, and the faults a client meets: a library
// that changes between pages, "snapshot_changed" on demand, error statuses,
// and a server that goes offline and comes back.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { call, createAccount, openServerPage, startBrowser, startWebServer, syncLibrary, testSwitch } from './harness.mjs';

let server;
let browser;
let session;

const kBoardEntities = {
  'board/root': { boardTitle: 'Estuary survey' },
  'object/heron': { id: 'heron', kind: 'note', title: 'Heron count', body: '12 at dawn', role: '' },
  'object/mudflat': { id: 'mudflat', kind: 'note', title: 'Mudflat', body: '', role: '' },
  'placements/root/p1': { order: 0, item: { id: 'p1', objectId: 'heron', x: 0, y: 0, width: 200, height: 120, rotation: 0 } },
  'placements/root/p2': { order: 1, item: { id: 'p2', objectId: 'mudflat', x: 240, y: 0, width: 200, height: 120, rotation: 0 } },
};

before(async () => {
  server = await startWebServer(['--page-entities', '2']);
  browser = await startBrowser();
  await openServerPage(browser.driver, server);
  ({ session } = await createAccount(browser.driver, 'surveyor'));
  await testSwitch(server, 'commit', { entities: kBoardEntities });
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

function page(after, at) {
  const query = after === undefined ? '' : `?after=${encodeURIComponent(after)}&at=${at}`;
  return call(browser.driver, `workspace${query}`);
}

/** Follows the pages from the first; answers them or the first failure. */
async function allPages() {
  const pages = [];
  let answer = await page();
  while (answer.status === 200) {
    pages.push(answer.json);
    if (answer.json.next_after === undefined) return { pages };
    answer = await page(answer.json.next_after, answer.json.server_seq);
  }
  return { pages, failure: answer };
}

test('the snapshot pages hold the sync server\'s whole library in key order', async () => {
  const { pages, failure } = await allPages();
  assert.equal(failure, undefined);
  assert.deepEqual(pages.map((onePage) => Object.keys(onePage.entities).length), [2, 2, 1]);
  const keys = pages.flatMap((onePage) => Object.keys(onePage.entities));
  assert.deepEqual(keys, Object.keys(kBoardEntities).sort());
  const merged = Object.assign({}, ...pages.map((onePage) => onePage.entities));
  assert.deepEqual(merged, (await syncLibrary(server)).entities);
  assert.equal(new Set(pages.map((onePage) => onePage.server_seq)).size, 1);
});

test('a library that changes between pages, or a switch, answers "snapshot_changed"', async () => {
  const first = await page();
  await testSwitch(server, 'commit', { entities: { 'object/mudflat': { id: 'mudflat', kind: 'note', title: 'Mudflat east', body: '', role: '' } } });
  const moved = await page(first.json.next_after, first.json.server_seq);
  assert.deepEqual([moved.status, moved.json.code], [409, 'snapshot_changed']);
  const again = await allPages();
  assert.equal(again.failure, undefined);
  assert.equal(Object.assign({}, ...again.pages.map((onePage) => onePage.entities))['object/mudflat'].title, 'Mudflat east');

  await testSwitch(server, 'snapshot-changed', { times: 2 });
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const { pages, failure } = await allPages();
    assert.equal(pages.length, 1, 'the first page still answers');
    assert.deepEqual([failure.status, failure.json.code], [409, 'snapshot_changed']);
  }
  assert.equal((await allPages()).failure, undefined, 'the switch is spent');
  await testSwitch(server, 'snapshot-changed', { times: 1, any_page: true });
  assert.equal((await page()).status, 409);
});

test('fault switches answer their status and code, for the matching requests only', async () => {
  const cases = [
    { fault: { path_prefix: 'workspace', status: 401, code: 'session_required' }, path: 'workspace' },
    { fault: { path_prefix: 'search', status: 503, code: 'unavailable' }, path: 'search?q=heron&inbox=false' },
    { fault: { path_prefix: 'inbox', method: 'POST', status: 507, code: 'library_media_quota' }, path: 'inbox', body: { id: 'f1', body: 'x' } },
    { fault: { path_prefix: 'inbox', status: 422, code: 'invalid_media' }, path: 'inbox', body: { id: 'f2', body: 'x' } },
    { fault: { path_prefix: 'media/', status: 413, code: 'media_too_large' }, path: `media/${'b'.repeat(64)}`, method: 'PUT' },
  ];
  for (const { fault, path, body, method } of cases) {
    await testSwitch(server, 'fault', fault);
    const options = { body, method, csrf: session.csrf, ...(method === 'PUT' ? { bytes: btoa('x') } : {}) };
    const hit = await call(browser.driver, 'session');
    assert.equal(hit.status, 200, `${path}: other requests pass`);
    const answer = await call(browser.driver, path, options);
    assert.deepEqual([answer.status, answer.json?.code], [fault.status, fault.code], path);
  }
  assert.equal((await syncLibrary(server)).entities['object/f1'], undefined, 'a refused capture has no effect');
  assert.equal((await call(browser.driver, 'inbox', { body: { id: 'f1', body: 'x' }, csrf: session.csrf })).status, 200, 'the fault is spent');

  await testSwitch(server, 'fault', { kind: 'drop', path_prefix: 'workspace' });
  assert.equal((await page()).status, 0, 'a dropped connection');
  assert.equal((await page()).status, 200);
});

test('offline, the server refuses connections until it is told to come back', async () => {
  const { driver } = browser;
  await testSwitch(server, 'offline');
  const refused = await call(driver, 'session');
  assert.equal(refused.status, 0);
  await testSwitch(server, 'online');
  const back = await call(driver, 'session');
  assert.equal(back.status, 200);
  assert.equal(back.json.handle, 'surveyor', 'the session outlives the outage');
});
