// A file attached in the Quick Capture window with "Attach file" and GTK's
// own file dialog, answered from the keyboard as a person would, arrives in
// the workspace's Inbox as a material of its kind, its original stored whole.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { managedWindowIds, mustSucceed, openPathKeys, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';
import { kSaveTimeoutMs, waitForStored } from './page_support.mjs';

const kCaptureTitle = 'Dovanel Quick Capture';
const kChooserTitle = 'Add source file';
const kWindowTimeoutMs = 30000;
const kChooserTimeoutMs = 5000;
const kAttempts = 6;
// The window's inner size and the page's padding place "Attach file" at the
// left end of the footer.
const kAttachButtonX = 35;
const kAttachButtonY = 303;

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

describe('a file attached in the Quick Capture window', () => {
  const program = withProgram();

  test('is filed into the Inbox as an image material holding the stored original', async () => {
    const app = program.app;
    await app.driver.wait(async () => (await mustSucceed(app, 'load_workspace')) !== null, kSaveTimeoutMs,
      'the workspace page did not store the workspace as it opened');
    const picture = join(app.dataDir, 'heron.png');
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=96x64', '-frames:v', '1', picture]);
    const pictureBytes = await readFile(picture);

    await mustSucceed(app, 'quick_capture_open');
    const window = await waitForManagedWindow(app.pid(), kCaptureTitle, kWindowTimeoutMs);
    assert.ok(window, 'no Quick Capture window opened');

    // A click that lands before the page has drawn its form opens nothing,
    // so the click repeats until the file dialog shows.
    let chooser = null;
    for (let attempt = 0; attempt < kAttempts && chooser === null; attempt += 1) {
      await xdotool('mousemove', '--window', window, String(kAttachButtonX), String(kAttachButtonY), 'click', '1');
      chooser = await waitForManagedWindow(app.pid(), kChooserTitle, kChooserTimeoutMs);
    }
    assert.ok(chooser, `"Attach file" opened no "${kChooserTitle}" dialog`);

    // The dialog may still be reading its folder when the first keys come,
    // and the save key does nothing until the file is attached: both repeat
    // until the capture is stored.
    const filed = (document) => Object.values(document.objects ?? {})
      .find((material) => material.kind === 'image' && material.filename === 'heron.png');
    let stored;
    for (let attempt = 0; attempt < kAttempts && stored === undefined; attempt += 1) {
      const [open] = await managedWindowIds(app.pid(), kChooserTitle);
      if (open !== undefined) {
        await xdotool('windowfocus', '--sync', open);
        for (const step of openPathKeys(picture)) await xdotool(...step);
      }
      await xdotool('windowfocus', '--sync', window);
      await xdotool('key', '--clearmodifiers', 'ctrl+Return');
      stored = await waitForStored(app, filed, 'no capture yet', kChooserTimeoutMs).catch(() => undefined);
    }
    assert.ok(stored, 'the attached file never reached the stored workspace');
    const material = filed(stored);
    assert.ok((stored.inbox ?? []).includes(material.id), 'the capture is not in the Inbox');
    assert.equal(material.mediaHash, sha256(pictureBytes));
    assert.equal(material.mediaType, 'image/png');
    const original = await mustSucceed(app, 'read_original', { hash: material.mediaHash });
    assert.ok(Buffer.from(original).equals(pictureBytes), 'the stored original differs from the file');
    await app.driver.wait(async () => (await mustSucceed(app, 'quick_capture_pending')).length === 0,
      kSaveTimeoutMs, 'the capture stayed queued');
  });
});
