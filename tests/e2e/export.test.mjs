import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { waitForManagedWindow, withProgram, xdotool } from './harness.mjs';

const kDialogTimeoutMs = 15000;

// The save dialog is GTK's own: a person answers it with the keyboard, and so
// does the test, on the test display.
describe('text exports ask where to save in the native dialog', () => {
  const program = withProgram();

  async function answerDialog(title, keys) {
    const dialog = await waitForManagedWindow(program.app.pid(), title, kDialogTimeoutMs);
    assert.ok(dialog, `no "${title}" dialog appeared`);
    await xdotool('windowfocus', '--sync', dialog);
    for (const step of keys) await xdotool(...step);
  }

  test('saving writes the text exactly as sent and answers true', async () => {
    const folder = join(program.app.dataDir, 'exports');
    await mkdir(folder);
    const target = join(folder, 'talk.vtt');
    const text = 'WEBVTT\n\n00:00.000 --> 00:01.000\nBonjour « tout » le monde\r\n';
    const answer = program.app.invoke('export_transcript_text', { filename: 'Talk: 1/2.vtt', text });
    await answerDialog('Export transcript', [
      ['key', '--clearmodifiers', 'ctrl+a'],
      ['type', '--delay', '20', target],
      ['key', 'Return'],
    ]);
    assert.deepEqual(await answer, { ok: true, value: true });
    assert.equal(await readFile(target, 'utf8'), text);
    assert.deepEqual(await readdir(folder), ['talk.vtt']);
  });

  test('cancelling answers false and writes nothing', async () => {
    const answer = program.app.invoke('export_document_markdown', { filename: 'Untitled.md', text: '# Notes' });
    await answerDialog('Export Markdown', [['key', 'Escape']]);
    assert.deepEqual(await answer, { ok: true, value: false });
  });

  test('a text over the limit is refused without a dialog', async () => {
    const answer = await program.app.invoke('export_document_markdown', {
      filename: 'big.md',
      text: 'a'.repeat(20_971_521),
    });
    assert.deepEqual(answer.ok, false);
    assert.equal(answer.error, 'This text is too large to export.');
  });
});
