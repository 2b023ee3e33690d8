import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import {
  kDataFolderName,
  mainWindowIds,
  processIsRunning,
  waitForExit,
  waitForManagedWindow,
  withProgram,
} from './harness.mjs';

const kNoticeTimeoutMs = 120000;
const kWindowTimeoutMs = 120000;
const kExitTimeoutMs = 30000;
const kRecoveredTitle = 'Dovanel \u2014 Recovered workspace';
const kFirstSaveTimeoutMs = 120000;
const kBackupSaved = 'Workspace backup saved.';
const kBusy = 'Another backup is in progress or the workspace database is busy.';

function runProgram(args, env) {
  return new Promise((resolve) => {
    execFile(process.env.MIVORA_PROGRAM, args, { env }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

function homeEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: home,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
  };
}

// Starts a recovered copy as the regular program's menu flow does.
// `says(text)` resolves once the copy wrote `text` on standard error.
function startCopy(folder, env) {
  const child = spawn(process.env.MIVORA_PROGRAM, ['--open-workspace-copy', folder], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  const waiting = [];
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    for (const wait of waiting) if (stderr.includes(wait.text)) wait.resolve(true);
  });
  child.on('exit', () => {
    for (const wait of waiting) wait.resolve(stderr.includes(wait.text));
  });
  const says = (text) => new Promise((resolve) => {
    if (stderr.includes(text)) resolve(true);
    else waiting.push({ text, resolve });
  });
  return { child, says };
}

describe('workspace backups from the window', () => {
  const program = withProgram();

  async function backupsFolder() {
    return join(program.app.dataDir, kDataFolderName, 'backups');
  }

  test('"Back Up Workspace Now" saves a verified backup and says so', async () => {
    const { app } = program;
    await app.driver.wait(async () => {
      const stored = await app.invoke('load_workspace');
      return stored.ok && stored.value !== null;
    }, kFirstSaveTimeoutMs, 'the workspace page did not store the workspace as it opened');

    // The scheduled backup that runs as the program starts may still hold
    // the backups' lock: the window then reports the busy text, and the user
    // picks the item again.
    let notice = '';
    let lastText = '';
    await app.driver.wait(async () => {
      if (notice !== kBackupSaved) {
        const picked = await app.invoke('automation_menu_item', { id: 'mivora.backup.now' });
        assert.equal(picked.ok, true, picked.error);
      }
      notice = await app.driver.wait(async () => {
        const text = await app.driver.executeScript('return document.body.innerText;');
        if (text.includes(kBackupSaved)) return kBackupSaved;
        if (text.includes(kBusy)) return kBusy;
        lastText = text;
        return false;
      }, kNoticeTimeoutMs).catch(() => assert.fail(`the window reported nothing; it shows:\n${lastText}`));
      return notice === kBackupSaved;
    }, kNoticeTimeoutMs, 'the window did not report the backup');
    const made = (await readdir(await backupsFolder())).filter((name) => name.startsWith('mivora-local-'));
    assert.equal(made.length, 1);
    const verified = await runProgram(['--verify-workspace-backup', join(await backupsFolder(), made[0])], process.env);
    assert.equal(verified.status, 0, verified.stderr);
    assert.equal(verified.stdout, 'Verified SQLite workspace and original files\n');
  });

  test('a restored copy opens in a window of its own beside the regular one', async () => {
    const { app } = program;
    const [backup] = (await readdir(await backupsFolder())).filter((name) => name.startsWith('mivora-local-'));
    assert.ok(backup, 'no backup to restore');
    const copyFolder = join(app.dataDir, 'Recovered copy');
    const restored = await runProgram(
      ['--restore-workspace-backup', join(await backupsFolder(), backup), copyFolder],
      process.env,
    );
    assert.equal(restored.status, 0, restored.stderr);

    const env = homeEnv(app.dataDir);
    const copy = startCopy(copyFolder, env);
    try {
      const window = await waitForManagedWindow(copy.child.pid, kRecoveredTitle, kWindowTimeoutMs);
      assert.ok(window, `no "${kRecoveredTitle}" window appeared`);
      assert.ok((await mainWindowIds(app.pid())).length > 0, 'the regular window went away');
      assert.equal((await app.invoke('load_workspace')).ok, true);

      // The second process is refused as it sets up; it then shows the
      // failure in a dialog of its own, which nobody answers here.
      const second = startCopy(copyFolder, env);
      try {
        assert.equal(await second.says('This recovered workspace is already open.'), true);
      } finally {
        second.child.kill('SIGKILL');
        await waitForExit(second.child.pid, kExitTimeoutMs);
      }
      assert.ok(processIsRunning(copy.child.pid), 'the first copy ended');
    } finally {
      copy.child.kill('SIGKILL');
      await waitForExit(copy.child.pid, kExitTimeoutMs);
    }
  });
});
