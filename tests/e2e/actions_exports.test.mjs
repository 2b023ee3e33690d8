// Text exports as a user makes them: a document opened from its card, taken
// into the writing room and exported as Markdown, with the save dialog
// answered like a person would. Every check waits for the page or the file.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';
import { kScreenTimeoutMs, element } from './page_support.mjs';

const kDialogTimeoutMs = 15000;

const kBoard = {
  version: 1,
  boardTitle: 'Harbour survey',
  objects: {
    essay: { id: 'essay', kind: 'document', title: 'Tides: north/south', body: 'Tide marks\n\nRust on the *south* pier  \n', role: 'Document' },
  },
  placements: [{ id: 'p-essay', objectId: 'essay', x: 0, y: 0, w: 410, h: 520, rotation: 0 }],
  edges: [],
};

async function buttonNamed(app, scopeCss, name) {
  const xpath = `//*[contains(concat(' ', normalize-space(@class), ' '), ' ${scopeCss} ')]//button[normalize-space(.)='${name}' or @aria-label='${name}']`;
  return app.driver.wait(until.elementLocated(By.xpath(xpath)), kScreenTimeoutMs, `no "${name}" button in .${scopeCss}`);
}

describe('text exports from their views', () => {
  const program = withProgram();

  test('a document is written as Markdown where the save dialog says', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kBoard });
    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-essay"]');

    // Select the card and open it with Enter, as the keyboard guide says.
    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await (await element(app, '.reader .open-writing-room')).click();
    await (await buttonNamed(app, 'writing-dialog', 'Export Markdown')).click();

    const folder = join(app.dataDir, 'markdown-export');
    await mkdir(folder);
    const target = join(folder, 'tides.md');
    const dialog = await waitForManagedWindow(app.pid(), 'Export Markdown', kDialogTimeoutMs);
    assert.ok(dialog, 'no "Export Markdown" dialog appeared');
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', '20', target);
    await xdotool('key', 'Return');

    const status = await element(app, '.writing-dialog .writing-feedback');
    await app.driver.wait(until.elementTextIs(status, 'Markdown exported.'), kScreenTimeoutMs, 'the export was not reported');
    assert.equal(await readFile(target, 'utf8'), '# Tides: north/south\n\nTide marks\n\nRust on the *south* pier\n');
    assert.deepEqual(await readdir(folder), ['tides.md']);
  });
});
