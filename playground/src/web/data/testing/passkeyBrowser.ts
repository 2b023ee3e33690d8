/**
 * The browser's passkey interface as a test controls it: a secure page, a
 * `PublicKeyCredential` class (with or without the JSON parsers newer
 * browsers have) and `navigator.credentials` whose prompts answer what the
 * test says.
 */

import { vi } from 'vitest';

export interface PasskeyBrowser {
  /** What the next prompt answers: a credential, null (no credential), or an error to throw. */
  nextCredential: (kind: 'create' | 'get') => unknown;
  /** The options each prompt was given. */
  readonly prompts: { kind: 'create' | 'get'; publicKey: Record<string, unknown> }[];
}

function bytes(text: string): ArrayBuffer {
  return new TextEncoder().encode(text).buffer as ArrayBuffer;
}

/** A credential as a browser without `toJSON` gives it: binary fields as ArrayBuffers. */
export function fakeCredential(kind: 'create' | 'get'): unknown {
  const response =
    kind === 'create'
      ? { clientDataJSON: bytes('client-data'), attestationObject: bytes('attestation'), getTransports: () => ['internal'] }
      : { clientDataJSON: bytes('client-data'), authenticatorData: bytes('auth-data'), signature: bytes('sig'), userHandle: bytes('user-1') };
  return {
    id: 'cred-1',
    rawId: bytes('raw-id'),
    type: 'public-key',
    authenticatorAttachment: 'platform',
    response,
    getClientExtensionResults: () => ({}),
  };
}

export function installPasskeyBrowser(options: { secure?: boolean; jsonParsers?: boolean } = {}): PasskeyBrowser {
  const browser: PasskeyBrowser = { nextCredential: fakeCredential, prompts: [] };
  const prompt = (kind: 'create' | 'get') => async (request: { publicKey: Record<string, unknown> }) => {
    browser.prompts.push({ kind, publicKey: request.publicKey });
    const answer = browser.nextCredential(kind);
    if (answer instanceof Error) throw answer;
    return answer;
  };
  class FakePublicKeyCredential {}
  if (options.jsonParsers === true) {
    Object.assign(FakePublicKeyCredential, {
      parseCreationOptionsFromJSON: (json: Record<string, unknown>) => ({ parsedByBrowser: true, ...json }),
      parseRequestOptionsFromJSON: (json: Record<string, unknown>) => ({ parsedByBrowser: true, ...json }),
    });
  }
  vi.stubGlobal('isSecureContext', options.secure ?? true);
  vi.stubGlobal('PublicKeyCredential', FakePublicKeyCredential);
  vi.stubGlobal('navigator', { ...navigator, credentials: { create: prompt('create'), get: prompt('get') } });
  return browser;
}
