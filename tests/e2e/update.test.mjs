import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { statSync } from 'node:fs';
import { chmod, copyFile, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  answerDialog,
  kDataFolderName,
  processIsRunning,
  settleWithin,
  startProgram,
  waitForExit,
  waitForManagedWindow,
  withProgram,
} from './harness.mjs';
import { waitForScript } from './page_support.mjs';
import { startReleaseServer } from './release_server.mjs';

const kUnavailable = 'The update is unavailable.';
const kDialogTitle = 'Dovanel updates';
const kMainTitle = 'Dovanel';
const kDownloadNotice = 'Downloading and verifying the Dovanel update…';
const kRefusalReport = 'Dovanel update check: the signature does not match the update file';
const kWindowTimeoutMs = 120000;
const kLogTimeoutMs = 120000;
const kServerTimeoutMs = 120000;
const kExitTimeoutMs = 30000;
const kLogPollIntervalMs = 100;
const kSqliteOutputBytes = 64 * 1024 * 1024;

// An automated run has no release server to reach: the page's launch check
// must answer without starting anything, and with nothing downloaded the
// installation is refused while either cancel changes nothing.
describe('update commands in an automated run', () => {
  const program = withProgram();

  test('the launch check answers null, at mount and when asked again', async () => {
    assert.deepEqual(await program.app.invoke('check_for_updates_on_launch'), { ok: true, value: null });
  });

  test('installing with nothing prepared is refused, and cancelling changes nothing', async () => {
    const refusal = async () => {
      const { ok, error } = await program.app.invoke('install_prepared_update');
      return { ok, error };
    };
    assert.deepEqual(await refusal(), { ok: false, error: kUnavailable });
    assert.deepEqual(await program.app.invoke('cancel_prepared_update'), { ok: true, value: null });
    assert.deepEqual(await program.app.invoke('cancel_update_download'), { ok: true, value: null });
    assert.deepEqual(await refusal(), { ok: false, error: kUnavailable });
  });
});

function requiredEnv(name) {
  const value = process.env[name];
  assert.ok(value, `${name} is not set: run the test through CTest`);
  return value;
}

// The program as a user has it installed: a copy of the test build in a
// folder of its own, which an update may replace.
async function installedProgram(name) {
  const folder = await mkdtemp(join(tmpdir(), `mivora-installed-${name}-`));
  const program = join(folder, 'mivora');
  await copyFile(requiredEnv('MIVORA_PROGRAM'), program);
  await chmod(program, 0o755);
  return { folder, program };
}

async function digestOf(path) {
  return createHash('sha256').update(await readFile(path)).digest('hex');
}

async function waitForLogLine(logFile, line) {
  const deadline = Date.now() + kLogTimeoutMs;
  for (;;) {
    const text = await readFile(logFile, 'utf8').catch(() => '');
    if (text.includes(line)) return;
    assert.ok(Date.now() < deadline, `the program never wrote "${line}"; it wrote:\n${text.slice(-4000)}`);
    await new Promise((resolve) => setTimeout(resolve, kLogPollIntervalMs));
  }
}

// Run in the page: whether a status notice shows `text`.
function noticeShows(text) {
  return [...document.querySelectorAll('[role="status"]')].some((notice) => notice.textContent.includes(text));
}

function noticeGone(text) {
  return ![...document.querySelectorAll('[role="status"]')].some((notice) => notice.textContent.includes(text));
}

// The workspace as the store holds it, once the window has saved it.
async function storedWorkspace(app) {
  let stored = null;
  await app.driver.wait(async () => {
    const answer = await app.invoke('load_workspace');
    stored = answer.ok ? answer.value : null;
    return stored !== null;
  }, kWindowTimeoutMs, 'the window never saved the workspace');
  return stored;
}

async function backupsMade(dataDir) {
  try {
    return (await readdir(join(dataDir, kDataFolderName, 'backups'))).filter((name) => name.startsWith('mivora-'));
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

// The whole update as a user meets it, against a release server on loopback
// that signs with a key made for the run: the launch check's offer, the
// download under its notice, the ready dialog, the save and the backup
// before the installation, the new program in place of the old one, and the
// restart into it.
describe('an update from the release server', () => {
  let release;
  let serverFolder;
  let next;
  const nextVersion = process.env.MIVORA_TEST_NEXT_VERSION;

  before(async () => {
    serverFolder = await mkdtemp(join(tmpdir(), 'mivora-release-'));
    release = await startReleaseServer(serverFolder);
    next = await readFile(requiredEnv('MIVORA_TEST_NEXT_PROGRAM'));
  });
  after(async () => {
    release?.close();
    if (serverFolder) await rm(serverFolder, { recursive: true, force: true });
  });

  test('is offered, downloaded under its notice, backed up, installed and restarted into', async () => {
    const installed = await installedProgram('accepted');
    const download = release.publish(nextVersion, next, { hold: true });
    const app = await startProgram({ program: installed.program, env: release.environment });
    const pid = app.pid();
    try {
      // The launch check found the release and offers it: "Download".
      await answerDialog(pid, kDialogTitle, [['key', 'Return']]);
      assert.ok(await settleWithin(download.requested, kServerTimeoutMs), 'the release file was never asked for');
      await waitForScript(app, noticeShows, 'the download showed no notice', kDownloadNotice);
      const manifestsBefore = release.manifestRequests();
      download.proceed();
      const stored = await storedWorkspace(app);

      // Ready: "Save and Restart". The window saves and closes its work, the
      // program backs up, installs and starts again in its own process, and
      // the new program's launch check asks the server once more.
      await answerDialog(pid, kDialogTitle, [['key', 'Return']]);
      assert.ok(await settleWithin(release.manifestServed(manifestsBefore + 1), kServerTimeoutMs),
        'the restarted program never checked for updates');
      assert.ok(processIsRunning(pid), 'the program did not restart in its own process');
      assert.ok(next.equals(await readFile(installed.program)), 'the installed program is not the release');
      assert.equal(statSync(`/proc/${pid}/exe`).ino, statSync(installed.program).ino,
        'the process does not run the installed release');
      assert.ok(await waitForManagedWindow(pid, kMainTitle, kWindowTimeoutMs), 'the restarted program showed no window');
      assert.deepEqual(await readdir(installed.folder), ['mivora'], 'the installation left files beside the program');

      const backups = await backupsMade(app.dataDir);
      assert.equal(backups.length, 1, `backups made: ${backups}`);
      const backup = join(app.dataDir, kDataFolderName, 'backups', backups[0]);
      const verified = await promisify(execFile)(requiredEnv('MIVORA_PROGRAM'), ['--verify-workspace-backup', backup]);
      assert.equal(verified.stdout, 'Verified SQLite workspace and original files\n');
      const saved = await promisify(execFile)('sqlite3', ['-json', '-readonly', join(backup, 'workspace.sqlite3'),
        'SELECT revision, document FROM workspace'], { maxBuffer: kSqliteOutputBytes });
      const [kept] = JSON.parse(saved.stdout);
      assert.deepEqual({ revision: kept.revision, document: JSON.parse(kept.document) }, stored,
        'the backup does not hold the workspace as it was saved');
    } finally {
      // The restarted program has no driver session; it is ended here.
      if (processIsRunning(pid)) process.kill(pid, 'SIGTERM');
      await waitForExit(pid, kExitTimeoutMs);
      await app.stop();
      await rm(installed.folder, { recursive: true, force: true });
    }
  });

  test('whose signature does not hold is refused, and the program stays as it was', async () => {
    const installed = await installedProgram('refused');
    const digest = await digestOf(installed.program);
    const inode = statSync(installed.program).ino;
    release.publish(nextVersion, next, { by: release.signer.forgery() });
    const app = await startProgram({ program: installed.program, env: release.environment });
    const pid = app.pid();
    try {
      await answerDialog(pid, kDialogTitle, [['key', 'Return']]);
      await waitForLogLine(app.logFile, kRefusalReport);
      // "Dovanel could not prepare the update. Try again later.", with one button.
      await answerDialog(pid, kDialogTitle, [['key', 'Return']]);
      await waitForScript(app, noticeGone, 'the download notice stayed', kDownloadNotice);

      assert.equal(await digestOf(installed.program), digest, 'the program was changed');
      assert.equal(statSync(installed.program).ino, inode);
      assert.equal(statSync(`/proc/${pid}/exe`).ino, inode, 'the process no longer runs the installed program');
      assert.deepEqual(await readdir(installed.folder), ['mivora'], 'the refusal left files beside the program');
      assert.deepEqual(await backupsMade(app.dataDir), [], 'a refused update made a backup');
      const { ok, error } = await app.invoke('install_prepared_update');
      assert.deepEqual({ ok, error }, { ok: false, error: kUnavailable });
    } finally {
      await app.stop();
      await rm(installed.folder, { recursive: true, force: true });
    }
  });
});
