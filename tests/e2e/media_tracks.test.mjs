import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { kDataFolderName, mustSucceed, withProgram } from './harness.mjs';
import { removeScratch, runFfmpeg, scratchFolder, sineWav } from './media_support.mjs';

const kWavSeconds = 2;
const kWavRate = 8000;
const kVideoSeconds = 3;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

describe('tracks of audio and video originals', () => {
  const program = withProgram();
  let scratch;
  let wav;
  let video;
  let mediaFolder;

  before(async () => {
    scratch = await scratchFolder();
    mediaFolder = join(program.app.dataDir, kDataFolderName, 'media');
    await sineWav(join(scratch, 'tone.wav'), { seconds: kWavSeconds, rate: kWavRate });
    wav = await mustSucceed(program.app, 'put_original', await readFile(join(scratch, 'tone.wav')));
    await runFfmpeg(['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25', '-f', 'lavfi',
      '-i', 'sine=frequency=440:sample_rate=16000', '-t', String(kVideoSeconds),
      '-c:v', 'mjpeg', '-c:a', 'aac', '-f', 'mp4', join(scratch, 'clip.mp4')]);
    video = await mustSucceed(program.app, 'put_original', await readFile(join(scratch, 'clip.mp4')));
  });

  after(async () => {
    await removeScratch(scratch);
  });

  test("a WAV's waveform spans the recording", async () => {
    const waveform = await mustSucceed(program.app, 'audio_waveform', { hash: wav.hash });
    assert.equal(waveform.seconds, kWavSeconds);
    assert.equal(waveform.peaks.length, Math.ceil((kWavSeconds * kWavRate) / Math.ceil((kWavSeconds * kWavRate) / 1024)));
    assert.ok(waveform.peaks.every((peak) => peak > 0.05 && peak <= 1), 'a steady tone has no silent bucket');
    assert.deepEqual(await program.app.invoke('audio_waveform', { hash: video.hash, track: 1 }),
      { ok: false, error: 'The video format is missing.', errorType: 'string' });
  });

  test('a still captured at 1 s is stored under its hash', async () => {
    const still = await mustSucceed(program.app, 'capture_video_still',
      { hash: video.hash, mime: video.mime, timeUs: 1_000_000, preview: false });
    assert.equal(still.mime, 'image/png');
    assert.ok(Math.abs(still.ms - 1000) <= 40, `frame at ${still.ms} ms`);
    const stored = await readFile(join(mediaFolder, still.hash));
    assert.equal(sha256(stored), still.hash);
    const poster = await mustSucceed(program.app, 'capture_video_still',
      { hash: video.hash, mime: video.mime, timeUs: 0, preview: true });
    assert.equal(poster.mime, 'image/jpeg');
    assert.deepEqual(await program.app.invoke('capture_video_still',
      { hash: video.hash, mime: video.mime, timeUs: 604_800_000_001, preview: false }),
    { ok: false, error: 'The source position is unavailable.', errorType: 'string' });
  });

  test('probing lists the audio track, which extracts to a WAV original and draws a waveform', async () => {
    const info = await mustSucceed(program.app, 'probe_media', { hash: video.hash, mime: video.mime });
    assert.equal(info.video, true);
    assert.ok(Math.abs(info.durationMs - kVideoSeconds * 1000) < 100, `duration ${info.durationMs}`);
    assert.equal(info.audio.length, 1);
    const [track] = info.audio;
    assert.deepEqual([track.codec, track.channels, track.decodable, track.defaultTrack], ['aac', 1, true, true]);

    const extracted = await mustSucceed(program.app, 'extract_audio', { hash: video.hash, mime: video.mime, track: track.id });
    assert.equal(extracted.mime, 'audio/wav');
    assert.equal(sha256(await readFile(join(mediaFolder, extracted.hash))), extracted.hash);
    const waveform = await mustSucceed(program.app, 'audio_waveform', { hash: video.hash, track: track.id, mime: video.mime });
    assert.ok(Math.abs(waveform.seconds - kVideoSeconds) < 0.1, `seconds ${waveform.seconds}`);

    assert.deepEqual(await program.app.invoke('probe_media', { hash: wav.hash, mime: 'audio/wav' }),
      { ok: false, error: 'Track inspection is available for supported MP4 and MOV sources.', errorType: 'string' });
    assert.deepEqual(await program.app.invoke('extract_audio', { hash: video.hash, mime: video.mime, track: 999 }),
      { ok: false, error: 'The selected audio track could not be decoded.', errorType: 'string' });
    const leftovers = (await readdir(mediaFolder)).filter((name) => name.startsWith('.'));
    assert.deepEqual(leftovers, []);
  });
});
