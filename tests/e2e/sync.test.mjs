// Sync through the bridge of the real program, against the test sync server
// running as a program of its own on loopback: connect with a pairing code,
// push and pull, the status, a change the server refuses as an issue, and
// the unsent operations of a re-binding exported through the save dialog
// answered like a person would. The device credential goes to an unlocked
// keyring on the run's private session bus, as on a desktop.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { mustSucceed, quietWorkspace, waitForManagedWindow, withProgram, xdotool } from './harness.mjs';
import { board, freshPairingCode, note, serverCall, withSyncServer } from './sync_support.mjs';

const kDialogTimeoutMs = 15000;
const kExportTitle = 'Export unsent Dovanel operations';
const kLibraryTitle = 'Harbour survey library';

// Another device of the library commits a change, through the protocol.
async function commitFromAnotherDevice(server, key, after) {
  const { token } = await serverCall(server, 'POST', '/v1/devices/pair', { body: { code: await freshPairingCode(server) } });
  const identity = await serverCall(server, 'GET', '/v1/library', { token });
  const { entities } = await serverCall(server, 'GET', '/test/library');
  const command = {
    client_seq: identity.last_client_seq + 1,
    command: { changes: [{ after, before: entities[key] ?? null, key }], type: 'workspace_commit' },
    op_id: randomUUID(),
  };
  const { results } = await serverCall(server, 'POST', '/v1/sync/commands', {
    token, body: { commands: [command], sync_epoch: identity.sync_epoch },
  });
  assert.equal(results[0].status, 'accepted');
}

describe('sync through the bridge', () => {
  const sync = withSyncServer(kLibraryTitle);
  const program = withProgram();

  test('connect, sync, a refused change as an issue, and the unsent operations exported', async () => {
    const { app } = program;
    const { server } = sync;
    let revision = await quietWorkspace(app);
    assert.equal(await mustSucceed(app, 'sync_status'), null);

    const tides = note('tides', 'Tides: north pier');
    revision = await mustSucceed(app, 'save_workspace', { revision, document: board([tides]) });
    const connected = await mustSucceed(app, 'connect_sync', { origin: ` ${server.address} `, token: server.code });
    assert.deepEqual(connected, {
      title: kLibraryTitle, pending: 1, issues: 0, origin: server.address,
      recoveries: 0, restoring: false, reconnect_required: false,
    });
    // The credential was kept in the keyring: the cycle reads it back from there.
    const first = await mustSucceed(app, 'sync_workspace');
    assert.equal(first.status.pending, 0);
    assert.equal(first.projection, null);
    assert.equal(first.missing_originals, 0);
    const library = await serverCall(server, 'GET', '/test/library');
    assert.equal(library.entities['object/tides'].title, 'Tides: north pier');
    assert.deepEqual(await mustSucceed(app, 'sync_status'), first.status);

    // Another device changes the note first; this one's edit of it is refused.
    await commitFromAnotherDevice(server, 'object/tides', { ...library.entities['object/tides'], title: 'Tides: harbour master' });
    revision = await mustSucceed(app, 'save_workspace', {
      revision, document: board([{ ...tides, title: 'Tides: checked on the pier' }]),
    });
    const refused = await mustSucceed(app, 'sync_workspace');
    assert.equal(refused.status.issues, 1);
    assert.equal(refused.status.pending, 0);
    assert.equal(refused.projection.document.objects.tides.title, 'Tides: harbour master');
    const issues = await mustSucceed(app, 'sync_issues', { after: 0 });
    assert.equal(issues.length, 1);
    assert.equal(issues[0].receipt.status, 'conflict');
    assert.equal(issues[0].receipt.entity, 'object/tides');
    assert.equal(issues[0].receipt.current.title, 'Tides: harbour master');
    assert.match(JSON.stringify(issues[0].operation), /Tides: checked on the pier/);
    assert.deepEqual(await mustSucceed(app, 'sync_issues', { after: issues[0].id }), []);

    // An edit still unsent when the workspace is paired again is kept aside.
    const harbour = note('harbour', 'Harbour wall, unsent');
    await mustSucceed(app, 'save_workspace', { revision, document: board([tides, harbour]) });
    assert.equal((await mustSucceed(app, 'sync_status')).pending, 1);
    const rebound = await mustSucceed(app, 'reconnect_sync', { origin: server.address, token: await freshPairingCode(server) });
    assert.deepEqual(rebound, {
      title: kLibraryTitle, pending: 0, issues: 1, origin: server.address,
      recoveries: 1, restoring: true, reconnect_required: false,
    });
    const [copy] = await mustSucceed(app, 'sync_recoveries');
    assert.equal(copy.operations, 1);

    const folder = join(app.dataDir, 'recovery-export');
    await mkdir(folder);
    const cancelled = app.invoke('export_sync_recovery', { id: copy.id });
    const shown = await waitForManagedWindow(app.pid(), kExportTitle, kDialogTimeoutMs);
    assert.ok(shown, `no "${kExportTitle}" dialog appeared`);
    await xdotool('windowfocus', '--sync', shown);
    await xdotool('key', 'Escape');
    assert.deepEqual(await cancelled, { ok: true, value: false });

    const target = join(folder, 'Dovanel Recovery.jsonl');
    const exported = app.invoke('export_sync_recovery', { id: copy.id });
    const dialog = await waitForManagedWindow(app.pid(), kExportTitle, kDialogTimeoutMs);
    assert.ok(dialog, `no "${kExportTitle}" dialog appeared`);
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', '20', target);
    await xdotool('key', 'Return');
    assert.deepEqual(await exported, { ok: true, value: true });

    const lines = (await readFile(target, 'utf8')).split('\n');
    assert.equal(lines.pop(), '', 'the export ends with a line feed');
    assert.equal(lines.length, 2);
    const header = JSON.parse(lines[0]);
    assert.equal(header.type, 'mivora_sync_recovery');
    assert.equal(header.id, copy.id);
    const operation = JSON.parse(lines[1]);
    assert.equal(operation.type, 'operation');
    assert.equal(operation.changes.find((change) => change.key === 'object/harbour')?.after?.title, harbour.title);
    assert.deepEqual(await readdir(folder), ['Dovanel Recovery.jsonl']);
  });
});
