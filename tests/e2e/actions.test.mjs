// The board actions of the workspace window as a user reaches them: a board
// made in its dialog and opened again from the overview, a note from a key,
// pasted text and a pasted image, the workspace written through the save
// dialog, and dialogs that keep the keyboard to themselves.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { waitForManagedWindow, withProgram, xdotool } from './harness.mjs';
import { kScreenTimeoutMs, element, waitForScript, storedDocument, waitForStored } from './page_support.mjs';

const kDialogTimeoutMs = 15000;
// More presses than the dialog has controls, so a focus that escaped would show.
const kTabPresses = 12;

function materialsOf(document) {
  return Object.values(document.objects ?? {});
}

/** Sends a paste event to the page body, as the system clipboard would. */
async function paste(app, { text, file }) {
  await app.driver.executeScript(
    (pastedText, pastedFile) => {
      const data = new DataTransfer();
      if (pastedText !== null) data.setData('text/plain', pastedText);
      if (pastedFile !== null) {
        const bytes = Uint8Array.from(atob(pastedFile.base64), (character) => character.charCodeAt(0));
        data.items.add(new File([bytes], pastedFile.name, { type: pastedFile.type }));
      }
      document.activeElement?.blur();
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    },
    text ?? null,
    file ?? null,
  );
}

// A 1 × 1 PNG, so the media library stores it as an image.
const kTinyPng =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

describe('board actions in the workspace window', () => {
  const program = withProgram();

  test('a board made in the dialog opens at once', async () => {
    const { app } = program;
    await (await element(app, 'button.boards-overview-new')).click();
    await (await element(app, 'input[aria-label="New board name"]')).sendKeys('Estuary', Key.ENTER);
    await waitForScript(
      app,
      () => document.querySelector('input[aria-label="Board name"]')?.value === 'Estuary',
      'the new board was not opened',
    );
    await waitForStored(app, (document) => document.boardTitle === 'Estuary', 'the new board was not stored');
  });

  test('N adds a note to the board', async () => {
    const { app } = program;
    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().sendKeys('n').perform();
    await waitForStored(
      app,
      (document) => materialsOf(document).some((material) => material.kind === 'note' && material.role === 'Personal note'),
      'the new note was not stored',
    );
  });

  test('pasted text becomes a note and a pasted image a stored original on the board', async () => {
    const { app } = program;
    await paste(app, { text: 'Salinity rises at the bar' });
    await paste(app, { file: { name: 'bar.png', type: 'image/png', base64: kTinyPng } });
    const stored = await waitForStored(
      app,
      (document) => materialsOf(document).some((material) => material.kind === 'image'),
      'the pasted image was not stored',
    );
    const note = materialsOf(stored).find((material) => material.body === 'Salinity rises at the bar');
    assert.equal(note?.role, 'Note');
    const image = materialsOf(stored).find((material) => material.kind === 'image');
    assert.equal(image.mediaType, 'image/png');
    // Made as a Quick Capture of the same file would be.
    assert.deepEqual([image.title, image.role, image.filename], ['bar', 'IMAGE', 'bar.png']);
    assert.match(image.mediaHash, /^[0-9a-f]{64}$/);
    assert.ok(stored.placements.some((placement) => placement.objectId === image.id));
    const bytes = await app.invoke('read_original', { hash: image.mediaHash });
    assert.equal(bytes.ok, true);
  });

  // The overview reads the tile's picture from the library after it shows the
  // tile and then draws it in place of a stand-in, so a press may land on the
  // stand-in and its release on the picture. Later showings may find the
  // picture read already, so this test is the first to show the overview.
  test('a press held on a tile while its picture arrives opens the board on release', async () => {
    const { app } = program;
    await (await element(app, 'button.show-boards')).click();
    const tile = await app.driver.wait(until.elementLocated(By.css('button.board-tile')), kScreenTimeoutMs);
    await app.driver.actions().move({ origin: tile }).press().perform();
    await waitForScript(app, () => document.querySelector('.board-tile img') !== null, 'the picture of the tile never arrived');
    await app.driver.actions().release().perform();
    await waitForScript(
      app,
      () => document.querySelector('input[aria-label="Board name"]')?.value === 'Estuary',
      'the board did not open from a press held on its tile',
    );
  });

  test('the board opens again from its tile on the overview, where N still adds a stored note', async () => {
    const { app } = program;
    await (await element(app, 'button.show-boards')).click();
    const tile = await app.driver.wait(
      until.elementLocated(By.xpath('//button[contains(@class, "board-tile") and contains(normalize-space(), "Estuary")]')),
      kScreenTimeoutMs,
    );
    await tile.click();
    await waitForScript(
      app,
      () => document.querySelector('input[aria-label="Board name"]')?.value === 'Estuary',
      'the board did not open from its tile',
    );
    const notesBefore = materialsOf(await storedDocument(app)).filter((material) => material.role === 'Personal note').length;
    // A board entered from the overview gives its "Boards" button the focus a
    // frame after it is drawn, and N on a button of a board with cards is no
    // board key: the focus is taken away only once it has moved there.
    await waitForScript(
      app,
      () => document.activeElement?.matches('button.show-boards') === true,
      'the Boards button of the reopened board did not take the focus',
    );
    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().sendKeys('n').perform();
    await waitForStored(
      app,
      (document) => materialsOf(document).filter((material) => material.role === 'Personal note').length === notesBefore + 1,
      'N on the reopened board stored no note',
    );
  });

  test('a modal dialog keeps Tab inside and takes every key', async () => {
    const { app } = program;
    const notesBefore = materialsOf(await storedDocument(app)).length;
    await (await element(app, 'button[aria-label="Board options"]')).click();
    await (await app.driver.wait(
      until.elementLocated(By.xpath('//button[@role="menuitem" and normalize-space()="New nested board"]')),
      kScreenTimeoutMs,
    )).click();
    await element(app, '.board-create-dialog input');
    for (let press = 0; press < kTabPresses; press += 1) {
      await app.driver.actions().sendKeys(Key.TAB).perform();
      const inside = await app.driver.executeScript(
        () => document.activeElement?.closest('[role="dialog"], dialog') !== null && document.activeElement !== document.body,
      );
      assert.equal(inside, true, `the focus left the dialog after ${press + 1} Tab presses`);
    }
    // On the dialog's button, N is no board key.
    await app.driver.executeScript(() => document.querySelector('.board-create-submit')?.focus());
    await app.driver.actions().sendKeys('n').perform();
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForScript(app, () => document.querySelector('.board-create-dialog') === null, 'Escape did not close the dialog');
    assert.equal(materialsOf(await storedDocument(app)).length, notesBefore);
  });

  test('the workspace JSON is written where the save dialog says', async () => {
    const { app } = program;
    const folder = join(app.dataDir, 'json-export');
    await mkdir(folder);
    const target = join(folder, 'copy.json');
    const text = JSON.stringify(await storedDocument(app), null, 2);
    const answer = app.invoke('export_workspace_json', { filename: 'mivora-workspace.json', text });
    const dialog = await waitForManagedWindow(app.pid(), 'Export workspace', kDialogTimeoutMs);
    assert.ok(dialog, 'no "Export workspace" dialog appeared');
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', '20', target);
    await xdotool('key', 'Return');
    assert.deepEqual(await answer, { ok: true, value: true });
    assert.equal(await readFile(target, 'utf8'), text);
    assert.deepEqual(await readdir(folder), ['copy.json']);
  });
});
