// The voice-note view in the real program: a stored recording opens from its
// card in its own view, and a rename and a description typed there are saved
// with the workspace; that view and the source view of a recording offer the
// speech model's setup once they learn its status.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { kMainPageUrl, mustSucceed, quietWorkspace, withProgram } from './harness.mjs';
import { boardWith, openOnlyCard, pcmWav, readOnlyCard, waitForScript } from './page_support.mjs';

const kScreenTimeoutMs = 90000;
const kSaveTimeoutMs = 60000;
const kNewTitle = 'Harbour interview';
const kDescription = 'Recorded on the quay.';

function voiceNoteBoard(hash) {
  const note = {
    id: 'memo',
    kind: 'audio',
    role: 'Voice note',
    title: 'Voice note · 2026-03-04 09:41',
    body: '',
    mediaHash: hash,
    mediaType: 'audio/wav',
    filename: 'Voice note · 2026-03-04 09.41.wav',
    activeRevisionId: 'voice-memo',
  };
  const revision = {
    id: 'voice-memo',
    sourceId: 'memo',
    kind: 'audio',
    title: note.title,
    capturedAt: '2026-03-04T09:41:00.000Z',
    mediaHash: hash,
    mediaType: 'audio/wav',
    filename: note.filename,
  };
  return {
    version: 1,
    boardTitle: 'Field notes',
    objects: { memo: note },
    sourceRevisions: { 'voice-memo': revision },
    placements: [{ id: 'p-memo', objectId: 'memo', x: 0, y: 0, w: 315, h: 145, rotation: 0 }],
    edges: [],
  };
}

async function element(app, css) {
  return app.driver.wait(until.elementLocated(By.css(css)), kScreenTimeoutMs, `no ${css} on the page`);
}

async function savedNote(app, done, message) {
  let note;
  await app.driver.wait(async () => {
    note = (await mustSucceed(app, 'load_workspace', {}))?.document?.objects?.memo;
    return note !== undefined && done(note);
  }, kSaveTimeoutMs, message);
  return note;
}

describe('the voice-note view', () => {
  const program = withProgram();

  test('a voice note opens in its view, and its new title and description are saved', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', pcmWav(4000, (at) => Math.round(2000 * Math.sin((2 * Math.PI * 440 * at) / 8000))));
    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: voiceNoteBoard(stored.hash) });
    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-memo"]');
    await openOnlyCard(app);

    // The recorder's own dated name reads as its words alone.
    const titleButton = await element(app, 'dialog.voice-note-dialog .voice-note-title button[title="Click to rename"]');
    assert.equal(await titleButton.getText(), 'Voice note');
    await element(app, 'dialog.voice-note-dialog section[aria-label="Playback"]');

    await titleButton.click();
    await element(app, 'dialog.voice-note-dialog input[aria-label="Voice note title"]');
    // The field opens with its text selected, so typing replaces it.
    await app.driver.actions().sendKeys(`  ${kNewTitle} `, Key.ENTER).perform();
    const renamed = await savedNote(app, (note) => note.title === kNewTitle, 'the new title was not saved');
    assert.equal(renamed.body, '');
    assert.equal(await (await element(app, 'dialog.voice-note-dialog .voice-note-title button')).getText(), kNewTitle);

    const description = await element(app, 'dialog.voice-note-dialog textarea[aria-label="Voice note description"]');
    await description.click();
    await app.driver.actions().sendKeys(kDescription).keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    const described = await savedNote(app, (note) => note.body === kDescription, 'the description was not saved');
    assert.equal(described.title, kNewTitle);
  });

  test('the voice note and the source view of a recording offer the speech model, which they learn of', async () => {
    const { app } = program;
    const stored = await mustSucceed(app, 'put_original', pcmWav(4000));
    const model = await mustSucceed(app, 'transcription_model');
    assert.equal(model.installed, false);
    const offered = (scope) => waitForScript(app, (css, name) => {
      const tool = document.querySelector(`${css} .transcription-tool`);
      const buttons = [...(tool?.querySelectorAll('button') ?? [])].map((button) => button.textContent);
      return tool !== null && tool.textContent.includes(name) && buttons.includes('Download & transcribe') && buttons.includes('Use model file');
    }, `${scope} did not offer the speech model`, scope, model.name);

    const revision = await quietWorkspace(app);
    await mustSucceed(app, 'save_workspace', { revision, document: voiceNoteBoard(stored.hash) });
    await app.driver.get(kMainPageUrl);
    await element(app, '[data-placement="p-memo"]');
    await openOnlyCard(app);
    await offered('dialog.voice-note-dialog');

    const recording = { id: 'talk', kind: 'audio', title: 'Harbour talk', mediaHash: stored.hash, mediaType: 'audio/wav', activeRevisionId: 'rev-talk' };
    const source = { id: 'rev-talk', sourceId: 'talk', kind: 'audio', title: 'Harbour talk', capturedAt: '2026-03-04T09:41:00.000Z', mediaHash: stored.hash, mediaType: 'audio/wav' };
    await readOnlyCard(app, boardWith(recording, source));
    await offered('dialog.source-dialog');
  });
});
