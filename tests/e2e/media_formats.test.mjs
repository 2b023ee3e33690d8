// Recordings as users bring them, made by the media fixtures script with
// ffmpeg: an H.264 and AAC MP4, an H.264 MP4 without sound, an AAC M4A and
// H.264 MOVs with AAC or PCM sound. Each opens in the reader, plays, shows its
// captions as a track of the playing element and seeks; an M4A card plays from
// the board, and a card whose recording cannot be decoded says so.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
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

// Runs in the page: the shared media element's state, with its caption cues.
function playbackState() {
  const media = document.querySelector('video.instrument-video');
  if (media === null) return null;
  const cues = media.querySelector('track')?.track.cues;
  return {
    time: media.currentTime,
    duration: media.duration,
    paused: media.paused,
    error: media.error?.code ?? null,
    captions: cues === undefined || cues === null ? [] : [...cues].map((cue) => cue.getCueAsHTML().textContent),
  };
}

// Runs in the page: moves the reader's seek input as a drag of its thumb does.
function seekReaderTo(seconds) {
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
      const playing = await waitFor(app, (wanted) => {
        const media = document.querySelector('video.instrument-video');
        const cues = media?.querySelector('track')?.track.cues;
        return media !== null && media.error === null && media.currentTime > 0 && cues?.length === 1 && cues[0].getCueAsHTML().textContent === wanted;
      }, `${file} did not play with its captions`, kCaption).then(() => app.driver.executeScript(playbackState));
      assert.ok(Math.abs(playing.duration - seconds) < 0.5, `${file} lasts ${playing.duration} s`);

      const middle = seconds / 2;
      await app.driver.executeScript(seekReaderTo, middle);
      await waitFor(app, (from) => {
        const media = document.querySelector('video.instrument-video');
        return media.error === null && media.currentTime >= from;
      }, `${file} did not seek to ${middle} s`, middle);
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

  test('an M4A card plays from the board, and a card whose recording cannot be decoded says so', async () => {
    const { app } = program;
    const song = await mustSucceed(app, 'put_original', await readFile(join(scratch, 'tone_aac.m4a')));
    // Cut before its index: nothing in it can be decoded.
    const broken = await mustSucceed(app, 'put_original', await readFile(join(scratch, 'corrupt', 'truncated_two_tracks.m4a')));
    assert.equal(broken.mime, 'audio/mp4');
    const document = recordingBoard('song', 'audio', song, 'Harbour song');
    document.objects.broken = { ...document.objects.song, id: 'broken', title: 'Broken song', mediaHash: broken.hash, activeRevisionId: 'rev-broken' };
    document.sourceRevisions['rev-broken'] = { ...document.sourceRevisions['rev-song'], id: 'rev-broken', sourceId: 'broken', mediaHash: broken.hash };
    document.placements.push({ id: 'p-broken', objectId: 'broken', x: 0, y: 400, w: 320, h: 240, rotation: 0 });
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document });
    await app.driver.get(kMainPageUrl);

    const songCard = '[data-placement="p-song"] .audio-card-media';
    await (await element(app, `${songCard} button[aria-label="Play media"]`)).click();
    await waitFor(app, () => {
      const media = document.querySelector('video.instrument-video');
      return media !== null && !media.paused && media.currentTime > 0.5;
    }, 'the M4A card did not play');
    await element(app, `${songCard} button[aria-label="Pause media"]`);

    const brokenCard = '[data-placement="p-broken"] .audio-card-media';
    await (await element(app, `${brokenCard} button[aria-label="Play media"]`)).click();
    const message = await element(app, `${brokenCard} .audio-card-error`);
    assert.equal(await message.getText(), 'This recording could not be played.');
  });
});
