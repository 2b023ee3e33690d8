/**
 * The web edition's one way to the server: every call goes below "/v1/web/",
 * every failure is a `WebApiError` (or the browser's own error when the
 * network fails), and every failure reads as one of a few fixed texts.
 */

const API_BASE = '/v1/web/';
const CSRF_HEADER = 'X-Mivora-CSRF';
const NO_CONTENT_STATUS = 204;
/** The code of a failure whose answer named none. */
export const DEFAULT_ERROR_CODE = 'unavailable';

/** The one error type of the client; status 0 marks a failure found in the browser. */
export class WebApiError extends Error {
  readonly status: number;
  readonly code: string;

  constructor(status: number, code: string) {
    super(`${code} (${status})`);
    this.name = 'WebApiError';
    this.status = status;
    this.code = code;
  }
}

const ERROR_TEXTS: ReadonlyMap<string, string> = new Map([
  ['invalid_handle', 'Use 3–32 letters, digits, hyphens or underscores for your account name.'],
  ['handle_taken', 'That account name is already in use.'],
  ['registration_unavailable', 'Account creation is unavailable. Check the setup code if one is required.'],
  ['passkey_unsupported', 'Open Mivora in an HTTPS browser with passkey support.'],
  ['passkey_rejected', 'Mivora could not verify that account name and passkey.'],
  ['passkey_cancelled', 'The passkey request was cancelled.'],
  ['recovery_code_rejected', 'Mivora could not verify that account name and recovery code.'],
  ['capture_storage_unavailable', 'This browser could not save the capture locally. Your text is still in the composer.'],
  ['try_later', 'Too many sign-in attempts. Try again in a minute.'],
  ['invalid_media', 'This file format could not be opened. The draft is saved in this browser.'],
  ['media_storage_unavailable', 'File uploads are unavailable right now. The draft is saved in this browser.'],
  ['library_media_quota', 'Your library has reached its file limit. The draft is saved in this browser.'],
  ['annotation_target_missing', 'The linked material is unavailable. Your annotation is saved in this browser.'],
]);
const SERVER_FAILURE_TEXT = 'Mivora could not complete the request. Try again.';
const CONNECTION_FAILURE_TEXT = 'Mivora could not connect. Check your connection and try again.';
/** The name the browser gives a passkey prompt the user dismissed or that timed out. */
const PROMPT_REFUSED_NAME = 'NotAllowedError';

/** The browser's own errors are DOMExceptions, which not every engine makes instances of Error. */
function isPromptRefusal(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === PROMPT_REFUSED_NAME;
}

/** The text shown for any failure of the web edition's requests and flows. */
export function webErrorText(error: unknown): string {
  if (error instanceof WebApiError) return ERROR_TEXTS.get(error.code) ?? SERVER_FAILURE_TEXT;
  if (isPromptRefusal(error)) return ERROR_TEXTS.get('passkey_cancelled') ?? '';
  return CONNECTION_FAILURE_TEXT;
}

const MEDIA_HASH_PATTERN = /^[0-9a-f]{64}$/;

/** The address of a stored original, only for a well-formed media hash. */
export function webMediaUrl(hash: string): string | null {
  return MEDIA_HASH_PATTERN.test(hash) ? `${API_BASE}media/${hash}` : null;
}

/** A raw request below "/v1/web/", never answered from a cache. Rejects only when the network fails. */
export function webFetch(path: string, init: RequestInit & { csrf?: string } = {}): Promise<Response> {
  const { csrf, headers, ...rest } = init;
  const allHeaders = new Headers(headers);
  if (csrf !== undefined) allHeaders.set(CSRF_HEADER, csrf);
  return fetch(`${API_BASE}${path}`, { ...rest, headers: allHeaders, cache: 'no-store', credentials: 'same-origin' });
}

/** The error a non-success answer stands for: the body's `code`, else `defaultCode`. */
export async function failureOf(response: Response, defaultCode = DEFAULT_ERROR_CODE): Promise<WebApiError> {
  const code = await response.json().then(
    (body: unknown) => (isRecord(body) && typeof body.code === 'string' ? body.code : undefined),
    () => undefined,
  );
  return new WebApiError(response.status, code ?? defaultCode);
}

/** GET without a body, POST with one as JSON; answers the parsed JSON, or undefined for 204. */
export async function webRequest<T = unknown>(path: string, body?: unknown, csrf?: string): Promise<T> {
  const response = await webFetch(path, {
    method: body === undefined ? 'GET' : 'POST',
    ...(body !== undefined && { body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } }),
    ...(csrf !== undefined && { csrf }),
  });
  if (!response.ok) throw await failureOf(response);
  if (response.status === NO_CONTENT_STATUS) return undefined as T;
  return (await response.json()) as T;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A path segment made from an id. */
export function pathId(id: string): string {
  return encodeURIComponent(id);
}
