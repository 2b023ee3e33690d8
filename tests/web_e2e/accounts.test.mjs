// Accounts end to end: passkeys made and checked for real by a browser's
// authenticator, sessions, the CSRF token on writes, recovery, and a
// pairing code that the sync server itself accepts.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { call, createAccount, openServerPage, passkeyFlow, startBrowser, startWebServer, testSwitch } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startWebServer(['--title', 'Field notes']);
  browser = await startBrowser();
  await openServerPage(browser.driver, server);
});

after(async () => {
  await browser?.stop();
  await server?.stop();
});

test('an account made with a passkey signs out and back in with it', async () => {
  const { driver } = browser;
  assert.equal((await call(driver, 'session')).status, 401);
  const { session, recoveryCode } = await createAccount(driver, 'ada_l');
  assert.equal(session.handle, 'ada_l');
  assert.equal(session.title, 'Field notes');
  assert.match(session.library_id, /^[0-9a-f-]{36}$/);
  assert.match(recoveryCode, /^[A-Z0-9]{5}(-[A-Z0-9]{5}){3}$/);

  // The session cookie is out of the page's reach.
  assert.equal(await driver.executeScript('return document.cookie'), '');

  assert.equal((await call(driver, 'logout', { body: {}, csrf: session.csrf })).status, 204);
  assert.equal((await call(driver, 'session')).status, 401);

  const signedIn = await passkeyFlow(driver, 'login', { handle: 'ada_l' });
  assert.equal(signedIn.status, 200, JSON.stringify(signedIn));
  const again = await call(driver, 'session');
  assert.equal(again.json.handle, 'ada_l');
  assert.notEqual(again.json.csrf, session.csrf);

  const taken = await passkeyFlow(driver, 'register', { handle: 'ADA_L' });
  assert.deepEqual([taken.stage, taken.status, taken.json.code], ['start', 409, 'handle_taken']);
  // The authenticator offers ada_l's passkey, which must not open another account.
  const stranger = await passkeyFlow(driver, 'login', { handle: 'nobody' });
  assert.deepEqual([stranger.stage, stranger.status, stranger.json.code], ['finish', 403, 'passkey_rejected']);
  assert.equal((await call(driver, 'session')).json.handle, 'ada_l');
});

test('writes without the session\'s CSRF token are refused and change nothing', async () => {
  const { driver } = browser;
  const { json: session } = await call(driver, 'session');
  const cases = [
    { name: 'no token', options: { body: {} } },
    { name: 'another token', options: { body: {}, csrf: 'x'.repeat(session.csrf.length) } },
  ];
  for (const { name, options } of cases) {
    for (const path of ['pair', 'logout', 'inbox', 'recovery-code/start']) {
      const answer = await call(driver, path, options);
      assert.deepEqual([answer.status, answer.json?.code], [403, 'csrf_rejected'], `${path} with ${name}`);
    }
    const upload = await call(driver, `media/${'0'.repeat(64)}`, { method: 'PUT', bytes: btoa('x'), ...options, body: undefined });
    assert.equal(upload.status, 403, `media upload with ${name}`);
  }
  assert.equal((await call(driver, 'session')).status, 200, 'the refused sign-out left the session');
  const plainForm = await call(driver, 'pair', { method: 'POST', csrf: session.csrf });
  assert.equal(plainForm.status, 415, 'a write must be JSON');
});

/** Pairs a device with the sync server as the desktop program does; answers the HTTP response. */
function pairDevice(address, code) {
  return fetch(new URL('v1/devices/pair', address), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ code }),
  });
}

/** The status the sync server answers a paired device's library request with. */
async function librarySyncStatus(address, token) {
  return (await fetch(new URL('v1/library', address), { headers: { authorization: `Bearer ${token}` } })).status;
}

test('a pairing code from "Connect computer" pairs a device with the sync server once', async () => {
  const { driver } = browser;
  const { json: session } = await call(driver, 'session');
  const paired = await call(driver, 'pair', { body: {}, csrf: session.csrf });
  assert.equal(paired.status, 200);
  assert.equal(paired.json.server, server.syncAddress);
  assert.match(paired.json.code, /^pair1\./);

  const pairOnce = () => pairDevice(paired.json.server, paired.json.code);
  const first = await pairOnce();
  assert.equal(first.status, 200);
  const { token } = await first.json();
  const identity = await fetch(new URL('v1/library', paired.json.server), { headers: { authorization: `Bearer ${token}` } });
  assert.equal((await identity.json()).id, session.library_id);
  assert.equal((await pairOnce()).status, 401, 'a code works once');

  const listed = await call(driver, 'devices');
  assert.equal(listed.json.devices.length, 1);
  const [device] = listed.json.devices;
  assert.equal(device.active, true);
  const revoked = await call(driver, `devices/${encodeURIComponent(device.id)}/revoke`, { body: {}, csrf: session.csrf });
  assert.equal(revoked.status, 200);
  assert.equal((await call(driver, 'devices')).json.devices[0].active, false);
  assert.equal(await librarySyncStatus(paired.json.server, token), 401, 'the revoked device can no longer sync');
});

test('revoking a computer that has not paired yet spends its code', async () => {
  const { driver } = browser;
  const { json: session } = await call(driver, 'session');
  const paired = await call(driver, 'pair', { body: {}, csrf: session.csrf });
  const { devices } = (await call(driver, 'devices')).json;
  const waiting = devices.find((device) => device.active);
  assert.equal((await call(driver, `devices/${encodeURIComponent(waiting.id)}/revoke`, { body: {}, csrf: session.csrf })).status, 200);
  assert.equal((await pairDevice(paired.json.server, paired.json.code)).status, 401);
});

test('the recovery code sets a new passkey, replaces itself and ends the other sessions', async () => {
  const { driver } = browser;
  const { recoveryCode } = await createAccount(driver, 'grace-h');
  const { json: oldSession } = await call(driver, 'session');
  await testSwitch(server, 'devices', { label: 'Studio computer', last_seen: '2026-12-01T10:00:00Z' });
  const pairing = (await call(driver, 'pair', { body: {}, csrf: oldSession.csrf })).json;
  const { token: macToken } = await (await pairDevice(pairing.server, pairing.code)).json();

  const wrong = await passkeyFlow(driver, 'recover', { handle: 'grace-h', recovery_code: 'AAAAA-AAAAA-AAAAA-AAAAA' });
  assert.deepEqual([wrong.stage, wrong.status, wrong.json.code], ['start', 403, 'recovery_code_rejected']);

  const recovered = await passkeyFlow(driver, 'recover', { handle: 'grace-h', recovery_code: recoveryCode.toLowerCase() });
  assert.equal(recovered.status, 200, JSON.stringify(recovered));
  const newCode = recovered.json.recovery_code;
  assert.notEqual(newCode, recoveryCode);
  const { json: session } = await call(driver, 'session');
  assert.notEqual(session.csrf, oldSession.csrf);
  const devices = (await call(driver, 'devices')).json;
  assert.ok(devices.recovered_at);
  assert.ok(devices.devices.every((device) => !device.active), 'paired computers must reconnect');
  assert.equal(await librarySyncStatus(pairing.server, macToken), 401, 'and cannot sync until they do');

  const spent = await passkeyFlow(driver, 'recover', { handle: 'grace-h', recovery_code: recoveryCode });
  assert.equal(spent.status, 403, 'the old code no longer works');

  const replaced = await passkeyFlow(driver, 'recovery-code', {}, session.csrf);
  assert.equal(replaced.status, 200, JSON.stringify(replaced));
  assert.notEqual(replaced.json.recovery_code, newCode);
  const stale = await passkeyFlow(driver, 'recover', { handle: 'grace-h', recovery_code: newCode });
  assert.equal(stale.status, 403);
});

test('a setup code gates account creation', async () => {
  const { driver } = browser;
  await testSwitch(server, 'setup-code', { code: 'orchard-42' });
  assert.equal((await call(driver, 'config')).json.needs_code, true);
  const refused = await passkeyFlow(driver, 'register', { handle: 'no_code', bootstrap: 'wrong' });
  assert.deepEqual([refused.status, refused.json.code], [403, 'registration_unavailable']);
  const made = await passkeyFlow(driver, 'register', { handle: 'with_code', bootstrap: 'orchard-42' });
  assert.equal(made.status, 200, JSON.stringify(made));
  const invalid = await passkeyFlow(driver, 'register', { handle: 'a b', bootstrap: 'orchard-42' });
  assert.deepEqual([invalid.status, invalid.json.code], [400, 'invalid_handle']);
});
