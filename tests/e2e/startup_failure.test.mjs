// A start that fails keeps its report on screen for a person, but never
// outlives a request to end it: a termination signal, or the report window's
// close, ends the program with 101 at once, whatever made the start fail.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import {
  createProgramHome, kDataFolderName, launchProgram, removeProgramHome, settleWithin,
  waitForManagedWindow, xdotool,
} from './harness.mjs';

const kUnrecoverableStatus = 101;
const kFailureDialogTitle = 'Start-up failed';
// Generous: a loaded machine may take long to end a process; the point is that it ends.
const kExitTimeoutMs = 60000;
const kSetupFailureLine = /^Failed to setup app: \S.*$/m;
const kReadOnlyFolderMode = 0o500;
const kPrivateFolderMode = 0o700;
// No valid database begins like this, and SQLite takes an empty file for a new one.
const kDamagedDatabase = 'this is no database, only a damaged file\n'.repeat(100);

const runningAsRoot = process.getuid() === 0;

// A read-only data folder: its mode is enough for a user, but root writes
// through any mode, so root's program sees the folder through a read-only
// mount of its own (private to the program's mount namespace).
function readOnlyLaunch(dataFolder) {
  if (!runningAsRoot) return { prepare: () => chmod(dataFolder, kReadOnlyFolderMode), wrapper: [] };
  return {
    prepare: async () => {},
    wrapper: ['unshare', '--mount', '--', 'sh', '-c', 'mount --bind -o ro "$0" "$0" && exec "$@"', dataFolder],
  };
}

const kFailures = [
  {
    name: 'a damaged workspace database',
    async damage(dataFolder) {
      await mkdir(dataFolder);
      await writeFile(join(dataFolder, 'workspace.sqlite3'), kDamagedDatabase);
      return [];
    },
  },
  {
    name: 'a read-only data folder',
    async damage(dataFolder) {
      await mkdir(dataFolder);
      const launch = readOnlyLaunch(dataFolder);
      await launch.prepare();
      return launch.wrapper;
    },
  },
  {
    name: 'a data folder that is a plain file',
    async damage(dataFolder) {
      await writeFile(dataFolder, '');
      return [];
    },
  },
  {
    name: 'a media folder that is a plain file',
    async damage(dataFolder) {
      await mkdir(dataFolder);
      await writeFile(join(dataFolder, 'media'), '');
      return [];
    },
  },
];

// The window manager's close, as the title bar's button or Alt+F4 asks for it.
async function closeWindow(pid, dialog) {
  await xdotool('windowactivate', '--sync', dialog);
  await xdotool('key', '--clearmodifiers', 'alt+F4');
}

const signalEnding = (signal) => ({ name: signal, end: async (pid) => { process.kill(pid, signal); } });
const kEndings = [signalEnding('SIGTERM'), { name: 'the window\'s close', end: closeWindow }];
// Every termination signal is answered alike; one kind of failure shows it.
const kOtherSignals = [signalEnding('SIGINT'), signalEnding('SIGHUP')];

async function failedStartEndsBy(failure, ending) {
  const home = await createProgramHome();
  let run;
  try {
    const dataFolder = join(home, kDataFolderName);
    const wrapper = await failure.damage(dataFolder);
    run = launchProgram({ home, wrapper });
    const dialog = await waitForManagedWindow(run.pid, kFailureDialogTitle, kExitTimeoutMs);
    assert.ok(dialog, 'no window showed the failure');
    await ending.end(run.pid, dialog);
    const result = await settleWithin(run.exited, kExitTimeoutMs);
    assert.ok(result, `the program still ran after ${ending.name}`);
    assert.equal(result.status, kUnrecoverableStatus, `signal ${result.signal}, stderr ${result.stderr}`);
    assert.match(result.stderr, kSetupFailureLine);
  } finally {
    await run?.stop();
    if (!runningAsRoot) await chmod(join(home, kDataFolderName), kPrivateFolderMode).catch(() => {});
    await removeProgramHome(home);
  }
}

// Root in a root file system that is no mount of its own (a chroot) cannot
// make the private read-only mount, and then no folder is read-only to it.
function readOnlyMountRefused() {
  if (!runningAsRoot) return false;
  const probe = spawnSync('unshare', ['--mount', '--', 'sh', '-c', 'mount --bind -o ro /tmp /tmp'], { stdio: 'ignore' });
  return probe.status !== 0;
}

describe('a start-up that fails', () => {
  const readOnlyUnavailable = readOnlyMountRefused();
  for (const failure of kFailures) {
    for (const ending of kEndings) {
      const skip = failure.name === 'a read-only data folder' && readOnlyUnavailable
        ? 'root here cannot mount the data folder read-only (a chroot without mounts of its own)'
        : false;
      test(`with ${failure.name} ends with 101 at ${ending.name}`, { skip }, () => failedStartEndsBy(failure, ending));
    }
  }
  for (const ending of kOtherSignals) {
    test(`ends with 101 at ${ending.name}`, () => failedStartEndsBy(kFailures[0], ending));
  }
});
