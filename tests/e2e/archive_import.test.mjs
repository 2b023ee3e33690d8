// "Import archive…" as a user makes it: a workspace archive written by the
// program is chosen in the native open dialog from Settings, answered here
// with the keyboard like a person would, and "Import a copy" nests it in the
// very workspace it came from. Every check waits for the page or the store.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, openPathKeys, quietWorkspace, saveAsKeys, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';
import { element, kScreenTimeoutMs, waitForStored } from './page_support.mjs';

const kDialogTimeoutMs = 15000;
const kDialogAnswerTimeoutMs = 10000;
const kDialogAttempts = 3;

const kPlacement = { x: 0, y: 0, w: 315, h: 175, rotation: 0 };

const kWorkspace = {
  version: 1,
  boardTitle: 'Desk',
  objects: {
    tide: { id: 'tide', kind: 'note', title: 'Tide table', body: 'High water 06:10', role: 'Personal note' },
    shelf: { id: 'shelf', kind: 'board', title: 'Shelf', body: '', role: 'Nested board', targetBoardId: 'shelf' },
    chart: { id: 'chart', kind: 'note', title: 'Sea chart', body: 'Depths', role: 'Personal note' },
  },
  placements: [
    { id: 'p-tide', objectId: 'tide', ...kPlacement },
    { id: 'p-shelf', objectId: 'shelf', ...kPlacement, x: 400 },
  ],
  edges: [],
  boards: {
    shelf: { boardTitle: 'Shelf', placements: [{ id: 'p-chart', objectId: 'chart', ...kPlacement }], edges: [] },
  },
};

/** The board `id` of a stored document, wherever the current board left it. */
function boardIn(document, id) {
  return (document.boardId ?? 'root') === id ? document : document.boards?.[id];
}

const importedCard = (document) => Object.values(document.objects).find((material) => material.role === 'Imported board');

// The rows of Settings are reached from the keyboard: the driver refuses
// pointer clicks on them although nothing covers them.
async function pressButton(app, xpath) {
  const button = await app.driver.wait(until.elementLocated(By.xpath(xpath)), kScreenTimeoutMs, `no ${xpath}`);
  await app.driver.wait(until.elementIsEnabled(button), kScreenTimeoutMs, `${xpath} stayed disabled`);
  await app.driver.executeScript((target) => target.focus(), button);
  await app.driver.actions().sendKeys(Key.ENTER).perform();
}

async function answerDialog(app, title, keys) {
  const dialog = await waitForManagedWindow(app.pid(), title, kDialogTimeoutMs);
  assert.ok(dialog, `no "${title}" dialog appeared`);
  await xdotool('windowfocus', '--sync', dialog);
  for (const step of keys) await xdotool(...step);
}

// An open dialog that has just appeared may still be loading its folder and
// miss the first keys: they go again while the page has not opened its dialog.
async function chooseArchive(app, path) {
  for (let attempt = 0; attempt < kDialogAttempts; attempt += 1) {
    await answerDialog(app, 'Import Dovanel archive', openPathKeys(path));
    const opened = await app.driver
      .wait(until.elementLocated(By.css('dialog[aria-label="Import archive"]')), kDialogAnswerTimeoutMs)
      .catch(() => undefined);
    if (opened !== undefined) return opened;
  }
  assert.fail('the open dialog did not take the archive path');
}

describe('importing an archive into the workspace it came from', () => {
  const program = withProgram();

  test('"Import a copy" adds it as a nested board with new ids, and Undo takes it away', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kWorkspace });
    const folder = join(app.dataDir, 'archive-import');
    await mkdir(folder);
    const archive = join(folder, 'Desk.zip');
    const exported = app.invoke('export_archive', { document: kWorkspace, projectRoot: null });
    await answerDialog(app, 'Export Dovanel archive', saveAsKeys(archive));
    assert.deepEqual(await exported, { ok: true, value: true });

    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-tide"]');
    await (await element(app, 'button[aria-label="More board options"]')).click();
    await (await app.driver.wait(
      until.elementLocated(By.xpath('//button[@role="menuitem" and normalize-space()="Settings…"]')),
      kScreenTimeoutMs,
    )).click();
    await pressButton(app, '//dialog//button[contains(normalize-space(), "Import archive…")]');

    const dialog = await chooseArchive(app, archive);
    assert.equal(await dialog.findElement(By.css('h3')).getText(), 'Desk');
    await pressButton(app, '//dialog[@aria-label="Import archive"]//button[normalize-space()="Import a copy"]');
    await app.driver.wait(
      until.elementLocated(By.xpath("//aside[@role='status']/span[normalize-space(.)='Archive added as a nested board.']")),
      kScreenTimeoutMs,
      'the import never said the archive was added',
    );

    const stored = await waitForStored(app, (document) => importedCard(document) !== undefined, 'the import was not stored');
    const card = importedCard(stored);
    assert.equal(card.title, 'Desk');
    assert.ok(!['root', 'shelf'].includes(card.targetBoardId), 'the nested board reused a board id');
    const placementIds = (board) => board.placements.map((placement) => placement.id);
    const home = boardIn(stored, 'root');
    assert.deepEqual(placementIds(home).slice(0, 2), ['p-tide', 'p-shelf']);
    assert.equal(home.placements.length, 3);
    assert.equal(home.placements.at(-1).objectId, card.id);
    for (const [id, material] of Object.entries(kWorkspace.objects)) assert.deepEqual(stored.objects[id], material);

    // The copy opens, and its own nested board holds a copy of the chart.
    assert.equal(stored.boardId, card.targetBoardId);
    const copyOf = (oldId) => Object.values(stored.objects).find((material) => material.importedFrom === oldId);
    const nested = boardIn(stored, card.targetBoardId);
    assert.deepEqual(nested.placements.map((placement) => placement.objectId), [copyOf('tide').id, copyOf('shelf').id]);
    const shelfCopy = boardIn(stored, copyOf('shelf').targetBoardId);
    assert.equal(shelfCopy.boardTitle, 'Shelf');
    assert.deepEqual(shelfCopy.placements.map((placement) => placement.objectId), [copyOf('chart').id]);

    await (await element(app, 'button[aria-label="Undo"]')).click();
    const undone = await waitForStored(app, (document) => importedCard(document) === undefined, 'the undone import was not stored');
    assert.deepEqual(Object.keys(undone.objects).sort(), Object.keys(kWorkspace.objects).sort());
    assert.deepEqual(placementIds(boardIn(undone, 'root')), ['p-tide', 'p-shelf']);
    assert.equal(boardIn(undone, card.targetBoardId), undefined);
  });
});
