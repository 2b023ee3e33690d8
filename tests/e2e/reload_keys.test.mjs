// The window's own keys on a page that opens straight onto a board: the
// board stored through the bridge and the page loaded again, so the board's
// canvas is on the page from the first render instead of arriving after the
// frame. Search must open from the keyboard either way.

import { describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { element, waitForBoardName, waitForScript } from './page_support.mjs';

const kBoard = {
  version: 1,
  boardTitle: 'Harbour survey',
  objects: {
    buoy: { id: 'buoy', kind: 'note', title: 'Buoy', body: 'Red can at the mouth', role: 'Personal note', presentation: 'title' },
  },
  placements: [{ id: 'p-buoy', objectId: 'buoy', x: 0, y: 0, w: 240, h: 160, rotation: 0 }],
  edges: [],
};

const kSearchKeys = [
  { name: 'Ctrl+K', modifiers: [Key.CONTROL], key: 'k', dialog: 'dialog.workspace-search[aria-label="Search workspace"]' },
  { name: 'Ctrl+Shift+F', modifiers: [Key.CONTROL, Key.SHIFT], key: 'f', dialog: 'dialog.workspace-search[aria-label="Search content"]' },
];

async function press(app, modifiers, key) {
  let actions = app.driver.actions();
  for (const modifier of modifiers) actions = actions.keyDown(modifier);
  actions = actions.sendKeys(key);
  for (const modifier of [...modifiers].reverse()) actions = actions.keyUp(modifier);
  await actions.perform();
}

describe('window keys after the page is loaded again onto a board', () => {
  const program = withProgram();

  test('the board stored through the bridge opens on a fresh page', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kBoard });
    await app.driver.get(kMainPageUrl);
    await waitForBoardName(app, kBoard.boardTitle);
    await element(app, '[data-placement="p-buoy"]');
  });

  for (const { name, modifiers, key, dialog } of kSearchKeys) {
    test(`${name} opens the search`, async () => {
      const { app } = program;
      await app.driver.executeScript(() => document.activeElement?.blur());
      await press(app, modifiers, key);
      await element(app, dialog);
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitForScript(app, () => document.querySelector('dialog.workspace-search') === null, 'the search did not close');
    });
  }
});
