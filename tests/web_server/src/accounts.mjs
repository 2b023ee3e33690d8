// Accounts of the library's web edition: passkeys checked for real, sessions
// with their CSRF token, and the recovery code, of which only a salted hash
// is kept. Every call answers a value ({ ok: true, ... } or
// { ok: false, status, code }); nothing here throws.

import { randomBytes, scryptSync, timingSafeEqual } from 'node:crypto';
import {
  generateAuthenticationOptions,
  generateRegistrationOptions,
  verifyAuthenticationResponse,
  verifyRegistrationResponse,
} from '@simplewebauthn/server';

const kHandlePattern = /^[A-Za-z0-9_-]{3,32}$/;
const kCeremonyLifetimeMs = 5 * 60 * 1000;
const kRecoveryAlphabet = 'ABCDEFGHJKMNPQRSTVWXYZ23456789';
const kRecoveryGroups = 4;
const kRecoveryGroupLength = 5;
const kRecoveryHashBytes = 32;
const kRelyingPartyName = 'Mivora';

function refusal(status, code) {
  return { ok: false, status, code };
}

function randomToken() {
  return randomBytes(32).toString('base64url');
}

function newRecoveryCode() {
  const groups = [];
  for (let group = 0; group < kRecoveryGroups; group += 1) {
    let text = '';
    for (const byte of randomBytes(kRecoveryGroupLength)) text += kRecoveryAlphabet[byte % kRecoveryAlphabet.length];
    groups.push(text);
  }
  return groups.join('-');
}

function normalizedRecoveryCode(code) {
  return code.toUpperCase().replace(/[\s-]/g, '');
}

function hashRecoveryCode(code, salt = randomBytes(16)) {
  return { salt, hash: scryptSync(normalizedRecoveryCode(code), salt, kRecoveryHashBytes) };
}

function recoveryCodeMatches(stored, code) {
  const { hash } = hashRecoveryCode(code, stored.salt);
  return timingSafeEqual(hash, stored.hash);
}

export class Accounts {
  /** `relyingParty` is { id, origins }: the passkeys' domain and the page origins allowed. */
  constructor(relyingParty) {
    this.relyingParty = relyingParty;
    this.accounts = new Map();
    this.sessions = new Map();
    this.ceremonies = new Map();
    this.setupCode = null;
    this.canRegister = true;
    this.onRecovered = () => {};
  }

  accountOf(handle) {
    return this.accounts.get(handle.toLowerCase());
  }

  beginCeremony(kind, handle, options, extra = {}) {
    const id = randomToken();
    this.ceremonies.set(id, { kind, handle, challenge: options.challenge, expires: Date.now() + kCeremonyLifetimeMs, ...extra });
    return { ok: true, ceremony: id, options };
  }

  /** The ceremony of that kind, used up by this call. */
  takeCeremony(id, kind) {
    const ceremony = this.ceremonies.get(id ?? '');
    this.ceremonies.delete(id ?? '');
    if (ceremony === undefined || ceremony.kind !== kind || ceremony.expires < Date.now()) return undefined;
    return ceremony;
  }

  async creationOptions(handle, userId, excluded) {
    return generateRegistrationOptions({
      rpName: kRelyingPartyName,
      rpID: this.relyingParty.id,
      userName: handle,
      userID: userId,
      attestationType: 'none',
      excludeCredentials: excluded.map((passkey) => ({ id: passkey.id, transports: passkey.transports })),
      authenticatorSelection: { residentKey: 'preferred', userVerification: 'preferred' },
    });
  }

  async requestOptions(passkeys) {
    return generateAuthenticationOptions({
      rpID: this.relyingParty.id,
      allowCredentials: passkeys.map((passkey) => ({ id: passkey.id, transports: passkey.transports })),
      userVerification: 'preferred',
    });
  }

  async verifyNewPasskey(ceremony, response) {
    try {
      const result = await verifyRegistrationResponse({
        response,
        expectedChallenge: ceremony.challenge,
        expectedOrigin: this.relyingParty.origins,
        expectedRPID: this.relyingParty.id,
        requireUserVerification: false,
      });
      if (!result.verified) return undefined;
      const { credential } = result.registrationInfo;
      return { id: credential.id, publicKey: credential.publicKey, counter: credential.counter, transports: credential.transports ?? [] };
    } catch {
      return undefined;
    }
  }

  async verifyAssertion(ceremony, account, response) {
    const passkey = account?.passkeys.find((candidate) => candidate.id === response?.id);
    if (passkey === undefined) return false;
    try {
      const result = await verifyAuthenticationResponse({
        response,
        expectedChallenge: ceremony.challenge,
        expectedOrigin: this.relyingParty.origins,
        expectedRPID: this.relyingParty.id,
        credential: passkey,
        requireUserVerification: false,
      });
      if (!result.verified) return false;
      passkey.counter = result.authenticationInfo.newCounter;
      return true;
    } catch {
      return false;
    }
  }

  openSession(handle) {
    const token = randomToken();
    this.sessions.set(token, { handle, csrf: randomToken() });
    return token;
  }

  /** The session of a cookie's token, or undefined. */
  session(token) {
    return token === undefined ? undefined : this.sessions.get(token);
  }

  endSession(token) {
    this.sessions.delete(token);
  }

  endSessionsOf(handle) {
    for (const [token, session] of this.sessions) if (session.handle === handle) this.sessions.delete(token);
  }

  async startRegistration(handle, bootstrap) {
    if (typeof handle !== 'string' || !kHandlePattern.test(handle)) return refusal(400, 'invalid_handle');
    if (!this.canRegister) return refusal(403, 'registration_unavailable');
    if (this.setupCode !== null && bootstrap !== this.setupCode) return refusal(403, 'registration_unavailable');
    if (this.accountOf(handle) !== undefined) return refusal(409, 'handle_taken');
    const userId = randomBytes(16);
    return this.beginCeremony('register', handle, await this.creationOptions(handle, userId, []), { userId });
  }

  async finishRegistration(ceremonyId, response) {
    const ceremony = this.takeCeremony(ceremonyId, 'register');
    if (ceremony === undefined) return refusal(403, 'passkey_rejected');
    const passkey = await this.verifyNewPasskey(ceremony, response);
    if (passkey === undefined) return refusal(403, 'passkey_rejected');
    if (this.accountOf(ceremony.handle) !== undefined) return refusal(409, 'handle_taken');
    const recoveryCode = newRecoveryCode();
    this.accounts.set(ceremony.handle.toLowerCase(), {
      handle: ceremony.handle,
      userId: ceremony.userId,
      passkeys: [passkey],
      recovery: hashRecoveryCode(recoveryCode),
      recoveredAt: null,
    });
    return { ok: true, token: this.openSession(ceremony.handle), recoveryCode };
  }

  async startLogin(handle) {
    if (typeof handle !== 'string' || !kHandlePattern.test(handle)) return refusal(400, 'invalid_handle');
    // An unknown name gets options too, so the answer does not tell which names exist.
    const account = this.accountOf(handle);
    return this.beginCeremony('login', handle, await this.requestOptions(account?.passkeys ?? []));
  }

  async finishLogin(ceremonyId, response) {
    const ceremony = this.takeCeremony(ceremonyId, 'login');
    const account = ceremony && this.accountOf(ceremony.handle);
    if (!ceremony || !(await this.verifyAssertion(ceremony, account, response))) return refusal(403, 'passkey_rejected');
    return { ok: true, token: this.openSession(account.handle) };
  }

  async startRecovery(handle, code) {
    if (typeof handle !== 'string' || !kHandlePattern.test(handle)) return refusal(400, 'invalid_handle');
    const account = this.accountOf(handle);
    if (account === undefined || typeof code !== 'string' || !recoveryCodeMatches(account.recovery, code)) {
      return refusal(403, 'recovery_code_rejected');
    }
    return this.beginCeremony('recover', account.handle, await this.creationOptions(account.handle, account.userId, []));
  }

  /** A new passkey replaces every old one; old sessions end and paired devices must reconnect. */
  async finishRecovery(ceremonyId, response) {
    const ceremony = this.takeCeremony(ceremonyId, 'recover');
    const account = ceremony && this.accountOf(ceremony.handle);
    if (!account) return refusal(403, 'recovery_code_rejected');
    const passkey = await this.verifyNewPasskey(ceremony, response);
    if (passkey === undefined) return refusal(403, 'passkey_rejected');
    const recoveryCode = newRecoveryCode();
    account.passkeys = [passkey];
    account.recovery = hashRecoveryCode(recoveryCode);
    account.recoveredAt = new Date().toISOString();
    this.endSessionsOf(account.handle);
    await this.onRecovered(account.handle);
    return { ok: true, token: this.openSession(account.handle), recoveryCode };
  }

  async startCodeReplacement(session) {
    const account = this.accountOf(session.handle);
    if (account === undefined) return refusal(401, 'session_required');
    return this.beginCeremony('recovery-code', account.handle, await this.requestOptions(account.passkeys));
  }

  async finishCodeReplacement(session, ceremonyId, response) {
    const ceremony = this.takeCeremony(ceremonyId, 'recovery-code');
    const account = this.accountOf(session.handle);
    if (!ceremony || ceremony.handle !== session.handle || !(await this.verifyAssertion(ceremony, account, response))) {
      return refusal(403, 'passkey_rejected');
    }
    const recoveryCode = newRecoveryCode();
    account.recovery = hashRecoveryCode(recoveryCode);
    return { ok: true, recoveryCode };
  }

  /** When the account's passkey was last replaced, or null. */
  recoveredAt(handle) {
    return this.accountOf(handle)?.recoveredAt ?? null;
  }
}
