// The desktop program and the web edition on one library: a board saved on
// the computer and synced is what the web edition's snapshot reads, and captures
// saved on the web (a note, a picture with its poster, an annotation of the
// computer's note) come back to the computer as Inbox materials that its own store
// accepts, with the picture's original. Runs under tests/e2e/run.sh, which
// provides the program, its display and its driver.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { mustSucceed, quietWorkspace, withProgram } from '../../e2e/harness.mjs';
import { board, note, startKeyring } from '../../e2e/sync_support.mjs';
import { call, createAccount, makePng, openServerPage, startBrowser, startWebServer } from '../harness.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** The web edition's snapshot, every page merged. */
async function webSnapshot(driver) {
  let answer = await call(driver, 'workspace');
  const entities = { ...answer.json.entities };
  while (answer.json.next_after !== undefined) {
    answer = await call(driver, `workspace?after=${encodeURIComponent(answer.json.next_after)}&at=${answer.json.server_seq}`);
    assert.equal(answer.status, 200);
    Object.assign(entities, answer.json.entities);
  }
  return entities;
}

describe('the computer and the web edition on one library', () => {
  let home;
  let server;
  let browser;
  let session;
  before(async () => {
    home = await mkdtemp(join(tmpdir(), 'mivora-web-round-trip-'));
    await startKeyring(home);
    server = await startWebServer(['--title', 'Harbour survey', '--page-entities', '3']);
    browser = await startBrowser();
    await openServerPage(browser.driver, server);
    ({ session } = await createAccount(browser.driver, 'harbour'));
  });
  after(async () => {
    await browser?.stop();
    await server?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });
  const program = withProgram();

  test('a synced board reads on the web, and web captures land in the computer\'s Inbox', async () => {
    const { app } = program;
    const { driver } = browser;
    let revision = await quietWorkspace(app);
    const tides = note('tides', 'Tides: north pier');
    revision = await mustSucceed(app, 'save_workspace', { revision, document: board([tides, note('wall', 'Harbour wall')]) });

    const pairing = await call(driver, 'pair', { body: {}, csrf: session.csrf });
    assert.equal(pairing.status, 200);
    await mustSucceed(app, 'connect_sync', { origin: pairing.json.server, token: pairing.json.code });
    assert.equal((await mustSucceed(app, 'sync_workspace')).status.pending, 0);

    const read = await webSnapshot(driver);
    assert.equal(read['object/tides'].title, 'Tides: north pier');
    assert.equal(read['object/wall'].title, 'Harbour wall');
    assert.equal(read['placements/root/p-tides'].item.objectId, 'tides');

    const folder = await mkdtemp(join(tmpdir(), 'mivora-web-files-'));
    const png = await readFile(await makePng(folder, 'pier.png', '320x240'));
    const poster = await readFile(await makePng(folder, 'pier-poster.png', '64x48'));
    await rm(folder, { recursive: true, force: true });
    for (const bytes of [png, poster]) {
      const put = await call(driver, `media/${sha256(bytes)}`, { method: 'PUT', bytes: bytes.toString('base64'), csrf: session.csrf });
      assert.equal(put.status, 204);
    }
    const captures = [
      { id: 'web-note', body: 'Ask the harbour master about the spring tides' },
      { id: 'web-picture', body: '', attachment: { hash: sha256(png), filename: 'pier.png', poster_hash: sha256(poster) } },
      { id: 'web-annotation', body: 'Compare with the 1998 survey', annotates: 'tides' },
    ];
    for (const capture of captures) {
      const sent = await call(driver, 'inbox', { body: capture, csrf: session.csrf });
      assert.equal(sent.status, 200, sent.text);
    }

    const cycle = await mustSucceed(app, 'sync_workspace');
    assert.equal(cycle.missing_originals, 0);
    assert.ok(cycle.projection, 'the cycle offers the library with the captures');
    await mustSucceed(app, 'save_synced_workspace', { revision: cycle.projection.revision, document: cycle.projection.document });
    const { document } = await mustSucceed(app, 'load_workspace');
    assert.deepEqual(document.inbox.slice(-3), captures.map((capture) => capture.id));
    assert.equal(document.objects['web-note'].kind, 'note');
    assert.equal(document.objects['web-picture'].mediaHash, sha256(png));
    assert.equal(document.objects['web-picture'].posterHash, sha256(poster));
    assert.equal(document.objects['web-annotation'].sourceId, 'tides');
    const original = await app.invoke('read_original', { hash: sha256(png) });
    assert.equal(original.ok, true, original.error);
    assert.equal(sha256(Buffer.from(original.value)), sha256(png), 'the computer pulled the picture\'s original');
  });
});
