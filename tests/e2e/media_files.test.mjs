import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { settleWithin, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';

const kDialogTimeoutMs = 15000;
const kDialogAnswerTimeoutMs = 10000;
const kDialogAttempts = 3;
const kPng = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
const kPdf = Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n', 'latin1');

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The file dialogs are GTK's own: a person answers them with the keyboard, and
// so does the test, on the test display.
describe('originals come in and go out through the native file dialogs', () => {
  const program = withProgram();

  // A dialog that has just appeared may still be loading its folder and miss
  // the first keys; they go again while the call is still unanswered.
  // Resolves with the call's answer.
  async function answerDialog(title, keys, call) {
    for (let attempt = 0; attempt < kDialogAttempts; attempt += 1) {
      const dialog = await waitForManagedWindow(program.app.pid(), title, kDialogTimeoutMs);
      assert.ok(dialog, `no "${title}" dialog appeared`);
      await xdotool('windowfocus', '--sync', dialog);
      for (const step of keys) await xdotool(...step);
      const answer = await settleWithin(call, kDialogAnswerTimeoutMs);
      if (answer !== undefined) return answer;
    }
    assert.fail(`the "${title}" dialog did not take the keys`);
  }

  const typePath = (path) => [
    ['key', '--clearmodifiers', 'ctrl+l'],
    ['key', '--clearmodifiers', 'ctrl+a'],
    ['type', '--delay', '20', path],
    ['key', 'Return'],
  ];

  async function folder(name) {
    const path = join(program.app.dataDir, name);
    await mkdir(path, { recursive: true });
    return path;
  }

  test('a chosen file is stored by its content, whatever its name says', async () => {
    const files = await folder('chosen');
    await writeFile(join(files, 'figure.png'), kPng);
    await writeFile(join(files, 'report.png'), kPdf);

    const chosen = await answerDialog('Add source file', typePath(join(files, 'figure.png')),
      program.app.invoke('choose_original', { imagesOnly: false }));
    assert.deepEqual(chosen, { ok: true, value: { filename: 'figure.png', hash: sha256(kPng), mime: 'image/png' } });

    const notAnImage = await answerDialog('Add image', typePath(join(files, 'report.png')),
      program.app.invoke('choose_original', { imagesOnly: true }));
    assert.deepEqual(notAnImage, { ok: false, error: 'Choose a PNG, JPEG, GIF, or WebP image', errorType: 'string' });
    const media = await readdir(join(program.app.dataDir, 'com.pelwick.mivora', 'media'));
    assert.ok(media.includes(sha256(kPdf)), 'the refused PDF stays stored');

    const cancelled = await answerDialog('Add source file', [['key', 'Escape']],
      program.app.invoke('choose_original', { imagesOnly: false }));
    assert.deepEqual(cancelled, { ok: true, value: null });
  });

  test('an export writes the verified original, and a cancelled one writes nothing', async () => {
    const exports = await folder('exports');
    const target = join(exports, 'summary.pdf');
    const pdf = await program.app.invoke('put_original', kPdf);
    const saved = await answerDialog('Save original', [
      ['key', '--clearmodifiers', 'ctrl+a'],
      ['type', '--delay', '20', target],
      ['key', 'Return'],
    ], program.app.invoke('export_original', { hash: pdf.value.hash, filename: 'notes/summary.pdf' }));
    assert.deepEqual(saved, { ok: true, value: true });
    assert.deepEqual(await readFile(target), kPdf);
    assert.deepEqual(await readdir(exports), ['summary.pdf']);

    const cancelled = await answerDialog('Save original', [['key', 'Escape']],
      program.app.invoke('export_original', { hash: pdf.value.hash, filename: '' }));
    assert.deepEqual(cancelled, { ok: true, value: false });
    assert.deepEqual(await readdir(exports), ['summary.pdf']);

    assert.deepEqual(await program.app.invoke('export_original', { hash: sha256(Buffer.from('absent')), filename: 'x' }),
      { ok: false, error: 'the original file is missing or invalid', errorType: 'string' });
  });
});
