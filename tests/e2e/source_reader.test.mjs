// The source reader's own edits in the real program: a web reference renamed
// from the reader's heading is stored under its new title, and a PDF
// highlight taken to the board becomes a quotation card beside the source.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { withProgram } from './harness.mjs';
import { element, openStoredOnlyCard, storedDocument, waitForScript, waitForStored } from './page_support.mjs';

const kUrl = 'https://news.test/estuary';
const kHost = 'news.test';

function boardWith(material, revisions = []) {
  return {
    version: 1,
    boardTitle: 'Readers',
    objects: { [material.id]: material },
    sourceRevisions: Object.fromEntries(revisions.map((revision) => [revision.id, revision])),
    placements: [{ id: `p-${material.id}`, objectId: material.id, x: 0, y: 0, w: 320, h: 240, rotation: 0 }],
    edges: [],
  };
}

/** Opens the heading's title field and types `title` over the title it holds. */
async function typeTitle(app, title) {
  await (await element(app, '.source-dialog button[aria-label="Edit reference title"]')).click();
  const field = await element(app, '.source-dialog input[aria-label="Reference title"]');
  await waitForScript(app, () => document.activeElement?.getAttribute('aria-label') === 'Reference title', 'the title field did not take the focus');
  await app.driver.executeScript((input) => input.select(), field);
  await field.sendKeys(title);
  await waitForScript(app, (typed) => document.activeElement?.value === typed, 'the typed title did not reach the field', title);
}

function headingTitle(app) {
  return app.driver.executeScript(() => document.querySelector('.source-dialog button[aria-label="Edit reference title"]')?.textContent ?? null);
}

describe('the source reader', () => {
  const program = withProgram();

  test('a web reference renamed from its heading is stored; Escape leaves it and the reader as they were', async () => {
    const { app } = program;
    const reference = { id: 'estuary', kind: 'source', role: 'Bookmark', title: kHost, body: '', url: kUrl };
    await openStoredOnlyCard(app, boardWith(reference));

    await typeTitle(app, 'Never kept');
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForScript(app, (host) => document.querySelector('.source-dialog button[aria-label="Edit reference title"]')?.textContent === host, 'Escape did not end the edit', kHost);
    // The key ended the edit only: the reader is still open.
    assert.equal(await headingTitle(app), kHost);

    await typeTitle(app, '  Salinity at the bar  ');
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    const stored = await waitForStored(app, (document) => document.objects.estuary?.title === 'Salinity at the bar', 'the new title was not stored');
    assert.equal(stored.objects.estuary.url, kUrl);
    assert.equal(await headingTitle(app), 'Salinity at the bar');
    assert.ok(!Object.values(stored.objects).some((material) => material.title === 'Never kept'));
  });

  test('a PDF highlight taken to the board lands beside the source card as a quotation', async () => {
    const { app } = program;
    const hash = 'a'.repeat(64);
    const selector = { kind: 'pdf', page: 1, rects: [{ x: 0.1, y: 0.1, w: 0.4, h: 0.05 }], offsets: { start: 0, end: 12 } };
    const material = { id: 'survey', kind: 'pdf', title: 'Survey', body: '', mediaHash: hash, mediaType: 'application/pdf', filename: 'survey.pdf', activeRevisionId: 'rev-survey' };
    const revision = {
      id: 'rev-survey',
      sourceId: 'survey',
      kind: 'pdf',
      title: 'Survey',
      capturedAt: '2026-01-02T10:00:00.000Z',
      mediaHash: hash,
      mediaType: 'application/pdf',
      pdfHighlights: [{ id: 'hl-heron', selector, text: 'A grey heron' }],
    };
    await openStoredOnlyCard(app, boardWith(material, [revision]));

    const extract = await element(app, '.pdf-highlights button[title="Add to Readers"]');
    assert.equal(await (await element(app, '.pdf-highlights h3')).getText(), 'Highlights (1)');
    await extract.click();
    await waitForScript(app, () => document.querySelector('.pdf-feedback')?.textContent === 'Added to Readers.', 'the reader did not say where the highlight went');
    await waitForScript(app, () => [...document.querySelectorAll('[role="status"][aria-live]')].some((region) => region.textContent === 'Added to Readers'), 'the window did not announce the new card');

    const stored = await waitForStored(app, (document) => Object.values(document.objects).some((each) => each.kind === 'excerpt'), 'the quotation was not stored');
    const quotation = Object.values(stored.objects).find((each) => each.kind === 'excerpt');
    assert.deepEqual(
      { title: quotation.title, body: quotation.body, role: quotation.role, sourceId: quotation.sourceId, locator: quotation.locator, evidence: quotation.evidence },
      {
        title: 'Survey · Page 2',
        body: 'A grey heron',
        role: 'Quotation',
        sourceId: 'survey',
        locator: 'Page 2',
        evidence: { revisionId: 'rev-survey', selector, selectedText: 'A grey heron', mode: 'quotation' },
      },
    );
    const card = stored.placements.find((placement) => placement.objectId === quotation.id);
    assert.deepEqual({ x: card.x, y: card.y, w: card.w, h: card.h }, { x: 352, y: 0, w: 340, h: 205 });
    assert.equal((await storedDocument(app)).placements.length, 2);
  });
});
