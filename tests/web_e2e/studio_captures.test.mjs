// Captures and annotations through the edition's screens: what is saved while
// the server cannot be reached waits in the browser's database across a
// reload and is sent once it can; a file is uploaded once; refusals stay
// listed with their draft; and bad answers from the server end in the
// edition's texts with nothing wrong stored and no draft lost.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { makePng, startBrowser, startWebServer, syncLibrary, testSwitch, waitForLibrary } from './harness.mjs';
import {
  button, By, click, closeRecoveryCode, createAccountOnScreen, field, find, link, openEdition, pageText, screenshot,
  storedCaptures, typeInto, waitForText, waitInPage, waitForTextGone, waitForWorkspace, words,
} from './screens.mjs';

const kWaitMs = 180000;
const kUnreachable = 'Mivora could not connect. Check your connection and try again.';
const kIncomplete = 'Mivora could not complete the request. Try again.';
const kTooLarge = 'Choose a file up to 64 MiB with a shorter filename.';

let server;
let browser;
let folder;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'mivora-web-captures-'));
  server = await startWebServer(['--title', 'Kitchen garden']);
  browser = await startBrowser();
  await openEdition(browser.driver, server);
  await createAccountOnScreen(browser.driver, 'gardener');
  await closeRecoveryCode(browser.driver);
  await waitForWorkspace(browser.driver);
});

afterEach(async () => {
  await testSwitch(server, 'clear-faults');
});

after(async () => {
  await browser?.stop();
  await server?.stop();
  await rm(folder, { recursive: true, force: true });
});

const libraryHolding = (check, what) => waitForLibrary(browser, server, check, what, kWaitMs);

const materialsWith = (entities, check) =>
  Object.entries(entities).filter(([key, value]) => key.startsWith('object/') && value !== null && check(value));

/** Opens the composer, fills it and saves. */
async function capture(driver, { text = '', file } = {}) {
  if ((await driver.findElements(By.css('form[aria-label="Capture"]'))).length === 0) await click(driver, button('Capture'));
  if (text !== '') await typeInto(driver, field('Note or link'), text);
  if (file !== undefined) await typeInto(driver, By.css('form[aria-label="Capture"] input[type=file]'), file);
  await click(driver, button('Save to Inbox'));
}

async function refresh(driver) {
  await click(driver, button('Refresh workspace'));
}

test('a capture saved while the server is offline waits across a reload and is sent once it answers', async () => {
  const { driver } = browser;
  await testSwitch(server, 'offline');
  await capture(driver, { text: 'Sow the broad beans\nbefore the first frost' });
  await waitForText(driver, '1 capture saved here and waiting to upload.');
  await waitForText(driver, kUnreachable);
  await screenshot(driver, 'captures-1-offline');

  // The page itself needs the server to load, so only the captures stay cut off for the reload.
  await testSwitch(server, 'fault', { kind: 'drop', method: 'POST', path_prefix: 'inbox', times: 1000 });
  await testSwitch(server, 'online');
  await driver.navigate().refresh();
  // A flush that cannot send a capture ends before it loads the snapshot.
  await waitForText(driver, '1 capture saved here and waiting to upload.');
  await waitForText(driver, kUnreachable);
  const [stored] = await storedCaptures(driver);
  assert.equal(stored.body, 'Sow the broad beans\nbefore the first frost');
  await click(driver, words('Pending captures'));
  await waitForText(driver, 'Sow the broad beans');

  await testSwitch(server, 'clear-faults');
  await refresh(driver);
  await waitForTextGone(driver, 'waiting to upload');
  const entities = await libraryHolding((held) => held[`object/${stored.id}`] !== undefined, 'the capture');
  assert.equal(entities[`object/${stored.id}`].title, 'Sow the broad beans', 'the material carries the capture\'s id');
  assert.equal(typeof entities[`inbox/${stored.id}`], 'number');
  assert.equal(materialsWith(entities, (value) => value.body?.startsWith('Sow the broad beans')).length, 1, 'sent once');
  assert.deepEqual(await storedCaptures(driver), []);
  await click(driver, link('Inbox'));
  await find(driver, words('Sow the broad beans'), 'the capture in the Inbox');
});

test('a file is uploaded once: a second capture of the same bytes does not send them again', async () => {
  const { driver } = browser;
  const pictureFile = await makePng(folder, 'seedlings.png', '320x240');
  const picture = await readFile(pictureFile);
  await capture(driver, { file: pictureFile });
  await libraryHolding((held) => materialsWith(held, (value) => value.mediaHash === sha256(picture)).length === 1, 'the picture');
  await find(driver, words('seedlings'), 'the picture in the Inbox');

  // From here every upload is refused: a capture that sent its file again would fail.
  await testSwitch(server, 'fault', { kind: 'status', method: 'PUT', path_prefix: 'media/', status: 507, code: 'library_media_quota', times: 1000 });
  await capture(driver, { text: 'Same tray, a week on', file: pictureFile });
  const entities = await libraryHolding(
    (held) => materialsWith(held, (value) => value.mediaHash === sha256(picture)).length === 2,
    'the second capture of the picture',
  );
  assert.equal(materialsWith(entities, (value) => value.body === 'Same tray, a week on').length, 1);

  const otherFile = await makePng(folder, 'cloche.png', '96x64');
  await capture(driver, { text: 'Under the cloche', file: otherFile });
  await waitForText(driver, 'cloche.png. Your library has reached its file limit. The draft is saved in this browser.');
  await screenshot(driver, 'captures-2-refused-file');
  assert.deepEqual((await storedCaptures(driver)).map(({ body, fileName }) => [body, fileName]), [['Under the cloche', 'cloche.png']]);

  await testSwitch(server, 'clear-faults');
  await refresh(driver);
  await waitForTextGone(driver, 'Your library has reached its file limit.');
  await libraryHolding((held) => materialsWith(held, (value) => value.body === 'Under the cloche').length === 1, 'the refused capture, sent again');
  assert.deepEqual(await storedCaptures(driver), []);
});

test('files the composer refuses leave the draft in it', async () => {
  const { driver } = browser;
  const empty = join(folder, 'empty.txt');
  await writeFile(empty, '');
  const huge = join(folder, 'huge.txt');
  await writeFile(huge, '');
  await truncate(huge, 64 * 1024 * 1024 + 1);
  // A name over 255 bytes cannot be made on this system's disks, so none is tried here.
  const cases = [
    { name: 'an empty file', file: empty },
    { name: 'a file over 64 MiB', file: huge },
  ];
  for (const { name, file } of cases) {
    await capture(driver, { text: `Draft with ${name}`, file });
    await waitForText(driver, kTooLarge);
    const kept = await driver.executeScript('return document.querySelector(\'form[aria-label="Capture"] textarea\')?.value');
    assert.equal(kept, `Draft with ${name}`, name);
    assert.deepEqual(await storedCaptures(driver), [], `${name} stored nothing`);
    await click(driver, button('Capture'));
  }
});

test('an annotation of a material deleted on the server stays listed with its text', async () => {
  const { driver } = browser;
  await testSwitch(server, 'commit', {
    entities: { 'object/quince': { id: 'quince', kind: 'note', title: 'Quince grafts', body: 'Three scions on the old stock', role: '' } },
  });
  await refresh(driver);
  await click(driver, link('Library'));
  await click(driver, button('Quince grafts'));
  await click(driver, button('Annotate'));
  await typeInto(driver, field('Annotation'), 'Check the unions in spring');
  await testSwitch(server, 'commit', { entities: { 'object/quince': null } });
  await click(driver, button('Save annotation'));

  const message = 'The linked material is unavailable. Your annotation is saved in this browser.';
  await waitForText(driver, message);
  // The snapshot that follows no longer holds the material, so its reader closes.
  await waitInPage(driver, 'return document.querySelector(\'[aria-label="Close material"]\') === null', 'the reader to close');
  await click(driver, words('View draft text'));
  await waitForText(driver, 'Check the unions in spring');
  await screenshot(driver, 'captures-3-annotation-refused');
  assert.deepEqual((await storedCaptures(driver)).map(({ body, annotates }) => [body, annotates]), [['Check the unions in spring', 'quince']]);

  // Kept in the browser and listed again after a reload.
  await driver.navigate().refresh();
  await waitForWorkspace(driver);
  await waitForText(driver, message);
  assert.equal((await storedCaptures(driver)).length, 1);
  const { entities } = await syncLibrary(server);
  assert.equal(materialsWith(entities, (value) => value.sourceId === 'quince').length, 0, 'nothing was added on the server');
});

test('bad answers to the snapshot end in the edition\'s texts, keep the workspace shown and lose no draft', async () => {
  const { driver } = browser;
  const keptNote = { id: 'kept', kind: 'note', title: 'Kept note', body: 'Shown before the bad answers', role: '' };
  await testSwitch(server, 'commit', { entities: { 'object/kept': keptNote } });

  // A draft the server refuses for good, so that every refresh still reaches the snapshot.
  const refuseUploads = () =>
    testSwitch(server, 'fault', { kind: 'status', method: 'PUT', path_prefix: 'media/', status: 507, code: 'library_media_quota', times: 1000 });
  await refuseUploads();
  const draftFile = join(folder, 'draft.txt');
  await writeFile(draftFile, 'Notes on the bean rows\n');
  await capture(driver, { text: 'Keep this draft', file: draftFile });
  await waitForText(driver, 'draft.txt. Your library has reached its file limit.');
  // Saving opened the Inbox; the Library lists the note.
  await click(driver, link('Library'));
  await find(driver, button('Kept note'));
  const storedBefore = await storedCaptures(driver);
  assert.ok(storedBefore.some((record) => record.body === 'Keep this draft'));

  const page = (entities, extra = {}) => JSON.stringify({ entities, server_seq: 1, ...extra });
  const cases = [
    { name: 'an HTML page for a success', status: 200, body: '<html><body>Bad gateway</body></html>', type: 'text/html', text: kUnreachable },
    { name: 'an HTML page for an error', status: 502, body: '<html><body>Bad gateway</body></html>', type: 'text/html', text: kIncomplete },
    { name: 'JSON cut short', status: 200, body: '{"entities": {"object/a": {"id": "a"', text: kUnreachable },
    { name: 'entities that are a list', status: 200, body: JSON.stringify({ entities: [], server_seq: 1 }), text: kIncomplete },
    {
      name: 'a list on a missing board',
      status: 200,
      body: page({ 'placements/ghost/p1': { order: 0, item: { id: 'p1', objectId: 'kept', x: 0, y: 0, width: 200, height: 120, rotation: 0 } } }),
      text: kIncomplete,
    },
    { name: 'a material of the wrong type', status: 200, body: page({ 'object/n1': { id: 'n1', kind: 'note', title: 42, body: [], role: '' } }), text: kUnreachable },
    { name: 'a page that leads back to itself', status: 200, body: page({}, { next_after: 'again' }), text: kIncomplete },
  ];
  for (const { name, status, body, type, text } of cases) {
    await testSwitch(server, 'fault', { kind: 'reply', method: 'GET', path_prefix: 'workspace', status, body, content_type: type, times: 1000 });
    await refresh(driver);
    await waitForText(driver, text);
    assert.ok((await pageText(driver)).includes('Kept note'), `${name}: the workspace shown before stays`);
    assert.deepEqual(await storedCaptures(driver), storedBefore, `${name}: the drafts in the browser are untouched`);
    await testSwitch(server, 'clear-faults');
    await refuseUploads();
    await refresh(driver);
    await waitForTextGone(driver, text);
  }
  await screenshot(driver, 'captures-4-after-bad-answers');

  // Kinds it does not know are skipped; the rest of the page loads.
  await testSwitch(server, 'fault', {
    kind: 'reply', method: 'GET', path_prefix: 'workspace', times: 1000,
    body: page({ 'widget/w1': { shape: 'star' }, 'canvas/schema': 1, 'object/kept': keptNote, 'object/odd': { ...keptNote, id: 'odd', title: 'Among strangers' } }),
  });
  await refresh(driver);
  await find(driver, button('Among strangers'));
  assert.ok((await pageText(driver)).includes('Kept note'));
  assert.deepEqual(await storedCaptures(driver), storedBefore);

  await testSwitch(server, 'clear-faults');
  await refresh(driver);
  await libraryHolding((held) => materialsWith(held, (value) => value.body === 'Keep this draft').length === 1, 'the draft, sent at last');
  await waitForTextGone(driver, 'Your library has reached its file limit.');
});
