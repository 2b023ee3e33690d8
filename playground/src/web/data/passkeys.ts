/**
 * The browser's passkey prompts, spoken in the JSON forms the server uses:
 * options arrive with their binary fields as base64url text and credentials
 * leave the same way. Browsers that parse and serialise these forms
 * themselves do so; for the others a small converter covers the fields the
 * prompts need.
 */

import { DEFAULT_ERROR_CODE, isRecord, WebApiError } from './request';

type JsonOptions = Record<string, unknown>;

interface JsonParsingCredential {
  parseCreationOptionsFromJSON?: (options: JsonOptions) => PublicKeyCredentialCreationOptions;
  parseRequestOptionsFromJSON?: (options: JsonOptions) => PublicKeyCredentialRequestOptions;
}

/** Passkeys need a secure page and the browser's credential interface. */
export function passkeysOffered(): boolean {
  return (
    window.isSecureContext === true &&
    typeof window.PublicKeyCredential === 'function' &&
    typeof navigator.credentials?.create === 'function' &&
    typeof navigator.credentials.get === 'function'
  );
}

export function requirePasskeys(): void {
  if (!passkeysOffered()) throw new WebApiError(0, 'passkey_unsupported');
}

export function base64UrlToBytes(text: string): Uint8Array<ArrayBuffer> {
  const padded = text.replace(/-/g, '+').replace(/_/g, '/').padEnd(Math.ceil(text.length / 4) * 4, '=');
  return Uint8Array.from(atob(padded), (character) => character.charCodeAt(0));
}

/** Buffers may come from another realm (a frame, an extension), so they are recognised by their tag, not by `instanceof`. */
function isBinary(value: unknown): value is ArrayBuffer | ArrayBufferView {
  return ArrayBuffer.isView(value) || Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

export function bytesToBase64Url(bytes: ArrayBuffer | ArrayBufferView): string {
  const view = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  let binary = '';
  for (const byte of view) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function withBinaryField(record: unknown, name: string): unknown {
  if (!isRecord(record) || typeof record[name] !== 'string') return record;
  return { ...record, [name]: base64UrlToBytes(record[name]) };
}

function withCredentialIds(options: JsonOptions, listName: string): JsonOptions {
  const list = options[listName];
  if (!Array.isArray(list)) return options;
  return { ...options, [listName]: list.map((descriptor) => withBinaryField(descriptor, 'id')) };
}

/** The creation options in the form `navigator.credentials.create` takes. */
export function creationOptionsFromJson(options: JsonOptions): PublicKeyCredentialCreationOptions {
  const parser = (window.PublicKeyCredential as unknown as JsonParsingCredential).parseCreationOptionsFromJSON;
  if (parser !== undefined) return parser.call(window.PublicKeyCredential, options);
  const converted = withCredentialIds(withBinaryField(options, 'challenge') as JsonOptions, 'excludeCredentials');
  return { ...converted, user: withBinaryField(options.user, 'id') } as unknown as PublicKeyCredentialCreationOptions;
}

/** The request options in the form `navigator.credentials.get` takes. */
export function requestOptionsFromJson(options: JsonOptions): PublicKeyCredentialRequestOptions {
  const parser = (window.PublicKeyCredential as unknown as JsonParsingCredential).parseRequestOptionsFromJSON;
  if (parser !== undefined) return parser.call(window.PublicKeyCredential, options);
  const converted = withCredentialIds(withBinaryField(options, 'challenge') as JsonOptions, 'allowCredentials');
  return converted as unknown as PublicKeyCredentialRequestOptions;
}

type AnyResponse = Partial<AuthenticatorAttestationResponse & AuthenticatorAssertionResponse>;

/** The response's fields, binary ones as base64url; what a browser lacks is left out. */
function responseJson(response: AnyResponse): JsonOptions {
  const json: JsonOptions = {};
  const binary = (name: string, value: unknown) => {
    if (isBinary(value)) json[name] = bytesToBase64Url(value);
  };
  binary('clientDataJSON', response.clientDataJSON);
  binary('attestationObject', response.attestationObject);
  binary('authenticatorData', response.authenticatorData ?? response.getAuthenticatorData?.());
  binary('signature', response.signature);
  binary('userHandle', response.userHandle);
  binary('publicKey', response.getPublicKey?.());
  const algorithm = response.getPublicKeyAlgorithm?.();
  if (typeof algorithm === 'number') json.publicKeyAlgorithm = algorithm;
  const transports = response.getTransports?.();
  if (Array.isArray(transports)) json.transports = transports;
  return json;
}

/** The credential in the JSON form the server verifies. */
export function credentialToJson(credential: PublicKeyCredential): JsonOptions {
  if (typeof credential.toJSON === 'function') return credential.toJSON() as unknown as JsonOptions;
  return {
    id: credential.id,
    rawId: bytesToBase64Url(credential.rawId),
    type: credential.type,
    authenticatorAttachment: credential.authenticatorAttachment ?? undefined,
    clientExtensionResults: credential.getClientExtensionResults?.() ?? {},
    response: responseJson(credential.response as AnyResponse),
  };
}

function publicKeyOf(answer: unknown): JsonOptions {
  if (isRecord(answer) && isRecord(answer.publicKey)) return answer.publicKey;
  throw new WebApiError(0, DEFAULT_ERROR_CODE);
}

function promptAnswer(credential: Credential | null): JsonOptions {
  if (credential === null) throw new WebApiError(0, 'passkey_cancelled');
  return credentialToJson(credential as PublicKeyCredential);
}

/** Asks the browser for an assertion with a start answer's `publicKey` options. */
export async function requestAssertion(startAnswer: unknown): Promise<JsonOptions> {
  const publicKey = requestOptionsFromJson(publicKeyOf(startAnswer));
  return promptAnswer(await navigator.credentials.get({ publicKey }));
}

/** Asks the browser to create a passkey with a start answer's `publicKey` options. */
export async function createPasskey(startAnswer: unknown): Promise<JsonOptions> {
  const publicKey = creationOptionsFromJson(publicKeyOf(startAnswer));
  return promptAnswer(await navigator.credentials.create({ publicKey }));
}
