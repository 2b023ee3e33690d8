// On-device transcription in the real program, through the page bridge: the
// speech model is installed from a local file chosen in GTK's own open
// dialog (the tiny generated test model, whose size and digest the run
// names), a spoken WAV is stored and transcribed by the real engine, and the
// finished job holds its segments.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { mustSucceed, openPathKeys, quietWorkspace, settleWithin, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';

const kDialogTitle = 'Choose the speech model';
const kDialogTimeoutMs = 15000;
const kDialogAnswerTimeoutMs = 10000;
const kDialogAttempts = 3;
const kJobTimeoutMs = 300000;
const kJobPollMs = 250;
const kSpeech = 'Transcription turns this voice note into timed text.';
const kActiveStates = ['queued', 'preparing', 'running'];

const scratch = await mkdtemp(join(tmpdir(), 'mivora-transcription-'));
const modelPath = join(scratch, 'tiny-model.bin');
// The build writes the model's generator beside the program.
await promisify(execFile)(join(dirname(process.env.MIVORA_PROGRAM), 'tiny_whisper_model_writer'), [modelPath]);
const model = await readFile(modelPath);
const kModelBytes = model.length;
const modelDigest = createHash('sha256').update(model).digest('hex');

describe('transcription through the workspace window', () => {
  const program = withProgram({ env: { MIVORA_STAND_IN_SPEECH_MODEL: `${kModelBytes} ${modelDigest}` } });
  after(() => rm(scratch, { recursive: true, force: true }));
  before(async () => {
    await quietWorkspace(program.app);
  });

  // GTK's own dialog, answered from the keyboard on the test display. A
  // dialog that has just appeared may miss the first keys, so they go again
  // while the call is still unanswered.
  async function answerOpenDialog(keys, call) {
    for (let attempt = 0; attempt < kDialogAttempts; attempt += 1) {
      const dialog = await waitForManagedWindow(program.app.pid(), kDialogTitle, kDialogTimeoutMs);
      assert.ok(dialog, `no "${kDialogTitle}" dialog appeared`);
      await xdotool('windowfocus', '--sync', dialog);
      for (const step of keys) await xdotool(...step);
      const answer = await settleWithin(call, kDialogAnswerTimeoutMs);
      if (answer !== undefined) return answer;
    }
    assert.fail('the open dialog did not take the keys');
  }

  async function waitForJobEnd(id) {
    const deadline = Date.now() + kJobTimeoutMs;
    for (;;) {
      const jobs = await mustSucceed(program.app, 'transcription_jobs', {});
      const job = jobs.find((each) => each.id === id);
      assert.ok(job, `job ${id} is not listed`);
      if (!kActiveStates.includes(job.state)) return job;
      if (Date.now() > deadline) throw new Error(`job still ${job.state}`);
      await sleep(kJobPollMs);
    }
  }

  test('a dismissed dialog cancels the setup and a job needs the model', async () => {
    const initial = await mustSucceed(program.app, 'transcription_model');
    assert.deepEqual(initial, {
      installed: false, name: 'Whisper Large v3 Turbo Q5_0', downloading: false, received: 0, bytes: kModelBytes,
    });
    const dismissed = await answerOpenDialog([['key', 'Escape']],
      program.app.invoke('install_transcription_model', { local: true }));
    assert.equal(dismissed.ok, false);
    assert.equal(dismissed.error, 'Model setup canceled.');
    assert.deepEqual(await mustSucceed(program.app, 'transcription_model'), initial);

    const refused = await program.app.invoke('start_transcription', {
      revision: 'r', hash: 'a'.repeat(64), mime: 'audio/wav',
    });
    assert.equal(refused.ok, false);
    assert.equal(refused.error, 'Install the transcription model first.');
    const malformed = await program.app.invoke('cancel_transcription', { id: '../escape' });
    assert.equal(malformed.ok, false);
    assert.match(malformed.error, /expected a UUID/);
  });

  test('installing from a local file, then transcribing a voice note', async () => {
    const installed = await answerOpenDialog(openPathKeys(modelPath),
      program.app.invoke('install_transcription_model', { local: true }));
    assert.deepEqual(installed, { ok: true, value: null });
    const status = await mustSucceed(program.app, 'transcription_model');
    assert.equal(status.installed, true);
    assert.equal(status.received, kModelBytes);

    const wavPath = join(scratch, 'voice.wav');
    await promisify(execFile)('espeak-ng', ['-w', wavPath, kSpeech]);
    const stored = await mustSucceed(program.app, 'put_original', new Uint8Array(await readFile(wavPath)));
    const request = { revision: 'revision-1', hash: stored.hash, mime: stored.mime };
    const started = await mustSucceed(program.app, 'start_transcription', request);
    assert.equal(started.state, 'queued');
    assert.equal((await mustSucceed(program.app, 'start_transcription', request)).id, started.id);

    const ended = await waitForJobEnd(started.id);
    assert.equal(ended.state, 'finished', ended.error);
    assert.equal(ended.processedMs, ended.durationMs);
    // The tiny model's words are noise; what they must be is well formed.
    let previousEnd = 0;
    ended.segments.forEach((segment, index) => {
      assert.equal(segment.id, `s${index + 1}`);
      assert.ok(segment.startMs >= previousEnd && segment.endMs >= segment.startMs, JSON.stringify(segment));
      assert.ok(segment.endMs <= ended.durationMs, JSON.stringify(segment));
      previousEnd = segment.endMs;
    });
    assert.deepEqual(await mustSucceed(program.app, 'acknowledge_transcription', { id: started.id }), null);
    assert.deepEqual(await mustSucceed(program.app, 'transcription_jobs', { revision: 'revision-1' }), []);
    assert.equal((await mustSucceed(program.app, 'transcription_model')).installed, true);
    assert.deepEqual(await mustSucceed(program.app, 'remove_transcription_model'), null);
    assert.equal((await mustSucceed(program.app, 'transcription_model')).installed, false);
  });
});
