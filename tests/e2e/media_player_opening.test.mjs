// The media player opened from a voice note in the real program: the note's
// "Playback controls" bring up the docked player on its recording, a moment
// marked there is kept on the note's version and announced by the window,
// and collapsing the player goes back into the note.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { element as pageElement, openOnlyCard, pcmWav, waitForScriptWithin, waitForStored } from './page_support.mjs';

const kScreenTimeoutMs = 90000;
const kSaveTimeoutMs = 90000;
const kSeconds = 4;
const kRate = 8000;
const kPanel = 'section.media-panel[aria-label="Media player"]';
const kNote = 'dialog.voice-note-dialog';

function element(app, css) {
  return pageElement(app, css, kScreenTimeoutMs);
}

function waitFor(app, script, description, ...args) {
  return waitForScriptWithin(app, kScreenTimeoutMs, script, description, ...args);
}

function voiceNoteBoard(hash) {
  const title = 'Dock interview';
  return {
    version: 1,
    boardTitle: 'Field notes',
    objects: {
      memo: { id: 'memo', kind: 'audio', role: 'Voice note', title, body: '', mediaHash: hash, mediaType: 'audio/wav', activeRevisionId: 'voice-memo' },
    },
    sourceRevisions: {
      'voice-memo': { id: 'voice-memo', sourceId: 'memo', kind: 'audio', title, capturedAt: '2026-03-04T09:41:00.000Z', mediaHash: hash, mediaType: 'audio/wav' },
    },
    placements: [{ id: 'p-memo', objectId: 'memo', x: 0, y: 0, w: 315, h: 145, rotation: 0 }],
    edges: [],
  };
}

async function pressButton(app, scope, name) {
  await waitFor(app, (css, wanted) => [...document.querySelectorAll(`${css} button`)].some((button) => button.textContent.trim() === wanted && !button.disabled), `no enabled ${name} in ${scope}`, scope, name);
  for (const button of await app.driver.findElements(By.css(`${scope} button`))) {
    if ((await button.getText()).trim() === name) {
      await button.click();
      return;
    }
  }
  assert.fail(`the ${name} button in ${scope} went away`);
}

const momentsOf = (stored) => (stored.sourceRevisions?.['voice-memo']?.mediaCaptures ?? []).filter((capture) => capture.label === 'Moment');

describe('the media player opened from a voice note', () => {
  const program = withProgram();

  test('plays the note in the docked player, announces a marked moment and collapses back into the note', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', pcmWav(kSeconds * kRate, (at) => Math.round(2000 * Math.sin((2 * Math.PI * 440 * at) / kRate))));
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: voiceNoteBoard(stored.hash) });
    await app.driver.get(kMainPageUrl);

    await element(app, '[data-placement="p-memo"]');
    await openOnlyCard(app);
    await element(app, `${kNote} section[aria-label="Playback"]`);

    await pressButton(app, `${kNote} section[aria-label="Playback"]`, 'Playback controls');
    await element(app, `${kPanel} .dock-playback`);
    assert.equal(await app.driver.executeScript((css) => document.querySelector(css) === null, kNote), true, 'the note stayed open under the player');
    assert.equal(await app.driver.executeScript((css) => document.querySelector(`${css} .media-panel-title`)?.textContent, kPanel), 'Dock interview');

    await (await element(app, `${kPanel} details.dock-options summary`)).click();
    await pressButton(app, kPanel, 'Mark moment');
    await waitFor(app, () => [...document.querySelectorAll('[role="status"][aria-live]')].some((region) => region.textContent === 'Saved to Highlights'), 'the window did not announce the highlight');
    await waitForStored(app, (document) => momentsOf(document).length === 1, 'the moment was not kept on the note', kSaveTimeoutMs);

    await pressButton(app, kPanel, 'Collapse player');
    await element(app, `${kNote} section[aria-label="Playback"]`);
    assert.equal(await app.driver.executeScript((css) => document.querySelector(css) === null, kPanel), true, 'the player stayed open');
  });
});
