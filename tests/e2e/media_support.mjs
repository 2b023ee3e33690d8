// Media fixtures made at test time by ffmpeg (never committed), the page
// script that plays an original from the media server, and a board holding
// one stored recording with the waits its players need.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream } from 'node:fs';
import { mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace } from './harness.mjs';
import { element as pageElement, pcmWav, waitForScriptWithin } from './page_support.mjs';

// ffmpeg shares the machine with other test runs: a generous bound, never a
// measure of speed.
const kFfmpegTimeoutMs = 600000;

export function runFfmpeg(args) {
  return new Promise((resolve, reject) => {
    execFile('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args],
      { timeout: kFfmpegTimeoutMs, maxBuffer: 1 << 20 }, (error, _stdout, stderr) => {
        if (error) reject(new Error(`ffmpeg failed: ${stderr || error.message}`));
        else resolve();
      });
  });
}

export async function scratchFolder() {
  return mkdtemp(join(tmpdir(), 'mivora-media-fixture-'));
}

export const removeScratch = (folder) => rm(folder, { recursive: true, force: true });

// Motion JPEG in MP4: the web view's player decodes it, and ffmpeg writes it
// fast enough to make large files. The index is written last, at the end of
// the file, so a player must ask for a range far from the start.
export async function motionJpegMp4(path, { seconds, size = '320x240', quality = 5, maxBytes } = {}) {
  const limit = maxBytes ? ['-fs', String(maxBytes)] : [];
  await runFfmpeg(['-f', 'lavfi', '-i', `testsrc=size=${size}:rate=25`, '-t', String(seconds),
    '-c:v', 'mjpeg', '-q:v', String(quality), '-pix_fmt', 'yuvj420p', ...limit, '-f', 'mp4', path]);
  return (await stat(path)).size;
}

export async function sineWav(path, { seconds, rate = 8000 }) {
  await runFfmpeg(['-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=${rate}`, '-t', String(seconds),
    '-c:a', 'pcm_s16le', path]);
  return (await stat(path)).size;
}

// A picture of one colour, `colour` being ffmpeg's hexadecimal "0xRRGGBB".
export async function solidPng(path, { colour, size = '480x360' }) {
  await runFfmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:size=${size}:rate=1`, '-frames:v', '1', path]);
}

function rgbOf(colour) {
  const value = Number.parseInt(colour.replace(/^0x/, ''), 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

function rawRgb(pngPath, crop) {
  return new Promise((resolve, reject) => {
    execFile('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', pngPath, '-vf', crop, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
      { timeout: kFfmpegTimeoutMs, maxBuffer: 1 << 26, encoding: 'buffer' }, (error, stdout, stderr) => {
        if (error) reject(new Error(`ffmpeg failed: ${stderr || error.message}`));
        else resolve(stdout);
      });
  });
}

// Encoders and scaling move a colour a little; anything else is another colour.
const kColourTolerance = 28;
// Rounded corners and smoothed edges are not the picture.
const kEdgeInsetPx = 3;

// What the screen shows inside the element that `css` finds: the share of its
// pixels, read from a screenshot of the window, that have the ffmpeg colour
// `colour`. The screenshot is written to `shotPath` for a person to look at.
export async function shownColourShare(app, css, colour, shotPath) {
  const box = await app.driver.executeScript((selector) => {
    const found = document.querySelector(selector);
    if (found === null) return null;
    const { left, top, width, height } = found.getBoundingClientRect();
    return { left, top, width, height, ratio: window.devicePixelRatio };
  }, css);
  assert.ok(box !== null && box.width > 2 * kEdgeInsetPx && box.height > 2 * kEdgeInsetPx, `${css} takes no room: ${JSON.stringify(box)}`);
  await writeFile(shotPath, Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  const px = (value) => Math.round(value * box.ratio);
  const crop = `crop=${px(box.width - 2 * kEdgeInsetPx)}:${px(box.height - 2 * kEdgeInsetPx)}:${px(box.left + kEdgeInsetPx)}:${px(box.top + kEdgeInsetPx)}`;
  const pixels = await rawRgb(shotPath, crop);
  const wanted = rgbOf(colour);
  let matching = 0;
  for (let at = 0; at < pixels.length; at += 3) {
    if (wanted.every((channel, index) => Math.abs(pixels[at + index] - channel) <= kColourTolerance)) matching += 1;
  }
  return matching / (pixels.length / 3);
}

export async function sha256OfFile(path) {
  const hash = createHash('sha256');
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest('hex');
}

// Runs in the page: loads `url` into a muted video, seeks to the middle,
// plays, and reports once playback has moved on from there (or what failed).
export function playFromMiddleScript(url, done) {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  document.body.appendChild(video);
  let middle = null;
  const finish = (result) => {
    video.pause();
    video.removeAttribute('src');
    video.load();
    video.remove();
    done(result);
  };
  video.addEventListener('error', () => finish({ error: `media error ${video.error && video.error.code}` }));
  video.addEventListener('loadedmetadata', () => {
    middle = video.duration / 2;
    video.currentTime = middle;
  }, { once: true });
  video.addEventListener('seeked', () => {
    video.play().catch((reason) => finish({ error: `play refused: ${reason}` }));
  }, { once: true });
  video.addEventListener('timeupdate', () => {
    if (middle !== null && video.currentTime > middle + 0.2) {
      finish({ duration: video.duration, middle, reached: video.currentTime });
    }
  });
  video.src = url;
}

// A player starts, seeks and closes slower than a page shows a dialog.
export const kPlayerTimeoutMs = 90000;
// Long enough that the recording still plays while a test works its players on a busy machine.
export const kToneSeconds = 60;
const kToneRate = 8000;

export function element(app, css) {
  return pageElement(app, css, kPlayerTimeoutMs);
}

export function waitFor(app, script, description, ...args) {
  return waitForScriptWithin(app, kPlayerTimeoutMs, script, description, ...args);
}

/** A workspace of one board, "Recordings", holding the WAV recording stored as `hash`. */
export function audioBoard(hash) {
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

/** Stores a 440 Hz tone, makes it the workspace's one recording and opens the page on it; resolves with the stored original. */
export async function openToneBoard(app) {
  const tone = (at) => Math.round(2000 * Math.sin((2 * Math.PI * 440 * at) / kToneRate));
  const stored = await mustSucceed(app, 'put_original', pcmWav(kToneSeconds * kToneRate, tone));
  const revision = await quietWorkspace(app);
  await mustSucceed(app, 'save_workspace', { revision, document: audioBoard(stored.hash) });
  await app.driver.get(kMainPageUrl);
  return stored;
}

/** Clicks the button named `name` inside `scope` (a CSS selector) once it is enabled. */
export async function pressButton(app, scope, name) {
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
