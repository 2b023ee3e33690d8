// Recordings as users bring them, made by the media fixtures script with
// ffmpeg: an H.264 and AAC MP4, an H.264 MP4 without sound, an AAC M4A and
// H.264 MOVs with AAC or PCM sound. Each opens in the reader, plays, shows its
// captions (a video as a track of the playing element, a sound in the reader's
// text) and seeks; an M4A card plays from the board.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, Key } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { element, pressButton, removeScratch, scratchFolder, waitFor } from './media_support.mjs';
import { boardWith, readOnlyCard } from './page_support.mjs';

const kFixturesScript = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'make_media_fixtures.sh');
// The script runs ffmpeg many times on a machine shared with other test runs:
// a bound, never a measure of speed.
const kFixturesTimeoutMs = 600000;
const kCapturedAt = '2026-01-02T10:00:00.000Z';
const kCaption = 'Gulls & terns';

const kRecordings = [
  { file: 'video_aac.mp4', kind: 'video', mime: 'video/mp4', seconds: 3 },
  { file: 'corner.mp4', kind: 'video', mime: 'video/mp4', seconds: 1 },
  { file: 'tone_aac.m4a', kind: 'audio', mime: 'audio/mp4', seconds: 4 },
  { file: 'video_aac.mov', kind: 'video', mime: 'video/quicktime', seconds: 3 },
  { file: 'video_pcm.mov', kind: 'video', mime: 'video/quicktime', seconds: 2 },
];

function makeFixtures(folder) {
  return new Promise((resolve, reject) => {
    execFile('bash', [kFixturesScript, folder], { timeout: kFixturesTimeoutMs, maxBuffer: 1 << 20 }, (error, _stdout, stderr) => {
      if (error) reject(new Error(`the media fixtures were not made: ${stderr || error.message}`));
      else resolve();
    });
  });
}

function recordingBoard(id, kind, stored, title) {
  const captions = { language: 'en', cues: [{ startMs: 0, endMs: 60000, text: kCaption }] };
  const material = { id, kind, title, mediaHash: stored.hash, mediaType: stored.mime, filename: title, activeRevisionId: `rev-${id}` };
  const revision = {
    id: `rev-${id}`, sourceId: id, kind, title, capturedAt: kCapturedAt, mediaHash: stored.hash, mediaType: stored.mime, accessibility: { captions },
  };
  return boardWith(material, revision);
}

// Runs in the page: the shared media element's state.
function playbackState() {
  const media = document.querySelector('video.instrument-video');
  if (media === null) return null;
  return { time: media.currentTime, duration: media.duration, paused: media.paused, error: media.error?.code ?? null };
}

// Runs in the page: moves the reader's seek input as a drag of its thumb does,
// and answers with the element's time once it has seeked.
function seekReaderTo(seconds, done) {
  const media = document.querySelector('video.instrument-video');
  media.addEventListener('seeked', () => done({ time: media.currentTime, error: media.error?.code ?? null }), { once: true });
  const input = document.querySelector('.reader-media-transport input[aria-label="Seek source"]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(seconds));
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('ordinary recordings', () => {
  const program = withProgram();
  let scratch;

  before(async () => {
    scratch = await scratchFolder();
    await makeFixtures(scratch);
  });

  after(async () => {
    await removeScratch(scratch);
  });

  for (const { file, kind, mime, seconds } of kRecordings) {
    test(`${file} plays in the reader with its captions and seeks`, async () => {
      const { app } = program;
      const stored = await mustSucceed(app, 'put_original', await readFile(join(scratch, file)));
      assert.equal(stored.mime, mime);
      await readOnlyCard(app, recordingBoard('clip', kind, stored, file));

      const transport = '.reader-media-transport';
      if (kind === 'video') await pressButton(app, transport, 'Show video');
      await pressButton(app, transport, 'Play');
      await waitFor(app, () => {
        const media = document.querySelector('video.instrument-video');
        return media !== null && media.error === null && media.currentTime > 0;
      }, `${file} did not play`);
      const playing = await app.driver.executeScript(playbackState);
      assert.ok(Math.abs(playing.duration - seconds) < 0.5, `${file} lasts ${playing.duration} s`);
      if (kind === 'video') {
        // Captions of a video are a track of the playing element.
        await waitFor(app, (wanted) => {
          const cues = document.querySelector('video.instrument-video track')?.track.cues;
          return cues?.length === 1 && cues[0].getCueAsHTML().textContent === wanted;
        }, `${file} did not show its captions`, kCaption);
      } else {
        // Those of a recording without picture are read in the reader.
        await (await element(app, '.media-transcript summary')).click();
        assert.equal(await (await element(app, '.media-transcript-text')).getText(), kCaption);
      }

      // Paused, so the time read once it has seeked is where the seek went; then it plays on from there.
      await waitFor(app, () => {
        const media = document.querySelector('video.instrument-video');
        if (!media.paused) document.querySelector('.reader-media-transport .reader-media-play').click();
        return media.paused;
      }, `${file} did not pause`);
      const target = seconds / 4;
      const seeked = await app.driver.executeAsyncScript(seekReaderTo, target);
      assert.equal(seeked.error, null, `${file} failed to seek`);
      assert.ok(Math.abs(seeked.time - target) < 0.3, `${file} seeked to ${seeked.time} s, not ${target} s`);
      await pressButton(app, transport, 'Play');
      await waitFor(app, (from) => {
        const media = document.querySelector('video.instrument-video');
        return media.error === null && (media.currentTime > from || media.ended);
      }, `${file} did not play on from ${target} s`, seeked.time);
      if (kind === 'video') {
        const frame = await app.driver.executeScript(() => {
          const video = document.querySelector('.video-monitor video');
          return video === null ? null : { width: video.videoWidth, height: video.videoHeight };
        });
        assert.ok(frame !== null && frame.width > 0 && frame.height > 0, `${file} drew no picture: ${JSON.stringify(frame)}`);
      }
      const state = await app.driver.executeScript(playbackState);
      assert.equal(state.error, null, JSON.stringify(state));
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(app, () => document.querySelector('dialog.material-dialog') === null, 'the reader did not close');
    });
  }

  test('an M4A card plays from the board', async () => {
    const { app } = program;
    const song = await mustSucceed(app, 'put_original', await readFile(join(scratch, 'tone_aac.m4a')));
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: recordingBoard('song', 'audio', song, 'Harbour song') });
    await app.driver.get(kMainPageUrl);

    const songCard = '[data-placement="p-song"] .audio-card-media';
    await (await element(app, `${songCard} button[aria-label="Play media"]`)).click();
    // Four seconds go by quickly on a busy machine: playing on, or played to the end.
    await waitFor(app, () => {
      const media = document.querySelector('video.instrument-video');
      return media !== null && media.error === null && media.currentTime > 0.5 && (!media.paused || media.ended);
    }, 'the M4A card did not play');
    assert.equal((await app.driver.findElements(By.css(`${songCard} .audio-card-error`))).length, 0);
  });
});
