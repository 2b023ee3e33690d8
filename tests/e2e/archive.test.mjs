import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { mustSucceed, openPathKeys, quietWorkspace, saveAsKeys, settleWithin, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';

const kDialogTimeoutMs = 15000;
const kDialogAnswerTimeoutMs = 10000;
const kDialogAttempts = 3;
// Longer than WebKit keeps an idle script context for the page's messages.
const kLongOpenDialogMs = 12000;
const kDocument = {
  version: 2,
  boardId: 'root',
  placements: [],
  objects: { a: { title: 'First', body: 'Notes' }, b: { title: 'Second' } },
};

// The file dialogs are GTK's own: the test answers them with the keyboard on
// the test display, as a person would.
describe('project archives through the workspace window', () => {
  const program = withProgram();

  async function answerDialog(title, keys) {
    const dialog = await waitForManagedWindow(program.app.pid(), title, kDialogTimeoutMs);
    assert.ok(dialog, `no "${title}" dialog appeared`);
    await xdotool('windowfocus', '--sync', dialog);
    for (const step of keys) await xdotool(...step);
  }

  // An open dialog that has just appeared may still be loading its folder and
  // miss the first keys, and a typed path may raise completions that take the
  // Return: the keys go again while the call is still unanswered.
  async function answerDialogUntil(title, keys, call) {
    for (let attempt = 0; attempt < kDialogAttempts; attempt += 1) {
      await answerDialog(title, keys);
      const answer = await settleWithin(call, kDialogAnswerTimeoutMs);
      if (answer !== undefined) return answer;
    }
    assert.fail(`the "${title}" dialog did not take the keys`);
  }

  // The path of an archive of kDocument written into a new folder of the
  // program's home.
  async function exportToNewFolder(folderName, fileName) {
    const folder = join(program.app.dataDir, folderName);
    await mkdir(folder);
    const target = join(folder, fileName);
    const exported = program.app.invoke('export_archive', { document: kDocument, projectRoot: null });
    await answerDialog('Export Dovanel archive', saveAsKeys(target));
    assert.deepEqual(await exported, { ok: true, value: true });
    return target;
  }

  test('an export is written; a dismissed import answers null and an unknown id is refused', async () => {
    await quietWorkspace(program.app);
    const folder = join(program.app.dataDir, 'archives');
    await mkdir(folder);
    const target = join(folder, 'Notes.zip');

    const estimate = await mustSucceed(program.app, 'estimate_project_archive', { document: kDocument });
    assert.deepEqual(estimate.missing, []);
    assert.ok(estimate.minimum_bytes > 0);

    const exported = program.app.invoke('export_archive', { document: kDocument, projectRoot: null });
    await answerDialog('Export Dovanel archive', saveAsKeys(target));
    assert.deepEqual(await exported, { ok: true, value: true });
    assert.deepEqual(await readdir(folder), ['Notes.zip']);

    const dismissed = program.app.invoke('prepare_archive_import');
    await answerDialog('Import Dovanel archive', [['key', 'Escape']]);
    assert.deepEqual(await dismissed, { ok: true, value: null });

    const id = '00000000-0000-4000-8000-000000000000';
    assert.deepEqual(await program.app.invoke('finish_archive_import', { id, isolated: false }), {
      ok: false,
      error: 'Open the archive again to import it.',
      errorType: 'string',
    });
    assert.deepEqual(await program.app.invoke('cancel_archive_import', { id }), { ok: true, value: null });
  });

  test('an exported archive is read back as a preview and installed once', async () => {
    const target = await exportToNewFolder('round-trip', 'Trip.zip');

    const preview = await answerDialogUntil('Import Dovanel archive', openPathKeys(target),
      program.app.invoke('prepare_archive_import'));
    assert.equal(preview.ok, true, preview.error);
    assert.deepEqual(preview.value.document, kDocument);
    assert.equal(preview.value.project_root, null);
    const id = preview.value.id;
    assert.deepEqual(await program.app.invoke('finish_archive_import', { id, isolated: false }), { ok: true, value: '' });
    assert.deepEqual(await program.app.invoke('finish_archive_import', { id, isolated: false }), {
      ok: false,
      error: 'Open the archive again to import it.',
      errorType: 'string',
    });
  });

  // The dialog stays open as a person leaves it, not for an event: the answer
  // has to cross after WebKit let go of the context the call came in on.
  test('an import answered after its dialog stayed open a while arrives whole and the program goes on', async () => {
    const target = await exportToNewFolder('late', 'Late.zip');

    const pending = program.app.invoke('prepare_archive_import');
    assert.ok(await waitForManagedWindow(program.app.pid(), 'Import Dovanel archive', kDialogTimeoutMs));
    await delay(kLongOpenDialogMs);
    const preview = await answerDialogUntil('Import Dovanel archive', openPathKeys(target), pending);
    assert.equal(preview.ok, true, preview.error);
    assert.deepEqual(preview.value.document, kDocument);
    const id = preview.value.id;
    assert.deepEqual(await program.app.invoke('cancel_archive_import', { id }), { ok: true, value: null });
    assert.equal((await program.app.invoke('estimate_project_archive', { document: kDocument })).ok, true);
  });

  test('one export at a time; a dismissed dialog answers false and frees the next', async () => {
    const first = program.app.invoke('export_archive', { document: kDocument });
    const dialog = await waitForManagedWindow(program.app.pid(), 'Export Dovanel archive', kDialogTimeoutMs);
    assert.ok(dialog, 'no save dialog appeared');
    assert.deepEqual(await program.app.invoke('export_archive', { document: kDocument, projectRoot: null }), {
      ok: false,
      error: 'Another archive is exporting.',
      errorType: 'string',
    });
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', 'Escape');
    assert.deepEqual(await first, { ok: true, value: false });

    assert.deepEqual(await program.app.invoke('cancel_archive_export'), { ok: true, value: null });
    const next = program.app.invoke('export_archive', { document: kDocument });
    await answerDialog('Export Dovanel archive', [['key', 'Escape']]);
    assert.deepEqual(await next, { ok: true, value: false });
  });

  test('a name without .zip is refused and a broken document fails with its text', async () => {
    const folder = join(program.app.dataDir, 'refused');
    await mkdir(folder);
    const wrongName = program.app.invoke('export_archive', { document: kDocument });
    await answerDialog('Export Dovanel archive', saveAsKeys(join(folder, 'Notes.txt')));
    assert.deepEqual(await wrongName, {
      ok: false,
      error: 'Choose a .zip filename for the archive',
      errorType: 'string',
    });
    const broken = program.app.invoke('export_archive', { document: { version: 3, objects: {} } });
    await answerDialog('Export Dovanel archive', saveAsKeys(join(folder, 'Broken.zip')));
    assert.deepEqual(await broken, {
      ok: false,
      error: 'invalid Mivora archive: unsupported workspace format',
      errorType: 'string',
    });
    assert.deepEqual(await readdir(folder), []);
  });
});
