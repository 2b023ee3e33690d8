// Voice takes in the real program, through the page bridge, recording from a
// private sound server: what the server plays reaches the stored take, a
// microphone that disappears interrupts the take without losing it, and a
// take of a killed program is recovered by the next start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  kDataFolderName, mustSucceed, processIsRunning, quietWorkspace, settleWithin, startProgram, waitForExit,
} from './harness.mjs';
import { kSourceName, missingSoundServer, startSoundServer } from './voice_sound.mjs';

const kEventTimeoutMs = 60000;
const kStatusPollMs = 100;
const kExitTimeoutMs = 60000;
const kQuitSettleMs = 30000;
const kWavHeaderBytes = 44;
// espeak's speech peaks far above this; the null sink's silence is 0.
const kAudiblePeak = 0.05;
const kAudibleSample = Math.round(kAudiblePeak * 32767);
// Enough audio on disk that a kill lands mid-take, past the first flush.
const kSecondsBeforeKill = 1.5;
const kSpeech = 'Voice notes keep every word that reached the disk.';

const skipReason = missingSoundServer();
if (skipReason) console.log(`# voice tests skipped: ${skipReason}`);

function folders(app) {
  const data = join(app.dataDir, kDataFolderName);
  return { media: join(data, 'media'), takes: join(data, 'voice-capture') };
}

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// The loudest sample of a stored take, after checking that its header
// describes exactly the whole frames the file holds.
function checkedLoudestSample(wav) {
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(wav.toString('latin1', 36, 40), 'data');
  const channels = wav.readUInt16LE(22);
  const dataBytes = wav.readUInt32LE(40);
  assert.equal(dataBytes, wav.length - kWavHeaderBytes);
  assert.equal(wav.readUInt32LE(4), dataBytes + 36);
  assert.equal(dataBytes % (2 * channels), 0);
  let loudest = 0;
  for (let offset = kWavHeaderBytes; offset < wav.length; offset += 2) {
    loudest = Math.max(loudest, Math.abs(wav.readInt16LE(offset)));
  }
  return loudest;
}

async function storedTake(app, take) {
  const wav = await readFile(join(folders(app).media, take.hash));
  assert.equal(sha256(wav), take.hash);
  return wav;
}

// Polls voice_status as the recorder does until `done` holds for an answer of
// this take; resolves with that answer.
async function waitForStatus(app, id, done, what) {
  const deadline = Date.now() + kEventTimeoutMs;
  for (;;) {
    const status = await mustSucceed(app, 'voice_status');
    if (status !== null) {
      assert.equal(status.id, id);
      if (done(status)) return status;
    }
    if (Date.now() > deadline) throw new Error(`${what}: last status ${JSON.stringify(status)}`);
    await sleep(kStatusPollMs);
  }
}

async function takeFiles(app) {
  return (await readdir(folders(app).takes)).filter((name) => !name.startsWith('.')).sort();
}

// Runs in the page: asks for the microphones and, while that call waits,
// for the recorder's status; reports the answers in the order they came.
function listMicrophonesBesideStatus(done) {
  const answers = [];
  const settle = (command) => window.__mivoraBridge.invoke(command).then(
    (value) => answers.push({ command, ok: true, value }),
    (error) => answers.push({ command, ok: false, error: String(error) }),
  );
  Promise.all([settle('list_microphones'), settle('voice_status')]).then(() => done(answers));
}

function startTake(app, id) {
  return mustSucceed(app, 'start_voice', { id, device: null, destination: { id, boardId: 'board-1', name: 'Board' } });
}

describe('voice takes from a live sound server', { skip: skipReason ?? false }, () => {
  let sound;
  let scratch;
  let speech;
  let app;

  before(async () => {
    sound = await startSoundServer();
    scratch = await mkdtemp(join(tmpdir(), 'mivora-speech-'));
    speech = join(scratch, 'speech.wav');
    await sound.speak(kSpeech, speech);
    app = await startProgram({ env: sound.programEnv });
    // The workspace page would run its own recorder against these takes.
    await quietWorkspace(app);
  });

  after(async () => {
    await app?.stop();
    await sound?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test('the sound server\'s source is the default microphone, and access is allowed', async () => {
    const [microphones, permission] = await mustSucceed(app, 'list_microphones');
    assert.equal(permission, 'allowed');
    assert.deepEqual(microphones.map(({ id, default: isDefault }) => ({ id, isDefault })), [
      { id: kSourceName, isDefault: true },
    ]);
  });

  test('a take records what is played, holds the window open, and is stored when it stops', async () => {
    const id = randomUUID();
    assert.equal(await startTake(app, id), null);
    const playing = sound.play(speech);
    const heard = await waitForStatus(app, id, (status) => status.peak > kAudiblePeak, 'the level never moved');
    assert.equal(heard.interruption, null);
    assert.equal(heard.paused, false);
    await playing;

    assert.deepEqual(await app.invoke('close_workspace'), {
      ok: false, error: 'Stop and save the recording before closing Mivora.', errorType: 'string',
    });
    assert.equal((await mustSucceed(app, 'automation_window_info')).label, 'main');

    const take = await mustSucceed(app, 'stop_voice', { id, autoTranscribe: true });
    assert.deepEqual({ ...take, hash: undefined }, {
      id, hash: undefined, mime: 'audio/wav', interrupted: false,
      destination: { id, boardId: 'board-1', name: 'Board' }, autoTranscribe: true,
    });
    assert.ok(checkedLoudestSample(await storedTake(app, take)) > kAudibleSample, 'the stored take is silent');
    assert.equal(await mustSucceed(app, 'voice_status'), null);

    // The take stays on disk until the page has saved it and says so.
    assert.deepEqual(await takeFiles(app), [`${id}.json`, `${id}.wav`]);
    assert.equal(await mustSucceed(app, 'acknowledge_voice', { id }), null);
    assert.deepEqual(await takeFiles(app), []);
  });

  test('a microphone that disappears interrupts the take, which keeps its audio', async () => {
    const id = randomUUID();
    try {
      await startTake(app, id);
      await waitForStatus(app, id, (status) => status.seconds > 0.2, 'no audio arrived');
      await sound.unloadSource();
      const interrupted = await waitForStatus(
        app, id, (status) => status.interruption !== null, 'the take never noticed the lost source',
      );
      assert.equal(interrupted.interruption, 'Microphone interrupted.');
      assert.deepEqual(await app.invoke('pause_voice', { id, paused: true }), {
        ok: false, error: 'The microphone was interrupted.', errorType: 'string',
      });

      const take = await mustSucceed(app, 'stop_voice', { id, autoTranscribe: null });
      assert.equal(take.interrupted, true);
      assert.ok((await storedTake(app, take)).length > kWavHeaderBytes, 'the interrupted take lost its audio');
      await mustSucceed(app, 'acknowledge_voice', { id });
    } finally {
      await sound.reloadSource();
    }
  });

  test('a hung sound server holds up no window and is reported as such, not as a denied microphone', async () => {
    sound.hang();
    try {
      const answers = await app.driver.executeAsyncScript(listMicrophonesBesideStatus);
      assert.deepEqual(answers, [
        { command: 'voice_status', ok: true, value: null },
        { command: 'list_microphones', ok: false, error: 'The sound server did not answer.' },
      ]);
      assert.deepEqual(await app.invoke('start_voice', { id: randomUUID(), device: null, destination: null }), {
        ok: false, error: 'The sound server did not answer.', errorType: 'string',
      });
    } finally {
      sound.resume();
    }
    const [microphones, permission] = await mustSucceed(app, 'list_microphones');
    assert.equal(permission, 'allowed');
    assert.equal(microphones.length, 1);
  });
});

describe('a take of a killed program', { skip: skipReason ?? false }, () => {
  let sound;

  before(async () => {
    sound = await startSoundServer();
  });

  after(async () => {
    await sound?.stop();
  });

  // The workspace window saves takes left by an earlier run as it opens: the
  // card lands in the document, and only then are the take's files deleted.
  async function waitForRecoveredCard(app, id) {
    let card;
    await app.driver.wait(async () => {
      const stored = await app.invoke('load_workspace');
      card = stored.ok ? stored.value?.document.objects[id] : undefined;
      return card?.mediaHash !== undefined && (await takeFiles(app)).length === 0;
    }, kEventTimeoutMs, 'the window did not save the recovered take');
    return card;
  }

  test('is saved by the next start with everything that reached the disk', async () => {
    const id = randomUUID();
    const first = await startProgram({ env: sound.programEnv });
    try {
      await quietWorkspace(first);
      await startTake(first, id);
      await waitForStatus(first, id, (status) => status.seconds > kSecondsBeforeKill, 'no audio arrived');
      const { size: bytesBeforeKill } = await stat(join(folders(first).takes, `${id}.wav`));
      process.kill(first.pid(), 'SIGKILL');
      assert.equal(await waitForExit(first.pid(), kExitTimeoutMs), true, 'the program survived SIGKILL');
      assert.equal(processIsRunning(first.pid()), false);
      // The driver holds one session at a time.
      await settleWithin(first.driver.quit().catch(() => {}), kQuitSettleMs);

      const again = await startProgram({ home: first.dataDir, env: sound.programEnv });
      try {
        const card = await waitForRecoveredCard(again, id);
        assert.equal(card.role, 'Voice note');
        assert.match(card.title, /^Recovered voice note · \d\d:\d\d$/);
        const { document } = await mustSucceed(again, 'load_workspace');
        // The stored destination names no placement, so the card waits in the inbox.
        assert.ok(document.inbox.includes(id), `inbox: ${JSON.stringify(document.inbox)}`);
        const wav = await storedTake(again, { hash: card.mediaHash });
        checkedLoudestSample(wav);
        const frame = 2 * wav.readUInt16LE(22);
        const wholeBeforeKill = bytesBeforeKill - kWavHeaderBytes - ((bytesBeforeKill - kWavHeaderBytes) % frame);
        assert.ok(wav.length - kWavHeaderBytes >= wholeBeforeKill,
          `recovered ${wav.length - kWavHeaderBytes} data bytes, ${wholeBeforeKill} were on disk before the kill`);
        assert.deepEqual(await mustSucceed(again, 'recover_voices'), { takes: [], empty: [] });

        // The killed program's locks went with it: the microphone records again.
        const next = randomUUID();
        await startTake(again, next);
        assert.equal(await mustSucceed(again, 'discard_voice', { id: next }), null);
        assert.deepEqual(await takeFiles(again), []);
      } finally {
        await again.stop();
      }
    } finally {
      await first.stop();
    }
  });
});
