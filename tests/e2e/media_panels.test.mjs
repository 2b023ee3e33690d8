// The media panels in the real program: a stored WAV opened from its card
// plays in the docked panel, an A–B range set while it plays is kept as a
// highlight of its revision, and "Extract to board" turns it into an excerpt
// card beside the recording, all of it in the stored workspace.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { withProgram } from './harness.mjs';
import { waitForStored } from './page_support.mjs';
import { element, openToneBoard, pressButton, waitFor } from './media_support.mjs';

const kSaveTimeoutMs = 90000;
const kPanel = 'section.media-panel[aria-label="Media player"]';

/** Waits until the panel's clock shows a whole second above `seconds`. */
function waitPast(app, seconds) {
  return waitFor(
    app,
    (css, past) => {
      const [minutes, rest] = (document.querySelector(`${css} .dock-time span`)?.textContent ?? '').split(':').map(Number);
      return minutes * 60 + rest > past;
    },
    `the panel's clock never passed ${seconds} s`,
    kPanel,
    seconds,
  );
}

/** Waits for the panel's status line to read `text`; a timeout names what it read instead. */
async function waitForStatus(app, text) {
  const read = () => app.driver.executeScript((css) => document.querySelector(`${css} .media-panel-status`)?.textContent ?? null, kPanel);
  try {
    await waitFor(app, (css, wanted) => document.querySelector(`${css} .media-panel-status`)?.textContent === wanted, `the panel never said "${text}"`, kPanel, text);
  } catch (failure) {
    assert.fail(`the panel said ${JSON.stringify(await read())} instead of "${text}"`);
  }
}

const rangesOf = (stored) => (stored.sourceRevisions?.['rev-tone']?.mediaCaptures ?? []).filter((capture) => capture.label === 'Range');

describe('the media panels', () => {
  const program = withProgram();

  test('a range set in the docked panel is saved as a highlight and extracted to the board', async () => {
    const { app } = program;
    const stored = await openToneBoard(app);

    // The strip shows the length once the program has answered its waveform: the page is live by then.
    await element(app, '[data-placement="p-tone"] .audio-card-media .audio-card-time');
    await (await element(app, '[data-placement="p-tone"] .audio-card-media button[aria-label="Open player"]')).click();
    try {
      await element(app, `${kPanel} .dock-playback`);
    } catch (failure) {
      const shown = await app.driver.executeScript(() => [...document.querySelectorAll('dialog[open], section[aria-label]')].map((each) => `${each.tagName} ${each.getAttribute('aria-label') ?? each.className}`));
      assert.fail(`the docked player did not open; the page shows ${JSON.stringify(shown)}`);
    }
    assert.equal(await app.driver.executeScript((css) => document.activeElement === document.querySelector(css), kPanel), true, 'the panel did not take focus');

    await pressButton(app, kPanel, 'Play');
    await (await element(app, `${kPanel} details.dock-options summary`)).click();
    await waitPast(app, 0);
    await pressButton(app, kPanel, 'Set A');
    const a = await app.driver.executeScript((css) => document.querySelector(`${css} .dock-time span`).textContent, kPanel);
    const [minutes, seconds] = a.split(':').map(Number);
    await waitPast(app, minutes * 60 + seconds);
    await pressButton(app, kPanel, 'Set B');
    await pressButton(app, kPanel, 'Pause');

    await pressButton(app, kPanel, 'Save range');
    await waitForStatus(app, 'Saved to Highlights');
    const saved = await waitForStored(app, (document) => rangesOf(document).length === 1, 'the range was not stored on the revision', kSaveTimeoutMs);
    const [range] = rangesOf(saved);
    assert.equal(range.locator.assetHash, stored.hash);
    assert.ok(range.locator.endMs > range.locator.startMs, JSON.stringify(range.locator));

    await pressButton(app, kPanel, 'Extract to board');
    await waitForStatus(app, 'Added to Recordings');
    const extracted = await waitForStored(
      app,
      (document) => Object.values(document.objects).some((object) => object.role === 'Media excerpt'),
      'the excerpt card was not stored',
      kSaveTimeoutMs,
    );
    const card = Object.values(extracted.objects).find((object) => object.role === 'Media excerpt');
    assert.equal(card.kind, 'excerpt');
    assert.equal(card.sourceId, 'tone');
    assert.equal(card.title, 'Harbour tone · Range');
    assert.deepEqual(card.evidence.selector, rangesOf(extracted).at(-1).locator);
    const placement = extracted.placements.find((each) => each.objectId === card.id);
    assert.ok(placement !== undefined, 'the excerpt has no card on the board');
    assert.deepEqual([placement.x, placement.y, placement.w, placement.h], [352, 0, 340, 205]);
  });
});
