// A recording's highlights in the real program: a WAV opened in the media
// reader, a passage of its transcript kept as a highlight, the highlight
// renamed from its action menu, and "Add to board" making a card of it beside
// the recording's own card in the stored document.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { mustSucceed, withProgram } from './harness.mjs';
import { element, kHeronTranscript, kScreenTimeoutMs, pcmWav, readOnlyCard, selectTranscriptRow, waitForScript, waitForStored } from './page_support.mjs';

const kSamples = 16000;

function button(app, xpath) {
  return app.driver.wait(until.elementLocated(By.xpath(xpath)), kScreenTimeoutMs, `no ${xpath} on the page`);
}

describe('highlights of a recording', () => {
  const program = withProgram();

  test('a transcript passage kept as a highlight is renamed and placed on the board as a quotation', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', pcmWav(kSamples));
    const material = { id: 'talk', kind: 'audio', title: 'Harbour talk', mediaHash: stored.hash, mediaType: 'audio/wav', activeRevisionId: 'rev-talk' };
    const revision = {
      id: 'rev-talk',
      sourceId: 'talk',
      kind: 'audio',
      title: 'Harbour talk',
      capturedAt: '2026-01-02T10:00:00.000Z',
      mediaHash: stored.hash,
      mediaType: 'audio/wav',
      transcripts: [kHeronTranscript],
      activeTranscripts: { primary: 'tr-1' },
    };
    await readOnlyCard(app, {
      version: 1,
      boardTitle: 'Readers',
      objects: { talk: material },
      sourceRevisions: { 'rev-talk': revision },
      placements: [{ id: 'p-talk', objectId: 'talk', x: 0, y: 0, w: 320, h: 240, rotation: 0 }],
      edges: [],
    });

    // Kept: the first row's words selected in the reader's transcript.
    const row = await element(app, '.media-reader .transcript-text[data-row="0"]');
    await selectTranscriptRow(app, row);
    await (await button(app, '//*[contains(@class, "transcript-selection-tools")]//button[normalize-space(.)="Highlight"]')).click();
    const kept = await waitForStored(app, (document) => document.sourceRevisions['rev-talk'].mediaCaptures?.length === 1, 'the highlight was not stored');
    const [quote] = kept.sourceRevisions['rev-talk'].mediaCaptures;
    assert.equal(quote.label, 'Quote');
    assert.equal(quote.text, 'the heron waits');

    // Renamed from its menu in the Highlights tab.
    await (await button(app, '//*[@role="tab"][contains(., "Highlights")]')).click();
    await (await element(app, '.media-reader button[aria-label="Actions for Quote"]')).click();
    await (await button(app, '//*[@role="menu"]//*[@role="menuitem"][normalize-space(.)="Rename"]')).click();
    const field = await element(app, '.media-reader input[aria-label="Highlight label"]');
    await app.driver.executeScript((input) => input.select(), field);
    await field.sendKeys('Heron at the weir');
    await (await button(app, '//form[contains(@class, "media-highlight-rename")]//button[normalize-space(.)="Save"]')).click();
    await waitForStored(app, (document) => document.sourceRevisions['rev-talk'].mediaCaptures?.[0]?.label === 'Heron at the weir', 'the new label was not stored');

    // Placed: a card beside the recording's card, pointing back at the highlight.
    await waitForScript(app, () => document.querySelector('.media-highlights-destination')?.textContent === 'Add to Readers', 'the list did not name the board');
    await (await button(app, '//*[contains(@class, "media-highlight-actions")]/button[normalize-space(.)="Add to board"]')).click();
    const placed = await waitForStored(app, (document) => document.placements.length === 2, 'the card was not stored');
    const card = placed.placements.find((placement) => placement.id !== 'p-talk');
    const note = placed.objects[card.objectId];
    assert.deepEqual(
      { kind: note.kind, role: note.role, title: note.title, body: note.body, sourceId: note.sourceId, evidence: note.evidence },
      {
        kind: 'note',
        role: 'Quotation',
        title: 'Harbour talk · Heron at the weir',
        body: 'the heron waits',
        sourceId: 'talk',
        evidence: { revisionId: 'rev-talk', selector: quote.locator, selectedText: 'the heron waits', mode: 'quotation' },
      },
    );
    assert.deepEqual({ x: card.x, y: card.y, w: card.w, h: card.h }, { x: 352, y: 0, w: 340, h: 205 });
    assert.equal(placed.sourceRevisions['rev-talk'].mediaCaptures.length, 1, 'placing a kept highlight keeps it once');
    await waitForScript(app, () => [...document.querySelectorAll('[role="status"][aria-live]')].some((region) => region.textContent === 'Added to Readers'), 'the window did not announce the card');
  });
});
