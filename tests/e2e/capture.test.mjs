import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import {
  kDataFolderName, launchProgram, mustSucceed, quietWorkspace, startProgram, waitForExit, waitForManagedWindow,
  withProgram, xdotool,
} from './harness.mjs';

const kCaptureTitle = 'Dovanel Quick Capture';
const kWindowTimeoutMs = 60000;
const kArrivalTimeoutMs = 60000;
const kRecoveredTitle = 'Dovanel \u2014 Recovered workspace';
const kExitTimeoutMs = 30000;

// The global shortcut is a real X key grab: the test presses it on the test
// display, types into the window it opens, and reads the queue from the
// workspace window, as the workspace page's drain would.
describe('Quick Capture from the global shortcut', () => {
  const program = withProgram();

  // The shown Quick Capture windows of the program; xdotool matches windows
  // meeting either condition unless told to require all.
  async function captureWindows() {
    try {
      return await xdotool('search', '--all', '--onlyvisible', '--pid', String(program.app.pid()), '--name',
        `^${kCaptureTitle}$`);
    } catch {
      return [];  // xdotool fails when nothing matches
    }
  }

  async function pendingBodies() {
    return (await mustSucceed(program.app, 'quick_capture_pending')).map((capture) => capture.body);
  }

  test('the shortcut opens one window whose capture reaches the workspace queue', async () => {
    const app = program.app;
    await quietWorkspace(app);
    assert.deepEqual(await pendingBodies(), []);

    await xdotool('key', '--clearmodifiers', 'ctrl+shift+space');
    assert.ok(await waitForManagedWindow(app.pid(), kCaptureTitle, kWindowTimeoutMs),
      'the shortcut opened no Quick Capture window');
    // A window is managed a moment before the window manager shows it.
    let windows = [];
    await app.driver.wait(async () => (windows = await captureWindows()).length > 0, kWindowTimeoutMs,
      'the Quick Capture window was never shown');
    assert.equal(windows.length, 1);
    const [window] = windows;

    // A person types as soon as the window shows and has the focus: the
    // whole sentence, and the save key after it, must reach the note even
    // when the page is still loading.
    await app.driver.wait(async () => (await xdotool('getactivewindow'))[0] === window, kWindowTimeoutMs,
      'the Quick Capture window never took the focus');
    const text = 'Captured from the shortcut, every key of it.';
    await xdotool('type', '--delay', '12', text);
    await xdotool('key', '--clearmodifiers', 'ctrl+Return');
    await app.driver.wait(async () => (await pendingBodies()).length > 0, kArrivalTimeoutMs,
      'the capture never reached the queue');
    assert.deepEqual(await pendingBodies(), [text]);

    // A second press only raises the open window.
    await xdotool('key', '--clearmodifiers', 'ctrl+shift+space');
    assert.deepEqual(await captureWindows(), windows);

    // Ctrl+Enter in the saved view finishes: the window goes. The queue holds
    // the capture as soon as the program stored it, but the page shows the
    // saved view only once the answer reached it, and until then a press
    // meets the running save and is dropped, as every second task is. So
    // the test presses again while the window still has the focus; a press
    // on the form would only resend the same capture.
    let presses = 0;
    let focused = '';
    await app.driver.wait(async () => {
      const open = await captureWindows();
      if (open.length === 0) return true;
      [focused] = await xdotool('getactivewindow');
      if (focused !== window) return false;
      await xdotool('key', '--clearmodifiers', 'ctrl+Return');
      presses += 1;
      return false;
    }, kWindowTimeoutMs).catch((error) => {
      throw new Error(`the Quick Capture window ${window} stayed open after ${presses} presses; the focus was last on ${focused}: ${error.message}`);
    });
    assert.deepEqual(await pendingBodies(), [text], 'finishing queued the capture again');
  });

  test('each window may call only its own commands', async () => {
    const app = program.app;
    const fromWorkspace = await app.invoke('quick_capture_submit', {
      id: '0f8fad5b-d9cb-469f-a165-70867728950e',
      body: 'not from here',
    });
    assert.equal(fromWorkspace.ok, false);
    assert.equal(fromWorkspace.error, 'Quick Capture window required');
    assert.equal((await app.invoke('quick_capture_target')).error, 'Quick Capture window required');
    assert.deepEqual(await app.invoke('set_quick_capture_target', { target: null }), { ok: true, value: null });
  });
});

function runProgram(args) {
  return new Promise((resolve) => {
    execFile(process.env.MIVORA_PROGRAM, args, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

// One key grab serves one process: a recovered copy that took it would
// leave the regular workspace without its shortcut.
describe('the global shortcut beside a recovered workspace copy', () => {
  test('a copy started first leaves the shortcut to the regular workspace', async () => {
    const writer = await startProgram();
    const home = writer.dataDir;
    const data = join(home, kDataFolderName);
    await quietWorkspace(writer);
    const backups = join(home, 'backups');
    const copyFolder = join(home, 'Recovered copy');
    let regular;
    let copy;
    try {
      // The writer's folders outlive it: its home is reused below.
      await writer.driver.quit();
      assert.ok(await waitForExit(writer.pid(), kExitTimeoutMs), 'the first program did not end');
      const backedUp = await runProgram(['--backup-workspace', data, backups]);
      assert.equal(backedUp.status, 0, backedUp.stderr);
      const backup = backedUp.stdout.trim();
      const restored = await runProgram(['--restore-workspace-backup', backup, copyFolder]);
      assert.equal(restored.status, 0, restored.stderr);

      copy = launchProgram({ home, args: ['--open-workspace-copy', copyFolder] });
      assert.ok(await waitForManagedWindow(copy.pid, kRecoveredTitle, kWindowTimeoutMs), 'the copy showed no window');
      regular = await startProgram({ home });
      await xdotool('key', '--clearmodifiers', 'ctrl+shift+space');
      assert.ok(await waitForManagedWindow(regular.pid(), kCaptureTitle, kWindowTimeoutMs),
        'the shortcut opened no Quick Capture window of the regular workspace');
      const { stderr } = await (copy.stop(), copy.exited);
      assert.doesNotMatch(stderr, /Quick Capture/);
      copy = undefined;
    } finally {
      await copy?.stop();
      await regular?.stop();
      await writer.stop();
    }
  });
});
