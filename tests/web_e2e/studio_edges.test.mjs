// The edges of the studio in a real browser: file names counted in bytes,
// a snapshot far larger than a page of the desktop program's, uploads the
// server refuses as too large or that lose their connection part-way (the
// capture waits and nothing is lost), the board camera each tab remembers,
// and the search shortcut.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';
import { makePng, startBrowser, startWebServer, syncLibrary, testSwitch, waitForLibrary } from './harness.mjs';
import {
  button, By, click, closeRecoveryCode, createAccountOnScreen, field, find, Key, link, openDialog, openEdition,
  screenshot, storedCaptures, typeInto, typeKeys, waitForText, waitForTextGone, waitForWorkspace, waitInPage, words,
} from './screens.mjs';

const kWaitMs = 180000;
const kUnreachable = 'Mivora could not connect. Check your connection and try again.';
const kIncomplete = 'Mivora could not complete the request. Try again.';
const kFileRefused = 'Choose a file up to 64 MiB with a shorter filename.';
const kMediaMaxBytes = 64 * 1024 * 1024;
const kPlot = {
  'board/b-plot': { boardTitle: 'Vegetable plot' },
  'object/n-leeks': { id: 'n-leeks', kind: 'note', title: 'Leek trench', body: 'Blanch with soil', role: 'Note' },
  'placements/b-plot/pl-leeks': { order: 0, item: { id: 'pl-leeks', objectId: 'n-leeks', x: 0, y: 0, w: 240, h: 160, rotation: 0 } },
  'object/n-kale': { id: 'n-kale', kind: 'note', title: 'Kale row', body: 'Net against pigeons', role: 'Note' },
  'placements/b-plot/pl-kale': { order: 1, item: { id: 'pl-kale', objectId: 'n-kale', x: 900, y: 500, w: 240, h: 160, rotation: 0 } },
};

let server;
let browser;
let folder;
let libraryId;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'mivora-web-edges-'));
  server = await startWebServer(['--title', 'Allotment']);
  browser = await startBrowser();
  await testSwitch(server, 'commit', { entities: kPlot });
  await openEdition(browser.driver, server);
  await createAccountOnScreen(browser.driver, 'plotholder');
  await closeRecoveryCode(browser.driver);
  await waitForWorkspace(browser.driver);
  libraryId = (await syncLibrary(server)).id;
});

afterEach(async () => {
  await testSwitch(server, 'clear-faults');
  await testSwitch(server, 'media-limits', { max_bytes: kMediaMaxBytes });
});

after(async () => {
  await browser?.stop();
  await server?.stop();
  await rm(folder, { recursive: true, force: true });
});

const libraryHolding = (check, what) => waitForLibrary(browser, server, check, what, kWaitMs);

const materialsWith = (entities, check) =>
  Object.entries(entities).filter(([key, value]) => key.startsWith('object/') && value !== null && check(value)).map(([, value]) => value);

async function openComposer(driver) {
  if ((await driver.findElements(By.css('form[aria-label="Capture"]'))).length === 0) await click(driver, button('Capture'));
}

async function capture(driver, { text = '', file } = {}) {
  await openComposer(driver);
  if (text !== '') await typeInto(driver, field('Note or link'), text);
  if (file !== undefined) await typeInto(driver, By.css('form[aria-label="Capture"] input[type=file]'), file);
  await click(driver, button('Save to Inbox'));
}

// Runs in the page: attaches a file of this name, as a browser hands over one
// picked from a disk whose names may be longer than this machine's allow.
const kAttachNamedFile = `
const [name, text] = arguments;
const input = document.querySelector('form[aria-label="Capture"] input[type=file]');
const transfer = new DataTransfer();
transfer.items.add(new File([text], name, { type: 'text/plain' }));
input.files = transfer.files;
input.dispatchEvent(new Event('change', { bubbles: true }));`;

const utf8Bytes = (text) => Buffer.byteLength(text, 'utf8');

test('a file name is measured in bytes: 255 are saved, 256 are refused with the draft kept', async () => {
  const { driver } = browser;
  // 130 characters, but 256 bytes: a limit counted in characters would let it through.
  const tooLong = `${'é'.repeat(126)}.txt`;
  const longest = `${'é'.repeat(125)}a.txt`;
  assert.deepEqual([utf8Bytes(tooLong), utf8Bytes(longest)], [256, 255]);

  await openComposer(driver);
  await typeInto(driver, field('Note or link'), 'Seed order with a long name');
  await driver.executeScript(kAttachNamedFile, tooLong, 'Onions, shallots, garlic\n');
  await click(driver, button('Save to Inbox'));
  await waitForText(driver, kFileRefused);
  const kept = await driver.executeScript('return document.querySelector(\'form[aria-label="Capture"] textarea\')?.value');
  assert.equal(kept, 'Seed order with a long name');
  assert.deepEqual(await storedCaptures(driver), []);

  await driver.executeScript(kAttachNamedFile, longest, 'Onions, shallots, garlic\n');
  await click(driver, button('Save to Inbox'));
  const entities = await libraryHolding((held) => materialsWith(held, (value) => value.filename === longest).length === 1, 'the file with the longest name');
  assert.equal(materialsWith(entities, (value) => value.filename === longest)[0].body, 'Seed order with a long name');
  assert.deepEqual(await storedCaptures(driver), []);
  // Its title, one word of 125 letters, wraps inside the list instead of running off the page.
  const title = await find(driver, button(`${'é'.repeat(125)}a`), 'the material in the Inbox');
  const widths = await driver.executeScript('const list = arguments[0].closest("ul"); return [arguments[0].scrollWidth, list.clientWidth];', title);
  assert.ok(widths[0] <= widths[1], `the title fits its list: ${widths}`);
  await screenshot(driver, 'edges-0-long-name');
});

test('an upload refused as too large stays listed and in the browser until the server takes it', async () => {
  const { driver } = browser;
  // A long name without spaces, as cameras and downloads make them.
  const name = `greenhouse-${'tomato'.repeat(38)}.png`;
  const pictureFile = await makePng(folder, name, '320x240');
  const picture = await readFile(pictureFile);
  await testSwitch(server, 'media-limits', { max_bytes: 1024 });
  assert.ok(picture.length > 1024);

  await capture(driver, { text: 'Tomatoes under glass', file: pictureFile });
  await waitForText(driver, `${name}. ${kIncomplete}`);
  await screenshot(driver, 'edges-1-upload-too-large');
  const notices = await find(driver, By.css('.studio-notices'));
  const widths = await driver.executeScript('return [arguments[0].scrollWidth, arguments[0].clientWidth]', notices);
  assert.ok(widths[0] <= widths[1], `the failed capture's name wraps: ${widths}`);
  assert.deepEqual((await storedCaptures(driver)).map(({ body, fileName }) => [body, fileName]), [['Tomatoes under glass', name]]);
  assert.equal(materialsWith((await syncLibrary(server)).entities, (value) => value.mediaHash === sha256(picture)).length, 0);

  await testSwitch(server, 'media-limits', { max_bytes: kMediaMaxBytes });
  await click(driver, button('Refresh workspace'));
  await libraryHolding((held) => materialsWith(held, (value) => value.mediaHash === sha256(picture)).length === 1, 'the picture');
  await waitForTextGone(driver, `${name}.`);
  assert.deepEqual(await storedCaptures(driver), []);
});

test('an upload whose connection drops part-way waits in the browser and is sent whole later', async () => {
  const { driver } = browser;
  const logFile = join(folder, 'harvest-log.txt');
  const line = 'Week 31: beans 2.4 kg, courgettes 5, first sweetcorn\n';
  // Under the size whose text the library keeps beside the file, so the text shows what arrived.
  await writeFile(logFile, line.repeat(15_000));
  const log = await readFile(logFile);
  await testSwitch(server, 'fault', { kind: 'drop', method: 'PUT', path_prefix: 'media/', after_bytes: 128 * 1024 });

  await capture(driver, { text: 'The season\'s weights', file: logFile });
  await waitForText(driver, '1 capture saved here and waiting to upload.');
  await waitForText(driver, kUnreachable);
  assert.deepEqual((await storedCaptures(driver)).map(({ body, fileName }) => [body, fileName]), [['The season\'s weights', 'harvest-log.txt']]);
  assert.equal(materialsWith((await syncLibrary(server)).entities, (value) => value.mediaHash === sha256(log)).length, 0, 'nothing half-sent is kept');

  await click(driver, button('Refresh workspace'));
  await waitForTextGone(driver, 'waiting to upload');
  const entities = await libraryHolding((held) => materialsWith(held, (value) => value.mediaHash === sha256(log)).length === 1, 'the log');
  const [material] = materialsWith(entities, (value) => value.mediaHash === sha256(log));
  assert.equal(entities[`source/${material.activeRevisionId}`].text, log.toString('utf8'), 'the whole file arrived');
  assert.deepEqual(await storedCaptures(driver), []);
});

test('a snapshot page of twenty thousand materials loads, and one that ends broken keeps what was shown', async () => {
  const { driver } = browser;
  const entities = {};
  for (let index = 0; index < 20_000; index += 1) {
    const id = `seed-${String(index).padStart(5, '0')}`;
    entities[`object/${id}`] = { id, kind: 'note', title: `Seed packet ${index}`, body: 'Sow thinly in drills, cover lightly and keep moist until the seedlings show.', role: 'Note' };
  }
  const page = JSON.stringify({ entities, server_seq: 7 });
  assert.ok(page.length > 3_000_000);
  await testSwitch(server, 'fault', { kind: 'reply', method: 'GET', path_prefix: 'workspace', body: page, times: 1000 });
  await click(driver, button('Refresh workspace'));
  await click(driver, link('Library'));
  await waitForText(driver, 'Seed packet ');
  const listed = () => driver.executeScript('return [...document.querySelectorAll("button")].filter((shown) => shown.innerText.startsWith("Seed packet ")).length');
  assert.equal(await listed(), 40);
  await click(driver, button('Show more materials'));
  await driver.wait(async () => (await listed()) === 80, kWaitMs, 'waiting for 40 more');

  // The same page with its last material of the wrong shape.
  const broken = page.replace('"title":"Seed packet 19999"', '"title":19999');
  await testSwitch(server, 'clear-faults');
  await testSwitch(server, 'fault', { kind: 'reply', method: 'GET', path_prefix: 'workspace', body: broken, times: 1000 });
  await click(driver, button('Refresh workspace'));
  await waitForText(driver, kUnreachable);
  assert.equal(await listed(), 80, 'the workspace shown before stays');

  await testSwitch(server, 'clear-faults');
  await click(driver, button('Refresh workspace'));
  await waitForTextGone(driver, 'Seed packet ');
});

/** The board's camera as the canvas shows it: { x, y, zoom }. */
async function shownCamera(driver) {
  const transform = await driver.executeScript('return document.querySelector(".react-flow__viewport")?.style.transform ?? ""');
  const match = /translate\(([-\d.e]+)px, ([-\d.e]+)px\) scale\(([-\d.e]+)\)/.exec(transform);
  assert.ok(match, `a camera transform: ${transform}`);
  return { x: Number(match[1]), y: Number(match[2]), zoom: Number(match[3]) };
}

function assertSameCamera(actual, expected, what) {
  const close = Math.abs(actual.x - expected.x) < 0.5 && Math.abs(actual.y - expected.y) < 0.5 && Math.abs(actual.zoom - expected.zoom) < 1e-3;
  assert.ok(close, `${what}: ${JSON.stringify(actual)} is not ${JSON.stringify(expected)}`);
}

async function openPlot(driver) {
  await openEdition(driver, server, '/boards/b-plot');
  await find(driver, words('Kale row'), 'the board\'s cards');
}

test('a board page keeps its camera across a reload of the tab; a new tab, or a stored zoom out of range, fits the board', async () => {
  const { driver } = browser;
  const storageKey = `mivora-board-view:${libraryId}:b-plot`;
  await openPlot(driver);
  const fitted = await shownCamera(driver);

  const pane = await find(driver, By.css('.react-flow__pane'));
  await driver.actions().move({ origin: pane }).press().move({ origin: pane, x: 140, y: 90 }).release().perform();
  await waitInPage(driver, 'return sessionStorage.getItem(arguments[0]) !== null', 'the camera to be stored', storageKey);
  const panned = await shownCamera(driver);
  assert.ok(Math.abs(panned.x - fitted.x) > 50, 'the drag moved the board');
  assertSameCamera(JSON.parse(await driver.executeScript('return sessionStorage.getItem(arguments[0])', storageKey)), panned, 'stored');

  await driver.navigate().refresh();
  await find(driver, words('Kale row'));
  assertSameCamera(await shownCamera(driver), panned, 'after a reload');

  const firstTab = await driver.getWindowHandle();
  await driver.switchTo().newWindow('tab');
  await openPlot(driver);
  assertSameCamera(await shownCamera(driver), fitted, 'in a new tab');

  await driver.executeScript('sessionStorage.setItem(arguments[0], JSON.stringify({ x: 12, y: 34, zoom: 3 }))', storageKey);
  await driver.navigate().refresh();
  await find(driver, words('Kale row'));
  assertSameCamera(await shownCamera(driver), fitted, 'with zoom 3 stored');
  await driver.close();
  await driver.switchTo().window(firstTab);
});

const searchOpen = async (driver) => (await driver.findElements(By.css('dialog[open] button[aria-label="Close search"]'))).length > 0;

test('Control-K opens the search from the page but not from text being written or from the reader', async () => {
  const { driver } = browser;
  await openPlot(driver);
  await waitForWorkspace(driver);
  await driver.executeScript('document.activeElement?.blur()');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  await find(driver, By.css('dialog[open] button[aria-label="Close search"]'), 'the search dialog');
  await typeKeys(driver, 'Leek');
  await click(driver, By.xpath('//dialog[@open]//*[@role="option" or self::button][contains(normalize-space(), "Leek trench")]'), 'the search result');
  await find(driver, button('Close material'), 'the reader with the found material');
  await waitForText(driver, 'Blanch with soil');

  // In the annotation's text, inside the reader, the keys are the text's own.
  await click(driver, button('Annotate'));
  await typeInto(driver, field('Annotation'), 'Earth up', Key.chord(Key.CONTROL, 'k'), ' twice');
  await driver.wait(async () => (await driver.findElement(field('Annotation')).getAttribute('value')) === 'Earth up twice', kWaitMs);
  assert.equal(await searchOpen(driver), false, 'not from the annotation');
  await typeKeys(driver, Key.ESCAPE);
  await waitForTextGone(driver, 'What does this material make you think of?');
  await typeKeys(driver, Key.ESCAPE);
  await driver.wait(async () => (await driver.findElements(openDialog)).length === 0, kWaitMs, 'waiting for the reader to close');

  await openComposer(driver);
  await typeInto(driver, field('Note or link'), 'Slug ', Key.chord(Key.CONTROL, 'k'), 'traps');
  await driver.wait(async () => (await driver.findElement(field('Note or link')).getAttribute('value')) === 'Slug traps', kWaitMs);
  assert.equal(await searchOpen(driver), false, 'not from the composer');
});
