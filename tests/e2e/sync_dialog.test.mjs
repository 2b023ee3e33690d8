// The "Workspace sync" dialog in the real window: reached from Settings, it
// pairs the workspace with a pairing code from the test sync server, and the
// first exchange that follows leaves nothing waiting to upload.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';
import { kScreenTimeoutMs, element, waitForScript } from './page_support.mjs';
import { withSyncServer } from './sync_support.mjs';

const kLibraryTitle = 'Estuary field library';
const kSyncDialog = 'dialog[aria-label="Workspace sync"]';

/** Presses a button from the keyboard: the driver refuses pointer clicks on some dialog rows. */
async function pressButton(app, xpath) {
  const button = await app.driver.wait(until.elementLocated(By.xpath(xpath)), kScreenTimeoutMs, `no ${xpath}`);
  await app.driver.executeScript((target) => target.focus(), button);
  await app.driver.actions().sendKeys(Key.ENTER).perform();
}

async function openSyncDialog(app) {
  await (await element(app, 'button[aria-label="More board options"]')).click();
  await pressButton(app, '//button[@role="menuitem" and normalize-space()="Settings…"]');
  await pressButton(app, '//dialog[@aria-label="Settings"]//button[.//span[normalize-space()="Sync"]]');
  return element(app, kSyncDialog);
}

describe('the workspace sync dialog', () => {
  const sync = withSyncServer(kLibraryTitle);
  const program = withProgram();

  test('Settings → Sync pairs the workspace and shows the library with nothing left to upload', async () => {
    const { app } = program;
    const { server } = sync;
    await waitForScript(app, () => document.querySelector('.boards-overview') !== null, 'the page did not open');

    const dialog = await openSyncDialog(app);
    assert.equal((await app.driver.findElements(By.css('dialog[aria-label="Settings"]'))).length, 0, 'Settings stayed open');
    await (await dialog.findElement(By.css('input[name="server"]'))).sendKeys(server.address);
    const token = await dialog.findElement(By.css('input[name="token"]'));
    await token.sendKeys(server.code, Key.ENTER);

    await waitForScript(
      app,
      (title) => {
        const summary = document.querySelector('.sync-panel .sync-summary');
        return summary?.querySelector('strong')?.textContent === title
          && summary.querySelector('span')?.textContent === 'No changes waiting to upload';
      },
      'the dialog never showed the paired library with nothing waiting',
      kLibraryTitle,
    );
    assert.equal(await token.isDisplayed().catch(() => false), false, 'the pairing form stayed after connecting');
    assert.equal((await app.driver.findElements(By.css(`${kSyncDialog} .sync-error`))).length, 0);
    const status = await mustSucceed(app, 'sync_status');
    assert.equal(status.title, kLibraryTitle);
    assert.equal(status.pending, 0);
    assert.equal(status.origin, server.address);
  });
});
