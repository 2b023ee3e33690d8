// Starts the web edition's test server (with its sync test server) and a
// headless Chromium under its own ChromeDriver with a virtual passkey
// authenticator, and calls the web interface from a page of the server's own
// origin, as the edition's pages do.
//
// run.sh provides MIVORA_SYNC_TEST_SERVER (the sync test server program) and
// optionally MIVORA_WEB_DIST (the built front end).

import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';
import { Protocol, Transport, VirtualAuthenticatorOptions } from 'selenium-webdriver/lib/virtual_authenticator.js';

const kServerMain = resolve(dirname(fileURLToPath(import.meta.url)), '../web_server/main.mjs');
const kChromium = '/usr/bin/chromium';
const kChromeDriver = '/usr/bin/chromedriver';
const kScriptTimeoutMs = 120000;
const kStartupLines = 3;

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through run.sh`);
  return value;
}

/**
 * The running test server: `origin` (http://localhost:<port>), `control`
 * (the control port's origin, up while the main port is offline),
 * `syncAddress` (the sync test server) and stop().
 */
export async function startWebServer(extraArguments = []) {
  const args = [kServerMain, '--sync-server', requiredEnv('MIVORA_SYNC_TEST_SERVER'), ...extraArguments];
  if (process.env.MIVORA_WEB_DIST) args.push('--dist', process.env.MIVORA_WEB_DIST);
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = await new Promise((resolveLines, rejectLines) => {
    const read = [];
    const reader = createInterface({ input: child.stdout });
    child.once('exit', (code) => rejectLines(new Error(`the web test server ended with status ${code}`)));
    reader.on('line', (line) => {
      read.push(line.trim());
      if (read.length === kStartupLines) resolveLines(read);
    });
  });
  const exited = new Promise((resolveExit) => child.once('exit', resolveExit));
  return {
    origin: `http://localhost:${lines[0]}`,
    control: `http://127.0.0.1:${lines[1]}`,
    syncAddress: lines[2],
    async stop() {
      child.kill('SIGTERM');
      await exited;
    },
  };
}

/** Calls a "/test/…" switch from the test process through the control port. */
export async function testSwitch(server, path, body = {}) {
  const response = await fetch(`${server.control}/test/${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`/test/${path} answered ${response.status} ${text}`);
  return text === '' ? null : JSON.parse(text);
}

/** The library as the sync test server holds it: { id, epoch, entities }. */
export async function syncLibrary(server) {
  const response = await fetch(`${server.control}/test/library`);
  return response.json();
}

/** Waits until the sync server's library satisfies `check`; answers its entities. */
export function waitForLibrary(browser, server, check, what, timeoutMs) {
  return browser.driver.wait(async () => {
    const { entities } = await syncLibrary(server);
    return check(entities) ? entities : null;
  }, timeoutMs, `waiting for the library to hold ${what}`);
}

/** Headless Chromium with a virtual platform authenticator that verifies its user. */
export async function startBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'mivora-web-e2e-'));
  const options = new chrome.Options()
    .setChromeBinaryPath(kChromium)
    // The tests run as root in CI, where Chromium's sandbox cannot start.
    .addArguments('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', `--user-data-dir=${profile}`, '--window-size=1280,900');
  const driver = await new Builder()
    .forBrowser('chrome')
    .setChromeOptions(options)
    .setChromeService(new chrome.ServiceBuilder(kChromeDriver))
    .build();
  await driver.manage().setTimeouts({ script: kScriptTimeoutMs });
  const authenticator = new VirtualAuthenticatorOptions();
  authenticator.setProtocol(Protocol.CTAP2);
  authenticator.setTransport(Transport.INTERNAL);
  authenticator.setHasResidentKey(true);
  authenticator.setHasUserVerification(true);
  authenticator.setIsUserVerified(true);
  await driver.addVirtualAuthenticator(authenticator);
  return {
    driver,
    async stop() {
      await driver.quit();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** Opens a blank page of the server's origin, where the calls below run. */
export async function openServerPage(driver, server) {
  await driver.get(`${server.origin}/test/page`);
}

// Runs inside the page: one request as the edition's request function sends it.
const kCallScript = `
const [path, options, done] = arguments;
const headers = {};
if (options.csrf !== undefined) headers['X-Mivora-CSRF'] = options.csrf;
let body;
if (options.bytes !== undefined) {
  headers['Content-Type'] = 'application/octet-stream';
  body = Uint8Array.from(atob(options.bytes), (c) => c.charCodeAt(0));
} else if (options.body !== undefined) {
  headers['Content-Type'] = 'application/json';
  body = JSON.stringify(options.body);
}
const method = options.method ?? (body === undefined ? 'GET' : 'POST');
fetch('/v1/web/' + path, { method, headers, body, cache: 'no-store' })
  .then(async (response) => {
    const text = await response.text();
    let json = null;
    try { json = text === '' ? null : JSON.parse(text); } catch {}
    done({ status: response.status, json, text, headers: Object.fromEntries(response.headers) });
  })
  .catch((error) => done({ status: 0, error: String(error) }));
`;

/**
 * One request from the page: { status, json, text, headers }, or
 * { status: 0, error } when the browser could not reach the server.
 * `options` is { method, body, bytes (base64), csrf }.
 */
export function call(driver, path, options = {}) {
  return driver.executeAsyncScript(kCallScript, path, options);
}

// Runs inside the page: a passkey ceremony with the server's options, in their JSON forms.
const kPasskeyScript = `
const [mode, body, csrf, done] = arguments;
const write = (path, payload) => fetch('/v1/web/' + path, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', ...(csrf ? { 'X-Mivora-CSRF': csrf } : {}) },
  body: JSON.stringify(payload),
}).then(async (response) => ({ status: response.status, json: await response.json().catch(() => null) }));
(async () => {
  const started = await write(mode + '/start', body);
  if (started.status !== 200) return done({ stage: 'start', ...started });
  const creating = mode === 'register' || mode === 'recover';
  const credential = creating
    ? await navigator.credentials.create({ publicKey: PublicKeyCredential.parseCreationOptionsFromJSON(started.json.publicKey) })
    : await navigator.credentials.get({ publicKey: PublicKeyCredential.parseRequestOptionsFromJSON(started.json.publicKey) });
  const finished = await write(mode + '/finish', credential.toJSON());
  done({ stage: 'finish', ...finished });
})().catch((error) => done({ stage: 'browser', status: 0, error: error.name + ': ' + error.message }));
`;

/**
 * A passkey flow from the page: mode "register", "login", "recover" or
 * "recovery-code" with its start body; answers the finish step's
 * { stage, status, json }.
 */
export function passkeyFlow(driver, mode, body = {}, csrf = undefined) {
  return driver.executeAsyncScript(kPasskeyScript, mode, body, csrf ?? null);
}

/** Creates an account with a passkey and answers its session and recovery code. */
export async function createAccount(driver, handle) {
  const finished = await passkeyFlow(driver, 'register', { handle });
  if (finished.status !== 200) throw new Error(`creating ${handle} failed: ${JSON.stringify(finished)}`);
  const session = await call(driver, 'session');
  return { session: session.json, recoveryCode: finished.json.recovery_code };
}

/** A PNG picture written by ffmpeg, as a user's image tool writes one. */
export async function makePng(folder, name, size = '64x48') {
  const file = join(folder, name);
  await new Promise((resolveRun, rejectRun) => {
    const tool = spawn('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=1`, '-frames:v', '1', '-y', file], { stdio: 'inherit' });
    tool.once('error', rejectRun);
    tool.once('exit', (code) => (code === 0 ? resolveRun() : rejectRun(new Error(`ffmpeg ended with status ${code}`))));
  });
  return file;
}
