// Starts the real program under WebKitWebDriver with a data folder of its
// own, and talks to its page's bridge.
//
// run.sh provides MIVORA_PROGRAM (the binary), WEBDRIVER_URL (a running
// WebKitWebDriver) and MIVORA_E2E_LOG_DIR (where each program's output is
// kept for the failure report). A failed test's screenshot goes to
// MIVORA_E2E_REPORT_DIR, by default a folder beside the program in the build
// tree: the run's own folders are gone once it ends.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { Agent } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, afterEach, before } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder } from 'selenium-webdriver';

const kBrowserName = 'mivora';
const kRemoveRetries = 10;
const kRemoveRetryDelayMs = 200;
export const kAppOrigin = 'mivora://localhost';
export const kMainPageUrl = `${kAppOrigin}/index.html`;
/** The program's own folder under XDG_DATA_HOME. */
export const kDataFolderName = 'com.pelwick.mivora';

const kPageReadyTimeoutMs = 120000;
const kScriptTimeoutMs = 120000;
const kQuitTimeoutMs = 30000;
const kExitAfterQuitTimeoutMs = 30000;
const kExitAfterSignalTimeoutMs = 30000;
const kProcessPollIntervalMs = 50;
const kPidFileTimeoutMs = 60000;
const kSessionTimeoutMs = 120000;
const kLogTailChars = 4000;
const kPrivateFolderMode = 0o700;
const kOwnerExecutableMode = 0o700;

let programCount = 0;

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through run.sh`);
  return value;
}

function shellQuote(text) {
  return `'${text.replaceAll("'", `'\\''`)}'`;
}

function homeFolders(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: home,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
  };
}

// The driver launches whatever binary the capabilities name, with the
// driver's environment; this script is how one program instance gets its own
// home and data folders. The program's output goes to a log file kept for the
// failure report.
function wrapperScript({ program, folders, env, pidFile, logFile }) {
  const exports = { ...folders, ...env };
  const lines = ['#!/bin/sh'];
  for (const [name, value] of Object.entries(exports)) {
    lines.push(`export ${name}=${shellQuote(String(value))}`);
  }
  lines.push(`echo $$ > ${shellQuote(pidFile)}`);
  lines.push(`exec ${shellQuote(program)} "$@" >>${shellQuote(logFile)} 2>&1`);
  return lines.join('\n') + '\n';
}

// A process that exited but was not reaped yet by the driver counts as gone.
export function processIsRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat[stat.lastIndexOf(')') + 2];
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

export async function waitForExit(pid, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (processIsRunning(pid)) {
    if (Date.now() > deadline) return false;
    await sleep(kProcessPollIntervalMs);
  }
  return true;
}

async function readPidNow(pidFile) {
  try {
    const pid = Number.parseInt(await readFile(pidFile, 'utf8'), 10);
    return Number.isInteger(pid) && pid > 0 ? pid : null;
  } catch {
    return null;
  }
}

async function readPid(pidFile) {
  const deadline = Date.now() + kPidFileTimeoutMs;
  for (;;) {
    const pid = await readPidNow(pidFile);
    if (pid !== null || Date.now() > deadline) return pid;
    await sleep(kProcessPollIntervalMs);
  }
}

// Resolves with the promise's value, or with undefined once the time is up.
export function settleWithin(promise, timeoutMs) {
  let timer;
  const expiry = new Promise((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

async function waitForPage(driver) {
  await driver.wait(
    () => driver.executeScript(
      'return document.readyState === "complete" && typeof window.__mivoraBridge === "object";',
    ),
    kPageReadyTimeoutMs,
    'the program\'s page did not finish loading with its bridge',
  );
}

// Runs in the page. Arguments cross WebDriver as JSON text (exact numbers, no
// driver-side conversions); raw bytes cross as base64 both ways.
function bridgeCallScript() {
  const [command, request, done] = arguments;
  const toBase64 = (buffer) => {
    const bytes = new Uint8Array(buffer);
    let binary = '';
    const chunk = 0x8000;
    for (let start = 0; start < bytes.length; start += chunk) {
      binary += String.fromCharCode.apply(null, bytes.subarray(start, start + chunk));
    }
    return btoa(binary);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const args = request.kind === 'bytes' ? fromBase64(request.base64) : JSON.parse(request.json);
  let call;
  try {
    call = window.__mivoraBridge.invoke(command, args);
  } catch (thrown) {
    done({ ok: false, thrownSynchronously: true, error: String(thrown) });
    return;
  }
  Promise.resolve(call).then(
    (value) => done(value instanceof ArrayBuffer
      ? { ok: true, kind: 'bytes', base64: toBase64(value) }
      : { ok: true, kind: 'json', json: value === undefined ? undefined : JSON.stringify(value) }),
    (reason) => done({
      ok: false,
      error: typeof reason === 'string' ? reason : String(reason),
      errorType: typeof reason,
    }),
  );
}

function encodeRequest(args) {
  if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
    return { kind: 'bytes', base64: Buffer.from(args).toString('base64') };
  }
  return { kind: 'json', json: JSON.stringify(args) };
}

function decodeAnswer(answer) {
  if (!answer.ok) return answer;
  if (answer.kind === 'bytes') return { ok: true, value: Buffer.from(answer.base64, 'base64') };
  return { ok: true, value: answer.json === undefined ? undefined : JSON.parse(answer.json) };
}

// The driver waits for a launched program as long as it takes, so a program
// that dies on start or never shows its view fails the session here instead.
async function openSession(webdriverUrl, capabilities, pidFile, agent) {
  const session = Promise.resolve(new Builder()
    .disableEnvironmentOverrides()
    .usingServer(webdriverUrl)
    .usingHttpAgent(agent)
    .withCapabilities(capabilities)
    .build());
  // Left behind when the program fails first; its late failure is not news.
  session.catch(() => {});
  const deadline = Date.now() + kSessionTimeoutMs;
  let settled = false;
  const watchProgram = async () => {
    while (!settled) {
      await sleep(kProcessPollIntervalMs);
      if (Date.now() > deadline) throw new Error(`no session within ${kSessionTimeoutMs} ms`);
      const pid = await readPidNow(pidFile);
      if (pid !== null && !processIsRunning(pid)) throw new Error('the program exited before the session started');
    }
    return null;
  };
  try {
    return await Promise.race([session, watchProgram()]);
  } finally {
    settled = true;
  }
}

// The address the driver handed the program for its inspector server, which
// the driver's session goes through.
function inspectorAddress(pid) {
  try {
    const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    return environment.find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))?.split('=')[1] ?? null;
  } catch {
    return null;
  }
}

function socketInodes(pid) {
  const inodes = new Set();
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
        if (target.startsWith('socket:[')) inodes.add(target.slice('socket:['.length, -1));
      } catch {
        // the descriptor closed while the list was read
      }
    }
  } catch {
    // the process is gone
  }
  return inodes;
}

const kTcpListenState = '0A';

// Whether process `pid` listens on TCP `port`, from the kernel's socket tables.
function listensOn(pid, port) {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = socketInodes(pid);
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let rows;
    try {
      rows = readFileSync(table, 'utf8').split('\n').slice(1);
    } catch {
      continue;
    }
    for (const row of rows) {
      const fields = row.trim().split(/\s+/);
      if (fields.length < 10) continue;
      if (fields[3] === kTcpListenState && fields[1].endsWith(`:${hexPort}`) && inodes.has(fields[9])) return true;
    }
  }
  return false;
}

// Why a session did not come, as far as the program's inspector server tells:
// a program that could not bind the address it was given never gets one.
function inspectorReport(pid) {
  if (pid === null || !processIsRunning(pid)) return '';
  const address = inspectorAddress(pid);
  if (address === null) return '\nthe program was given no inspector server address';
  const port = Number.parseInt(address.slice(address.lastIndexOf(':') + 1), 10);
  return listensOn(pid, port)
    ? `\nthe program listens on its inspector address ${address}`
    : `\nthe program does not listen on its inspector address ${address}`;
}

async function logTail(logFile) {
  try {
    return (await readFile(logFile, 'utf8')).slice(-kLogTailChars);
  } catch {
    return '(none)';
  }
}

// WebKit's helper processes may still be writing their caches for a moment
// after the program has gone, so removal retries instead of failing the run.
async function removeFolder(home) {
  await rm(home, { recursive: true, force: true, maxRetries: kRemoveRetries, retryDelay: kRemoveRetryDelayMs });
}

async function forceStop(pid) {
  if (pid === null) return;
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    if (!processIsRunning(pid)) return;
    try {
      process.kill(pid, signal);
    } catch {
      return;
    }
    await waitForExit(pid, kExitAfterSignalTimeoutMs);
  }
}

// Returns {driver, dataDir, logFile, pid(), invoke(command, args), stop()}.
// dataDir is the program's HOME and XDG_DATA_HOME. invoke resolves with
// {ok: true, value} (raw-byte answers as a Buffer; pass a Buffer/Uint8Array as
// args to send a raw body) or {ok: false, error, errorType}, errorType being
// what the page's promise was rejected with (the contract says 'string').
// stop() ends the session, makes sure the process is gone and removes dataDir.
// `home` reuses another program's dataDir, to start again on its data;
// `program` runs another executable than MIVORA_PROGRAM.
export async function startProgram({ env = {}, home: reusedHome, program = requiredEnv('MIVORA_PROGRAM') } = {}) {
  const webdriverUrl = requiredEnv('WEBDRIVER_URL');
  const home = reusedHome ?? await mkdtemp(join(tmpdir(), 'mivora-e2e-'));
  const folders = homeFolders(home);
  await mkdir(folders.XDG_CACHE_HOME, { mode: kPrivateFolderMode, recursive: true });
  await mkdir(folders.XDG_CONFIG_HOME, { mode: kPrivateFolderMode, recursive: true });
  programCount += 1;
  const logDir = process.env.MIVORA_E2E_LOG_DIR || home;
  const logFile = join(logDir, `program-${process.pid}-${programCount}.log`);
  const pidFile = join(home, 'program.pid');
  // A reused home still names the program that ran there before.
  await rm(pidFile, { force: true });
  const wrapper = join(home, 'mivora-wrapper.sh');
  await writeFile(wrapper, wrapperScript({ program, folders, env, pidFile, logFile }));
  await chmod(wrapper, kOwnerExecutableMode);

  const capabilities = {
    browserName: kBrowserName,
    'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] },
  };
  // Its own connections, so that closing them ends requests the driver never
  // answers and the test process can exit.
  const agent = new Agent({ keepAlive: true });
  let driver;
  try {
    driver = await openSession(webdriverUrl, capabilities, pidFile, agent);
  } catch (error) {
    agent.destroy();
    const failedPid = await readPidNow(pidFile);
    const inspector = inspectorReport(failedPid);
    await forceStop(failedPid ?? await readPid(pidFile));
    const output = await logTail(logFile);
    await removeFolder(home);
    throw new Error(`no WebDriver session for ${program}: ${error.message}${inspector}\nprogram output:\n${output}`);
  }

  let pid = null;
  let stopped = false;

  const stop = async () => {
    if (stopped) return;
    stopped = true;
    pid ??= await readPid(pidFile);
    await settleWithin(driver.quit().catch(() => {}), kQuitTimeoutMs);
    if (pid !== null && !(await waitForExit(pid, kExitAfterQuitTimeoutMs))) await forceStop(pid);
    agent.destroy();
    await removeFolder(home);
  };

  try {
    pid = await readPid(pidFile);
    await driver.manage().setTimeouts({ script: kScriptTimeoutMs });
    await waitForPage(driver);
  } catch (error) {
    await stop();
    throw error;
  }

  return {
    driver,
    dataDir: home,
    logFile,
    pid: () => pid,
    invoke: async (command, args = {}) =>
      decodeAnswer(await driver.executeAsyncScript(bridgeCallScript, command, encodeRequest(args))),
    stop,
  };
}

const kReportAnswerTimeoutMs = 10000;
const kReportFolderName = 'e2e-failures';

// Runs in the page: what it shows and where its focus is.
function pageStateScript() {
  const describe = (element) => {
    if (!(element instanceof Element)) return String(element);
    const label = element.getAttribute('aria-label');
    const classes = typeof element.className === 'string' ? element.className.trim().split(/\s+/).filter(Boolean) : [];
    return [element.tagName.toLowerCase(), ...classes.map((name) => `.${name}`), label === null ? '' : `[aria-label="${label}"]`].join('');
  };
  return {
    url: location.href,
    readyState: document.readyState,
    visibility: document.visibilityState,
    windowFocused: document.hasFocus(),
    focus: describe(document.activeElement),
    dialogs: [...document.querySelectorAll('dialog[open], [role="dialog"], [role="menu"], [role="alert"]')].map(describe),
    alerts: [...document.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent.slice(0, 300)),
  };
}

// Where a process waits, from the kernel's view of its threads: a page that
// stopped answering shows here what its processes are blocked on. One line
// per process: its main thread's state and wait, then the other threads
// counted by state and wait.
function threadWaits(pid) {
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const waitOf = (tid) => {
    const stat = read(`/proc/${pid}/task/${tid}/stat`);
    return `${stat.charAt(stat.lastIndexOf(')') + 2)} ${read(`/proc/${pid}/task/${tid}/wchan`)}`;
  };
  let threads;
  try {
    threads = readdirSync(`/proc/${pid}/task`);
  } catch {
    return `${pid}: gone`;
  }
  const others = new Map();
  for (const tid of threads) {
    if (tid === String(pid)) continue;
    const wait = waitOf(tid);
    others.set(wait, (others.get(wait) ?? 0) + 1);
  }
  const counted = [...others].map(([wait, count]) => `${wait} ×${count}`).join(', ');
  return `${pid} ${read(`/proc/${pid}/comm`)}: main ${waitOf(pid)}; others ${counted}`;
}

function reportFolder() {
  return process.env.MIVORA_E2E_REPORT_DIR || join(dirname(requiredEnv('MIVORA_PROGRAM')), kReportFolderName);
}

// The whole display as a person would see it, with the program's other
// windows (Quick Capture, the system's dialogs), and the window that has the
// focus: the page's own screenshot shows neither.
async function displayReport(folder, file) {
  const lines = [];
  try {
    lines.push(`active window: ${(await execFileText('xdotool', ['getactivewindow', 'getwindowname'])).trim()}`);
  } catch (error) {
    lines.push(`active window: none (${error.message.trim()})`);
  }
  try {
    await mkdir(folder, { recursive: true });
    await execFileText('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'x11grab', '-i', process.env.DISPLAY ?? ':0', '-frames:v', '1', '-y', file]);
    lines.push(`display: ${file}`);
  } catch (error) {
    lines.push(`display not captured: ${error.message.trim()}`);
  }
  return lines;
}

// Writes what a failed test leaves to read: the page's state, a screenshot of
// the window and, for the program and its web processes, where they wait.
// Each part is bounded in time, so a page that no longer answers is reported
// as such instead of holding the run.
async function reportFailure(app, testName) {
  const lines = [`---- failure report: ${testName}`];
  const state = await settleWithin(app.driver.executeScript(pageStateScript).catch((error) => `failed: ${error.message}`), kReportAnswerTimeoutMs);
  lines.push(`page: ${state === undefined ? `no answer within ${kReportAnswerTimeoutMs} ms` : JSON.stringify(state)}`);
  const folder = reportFolder();
  const stem = join(folder, `${basename(process.argv[1] ?? 'e2e', '.test.mjs')}-${process.pid}-${Date.now()}`);
  const shot = await settleWithin(app.driver.takeScreenshot().catch(() => undefined), kReportAnswerTimeoutMs);
  if (shot !== undefined) {
    try {
      await mkdir(folder, { recursive: true });
      await writeFile(`${stem}.png`, Buffer.from(shot, 'base64'));
      lines.push(`screenshot: ${stem}.png`);
    } catch (error) {
      lines.push(`screenshot not written: ${error.message}`);
    }
  } else {
    lines.push('screenshot: none taken');
  }
  lines.push(...await displayReport(folder, `${stem}-display.png`));
  const pid = app.pid();
  if (pid !== null) lines.push(...[pid, ...webProcessPids(pid)].map(threadWaits));
  console.error(lines.join('\n'));
}

// One program for the enclosing describe block: started before its first test
// and stopped after its last. Tests reach it as `handle.app`; a test that
// fails leaves a failure report in the output.
export function withProgram(options) {
  const handle = {};
  before(async () => {
    handle.app = await startProgram(options);
  });
  afterEach(async (context) => {
    if (context.passed || handle.app === undefined) return;
    await reportFailure(handle.app, context.name);
  });
  after(async () => {
    await handle.app?.stop();
  });
  return handle;
}

const kFrameFirstSaveTimeoutMs = 120000;
const kFramelessPageUrl = `${kAppOrigin}/capture.html`;

// The workspace page stores the workspace once as it opens and answers close
// requests itself. Tests that drive the store or the close protocol directly
// wait for that first save, then move the window to a page of the program
// that has no workspace frame, and work on from the revision it left.
// Resolves with that revision, read once the page is gone: a page the test
// worked on before may still save until then.
export async function quietWorkspace(app) {
  await app.driver.wait(async () => {
    const stored = await app.invoke('load_workspace');
    return stored.ok && stored.value !== null;
  }, kFrameFirstSaveTimeoutMs, 'the workspace page did not store the workspace as it opened');
  await app.driver.get(kFramelessPageUrl);
  await waitForPage(app.driver);
  return (await mustSucceed(app, 'load_workspace')).revision;
}

// The answer's value, failing the test with the refusal text when the command
// did not succeed.
export async function mustSucceed(app, command, args) {
  const answer = await app.invoke(command, args);
  assert.equal(answer.ok, true, `${command} failed: ${answer.error}`);
  return answer.value;
}

// ---- The desktop around the program: processes, X windows, direct starts.

const kMainWindowTitle = 'Dovanel';
const kWebProcessName = 'WebKitWebProces';  // /proc keeps 15 characters of a name
const kXdotoolTimeoutMs = 60000;

function execFileText(program, args) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { timeout: kXdotoolTimeoutMs }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${program} ${args.join(' ')}: ${error.message} ${stderr}`));
      else resolve(stdout);
    });
  });
}

/** Runs xdotool on the test display; resolves with its output lines. */
export async function xdotool(...args) {
  return (await execFileText('xdotool', args)).split('\n').filter((line) => line !== '');
}

// GTK names its hidden client-leader window like the window itself; only the
// windows the window manager manages carry WM_STATE.
async function isManaged(windowId) {
  return (await execFileText('xprop', ['-id', windowId, 'WM_STATE'])).includes('window state');
}

/** The managed X windows of process `pid` (all processes when null) titled exactly `title`. */
export async function managedWindowIds(pid, title) {
  // xdotool joins several conditions with "or" unless told otherwise.
  const owner = pid === null ? [] : ['--all', '--pid', String(pid)];
  let ids;
  try {
    ids = await xdotool('search', ...owner, '--name', `^${title}$`);
  } catch {
    return [];  // xdotool fails when nothing matches
  }
  const managed = await Promise.all(ids.map((id) => isManaged(id).catch(() => false)));
  return ids.filter((_, index) => managed[index]);
}

export function mainWindowIds(pid) {
  return managedWindowIds(pid, kMainWindowTitle);
}

/** Waits until process `pid` shows a managed window titled `title`; resolves with its id or null. */
export async function waitForManagedWindow(pid, title, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const [id] = await managedWindowIds(pid, title);
    if (id !== undefined) return id;
    if (Date.now() > deadline || !processIsRunning(pid)) return null;
    await sleep(kProcessPollIntervalMs);
  }
}

const kDialogTimeoutMs = 60000;
const kDialogGoneTimeoutMs = 10000;
const kDialogAttempts = 3;

async function windowGone(pid, title, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() <= deadline) {
    if ((await managedWindowIds(pid, title)).length === 0) return true;
    await sleep(kProcessPollIntervalMs);
  }
  return false;
}

/**
 * Answers the program's dialog titled `title` with `keys` (xdotool argument
 * lists). The dialogs are GTK's own, answered with the keyboard on the test
 * display as a person would. One that has just appeared may still be loading
 * and miss the first keys, so they go again while it stays open.
 */
export async function answerDialog(pid, title, keys) {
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

/** Keys that type `path` into a file chooser's location field and accept it. */
export const openPathKeys = (path) => [
  ['key', '--clearmodifiers', 'ctrl+l'],
  ['key', '--clearmodifiers', 'ctrl+a'],
  ['type', '--delay', '20', path],
  ['key', 'Return'],
];

/** Keys that replace a save dialog's file name with `path` and accept it. */
export const saveAsKeys = (path) => [['key', '--clearmodifiers', 'ctrl+a'], ['type', '--delay', '20', path], ['key', 'Return']];

/** The pids of the web processes the program `pid` started. */
export function webProcessPids(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number.parseInt(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1], 10);
      if (parent === pid && name === kWebProcessName) found.push(Number(entry));
    } catch {
      // the process ended while the list was read
    }
  }
  return found;
}

/** A private home for a program started with launchProgram; remove it with removeProgramHome. */
export async function createProgramHome() {
  const home = await mkdtemp(join(tmpdir(), 'mivora-e2e-'));
  const folders = homeFolders(home);
  await mkdir(folders.XDG_CACHE_HOME, { mode: kPrivateFolderMode });
  await mkdir(folders.XDG_CONFIG_HOME, { mode: kPrivateFolderMode });
  return home;
}

export const removeProgramHome = removeFolder;

/**
 * Starts the program without the driver, with the folders of `home` (a
 * startProgram dataDir, to share its data folder). `wrapper`, when given, is
 * a command that the program and its arguments are appended to and that
 * execs it, so the pid stays the program's. Returns {pid, exited, stop}:
 * exited resolves with {status, signal, stdout, stderr} once it has ended and
 * its output is closed; stop() kills it if it still runs.
 */
export function launchProgram({ home, env = {}, args = [], wrapper = [] }) {
  const [command, ...commandArgs] = [...wrapper, requiredEnv('MIVORA_PROGRAM'), ...args];
  const child = spawn(command, commandArgs, {
    env: { ...process.env, ...homeFolders(home), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => {
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
  return { pid: child.pid, exited, stop: () => forceStop(child.pid) };
}
