// A voice note plays in its own view through the window's one media session,
// over a waveform drawn from the peaks the program computes of the recording.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, startProgram } from './harness.mjs';
import { openOnlyCard, pcmWav } from './page_support.mjs';
import { missingSoundServer, startSoundServer } from './voice_sound.mjs';

const kScreenTimeoutMs = 90000;
const kPlayTimeoutMs = 60000;
const kSampleRate = 8000;
const kSeconds = 3;
const kBars = 128;
const skipReason = missingSoundServer();

/** A tone in the first half and silence in the second, so the drawing shows where the sound is. */
function halfToneWav() {
  const samples = kSampleRate * kSeconds;
  return pcmWav(samples, (at) => (at < samples / 2 ? Math.round(16000 * Math.sin((2 * Math.PI * 440 * at) / kSampleRate)) : 0));
}

function voiceNoteBoard(hash) {
  const title = 'Voice note · 2026-03-04 09:41';
  const filename = 'Voice note · 2026-03-04 09.41.wav';
  return {
    version: 1,
    boardTitle: 'Field notes',
    objects: {
      memo: { id: 'memo', kind: 'audio', role: 'Voice note', title, body: '', mediaHash: hash, mediaType: 'audio/wav', filename, activeRevisionId: 'voice-memo' },
    },
    sourceRevisions: {
      'voice-memo': { id: 'voice-memo', sourceId: 'memo', kind: 'audio', title, capturedAt: '2026-03-04T09:41:00.000Z', mediaHash: hash, mediaType: 'audio/wav', filename },
    },
    placements: [{ id: 'p-memo', objectId: 'memo', x: 0, y: 0, w: 315, h: 145, rotation: 0 }],
    edges: [],
  };
}

/** The bar lengths of the first waveform drawing in the footer, or none before one is drawn. */
function barLengths(done) {
  const path = document.querySelector('dialog.voice-note-dialog section[aria-label="Playback"] .voice-note-wave .waveform-bars path');
  const bars = [...(path?.getAttribute('d') ?? '').matchAll(/v(-?[\d.]+)/g)].map((match) => Number(match[1]));
  done(bars);
}

describe('the voice-note player', { skip: skipReason ?? false }, () => {
  let sound;
  let app;

  before(async () => {
    sound = await startSoundServer();
    app = await startProgram({ env: sound.programEnv });
  });

  after(async () => {
    await app?.stop();
    await sound?.stop();
  });

  test('a voice note draws its waveform and plays in its view from the shared session', async () => {
    const { driver } = app;
    const stored = await mustSucceed(app, 'put_original', halfToneWav());
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: voiceNoteBoard(stored.hash) });
    await driver.get(kMainPageUrl);
    await driver.wait(until.elementLocated(By.css('[data-placement="p-memo"]')), kScreenTimeoutMs);
    await openOnlyCard(app);
    const footer = await driver.wait(until.elementLocated(By.css('dialog.voice-note-dialog section[aria-label="Playback"]')), kScreenTimeoutMs);

    let bars = [];
    await driver.wait(async () => {
      bars = await driver.executeAsyncScript(barLengths);
      return bars.length === kBars;
    }, kScreenTimeoutMs, 'the waveform was not drawn from the recording');
    assert.ok(bars.slice(0, kBars / 2 - 1).every((length) => length > 10), `the tone is drawn tall: ${bars.slice(0, 8)}`);
    assert.ok(bars.slice(kBars / 2 + 1).every((length) => length === 0), `the silence is drawn flat: ${bars.slice(-8)}`);
    assert.equal(await footer.findElement(By.css('.voice-note-duration')).getAttribute('aria-label'), 'Duration 00:03');

    await footer.findElement(By.xpath('.//button[normalize-space()="Play recording"]')).click();
    await driver.wait(async () => (await footer.findElement(By.css('.voice-note-position')).getAttribute('aria-label')) !== 'Position 00:00', kPlayTimeoutMs, 'the recording did not play');
    const played = await driver.executeScript(() => ({
      ownElements: document.querySelectorAll('dialog.voice-note-dialog audio, dialog.voice-note-dialog video').length,
      error: document.querySelector('.voice-note-transport-error')?.textContent ?? '',
    }));
    assert.deepEqual(played, { ownElements: 0, error: '' });
  });
});
