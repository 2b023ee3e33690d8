import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, mkdir, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import {
  answerDialog,
  kDataFolderName,
  mainWindowIds,
  managedWindowIds,
  openPathKeys,
  quietWorkspace,
  waitForManagedWindow,
  withProgram,
} from './harness.mjs';

const kDialogTimeoutMs = 60000;
const kMainTitle = 'Dovanel';
const kOpenPickerTitle = 'Choose a recovered workspace';
const kBackupPickerTitle = 'Choose a Mivora backup folder';
const kPlacePickerTitle = 'Choose where to save the recovered workspace';
const kRestoreTitle = 'Restore workspace backup';
const kRestoredTitle = 'Workspace restored';
const kCopyPrefix = 'Mivora Recovered ';

// The location field completes a typed folder with the one folder inside it
// and selects that addition; Delete takes it away before the path is opened.
const typedFolderKeys = (path) => [...openPathKeys(path).slice(0, -1), ['key', 'Delete'], ['key', 'Return']];

function runProgram(args) {
  return new Promise((resolve) => {
    execFile(process.env.MIVORA_PROGRAM, args, { env: process.env }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

describe('recovering a workspace from the File menu', () => {
  const program = withProgram();

  test('the recovered-workspace picker leaves the workspace window its own title', async () => {
    const { app } = program;
    const picked = await app.invoke('automation_menu_item', { id: 'mivora.backup.open-copy' });
    assert.equal(picked.ok, true, picked.error);
    const picker = await waitForManagedWindow(app.pid(), kOpenPickerTitle, kDialogTimeoutMs);
    assert.ok(picker, 'no picker appeared');
    assert.deepEqual(await managedWindowIds(app.pid(), kOpenPickerTitle), [picker], 'another window took the picker\'s title');
    assert.equal((await mainWindowIds(app.pid())).length, 1, `the workspace window is no longer titled "${kMainTitle}"`);
    await answerDialog(app.pid(), kOpenPickerTitle, [['key', 'Escape']]);
    assert.equal((await mainWindowIds(app.pid())).length, 1, `the workspace window is no longer titled "${kMainTitle}"`);
  });

  test('a backup restores separately into folders typed into the choosers', async () => {
    const { app } = program;
    await quietWorkspace(app);
    const kept = join(app.dataDir, 'kept backups');
    const made = await runProgram(['--backup-workspace', join(app.dataDir, kDataFolderName), kept]);
    assert.equal(made.status, 0, made.stderr);
    const [backup] = (await readdir(kept)).filter((name) => name.startsWith('mivora-local-'));
    assert.ok(backup, 'no backup was made');
    const place = join(app.dataDir, 'restored here');
    await mkdir(place);

    const picked = await app.invoke('automation_menu_item', { id: 'mivora.backup.restore' });
    assert.equal(picked.ok, true, picked.error);
    await answerDialog(app.pid(), kBackupPickerTitle, typedFolderKeys(join(kept, backup)));
    await answerDialog(app.pid(), kPlacePickerTitle, typedFolderKeys(place));
    await answerDialog(app.pid(), kRestoreTitle, [['key', 'Return']]);
    // "Done": the copy is not started here.
    await answerDialog(app.pid(), kRestoredTitle, [['key', 'Escape']]);

    const copies = (await readdir(place)).filter((name) => name.startsWith(kCopyPrefix));
    assert.equal(copies.length, 1, `the place holds ${await readdir(place)}`);
    await access(join(place, copies[0], 'workspace.sqlite3'));
    await access(join(place, copies[0], '.mivora-restored-workspace'));
  });
});
