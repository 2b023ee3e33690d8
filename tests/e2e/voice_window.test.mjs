// The recorder of the workspace window in the real program: a voice note is
// recorded from a private sound server through the page's own controls;
// another recording does not open while it records, and a close asked for
// while it records first saves the take onto its board.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { kDataFolderName, mustSucceed, startProgram, waitForExit } from './harness.mjs';
import { audioBoard } from './media_support.mjs';
import { element, openOnlyCard, pcmWav } from './page_support.mjs';
import { missingSoundServer, startSoundServer } from './voice_sound.mjs';

const kScreenTimeoutMs = 60000;
const kExitTimeoutMs = 60000;
const kBoardTitle = 'Field notes';
const kSpeech = 'A note for the field notes board.';

const skipReason = missingSoundServer();
if (skipReason) console.log(`# voice window tests skipped: ${skipReason}`);

async function waitForBoard(app) {
  await app.driver.wait(
    () => app.driver.executeScript(
      (expected) => document.querySelector('input[aria-label="Board name"]')?.value === expected,
      kBoardTitle,
    ),
    kScreenTimeoutMs,
    `the board "${kBoardTitle}" was not shown`,
  );
}

// The workspace stored with one board, and the page opened on it.
async function openOnBoard(app, document = { version: 1, boardTitle: kBoardTitle, objects: {}, placements: [], edges: [] }) {
  let revision = 0;
  await app.driver.wait(async () => {
    revision = (await mustSucceed(app, 'load_workspace'))?.revision ?? 0;
    return revision > 0;
  }, kScreenTimeoutMs);
  assert.equal(await mustSucceed(app, 'save_workspace', { revision, document }), revision + 1);
  await app.driver.navigate().refresh();
  await waitForBoard(app);
}

function button(scope, text) {
  return scope.findElement(By.xpath(`.//button[normalize-space()="${text}"]`));
}

async function meterValue(app) {
  return app.driver.executeScript(
    () => Number(document.querySelector('[role="meter"][aria-label="Microphone level"]')?.getAttribute('aria-valuenow') ?? -1),
  );
}

describe('recording in the workspace window', { skip: skipReason ?? false }, () => {
  let sound;
  let scratch;
  let app;

  before(async () => {
    sound = await startSoundServer();
    scratch = await mkdtemp(join(tmpdir(), 'mivora-speech-'));
    await sound.speak(kSpeech, join(scratch, 'speech.wav'));
    app = await startProgram({ env: sound.programEnv });
  });

  after(async () => {
    await app?.stop();
    await sound?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test('the meter follows the microphone, and a close saves the take onto the board first', async () => {
    const { driver } = app;
    await openOnBoard(app);
    await (await element(app, 'button[aria-label="Record a voice note"]')).click();
    const panel = await driver.wait(until.elementLocated(By.css('aside[aria-label="Voice capture"]')), kScreenTimeoutMs);
    assert.equal(await panel.findElement(By.css('.voice-destination')).getText(), `Save to ${kBoardTitle}`);
    await (await button(panel, 'Record')).click();
    await driver.wait(until.elementLocated(By.css('[role="meter"][aria-label="Microphone level"]')), kScreenTimeoutMs);

    const playing = sound.play(join(scratch, 'speech.wav'));
    await driver.wait(async () => (await meterValue(app)) > 0, kScreenTimeoutMs, 'the level meter never moved');
    await playing;

    // The page refuses the close while the take records and asks first.
    await mustSucceed(app, 'automation_request_close');
    const dialog = await driver.wait(
      until.elementLocated(By.css('dialog[aria-label="Save the recording before closing?"]')),
      kScreenTimeoutMs,
    );
    assert.equal(await dialog.findElement(By.css('p')).getText(), `The take will be saved to ${kBoardTitle}.`);
    const pid = app.pid();
    // The window closes once the take is saved: a broken session is expected.
    await (await button(dialog, 'Stop & save')).click().catch(() => undefined);
    assert.equal(await waitForExit(pid, kExitTimeoutMs), true, 'the program did not close after saving the take');

    const data = join(app.dataDir, kDataFolderName);
    const stored = JSON.parse(execFileSync('sqlite3', [join(data, 'workspace.sqlite3'), 'SELECT document FROM workspace'], {
      encoding: 'utf8',
    }));
    const notes = Object.values(stored.objects).filter((material) => material.role === 'Voice note');
    assert.equal(notes.length, 1, JSON.stringify(stored.objects));
    const [note] = notes;
    assert.match(note.title, /^Voice note · \d\d:\d\d$/);
    assert.equal(note.mediaType, 'audio/wav');
    assert.ok(stored.placements.some((placement) => placement.objectId === note.id), 'the card is not on the board');
    assert.deepEqual(await readdir(join(data, 'media')), [note.mediaHash]);
    // Saved and acknowledged: nothing is left for a recovery.
    assert.deepEqual((await readdir(join(data, 'voice-capture'))).filter((name) => !name.startsWith('.')), []);
  });
});

describe('while a take records', { skip: skipReason ?? false }, () => {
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

  test('another recording does not open: the recorder comes back and says why', async () => {
    const { driver } = app;
    const tone = await mustSucceed(app, 'put_original', pcmWav(8000));
    await openOnBoard(app, { ...audioBoard(tone.hash), boardTitle: kBoardTitle });
    await (await element(app, 'button[aria-label="Record a voice note"]')).click();
    const panel = await driver.wait(until.elementLocated(By.css('aside[aria-label="Voice capture"]')), kScreenTimeoutMs);
    await (await button(panel, 'Record')).click();
    await driver.wait(until.elementLocated(By.css('[role="meter"][aria-label="Microphone level"]')), kScreenTimeoutMs);
    await (await panel.findElement(By.css('button[aria-label="Close recorder"]'))).click();
    await driver.wait(until.elementLocated(By.css('button[aria-label="Reopen recorder"]')), kScreenTimeoutMs);

    await openOnlyCard(app);
    const reopened = await driver.wait(until.elementLocated(By.css('aside[aria-label="Voice capture"]')), kScreenTimeoutMs, 'the recorder did not come back');
    await driver.wait(
      () => driver.executeScript(() => [...document.querySelectorAll('[role="status"][aria-live]')]
        .some((region) => region.textContent === 'Stop and save the recording before opening another source.')),
      kScreenTimeoutMs,
      'the window did not say why the recording stayed closed',
    );
    assert.equal(await driver.executeScript(() => document.querySelector('dialog.material-dialog')), null);

    await (await reopened.findElement(By.css('button[aria-label="Discard recording"]'))).click();
    await (await button(reopened, 'Discard')).click();
    await driver.wait(async () => (await driver.findElements(By.css('aside[aria-label="Voice capture"] [role="meter"]'))).length === 0, kScreenTimeoutMs, 'the take was not discarded');
  });
});
