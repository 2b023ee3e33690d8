// The web edition's test server. It runs the sync test server as its
// library store, pairs with it as a device, and serves the web interface,
// the assistant clients' endpoint ("/v1/mcp"), the built front end and the
// test switches on 127.0.0.1.
//
//   node main.mjs [--sync-server PROGRAM] [--dist FOLDER] [--port N] [--title TEXT]
//                 [--page-entities N] [--setup-code CODE] [--no-mcp]
//
// Standard output: the port on the first line, the control port (test
// switches only, up while the main port is offline) on the second, the sync
// server's address on the third. SIGTERM or SIGINT stops both servers.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { Accounts } from './src/accounts.mjs';
import { AssistantAccess } from './src/assistantAccess.mjs';
import { assistantProtocol } from './src/assistantProtocol.mjs';
import { Devices } from './src/devices.mjs';
import { FaultSwitches } from './src/faultSwitches.mjs';
import { HttpServer } from './src/httpServer.mjs';
import { LibraryMirror } from './src/libraryMirror.mjs';
import { MediaStore } from './src/mediaStore.mjs';
import { staticFiles } from './src/staticFiles.mjs';
import { SyncClient } from './src/syncClient.mjs';
import { testRoutes } from './src/testRoutes.mjs';
import { webRoutes } from './src/webRoutes.mjs';

const kRepository = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const kMediaMaxBytes = 64 * 1024 * 1024;
const kSearchPageSize = 20;
const kRelyingPartyId = 'localhost';

function fail(message) {
  process.stderr.write(`web test server: ${message}\n`);
  process.exit(1);
}

function readOptions() {
  const { values } = parseArgs({
    options: {
      'sync-server': { type: 'string', default: join(kRepository, 'build/tests/sync_server/sync_test_server') },
      dist: { type: 'string', default: join(kRepository, 'build/playground/dist') },
      port: { type: 'string', default: '0' },
      title: { type: 'string', default: 'Test library' },
      'page-entities': { type: 'string', default: '500' },
      'setup-code': { type: 'string' },
      'no-mcp': { type: 'boolean', default: false },
    },
  });
  const port = Number(values.port);
  const pageEntities = Number(values['page-entities']);
  if (!Number.isInteger(port) || port < 0 || port > 65535) fail(`--port ${values.port} is no port`);
  if (!Number.isInteger(pageEntities) || pageEntities < 1) fail(`--page-entities ${values['page-entities']} is no page size`);
  if (!existsSync(values['sync-server'])) fail(`no sync test server at ${values['sync-server']} (build the target sync_test_server)`);
  return { ...values, port, pageEntities };
}

/** Starts the sync test server; answers it with its address and first pairing code. */
function startSyncServer(program, title) {
  const child = spawn(program, ['--title', title], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolveStart, rejectStart) => {
    const lines = [];
    const reader = createInterface({ input: child.stdout });
    child.once('error', rejectStart);
    child.once('exit', (code) => rejectStart(new Error(`the sync test server ended with status ${code}`)));
    reader.on('line', (line) => {
      lines.push(line.trim());
      if (lines.length === 2) resolveStart({ child, address: `http://127.0.0.1:${lines[0]}/`, code: lines[1] });
    });
  });
}

async function main() {
  const options = readOptions();
  const sync = await startSyncServer(options['sync-server'], options.title).catch((error) => fail(error.message));
  let server;
  const stopAll = () => {
    sync.child.kill('SIGTERM');
    server?.stop();
  };
  sync.child.on('exit', () => {
    server?.stop();
    fail('the sync test server stopped');
  });
  process.on('SIGTERM', () => {
    stopAll();
    process.exit(0);
  });
  process.on('SIGINT', () => {
    stopAll();
    process.exit(0);
  });

  const client = new SyncClient(sync.address);
  const paired = await client.pair(sync.code);
  if (!paired.ok) fail(`pairing with the sync test server failed (${paired.code})`);
  const mirror = new LibraryMirror(client);
  const started = await mirror.start();
  if (!started.ok) fail(`reading the library failed (${started.code})`);

  const relyingParty = { id: kRelyingPartyId, origins: [] };
  const accounts = new Accounts(relyingParty);
  if (options['setup-code'] !== undefined) accounts.setupCode = options['setup-code'];
  const devices = new Devices((code) => client.testRevokePairing(code));
  accounts.onRecovered = () => devices.revokeAll();
  const settings = { pageEntities: options.pageEntities, searchPageSize: kSearchPageSize, mcpEnabled: !options['no-mcp'] };
  const media = new MediaStore(client, { maxBytes: kMediaMaxBytes, quotaBytes: Number.MAX_SAFE_INTEGER });
  const faults = new FaultSwitches();
  const app = { client, mirror, accounts, devices, settings, media, faults };
  // Tests move this clock forward to see a grant expire.
  app.clock = { offsetSeconds: 0 };
  app.access = new AssistantAccess(() => projectsOf(mirror), '', () => Math.floor(Date.now() / 1000) + app.clock.offsetSeconds);
  app.goOffline = () => server.goOffline();
  app.goOnline = () => server.goOnline();

  server = new HttpServer({
    routes: { web: webRoutes(app), test: testRoutes(app), assistant: assistantProtocol(app), files: staticFiles(options.dist) },
    faults,
    mediaLimit: () => media.limits.maxBytes,
  });
  await server.start(options.port).catch((error) => fail(`cannot listen: ${error.message}`));
  relyingParty.origins.push(`http://localhost:${server.port}`);
  app.access.endpoint = `http://localhost:${server.port}/v1/mcp`;
  process.stdout.write(`${server.port}\n${server.controlPort}\n${sync.address}\n`);
}

function projectsOf(mirror) {
  const found = [];
  for (const [key, value] of mirror.entities) {
    if (key.startsWith('project/') && typeof value?.title === 'string') found.push({ id: key.slice('project/'.length), title: value.title });
  }
  return found;
}

main();
