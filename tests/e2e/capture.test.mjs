import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mustSucceed, quietWorkspace, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';

const kCaptureTitle = 'Dovanel Quick Capture';
const kWindowTimeoutMs = 30000;
const kArrivalTimeoutMs = 10000;
const kTypingAttempts = 6;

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

    // A second press only raises the open window.
    await xdotool('key', '--clearmodifiers', 'ctrl+shift+space');
    assert.deepEqual(await captureWindows(), windows);

    // Keys typed before the page has loaded are lost, so the note is typed
    // again (replacing what arrived) until a save reaches the queue; a page
    // that became ready halfway saves the end of the text.
    const text = 'Captured from the shortcut';
    let arrived = false;
    for (let attempt = 0; attempt < kTypingAttempts && !arrived; attempt += 1) {
      // A click into the note field focuses the window and the field, as a
      // person's would.
      await xdotool('mousemove', '--window', window, '80', '110', 'click', '1');
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await xdotool('type', '--delay', '20', text);
      await xdotool('key', '--clearmodifiers', 'ctrl+Return');
      arrived = await app.driver.wait(async () => (await pendingBodies()).length > 0, kArrivalTimeoutMs)
        .then(() => true, () => false);
    }
    assert.ok(arrived, 'the capture never reached the queue');
    const bodies = await pendingBodies();
    assert.equal(bodies.length, 1);
    assert.ok(bodies[0].length > 0 && text.endsWith(bodies[0]), `unexpected capture ${bodies[0]}`);

    // Ctrl+Enter in the saved view finishes: the window goes.
    await xdotool('key', '--clearmodifiers', 'ctrl+Return');
    await app.driver.wait(async () => (await captureWindows()).length === 0,
      kWindowTimeoutMs, 'the Quick Capture window stayed open');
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
