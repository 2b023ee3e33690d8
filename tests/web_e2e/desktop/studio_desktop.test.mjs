// The desktop program and the web edition's screens on one library: the code
// from "Connect computer" pairs the real program, the board it syncs reads on
// the web as a canvas that cannot be changed, and a capture saved on the web
// while the server is offline reaches the program's Inbox once it is back.
// Runs under tests/e2e/run.sh, which provides the program, its display and
// its driver.

import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { mustSucceed, quietWorkspace, withProgram } from '../../e2e/harness.mjs';
import { board, note, startKeyring } from '../../e2e/sync_support.mjs';
import { startBrowser, startWebServer, testSwitch } from '../harness.mjs';
import {
  button, By, click, closeRecoveryCode, createAccountOnScreen, field, find, link, openEdition, screenshot,
  storedCaptures, typeInto, waitForText, waitForTextGone, waitForWorkspace, waitInPage, words,
} from '../screens.mjs';

/** The text of the definition that follows this term in the open dialog. */
async function definition(driver, term) {
  const element = await find(driver, By.xpath(`//dialog[@open]//dt[normalize-space()="${term}"]/following-sibling::dd[1]`));
  return (await element.getText()).trim();
}

/** The library from the program's next sync cycle, saved into its workspace. */
async function syncIntoProgram(app) {
  const cycle = await mustSucceed(app, 'sync_workspace');
  if (cycle.projection) {
    await mustSucceed(app, 'save_synced_workspace', { revision: cycle.projection.revision, document: cycle.projection.document });
  }
  return (await mustSucceed(app, 'load_workspace')).document;
}

describe('the desktop program and the web edition\'s screens', () => {
  let home;
  let server;
  let browser;
  before(async () => {
    home = await mkdtemp(join(tmpdir(), 'mivora-web-studio-desktop-'));
    await startKeyring(home);
    server = await startWebServer(['--title', 'Harbour survey']);
    browser = await startBrowser();
    await openEdition(browser.driver, server);
    await createAccountOnScreen(browser.driver, 'harbour');
    await closeRecoveryCode(browser.driver);
    await waitForWorkspace(browser.driver);
  });
  after(async () => {
    await browser?.stop();
    await server?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });
  const program = withProgram();

  test('"Connect computer" pairs the program, whose board reads on the web without changing', async () => {
    const { app } = program;
    const { driver } = browser;
    const revision = await quietWorkspace(app);
    const document = board([note('tides', 'Tides: north pier'), note('wall', 'Harbour wall')]);
    document.edges = [{ id: 'e-1', from: 'p-tides', to: 'p-wall', label: 'undermines' }];
    await mustSucceed(app, 'save_workspace', { revision, document });

    await click(driver, button('Connect computer'));
    await find(driver, words('Connect your computer'));
    const address = await definition(driver, 'Server address');
    const code = await definition(driver, 'Pairing code');
    await screenshot(driver, 'desktop-1-pairing');
    await click(driver, button('Close pairing'));
    await mustSucceed(app, 'connect_sync', { origin: address, token: code });
    assert.equal((await mustSucceed(app, 'sync_workspace')).status.pending, 0);

    await click(driver, button('Devices and recovery'));
    await waitForTextGone(driver, 'Loading devices…');
    await waitForText(driver, 'Connected computers');
    await find(driver, button('Remove access'), 'the paired program in the devices list');
    await click(driver, button('Close devices and recovery'));

    await click(driver, button('Refresh workspace'));
    await click(driver, link('Boards'));
    await click(driver, By.xpath('//a[contains(@href, "/boards/") and contains(normalize-space(), "Research board")]'));
    await find(driver, By.css('h2, h1'), 'the board heading');
    const cards = By.css('.studio-board-canvas .studio-card');
    await find(driver, button('Tides: north pier'));
    await find(driver, button('Harbour wall'));
    assert.equal((await driver.findElements(cards)).length, 2);
    await waitInPage(driver, 'return document.querySelectorAll(".studio-board-canvas .react-flow__edge").length === 1', 'the connection');
    await waitForText(driver, 'undermines');
    await screenshot(driver, 'desktop-2-board');

    // A click opens the card's material in the reader.
    await click(driver, button('Tides: north pier'));
    await find(driver, button('Close material'));
    await click(driver, button('Close material'));

    // A drag moves nothing and connects nothing.
    const position = 'return document.querySelector(\'.react-flow__node [aria-label="Tides: north pier"]\').closest(".react-flow__node").style.transform';
    const before = await driver.executeScript(position);
    const tides = await find(driver, button('Tides: north pier'));
    await driver.actions().move({ origin: tides }).press().move({ origin: tides, x: 160, y: 90 }).release().perform();
    assert.equal(await driver.executeScript(position), before);
    assert.equal(await driver.executeScript('return document.querySelectorAll(".studio-board-canvas .react-flow__edge").length'), 1);
  });

  test('a capture saved while the server is offline reaches the program\'s Inbox once it is back', async () => {
    const { app } = program;
    const { driver } = browser;
    await testSwitch(server, 'offline');
    await click(driver, button('Capture'));
    await typeInto(driver, field('Note or link'), 'Ask the harbour master about the spring tides');
    await click(driver, button('Save to Inbox'));
    await waitForText(driver, '1 capture saved here and waiting to upload.');

    await testSwitch(server, 'fault', { kind: 'drop', method: 'POST', path_prefix: 'inbox', times: 1000 });
    await testSwitch(server, 'online');
    await driver.navigate().refresh();
    await waitForText(driver, '1 capture saved here and waiting to upload.');
    const [stored] = await storedCaptures(driver);
    await testSwitch(server, 'clear-faults');
    await click(driver, button('Refresh workspace'));
    await waitForTextGone(driver, 'waiting to upload');

    const document = await syncIntoProgram(app);
    assert.ok(document.inbox.includes(stored.id), 'the capture is in the program\'s Inbox under its own id');
    assert.equal(document.objects[stored.id].body, 'Ask the harbour master about the spring tides');
  });
});
