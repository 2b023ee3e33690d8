// Quick Captures reaching the workspace: those queued while the workspace
// window was closed are filed at the next start, and one made in the Quick
// Capture window while the workspace is open arrives at once; either way the
// workspace is saved with them and the queue is empty afterwards.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  kDataFolderName, mustSucceed, quietWorkspace, startProgram, waitForManagedWindow, withProgram, xdotool,
} from './harness.mjs';
import { kSaveTimeoutMs, waitForScript, waitForStored } from './page_support.mjs';

const kCaptureTitle = 'Dovanel Quick Capture';
const kWindowTimeoutMs = 30000;
const kArrivalTimeoutMs = 10000;
const kTypingAttempts = 6;

const kInboxNote = '0f8fad5b-d9cb-469f-a165-70867728950e';
const kBoardNote = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const kDeliveredBefore = '16fd2706-8baf-433b-82eb-8c7fada847da';

function sqlText(text) {
  return `'${text.replaceAll("'", "''")}'`;
}

async function pendingIds(app) {
  return (await mustSucceed(app, 'quick_capture_pending')).map((capture) => capture.id);
}

function waitForEmptyQueue(app) {
  return app.driver.wait(async () => (await pendingIds(app)).length === 0, kSaveTimeoutMs,
    'the captures stayed queued');
}

describe('captures queued while the workspace window was closed', () => {
  let dataHome;
  let app;
  before(async () => {
    dataHome = await mkdtemp(join(tmpdir(), 'mivora-e2e-capture-'));
    const env = { XDG_DATA_HOME: dataHome };
    const writer = await startProgram({ env });
    const base = await quietWorkspace(writer);
    // A capture written before its acknowledgement was lost is already a material.
    const delivered = { id: kDeliveredBefore, kind: 'note', title: 'Renamed since', body: 'Kept', role: 'Inbox note' };
    const document = {
      version: 1, boardTitle: 'Field notes', objects: { [kDeliveredBefore]: delivered }, inbox: [kDeliveredBefore],
      placements: [], edges: [],
    };
    const saved = await writer.invoke('save_workspace', { revision: base, document });
    await writer.stop();
    assert.deepEqual(saved, { ok: true, value: base + 1 });
    const destination = { destination: { boardId: 'root', name: 'Field notes', point: { x: 120, y: 80 } } };
    execFileSync('sqlite3', [join(dataHome, kDataFolderName, 'workspace.sqlite3'), [
      `INSERT INTO quick_capture VALUES (${sqlText(kInboxNote)}, ${sqlText('Call the harbour master\nabout the tides')})`,
      `INSERT INTO quick_capture VALUES (${sqlText(kBoardNote)}, 'Tide table')`,
      `INSERT INTO quick_capture_details VALUES (${sqlText(kBoardNote)}, ${sqlText(JSON.stringify(destination))}, NULL)`,
      `INSERT INTO quick_capture VALUES (${sqlText(kDeliveredBefore)}, 'Kept')`,
    ].join('; ')]);
    app = await startProgram({ env });
  });
  after(async () => {
    await app?.stop();
    await rm(dataHome, { recursive: true, force: true });
  });

  test('are filed into the Inbox or onto their board, saved, and then leave the queue', async () => {
    const stored = await waitForStored(app, (document) => document.objects[kInboxNote] !== undefined
      && document.placements.some((placement) => placement.id === `p-${kBoardNote}`),
    'the queued captures never reached the stored workspace');
    assert.deepEqual(stored.inbox, [kDeliveredBefore, kInboxNote]);
    assert.equal(stored.objects[kInboxNote].title, 'Call the harbour master');
    assert.equal(stored.objects[kInboxNote].tone, 'cream');
    assert.deepEqual(stored.placements.find((placement) => placement.id === `p-${kBoardNote}`),
      { id: `p-${kBoardNote}`, objectId: kBoardNote, x: 120, y: 80, w: 315, h: 180, rotation: 0 });
    assert.equal(stored.objects[kDeliveredBefore].title, 'Renamed since', 'a capture delivered before was added again');
    await waitForEmptyQueue(app);
    await waitForScript(app, () => document.querySelector('.capture-notice')?.textContent?.includes('Saved to Inbox'),
      'the capture notice did not say the capture went to the Inbox');
  });
});

describe('a capture made in the Quick Capture window', () => {
  const program = withProgram();

  test('reaches the open workspace, is saved, and leaves the queue', async () => {
    const app = program.app;
    await app.driver.wait(async () => (await mustSucceed(app, 'load_workspace')) !== null, kSaveTimeoutMs,
      'the workspace page did not store the workspace as it opened');
    await mustSucceed(app, 'quick_capture_open');
    const window = await waitForManagedWindow(app.pid(), kCaptureTitle, kWindowTimeoutMs);
    assert.ok(window, 'no Quick Capture window opened');

    // Keys typed before the page has loaded are lost, so the note is typed
    // again until a capture arrives; a page that became ready halfway sends
    // the end of the text.
    const text = 'Low tide at dawn';
    const arrivedNote = (document) => Object.values(document.objects)
      .find((material) => material.role === 'Inbox note' && material.body !== '' && text.endsWith(material.body));
    let arrived;
    for (let attempt = 0; attempt < kTypingAttempts && arrived === undefined; attempt += 1) {
      await xdotool('mousemove', '--window', window, '80', '110', 'click', '1');
      await xdotool('key', '--clearmodifiers', 'ctrl+a');
      await xdotool('type', '--delay', '20', text);
      await xdotool('key', '--clearmodifiers', 'ctrl+Return');
      arrived = await waitForStored(app, arrivedNote, 'no capture yet', kArrivalTimeoutMs).then(arrivedNote, () => undefined);
    }
    assert.ok(arrived, 'the capture never reached the stored workspace');
    const stored = await waitForStored(app, (document) => (document.inbox ?? []).includes(arrived.id), 'not in the Inbox');
    assert.equal(stored.objects[arrived.id].kind, 'note');
    await waitForEmptyQueue(app);
  });
});
