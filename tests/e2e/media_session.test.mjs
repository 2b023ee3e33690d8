// The shared media session in the real program: a stored recording opened
// from its card plays in the player through the page's one media element, the
// player's transport reports the position moving, and once the player closes
// the mini player keeps the recording within reach and pauses it. The card's
// own strip plays through that same session.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { withProgram } from './harness.mjs';
import { element, kToneSeconds, openToneBoard, pressButton, waitFor } from './media_support.mjs';
import { openOnlyCard } from './page_support.mjs';

// The text of the button in `scope` (a CSS selector) whose text is one of `names`, or null.
const buttonText = (scope, names) => {
  const buttons = [...document.querySelectorAll(`${scope} button`)];
  return buttons.map((button) => button.textContent.trim()).find((text) => names.includes(text)) ?? null;
};

/** Waits until the page's one media element plays (true) or rests (false). */
function waitForPlaying(app, playing, description) {
  return waitFor(app, (wanted) => {
    const video = document.querySelector('video.instrument-video');
    return video !== null && !video.paused === wanted;
  }, description, playing);
}

/** The board with the tone, shown in the page. */
async function showToneBoard(app) {
  await openToneBoard(app);
  await element(app, '[data-placement="p-tone"]');
}

describe('the media session', () => {
  const program = withProgram();

  test('a recording plays in its player, and the mini player takes it over when the player closes', async () => {
    const { app } = program;
    await showToneBoard(app);
    await openOnlyCard(app);

    const transport = 'section.media-panel .dock-playback';
    await element(app, transport);
    await pressButton(app, transport, 'Play');

    // Any position from the first second on: a busy machine may first look
    // when playback is well past it.
    await waitFor(
      app,
      (css) => {
        const shown = /^(\d{2}):(\d{2}) \/ 01:00$/.exec(document.querySelector(`${css} .dock-time`)?.textContent ?? '');
        return shown !== null && Number(shown[1]) * 60 + Number(shown[2]) >= 1;
      },
      'the transport never reported a position past the first second',
      transport,
    );
    const seek = await element(app, `${transport} input[aria-label="Seek media"]`);
    assert.equal(Number(await seek.getAttribute('max')), kToneSeconds);
    assert.ok(Number(await seek.getAttribute('value')) > 0, 'the seek control stayed at the start');
    const shared = await app.driver.executeScript(() => {
      const video = document.querySelector('.media-parking video.instrument-video');
      return video === null ? null : { time: video.currentTime, paused: video.paused };
    });
    assert.ok(shared !== null, 'the shared media element is not in the parking box');
    assert.ok(shared.time > 0 && !shared.paused, JSON.stringify(shared));

    // Closing the player leaves the recording playing; the mini player shows it.
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(app, () => document.querySelector('section.media-panel .dock-playback') === null, 'the player did not close');
    const mini = await element(app, 'section.media-mini[aria-label="Mini player"]');
    assert.match(await mini.getAttribute('textContent'), /Harbour tone/);
    assert.equal(await app.driver.executeScript(buttonText, '.media-mini', ['Pause', 'Resume']), 'Pause');
    await waitFor(app, () => !document.querySelector('.media-parking video.instrument-video').paused, 'the recording stopped when its player closed');

    await pressButton(app, '.media-mini', 'Pause');
    await waitFor(app, (scope) => [...document.querySelectorAll(`${scope} button`)].some((button) => button.textContent.trim() === 'Resume'), 'the mini player never offered Resume', '.media-mini');
    const paused = await app.driver.executeScript(() => {
      const video = document.querySelector('.media-parking video.instrument-video');
      return { paused: video.paused, time: video.currentTime };
    });
    assert.equal(paused.paused, true);
    assert.ok(paused.time > 0, JSON.stringify(paused));

    // "Open player" brings the player back at the paused position, and the strip steps aside.
    await pressButton(app, '.media-mini', 'Open player');
    await element(app, transport);
    await waitFor(app, () => document.querySelector('.media-mini') === null, 'the mini player stayed beside the reopened player');
    const resumed = await app.driver.executeScript(() => document.querySelector('.media-parking video.instrument-video').currentTime);
    assert.ok(Math.abs(resumed - paused.time) < 0.5, `reopening moved playback from ${paused.time} to ${resumed}`);
  });

  test('the card plays through the same session as the player', async () => {
    const { app } = program;
    await showToneBoard(app);
    const card = '[data-placement="p-tone"] .audio-card-media';
    await (await element(app, `${card} button[aria-label="Play media"]`)).click();
    await waitForPlaying(app, true, 'the card did not start the recording');
    await element(app, `${card} button[aria-label="Pause media"]`);

    // The player opened from the card shows the same playback, and pausing there pauses the card.
    await (await element(app, `${card} button[aria-label="Open player"]`)).click();
    const transport = 'section.media-panel .dock-playback';
    await element(app, transport);
    await pressButton(app, transport, 'Pause');
    await waitForPlaying(app, false, 'the player did not pause what the card started');
    await element(app, `${card} button[aria-label="Play media"]`);
  });
});
