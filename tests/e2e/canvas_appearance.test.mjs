// The board header of the real program: "Board appearance…" opens the
// appearance popover for the shown board, a chosen surface is painted and
// stored, and Escape closes the popover.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { kSaveTimeoutMs, kScreenTimeoutMs, waitForScript } from './page_support.mjs';

const kBoard = {
  version: 1,
  boardTitle: 'Tide tables',
  objects: {
    north: { id: 'north', kind: 'note', title: 'North pier', body: 'Tide marks', role: 'Personal note', presentation: 'title' },
  },
  placements: [{ id: 'p-north', objectId: 'north', x: 0, y: 0, w: 240, h: 160, rotation: 0 }],
  edges: [],
};

describe('the board appearance popover', () => {
  const program = withProgram();

  test('opens from the workspace menu, stores and paints the chosen surface, and closes on Escape', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kBoard });
    await app.driver.get(kMainPageUrl);
    await app.driver.wait(until.elementLocated(By.css('[data-placement="p-north"]')), kScreenTimeoutMs);

    await (await app.driver.findElement(By.css('button[aria-label="More board options"]'))).click();
    await (await app.driver.wait(
      until.elementLocated(By.xpath('//*[@role="menuitem" and normalize-space()="Board appearance…"]')),
      kScreenTimeoutMs,
    )).click();
    const popover = await app.driver.wait(
      until.elementLocated(By.css('section[role="dialog"][aria-label="Board appearance"]')),
      kScreenTimeoutMs,
    );
    assert.equal(await popover.findElements(By.xpath('.//*[normalize-space()="Original surface"]')).then((found) => found.length), 1);

    await (await popover.findElement(By.xpath('.//label[.//span[normalize-space()="Graphite"]]'))).click();
    await waitForScript(
      app,
      () => document.querySelector('.board-canvas')?.getAttribute('data-surface') === 'graphite',
      'the chosen surface was not painted',
    );
    await app.driver.wait(async () => {
      const stored = await mustSucceed(app, 'load_workspace');
      return stored.document.appearance?.surface === 'graphite';
    }, kSaveTimeoutMs, 'the chosen surface was not stored');

    await app.driver.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await waitForScript(app, () => document.querySelector('.board-appearance-popover') === null, 'Escape did not close the popover');
  });
});
