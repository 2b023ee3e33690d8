// The shared media session in the real program: a stored recording opened in
// the reader plays through the page's one media element, and the reader's
// transport reports where playback is.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';

const kScreenTimeoutMs = 90000;
const kSeconds = 3;
const kRate = 8000;

// A quiet 440 Hz tone as 16-bit mono PCM, so the fixture is made here and not committed.
function toneWav(seconds) {
  const samples = seconds * kRate;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0, 'ascii');
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8, 'ascii');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(kRate, 24);
  wav.writeUInt32LE(kRate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36, 'ascii');
  wav.writeUInt32LE(samples * 2, 40);
  for (let at = 0; at < samples; at += 1) wav.writeInt16LE(Math.round(2000 * Math.sin((2 * Math.PI * 440 * at) / kRate)), 44 + at * 2);
  return wav;
}

async function element(app, css) {
  return app.driver.wait(until.elementLocated(By.css(css)), kScreenTimeoutMs, `no ${css} on the page`);
}

async function button(app, scope, name) {
  return app.driver.wait(
    until.elementLocated(By.xpath(`//*[contains(@class, "${scope}")]//button[normalize-space(.)="${name}"]`)),
    kScreenTimeoutMs,
    `no ${name} button in ${scope}`,
  );
}

describe('the media session', () => {
  const program = withProgram();

  test('a recording plays in the reader and its transport reports the position', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', toneWav(kSeconds));
    const material = { id: 'tone', kind: 'audio', title: 'Tone', mediaHash: stored.hash, mediaType: 'audio/wav', activeRevisionId: 'rev-tone' };
    const revision = { id: 'rev-tone', sourceId: 'tone', kind: 'audio', title: 'Tone', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: stored.hash, mediaType: 'audio/wav' };
    const document = {
      version: 1,
      boardTitle: 'Recordings',
      objects: { tone: material },
      sourceRevisions: { 'rev-tone': revision },
      placements: [{ id: 'p-tone', objectId: 'tone', x: 0, y: 0, w: 320, h: 160, rotation: 0 }],
      edges: [],
    };
    const saved = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision: saved, document });
    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-tone"]');
    await app.driver.executeScript(() => document.activeElement?.blur());
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    const inspector = await element(app, '[aria-label="Selection inspector"]');
    await (await inspector.findElement(By.xpath('.//button[normalize-space(.)="Open"]'))).click();

    await element(app, '.media-reader .reader-media-transport');
    const play = await button(app, 'reader-media-transport', 'Play');
    await app.driver.wait(async () => (await play.isEnabled()), kScreenTimeoutMs, 'Play never became available');
    await play.click();

    const time = await element(app, '.reader-media-transport .reader-media-time');
    let shown = '';
    await app.driver.wait(async () => {
      shown = await time.getText();
      return /^00:0[1-9] \/ 00:03$/.test(shown);
    }, kScreenTimeoutMs, 'the transport never reported a position past the first second').catch(() => {});
    assert.match(shown, /^00:0[1-9] \/ 00:03$/);

    const seek = await element(app, '.reader-media-transport input[aria-label="Seek source"]');
    assert.equal(Number(await seek.getAttribute('max')), kSeconds);
    assert.ok(Number(await seek.getAttribute('value')) > 0, 'the seek control stayed at the start');

    // Played by the page's one element, which waits in the parking box while no player shows it.
    const element_ = await app.driver.executeScript(() => {
      const video = document.querySelector('.media-parking video.instrument-video');
      return video === null ? null : { time: video.currentTime };
    });
    assert.ok(element_ !== null, 'the shared media element is not in the parking box');
    assert.ok(element_.time > 0, JSON.stringify(element_));
  });
});
