// Boards made and worked on through their dialogs, as a user does it: a
// second board made from the overview and opened again from its tile, where N
// adds a note with the focus wherever the window left it; and a card moved to
// another board through "Move to board". Every check waits for the store.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { kScreenTimeoutMs, element, waitForStored, waitForBoardName } from './page_support.mjs';

async function buttonNamed(app, name) {
  return app.driver.wait(
    until.elementLocated(By.xpath(`//button[normalize-space(.)='${name}' or @aria-label='${name}']`)),
    kScreenTimeoutMs,
    `no "${name}" button`,
  );
}

/** A board's record in a stored document, whichever board is current there. */
function boardIn(document, boardId) {
  return (document.boardId ?? 'root') === boardId ? document : document.boards?.[boardId];
}

async function createBoard(app, name) {
  await (await element(app, 'button.boards-overview-new')).click();
  await (await element(app, 'input[aria-label="New board name"]')).sendKeys(name, Key.ENTER);
  await waitForBoardName(app, name);
}

describe('boards made in the new-board dialog', () => {
  const program = withProgram();

  test('a second board, opened again from its overview tile, takes a note from N where the window left the focus', async () => {
    const { app } = program;
    await createBoard(app, 'Estuary');
    await (await element(app, 'button.show-boards')).click();
    await createBoard(app, 'Harbour');
    const created = await waitForStored(app, (document) => Object.keys(document.projects ?? {}).length === 1, 'the second board was not stored');
    const harbourId = Object.values(created.projects)[0].rootBoardId;

    await (await element(app, 'button.show-boards')).click();
    const tile = await app.driver.wait(
      until.elementLocated(By.xpath('//button[contains(@class, "board-tile") and contains(normalize-space(), "Harbour")]')),
      kScreenTimeoutMs,
    );
    await tile.click();
    await waitForBoardName(app, 'Harbour');
    // Entering a board puts the focus on its "Boards" button; on an empty board N still adds a note there.
    await app.driver.wait(
      () => app.driver.executeScript(() => document.activeElement?.classList.contains('show-boards') === true),
      kScreenTimeoutMs,
      'the focus did not go to the "Boards" button',
    );
    await app.driver.actions().sendKeys('n').perform();
    const stored = await waitForStored(
      app,
      (document) => (boardIn(document, harbourId)?.placements ?? []).length === 1,
      'N on the reopened board stored no note',
    );
    const placement = boardIn(stored, harbourId).placements[0];
    assert.equal(stored.objects[placement.objectId]?.role, 'Personal note');
  });

  test('a click on a dialog\'s own text keeps the focus, and so the keys, inside the dialog', async () => {
    const { app } = program;
    await (await buttonNamed(app, 'Interaction guide')).click();
    await (await element(app, 'dialog .help-body p')).click();
    const focus = await app.driver.executeScript(() => {
      const active = document.activeElement;
      return { onDialog: active?.tagName === 'DIALOG', insideDialog: active?.closest('dialog') !== null };
    });
    assert.deepEqual(focus, { onDialog: true, insideDialog: true });
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.driver.wait(
      () => app.driver.executeScript(() => document.querySelector('dialog[open]') === null),
      kScreenTimeoutMs,
      'Escape from the dialog itself did not close it',
    );
  });
});

const kTwoBoards = {
  version: 1,
  boardTitle: 'Field notes',
  objects: { tide: { id: 'tide', kind: 'note', title: 'Tide', body: 'Ebb at six', role: 'Personal note' } },
  placements: [{ id: 'p-tide', objectId: 'tide', x: 0, y: 0, w: 300, h: 200, rotation: 0 }],
  edges: [],
  boards: { archive: { boardTitle: 'Archive', placements: [], edges: [] } },
  projects: { pa: { id: 'pa', title: 'Archive', rootBoardId: 'archive' } },
};

describe('moving a card to another board', () => {
  const program = withProgram();

  test('"Move to board" stores the card on the chosen board and opens it there', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kTwoBoards });
    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-tide"]');

    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    await (await buttonNamed(app, 'Placement properties')).click();
    await (await buttonNamed(app, 'Move to board…')).click();
    await (await element(app, 'dialog.placement-dialog [role="combobox"]')).click();
    await (await app.driver.wait(until.elementLocated(By.xpath('//*[@role="option" and normalize-space(.)="Archive"]')), kScreenTimeoutMs)).click();
    await (await buttonNamed(app, 'Move placement')).click();

    await waitForBoardName(app, 'Archive');
    const stored = await waitForStored(
      app,
      (document) => (boardIn(document, 'archive')?.placements ?? []).some((placement) => placement.id === 'p-tide'),
      'the moved card was not stored on its new board',
    );
    assert.deepEqual(boardIn(stored, 'root').placements, []);
    await element(app, '[data-placement="p-tide"]');
  });
});
