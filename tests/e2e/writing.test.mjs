// Rich text as a user writes it: a note typed in the writing room with a bold
// word and a web address is stored as a valid rich-text value beside its
// Markdown body, and shows the same formatting when the page opens it again.
// Every check waits for the page or the stored document.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { kSaveTimeoutMs, element, openOnlyCard } from './page_support.mjs';

const kAddress = 'https://example.org/tides';

const kBoard = {
  version: 1,
  boardTitle: 'Harbour survey',
  objects: {
    // A title card, so that Enter opens it in the reader rather than writing on the card.
    memo: { id: 'memo', kind: 'note', title: 'Harbour memo', body: '', role: 'Note', presentation: 'title' },
  },
  placements: [{ id: 'p-memo', objectId: 'memo', x: 0, y: 0, w: 300, h: 220, rotation: 0 }],
  edges: [],
};

async function openInWritingRoom(app) {
  await app.driver.get(kMainPageUrl);
  await element(app, '[data-placement="p-memo"]');
  await openOnlyCard(app);
  await (await element(app, '.reader .open-writing-room')).click();
  return element(app, '.writing-dialog .writing-text [role="textbox"]');
}

function texts(node) {
  return (node.text ?? '') + (node.content ?? []).map(texts).join('');
}

function marksOf(node) {
  return [...(node.marks ?? []).map((mark) => ({ text: node.text, ...mark })), ...(node.content ?? []).flatMap(marksOf)];
}

describe('the writing room', () => {
  const program = withProgram();

  test('a note with a bold word and a link is saved as rich text and reopens the same', async () => {
    const { app } = program;
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: kBoard });

    const text = await openInWritingRoom(app);
    await text.click();
    await app.driver.actions()
      .sendKeys('Tides rise ')
      .keyDown(Key.CONTROL).sendKeys('b').keyUp(Key.CONTROL)
      .sendKeys('twice')
      .keyDown(Key.CONTROL).sendKeys('b').keyUp(Key.CONTROL)
      .sendKeys(` daily, see ${kAddress} `)
      .sendKeys(Key.ESCAPE)
      .perform();

    let memo;
    await app.driver.wait(async () => {
      const stored = await app.invoke('load_workspace');
      memo = stored.ok ? stored.value?.document.objects.memo : undefined;
      return memo?.richText !== undefined && marksOf(memo.richText.doc).some((mark) => mark.type === 'link');
    }, kSaveTimeoutMs, 'the typed note was not saved with rich text');

    assert.equal(texts(memo.richText.doc).trim(), `Tides rise twice daily, see ${kAddress}`);
    assert.deepEqual(marksOf(memo.richText.doc), [
      { text: 'twice', type: 'bold' },
      { text: kAddress, type: 'link', attrs: { href: kAddress } },
    ]);
    assert.match(memo.body, /\*\*twice\*\*/);
    assert.ok(memo.body.includes(kAddress), `the body lost the address: ${memo.body}`);

    const reopened = await openInWritingRoom(app);
    const bold = await reopened.findElement(By.css('strong'));
    assert.equal(await bold.getText(), 'twice');
    const link = await reopened.findElement(By.css('a'));
    assert.equal(await link.getAttribute('href'), kAddress);
    assert.equal(await link.getText(), kAddress);
  });
});
