// The workspace search as a user reaches it: Ctrl+K on a board finds a note
// through the native index and opens it; Ctrl+Shift+F opens the content
// scope; the overview's search button opens it too and Escape gives the
// focus back to that button.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';
import { kScreenTimeoutMs, element, waitForScript } from './page_support.mjs';

const kPasteCheckMs = 3000;

describe('workspace search dialog', () => {
  const program = withProgram();

  test('Ctrl+K finds a stored note and Enter opens it', async () => {
    const { app } = program;
    await (await element(app, 'button.boards-overview-new')).click();
    await (await element(app, 'input[aria-label="New board name"]')).sendKeys('Estuary', Key.ENTER);
    await waitForScript(app, () => document.querySelector('input[aria-label="Board name"]')?.value === 'Estuary', 'the board did not open');
    // The canvas takes pastes once it is on the page; a paste sent before that is
    // sent again, so the note is stored however slowly the board comes up.
    await element(app, 'nav[aria-label="Board tools"]');
    await app.driver.wait(async () => {
      await app.driver.executeScript(() => {
        const data = new DataTransfer();
        data.setData('text/plain', 'Salinity rises at the bar');
        document.activeElement?.blur();
        document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      });
      const settled = Date.now() + kPasteCheckMs;
      while (Date.now() < settled) {
        const stored = await mustSucceed(app, 'load_workspace');
        if (Object.values(stored?.document.objects ?? {}).some((material) => material.body === 'Salinity rises at the bar')) return true;
      }
      return false;
    }, kScreenTimeoutMs, 'the pasted note was not stored');

    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    const field = await element(app, 'dialog.workspace-search input[aria-label="Search materials and boards"]');
    await field.sendKeys('salin');
    await waitForScript(
      app,
      () => [...document.querySelectorAll('.workspace-search-results [role="option"]')].some((row) => row.textContent.includes('Salinity')),
      'the note was not found',
    );
    await field.sendKeys(Key.ENTER);
    await element(app, 'dialog.material-dialog.reader');
    assert.equal(await app.driver.executeScript(() => document.querySelector('dialog.workspace-search')), null);
  });

  test('Ctrl+Shift+F opens the content scope with its filters', async () => {
    const { app } = program;
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForScript(app, () => document.querySelector('dialog.material-dialog') === null, 'the reader did not close');
    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('f').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await element(app, 'dialog.workspace-search[aria-label="Search content"] .workspace-search-filters');
    const pressed = await (await element(app, 'button.workspace-search-scope')).getAttribute('aria-pressed');
    assert.equal(pressed, 'true');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForScript(app, () => document.querySelector('dialog.workspace-search') === null, 'the search did not close');
  });

  test('the overview search button opens the dialog and gets the focus back when it closes', async () => {
    const { app } = program;
    await (await element(app, 'button.show-boards')).click();
    const button = await element(app, '.boards-overview button[aria-label="Search material"]');
    await button.click();
    await element(app, 'dialog.workspace-search[aria-label="Search workspace"]');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForScript(
      app,
      () => document.activeElement?.getAttribute('aria-label') === 'Search material' && document.querySelector('dialog.workspace-search') === null,
      'the focus did not come back to the search button',
    );
  });
});
