import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  mainWindowIds,
  managedWindowIds,
  waitForManagedWindow,
  withProgram,
  xdotool,
} from './harness.mjs';

const kDialogTimeoutMs = 60000;
const kDialogGoneTimeoutMs = 10000;
const kDialogAttempts = 3;
const kPollIntervalMs = 100;
const kMainTitle = 'Dovanel';
const kOpenPickerTitle = 'Choose a recovered workspace';

async function windowGone(pid, title, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() <= deadline) {
    if ((await managedWindowIds(pid, title)).length === 0) return true;
    await sleep(kPollIntervalMs);
  }
  return false;
}

// The dialogs are GTK's own, answered with the keyboard on the test display
// as a person would. One that has just appeared may still be loading and miss
// the first keys, so they go again while it stays open.
async function answerDialog(pid, title, keys) {
  for (let attempt = 0; attempt < kDialogAttempts; attempt += 1) {
    const dialog = await waitForManagedWindow(pid, title, kDialogTimeoutMs);
    if (dialog === null && attempt > 0) return;
    assert.ok(dialog, `no "${title}" dialog appeared`);
    await xdotool('windowactivate', '--sync', dialog).catch(() => {});
    await xdotool('windowfocus', '--sync', dialog);
    for (const step of keys) await xdotool(...step);
    if (await windowGone(pid, title, kDialogGoneTimeoutMs)) return;
  }
  assert.fail(`the "${title}" dialog did not take the keys`);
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
});
