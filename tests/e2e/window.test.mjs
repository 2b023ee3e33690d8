import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  createProgramHome, kDataFolderName, kMainPageUrl, launchProgram, processIsRunning,
  removeProgramHome, settleWithin, waitForManagedWindow, withProgram, xdotool,
} from './harness.mjs';

const kProductTitle = 'Dovanel';
const kPrivateFolderMode = 0o700;
const kPermissionBits = 0o777;
const kWebViewFolderName = `${kDataFolderName}.webview`;
const kUnrecoverableStatus = 101;
const kFailureDialogTitle = 'Start-up failed';
const kExitTimeoutMs = 60000;
const kSetupFailureLine = /^Failed to setup app: \S.*$/m;

async function assertPrivateFolder(path) {
  const folder = await stat(path);
  assert.equal(folder.isDirectory(), true, `${path} is not a folder`);
  assert.equal((folder.mode & kPermissionBits).toString(8), kPrivateFolderMode.toString(8), path);
}

function webViewFolders(home) {
  return [join(home, kWebViewFolderName), join(home, '.cache', kWebViewFolderName)];
}

describe('main window and page', () => {
  const program = withProgram();

  test('serves the main page from the app origin under the product title', async () => {
    assert.equal(await program.app.driver.getCurrentUrl(), kMainPageUrl);
    assert.equal(await program.app.driver.getTitle(), kProductTitle);
  });

  test('reports the main window with its title, default size and minimum size', async () => {
    assert.deepEqual(await program.app.invoke('automation_window_info'), {
      ok: true,
      value: {
        label: 'main',
        title: kProductTitle,
        width: 1200,
        height: 820,
        minWidth: 570,
        minHeight: 460,
      },
    });
  });

  test('creates its data folder and the web view\'s data and cache folders readable by the owner only', async () => {
    for (const folder of [join(program.app.dataDir, kDataFolderName), ...webViewFolders(program.app.dataDir)]) {
      await assertPrivateFolder(folder);
    }
  });

  test('marks the page as the desktop program and exposes the bridge', async () => {
    const page = await program.app.driver.executeScript(() => ({
      desktop: window.__MIVORA_DESKTOP__,
      invoke: typeof window.__mivoraBridge?.invoke,
      transformCallback: typeof window.__mivoraBridge?.transformCallback,
    }));
    assert.deepEqual(page, { desktop: true, invoke: 'function', transformCallback: 'function' });
  });
});

// The data folder's name is taken by a file, so the setup step cannot create it.
describe('a start-up whose setup fails', () => {
  let home;
  let run;

  before(async () => {
    home = await createProgramHome();
    await writeFile(join(home, kDataFolderName), '');
    // Everything the program creates would be open to all under this mask.
    const previousMask = process.umask(0);
    try {
      run = launchProgram({ home });
    } finally {
      process.umask(previousMask);
    }
  });

  after(async () => {
    await run?.stop();
    await removeProgramHome(home);
  });

  test('shows the report in a dialog, and exits 101 with it on stderr once the dialog is closed', async () => {
    const dialog = await waitForManagedWindow(run.pid, kFailureDialogTitle, kExitTimeoutMs);
    assert.ok(dialog, 'no dialog showed the failure');
    assert.equal(processIsRunning(run.pid), true, 'the program did not wait for the dialog');
    await xdotool('windowactivate', '--sync', dialog);
    await xdotool('key', 'Escape');
    const result = await settleWithin(run.exited, kExitTimeoutMs);
    assert.ok(result, 'the program did not end after the dialog closed');
    assert.equal(result.status, kUnrecoverableStatus);
    assert.match(result.stderr, kSetupFailureLine);
  });

  test('had made the web view\'s folders private even under an open file mask', async () => {
    for (const folder of webViewFolders(home)) await assertPrivateFolder(folder);
  });

  test('under automation reports on stderr only and exits 101', async () => {
    // A program still running would take this start for a second instance.
    await run.stop();
    const automated = launchProgram({ home, args: ['--automation'] });
    try {
      const result = await settleWithin(automated.exited, kExitTimeoutMs);
      assert.ok(result, 'the automated start did not end');
      assert.equal(result.status, kUnrecoverableStatus);
      assert.match(result.stderr, kSetupFailureLine);
    } finally {
      await automated.stop();
    }
  });
});
