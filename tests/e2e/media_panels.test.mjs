// The media panels in the real program: a stored WAV opened from its card
// plays in the docked panel, an A–B range set while it plays is kept as a
// highlight of its revision, and "Extract to board" turns it into an excerpt
// card beside the recording, all of it in the stored workspace.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { element as pageElement, pcmWav, waitForScriptWithin, waitForStored } from './page_support.mjs';

const kScreenTimeoutMs = 90000;
const kSaveTimeoutMs = 90000;
// Long enough to still play while the range is set on a busy machine.
const kSeconds = 60;
const kRate = 8000;
const kPanel = 'section.media-panel[aria-label="Media player"]';

function element(app, css) {
  return pageElement(app, css, kScreenTimeoutMs);
}

function waitFor(app, script, description, ...args) {
  return waitForScriptWithin(app, kScreenTimeoutMs, script, description, ...args);
}

function toneBoard(hash) {
  const material = { id: 'tone', kind: 'audio', title: 'Harbour tone', mediaHash: hash, mediaType: 'audio/wav', activeRevisionId: 'rev-tone' };
  const revision = { id: 'rev-tone', sourceId: 'tone', kind: 'audio', title: 'Harbour tone', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: hash, mediaType: 'audio/wav' };
  return {
    version: 1,
    boardTitle: 'Recordings',
    objects: { tone: material },
    sourceRevisions: { 'rev-tone': revision },
    placements: [{ id: 'p-tone', objectId: 'tone', x: 0, y: 0, w: 320, h: 160, rotation: 0 }],
    edges: [],
  };
}

async function pressButton(app, scope, name) {
  await waitFor(app, (css, wanted) => [...document.querySelectorAll(`${css} button`)].some((button) => button.textContent.trim() === wanted && !button.disabled), `no enabled ${name} in ${scope}`, scope, name);
  const buttons = await app.driver.findElements(By.css(`${scope} button`));
  for (const button of buttons) {
    if ((await button.getText()).trim() === name) {
      await button.click();
      return;
    }
  }
  assert.fail(`the ${name} button in ${scope} went away`);
}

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
    const tone = (at) => Math.round(2000 * Math.sin((2 * Math.PI * 440 * at) / kRate));
    const stored = await mustSucceed(app, 'put_original', pcmWav(kSeconds * kRate, tone));
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: toneBoard(stored.hash) });
    await app.driver.get(kMainPageUrl);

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
