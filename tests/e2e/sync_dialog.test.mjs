// The "Workspace sync" dialog in the real window: reached from Settings, it
// pairs the workspace with a pairing code from the test sync server, and the
// first exchange that follows leaves nothing waiting to upload. After a
// re-binding has kept an unsent edit in a local recovery copy, the dialog
// opens that copy as a separate board of the workspace.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { kScreenTimeoutMs, element, waitForScript, waitForStored } from './page_support.mjs';
import { board, freshPairingCode, note, withSyncServer } from './sync_support.mjs';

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

  test('a recovery copy kept by a re-binding opens as a separate board', async () => {
    const { app } = program;
    const { server } = sync;
    // The edit is saved while no page exchanges it, so the re-binding finds it unsent.
    const revision = await quietWorkspace(app);
    const unsent = note('harbour', 'Harbour wall, unsent');
    await mustSucceed(app, 'save_workspace', { revision, document: board([unsent]) });
    assert.equal((await mustSucceed(app, 'sync_status')).pending, 1);
    const rebound = await mustSucceed(app, 'reconnect_sync', { origin: server.address, token: await freshPairingCode(server) });
    assert.equal(rebound.recoveries, 1);

    // The page's first exchange applies the library it was re-bound to, replacing the
    // page's document; only then may the copy be opened beside it.
    await app.driver.get(kMainPageUrl);
    await app.driver.wait(
      async () => (await mustSucceed(app, 'sync_status')).restoring === false,
      kScreenTimeoutMs,
      'the page never applied the library it was re-bound to',
    );
    await openSyncDialog(app);
    await waitForScript(
      app,
      (dialogCss) => {
        const entry = document.querySelector(`${dialogCss} section[aria-label="Local recovery copies"] details`);
        const open = [...(entry?.querySelectorAll('button') ?? [])].find((button) => button.textContent === 'Open as separate board');
        return open !== undefined && !open.disabled;
      },
      'the recovery copy was never offered to open',
      kSyncDialog,
    );
    const copyEntry = '//dialog[@aria-label="Workspace sync"]//section[@aria-label="Local recovery copies"]//details';
    await pressButton(app, `${copyEntry}/summary`);
    await waitForScript(app, (dialogCss) => document.querySelector(`${dialogCss} details[open]`) !== null, 'the recovery copy did not unfold', kSyncDialog);
    await pressButton(app, `${copyEntry}//button[normalize-space()="Open as separate board"]`);

    try {
      await waitForScript(
        app,
        (dialogCss) => document.querySelector(dialogCss) === null
          && [...document.querySelectorAll('[role="status"]')].some((region) => region.textContent === 'Recovery copy added as a separate board'),
        'the dialog did not close with "Recovery copy added as a separate board"',
        kSyncDialog,
      );
    } catch (failure) {
      const shown = await app.driver.executeScript(() => [...document.querySelectorAll('[role="status"], [role="alert"]')].map((region) => region.textContent));
      assert.fail(`${failure.message}; the page says ${JSON.stringify(shown)}`);
    }
    const stored = await waitForStored(
      app,
      (document) => Object.values(document.objects).some((material) => material.kind === 'board' && material.targetBoardId !== undefined),
      'the recovery copy was not stored as a nested board',
    );
    const nested = Object.values(stored.objects).find((material) => material.kind === 'board');
    assert.equal(nested.title, 'Research board');
    assert.ok(stored.boards.root.placements.some((placement) => placement.objectId === nested.id), 'the nested board has no card on the workspace board');
    // The document keeps the board it shows at its top: the copy, opened.
    assert.equal(stored.boardId, nested.targetBoardId);
    const recovered = stored.placements.map((placement) => stored.objects[placement.objectId]);
    assert.deepEqual(recovered.map((material) => [material.kind, material.title, material.body]), [['note', unsent.title, unsent.body]]);
    assert.notEqual(recovered[0].id, unsent.id, 'the copy kept the id of the material it was made from');
  });
});
