// @vitest-environment node
import { afterEach, describe, expect, test, vi } from 'vitest';
import { webErrorText, WebApiError, webMediaUrl, webRequest } from './request';
import { answer, installFakeServer } from './testing/fakeWebServer';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('webErrorText', () => {
  const cancelledByBrowser = Object.assign(new Error('The operation either timed out or was not allowed.'), {
    name: 'NotAllowedError',
  });
  test.each<[string, unknown, string]>([
    ['invalid_handle', new WebApiError(400, 'invalid_handle'), 'Use 3–32 letters, digits, hyphens or underscores for your account name.'],
    ['handle_taken', new WebApiError(409, 'handle_taken'), 'That account name is already in use.'],
    ['registration_unavailable', new WebApiError(403, 'registration_unavailable'), 'Account creation is unavailable. Check the setup code if one is required.'],
    ['passkey_unsupported', new WebApiError(0, 'passkey_unsupported'), 'Open Mivora in an HTTPS browser with passkey support.'],
    ['passkey_rejected', new WebApiError(401, 'passkey_rejected'), 'Mivora could not verify that account name and passkey.'],
    ['passkey_cancelled', new WebApiError(0, 'passkey_cancelled'), 'The passkey request was cancelled.'],
    ['recovery_code_rejected', new WebApiError(401, 'recovery_code_rejected'), 'Mivora could not verify that account name and recovery code.'],
    ['capture_storage_unavailable', new WebApiError(0, 'capture_storage_unavailable'), 'This browser could not save the capture locally. Your text is still in the composer.'],
    ['try_later', new WebApiError(429, 'try_later'), 'Too many sign-in attempts. Try again in a minute.'],
    ['invalid_media', new WebApiError(422, 'invalid_media'), 'This file format could not be opened. The draft is saved in this browser.'],
    ['media_storage_unavailable', new WebApiError(503, 'media_storage_unavailable'), 'File uploads are unavailable right now. The draft is saved in this browser.'],
    ['library_media_quota', new WebApiError(507, 'library_media_quota'), 'Your library has reached its file limit. The draft is saved in this browser.'],
    ['annotation_target_missing', new WebApiError(404, 'annotation_target_missing'), 'The linked material is unavailable. Your annotation is saved in this browser.'],
    ['unavailable', new WebApiError(500, 'unavailable'), 'Mivora could not complete the request. Try again.'],
    ['session_required', new WebApiError(401, 'session_required'), 'Mivora could not complete the request. Try again.'],
    ['snapshot_changed', new WebApiError(409, 'snapshot_changed'), 'Mivora could not complete the request. Try again.'],
    ['invalid_workspace', new WebApiError(422, 'invalid_workspace'), 'Mivora could not complete the request. Try again.'],
    ['a prototype member name as code', new WebApiError(400, 'constructor'), 'Mivora could not complete the request. Try again.'],
    ["the browser's refused passkey prompt", cancelledByBrowser, 'The passkey request was cancelled.'],
    ["the browser's refused prompt as a DOMException", new DOMException('not allowed', 'NotAllowedError'), 'The passkey request was cancelled.'],
    ['another DOMException', new DOMException('aborted', 'AbortError'), 'Mivora could not connect. Check your connection and try again.'],
    ['a network failure', new TypeError('Failed to fetch'), 'Mivora could not connect. Check your connection and try again.'],
    ['an invalid workspace document', new Error('Invalid Mivora archive. A board is incomplete.'), 'Mivora could not connect. Check your connection and try again.'],
    ['a thrown non-error', 'boom', 'Mivora could not connect. Check your connection and try again.'],
  ])('%s', (_name, error, text) => {
    expect(webErrorText(error)).toBe(text);
  });
});

describe('webRequest', () => {
  test('reads without a body and writes JSON with the CSRF header, never from a cache', async () => {
    const server = installFakeServer({ 'GET config': answer({ needs_code: false }), 'POST pair': answer({ code: 'X' }) });

    await expect(webRequest('config')).resolves.toEqual({ needs_code: false });
    await expect(webRequest('pair', { a: 1 }, 'token-1')).resolves.toEqual({ code: 'X' });

    const [read, write] = server.requests;
    expect(read).toMatchObject({ method: 'GET', json: undefined, cache: 'no-store' });
    expect(read?.headers.has('X-Mivora-CSRF')).toBe(false);
    expect(write).toMatchObject({ method: 'POST', json: { a: 1 }, cache: 'no-store' });
    expect(write?.headers.get('Content-Type')).toBe('application/json');
    expect(write?.headers.get('X-Mivora-CSRF')).toBe('token-1');
  });

  test.each<[string, number, unknown, number, string]>([
    ['the body names a code', 409, { code: 'handle_taken' }, 409, 'handle_taken'],
    ['the body names none', 500, { message: 'x' }, 500, 'unavailable'],
    ['the body is not JSON', 502, '<html>Bad gateway</html>', 502, 'unavailable'],
    ['the code is not text', 400, { code: 7 }, 400, 'unavailable'],
  ])('a failure whose %s', async (_name, status, body, expectedStatus, expectedCode) => {
    installFakeServer({ 'POST logout': answer(body, status) });

    const failure = await webRequest('logout', {}).catch((error: unknown) => error);

    expect(failure).toBeInstanceOf(WebApiError);
    expect(failure).toMatchObject({ status: expectedStatus, code: expectedCode });
  });

  test('a 204 answers nothing', async () => {
    installFakeServer({ 'POST logout': () => ({ status: 204 }) });
    await expect(webRequest('logout', {})).resolves.toBeUndefined();
  });
});

test.each<[string, string | null]>([
  ['a'.repeat(64), `/v1/web/media/${'a'.repeat(64)}`],
  ['0123456789abcdef'.repeat(4), `/v1/web/media/${'0123456789abcdef'.repeat(4)}`],
  ['a'.repeat(63), null],
  ['a'.repeat(65), null],
  ['A'.repeat(64), null],
  [`${'a'.repeat(63)}g`, null],
  [`../${'a'.repeat(61)}`, null],
  ['', null],
])('webMediaUrl(%j)', (hash, url) => {
  expect(webMediaUrl(hash)).toBe(url);
});
