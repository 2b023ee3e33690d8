// Note text written on its card as a user writes it: the card's drawn text
// turns into the editor when pressed, a bold word typed there is stored as
// rich text beside the Markdown body, and the card draws it bold once the edit
// ends. Every check waits for the page or the stored document.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';

const kScreenTimeoutMs = 60000;
const kSaveTimeoutMs = 60000;

const kBoard = {
  version: 1,
  boardTitle: 'Harbour survey',
  objects: {
    tide: { id: 'tide', kind: 'note', title: '', body: 'Tides', role: 'Personal note' },
    swell: { id: 'swell', kind: 'note', title: '', body: 'Swell', role: 'Personal note' },
  },
  placements: [
    { id: 'p-tide', objectId: 'tide', x: 0, y: 0, w: 315, h: 175, rotation: 0 },
    { id: 'p-swell', objectId: 'swell', x: 400, y: 0, w: 315, h: 175, rotation: 0 },
  ],
  edges: [],
};

async function element(app, css) {
  return app.driver.wait(until.elementLocated(By.css(css)), kScreenTimeoutMs, `no ${css} on the page`);
}

function marksOf(node) {
  return [...(node.marks ?? []).map((mark) => ({ text: node.text, ...mark })), ...(node.content ?? []).flatMap(marksOf)];
}

describe('writing on a note card', () => {
  const program = withProgram();

  test('a bold word typed on the card is stored as rich text and drawn bold', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kBoard });
    await app.driver.get(kMainPageUrl);

    const drawn = await element(app, '[data-placement="p-tide"] [role="textbox"][aria-label="Note text"]');
    assert.equal((await app.driver.findElements(By.css('.ProseMirror'))).length, 0, 'a card carried an editor before any was written in');
    await drawn.click();
    const editor = await element(app, '[data-placement="p-tide"] .ProseMirror');
    assert.equal((await app.driver.findElements(By.css('.ProseMirror'))).length, 1, 'more than one card carried an editor');
    await app.driver.wait(
      () => app.driver.executeScript((field) => document.activeElement === field, editor),
      kScreenTimeoutMs,
      'the card editor did not take the focus',
    );
    await app.driver.actions()
      .sendKeys(' rise ')
      .keyDown(Key.CONTROL).sendKeys('b').keyUp(Key.CONTROL)
      .sendKeys('twice')
      .keyDown(Key.CONTROL).sendKeys('b').keyUp(Key.CONTROL)
      .sendKeys(Key.ESCAPE)
      .perform();

    let tide;
    await app.driver.wait(async () => {
      const stored = await app.invoke('load_workspace');
      tide = stored.ok ? stored.value?.document.objects.tide : undefined;
      return tide?.richText !== undefined && marksOf(tide.richText.doc).some((mark) => mark.type === 'bold');
    }, kSaveTimeoutMs, 'the typed note was not saved with rich text');
    assert.deepEqual(marksOf(tide.richText.doc), [{ text: 'twice', type: 'bold' }]);
    assert.equal(tide.body.trim(), 'Tides rise **twice**');

    const bold = await element(app, '[data-placement="p-tide"] [role="textbox"][aria-label="Note text"] strong');
    assert.equal(await bold.getText(), 'twice');
    assert.equal((await app.driver.findElements(By.css('.ProseMirror'))).length, 0, 'the editor stayed after the edit ended');
  });
});
