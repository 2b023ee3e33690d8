// The test sync server and the keyring that the sync tests run against: the
// server is a program of its own on loopback with one library, and the device
// credential goes to an unlocked keyring on the run's private session bus, as
// on a desktop.

import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

const kServerStartTimeoutMs = 60000;
const kKeyringPassword = 'throwaway e2e keyring';

export function exited(child) {
  return new Promise((resolve) => child.once('exit', (code) => resolve(code)));
}

// The run's session bus gets an unlocked keyring, as a desktop login gives
// one. Its password must not be empty, or the first store would ask for one
// through a prompt nobody answers. It leaves with the bus.
export async function startKeyring(home) {
  const runtime = join(home, 'run');
  await mkdir(runtime, { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: join(home, 'data') };
  const unlock = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'inherit'],
  });
  unlock.stdin.end(kKeyringPassword);
  assert.equal(await exited(unlock), 0, 'the keyring did not start');
  // It takes its name a moment after --unlock returns; a call before that
  // would start a second, locked keyring.
  const named = spawn('gdbus', ['wait', '--session', '--timeout', '120', 'org.freedesktop.secrets'], {
    env, stdio: 'inherit',
  });
  assert.equal(await exited(named), 0, 'the keyring never took its name on the bus');
}

function serverProgram() {
  return process.env.MIVORA_SYNC_TEST_SERVER
    ?? join(dirname(process.env.MIVORA_PROGRAM), '..', 'tests', 'sync_server', 'sync_test_server');
}

// The server prints its port, then a pairing code for its one library.
export async function startServer(title) {
  const child = spawn(serverProgram(), ['--title', title], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const firstLines = (async () => [(await lines.next()).value, (await lines.next()).value])();
  let timer;
  const expiry = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('the sync test server did not start')), kServerStartTimeoutMs);
  });
  const [port, code] = await Promise.race([firstLines, expiry, exited(child).then(() => {
    throw new Error('the sync test server exited on start');
  })]).finally(() => clearTimeout(timer));
  return { child, address: `http://127.0.0.1:${port}/`, code };
}

export async function serverCall(server, method, path, { body, token } = {}) {
  const headers = {};
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (token !== undefined) headers.authorization = `Bearer ${token}`;
  const answer = await fetch(new URL(path, server.address), {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  assert.ok(answer.ok, `${method} ${path} answered ${answer.status}: ${text}`);
  return text === '' ? null : JSON.parse(text);
}

export async function freshPairingCode(server) {
  return (await serverCall(server, 'POST', '/test/pairing-code')).code;
}

export async function stopServer(server) {
  server.child.kill('SIGTERM');
  await exited(server.child);
}

// A keyring and a test server with one library titled `title`, for the
// enclosing describe block: started before its first test, before the
// program (whose credential goes to that keyring), and stopped after its last.
// Tests reach the server as `handle.server`.
export function withSyncServer(title) {
  const handle = {};
  let keyringHome;
  before(async () => {
    keyringHome = await mkdtemp(join(tmpdir(), 'mivora-keyring-'));
    await startKeyring(keyringHome);
    handle.server = await startServer(title);
  });
  after(async () => {
    if (handle.server) await stopServer(handle.server);
    if (keyringHome) await rm(keyringHome, { recursive: true, force: true });
  });
  return handle;
}

export function note(id, title) {
  return { id, kind: 'note', role: 'note', title, body: `Body of ${id}` };
}

/** A workspace of one board holding `notes` side by side. */
export function board(notes) {
  return {
    version: 1,
    boardTitle: 'Research board',
    objects: Object.fromEntries(notes.map((material) => [material.id, material])),
    placements: notes.map((material, column) => ({
      id: `p-${material.id}`, objectId: material.id, x: 260 * column, y: 0, w: 240, h: 160, rotation: 0,
    })),
    edges: [],
  };
}
