import { afterEach, describe, expect, test, vi } from 'vitest';
import { fetchConfig, fetchSession, pairMac, replaceRecoveryCode, revokeDevice, runPasskeyFlow, signOut } from './account';
import { base64UrlToBytes, bytesToBase64Url } from './passkeys';
import { webErrorText, WebApiError } from './request';
import { answer, installFakeServer, type FakeRoute } from './testing/fakeWebServer';
import { installPasskeyBrowser } from './testing/passkeyBrowser';
import type { PasskeyMode, Session } from './types';

const SESSION: Session = { library_id: 'lib-1', title: 'Studio', handle: 'ada', csrf: 'csrf-1' };
const CREATION_OPTIONS = {
  challenge: 'Y2hhbGxlbmdl',
  rp: { name: 'Mivora' },
  user: { id: 'dXNlci0x', name: 'ada', displayName: 'ada' },
  pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
  excludeCredentials: [{ type: 'public-key', id: 'b2xkLWNyZWQ' }],
};
const REQUEST_OPTIONS = { challenge: 'Y2hhbGxlbmdl', allowCredentials: [{ type: 'public-key', id: 'cmF3LWlk' }] };

afterEach(() => {
  vi.unstubAllGlobals();
});

function accountServer(extra: Record<string, FakeRoute> = {}) {
  return installFakeServer({
    'POST login/start': answer({ publicKey: REQUEST_OPTIONS }),
    'POST register/start': answer({ publicKey: CREATION_OPTIONS }),
    'POST recover/start': answer({ publicKey: CREATION_OPTIONS }),
    'POST login/finish': answer({ recovery_code: 'never-shown' }),
    'POST register/finish': answer({ recovery_code: 'RC-NEW' }),
    'POST recover/finish': answer({ recovery_code: 'RC-RECOVERED' }),
    'GET session': answer(SESSION),
    ...extra,
  });
}

function text(buffer: unknown): string {
  return new TextDecoder().decode(buffer as Uint8Array);
}

describe('runPasskeyFlow', () => {
  test.each<[PasskeyMode, string | undefined, unknown, 'create' | 'get', string | undefined]>([
    ['login', undefined, { handle: 'ada' }, 'get', undefined],
    ['register', 'SETUP', { handle: 'ada', bootstrap: 'SETUP' }, 'create', 'RC-NEW'],
    ['register', undefined, { handle: 'ada' }, 'create', 'RC-NEW'],
    ['recover', 'RC-OLD', { handle: 'ada', recovery_code: 'RC-OLD' }, 'create', 'RC-RECOVERED'],
  ])('%s with code %j', async (mode, code, startBody, prompt, recoveryCode) => {
    const server = accountServer();
    const browser = installPasskeyBrowser();

    const result = await runPasskeyFlow(mode, 'ada', code);

    expect(server.requestsTo(`POST ${mode}/start`)[0]?.json).toEqual(startBody);
    expect(browser.prompts.map((entry) => entry.kind)).toEqual([prompt]);
    const finish = server.requestsTo(`POST ${mode}/finish`)[0]?.json;
    expect(finish).toMatchObject({ id: 'cred-1', rawId: bytesToBase64Url(new TextEncoder().encode('raw-id')), type: 'public-key' });
    expect(result).toEqual(recoveryCode === undefined ? { session: SESSION } : { session: SESSION, recoveryCode });
  });

  test('without JSON parsers in the browser, options and credentials are converted here', async () => {
    accountServer();
    const browser = installPasskeyBrowser();

    await runPasskeyFlow('register', 'ada', 'SETUP');

    const options = browser.prompts[0]?.publicKey ?? {};
    expect(text(options.challenge)).toBe('challenge');
    expect(text((options.user as { id: unknown }).id)).toBe('user-1');
    expect(text((options.excludeCredentials as { id: unknown }[])[0]?.id)).toBe('old-cred');
    expect(options.rp).toEqual({ name: 'Mivora' });
  });

  test('an assertion travels with every binary field in base64url', async () => {
    const server = accountServer();
    const browser = installPasskeyBrowser();

    await runPasskeyFlow('login', 'ada');

    expect(text((browser.prompts[0]?.publicKey.allowCredentials as { id: unknown }[])[0]?.id)).toBe('raw-id');
    const response = (server.requestsTo('POST login/finish')[0]?.json as { response: Record<string, string> }).response;
    expect(Object.fromEntries(Object.entries(response).map(([name, value]) => [name, text(base64UrlToBytes(value))]))).toEqual({
      clientDataJSON: 'client-data',
      authenticatorData: 'auth-data',
      signature: 'sig',
      userHandle: 'user-1',
    });
  });

  test("a browser's own JSON parsing and serialising is used when it has them", async () => {
    const server = accountServer();
    const browser = installPasskeyBrowser({ jsonParsers: true });
    browser.nextCredential = () => ({ toJSON: () => ({ id: 'from-browser' }) });

    await runPasskeyFlow('login', 'ada');

    expect(browser.prompts[0]?.publicKey).toMatchObject({ parsedByBrowser: true, challenge: 'Y2hhbGxlbmdl' });
    expect(server.requestsTo('POST login/finish')[0]?.json).toEqual({ id: 'from-browser' });
  });

  test.each<[string, () => void, string]>([
    ['an insecure page', () => installPasskeyBrowser({ secure: false }), 'Open Mivora in an HTTPS browser with passkey support.'],
    [
      'a prompt that returns no credential',
      () => {
        installPasskeyBrowser().nextCredential = () => null;
      },
      'The passkey request was cancelled.',
    ],
    [
      'a prompt the user dismissed',
      () => {
        installPasskeyBrowser().nextCredential = () => Object.assign(new Error('not allowed'), { name: 'NotAllowedError' });
      },
      'The passkey request was cancelled.',
    ],
  ])('%s fails before anything is finished', async (_name, setUp, expectedText) => {
    const server = accountServer();
    setUp();

    const failure = await runPasskeyFlow('login', 'ada').catch((error: unknown) => error);

    expect(webErrorText(failure)).toBe(expectedText);
    expect(server.requestsTo('POST login/finish')).toHaveLength(0);
  });

  test('a finished flow without a session afterwards is "session_required"', async () => {
    accountServer({ 'GET session': answer({ code: 'session_required' }, 401) });
    installPasskeyBrowser();

    await expect(runPasskeyFlow('login', 'ada')).rejects.toMatchObject({ status: 401, code: 'session_required' });
  });

  test("the server's refusal reaches the sign-in page as its text", async () => {
    accountServer({ 'POST login/finish': answer({ code: 'passkey_rejected' }, 401) });
    installPasskeyBrowser();

    const failure = await runPasskeyFlow('login', 'ada').catch((error: unknown) => error);
    expect(webErrorText(failure)).toBe('Mivora could not verify that account name and passkey.');
  });
});

test('a new recovery code confirms the passkey with CSRF on both steps', async () => {
  const server = installFakeServer({
    'POST recovery-code/start': answer({ publicKey: REQUEST_OPTIONS }),
    'POST recovery-code/finish': answer({ recovery_code: 'RC-2' }),
  });
  installPasskeyBrowser();

  await expect(replaceRecoveryCode(SESSION)).resolves.toBe('RC-2');
  expect(server.requests.map((request) => [request.path, request.headers.get('X-Mivora-CSRF')])).toEqual([
    ['recovery-code/start', 'csrf-1'],
    ['recovery-code/finish', 'csrf-1'],
  ]);
});

describe('session, devices and pairing', () => {
  test('a 401 for the session means signed out; other failures stay failures', async () => {
    installFakeServer({ 'GET session': answer({ code: 'session_required' }, 401) });
    await expect(fetchSession()).resolves.toBeNull();

    installFakeServer({ 'GET session': answer({}, 503) });
    await expect(fetchSession()).rejects.toBeInstanceOf(WebApiError);
  });

  test('the configuration reads only true as on', async () => {
    installFakeServer({ 'GET config': answer({ needs_code: true, can_register: 'yes' }) });
    await expect(fetchConfig()).resolves.toEqual({ needs_code: true, can_register: false, mcp_enabled: false });
  });

  test.each<[string, number]>([
    ['ends the session', 204],
    ['counts a session the server forgot as ended', 401],
  ])('signing out %s', async (_name, status) => {
    const server = installFakeServer({ 'POST logout': () => ({ status }) });

    await expect(signOut(SESSION)).resolves.toBeUndefined();
    expect(server.requests[0]?.headers.get('X-Mivora-CSRF')).toBe('csrf-1');
  });

  test('revoking a device asks for the list again, with the id encoded in the path', async () => {
    const server = installFakeServer({
      'POST devices/*': () => ({ status: 204 }),
      'GET devices': answer({ devices: [{ id: 'mac/1', label: 'Computer', active: false }], recovered_at: '2026-01-02T03:04:05Z' }),
    });

    const list = await revokeDevice(SESSION, 'mac/1');

    expect(list).toEqual({ devices: [{ id: 'mac/1', label: 'Computer', active: false }], recovered_at: '2026-01-02T03:04:05Z' });
    expect(server.requests.map((request) => `${request.method} ${request.path}`)).toEqual(['POST devices/mac%2F1/revoke', 'GET devices']);
  });

  test('pairing answers the server address and code', async () => {
    const server = installFakeServer({ 'POST pair': answer({ server: 'https://sync.example', code: 'ABCD-1234', extra: 1 }) });

    await expect(pairMac(SESSION)).resolves.toEqual({ server: 'https://sync.example', code: 'ABCD-1234' });
    expect(server.requests[0]?.headers.get('X-Mivora-CSRF')).toBe('csrf-1');
  });
});
