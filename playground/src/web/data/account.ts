/**
 * The account side of the web edition: session and configuration, the three
 * passkey flows, recovery codes, sign-out, paired devices and pairing a computer.
 */

import { createPasskey, requestAssertion, requirePasskeys } from './passkeys';
import { DEFAULT_ERROR_CODE, isRecord, pathId, WebApiError, webRequest } from './request';
import type { DeviceList, PairingAnswer, PasskeyMode, Session, WebConfig } from './types';

const UNAUTHORISED_STATUS = 401;

function isSession(value: unknown): value is Session {
  return (
    isRecord(value) &&
    ['library_id', 'title', 'handle', 'csrf'].every((name) => typeof value[name] === 'string')
  );
}

/** The signed-in session, or null when signed out. */
export async function fetchSession(): Promise<Session | null> {
  try {
    const answer = await webRequest('session');
    if (!isSession(answer)) throw new WebApiError(0, DEFAULT_ERROR_CODE);
    return answer;
  } catch (error) {
    if (error instanceof WebApiError && error.status === UNAUTHORISED_STATUS) return null;
    throw error;
  }
}

export async function fetchConfig(): Promise<WebConfig> {
  const answer = await webRequest('config');
  const flag = (name: string) => isRecord(answer) && answer[name] === true;
  return { needs_code: flag('needs_code'), can_register: flag('can_register'), mcp_enabled: flag('mcp_enabled') };
}

function startBody(mode: PasskeyMode, handle: string, code: string | undefined): Record<string, string> {
  if (mode === 'recover') return { handle, recovery_code: code ?? '' };
  if (mode === 'register' && code !== undefined) return { handle, bootstrap: code };
  return { handle };
}

function recoveryCodeOf(answer: unknown): string | undefined {
  return isRecord(answer) && typeof answer.recovery_code === 'string' ? answer.recovery_code : undefined;
}

/**
 * Signs in, creates an account or recovers one with a new passkey. Answers the
 * new session and, when the server made one, the recovery code to show once.
 */
export async function runPasskeyFlow(
  mode: PasskeyMode,
  handle: string,
  code?: string,
): Promise<{ session: Session; recoveryCode?: string }> {
  requirePasskeys();
  const options = await webRequest(`${mode}/start`, startBody(mode, handle, code));
  const credential = mode === 'login' ? await requestAssertion(options) : await createPasskey(options);
  const finishAnswer = await webRequest(`${mode}/finish`, credential);
  const session = await fetchSession();
  if (session === null) throw new WebApiError(UNAUTHORISED_STATUS, 'session_required');
  const recoveryCode = mode === 'login' ? undefined : recoveryCodeOf(finishAnswer);
  return recoveryCode === undefined ? { session } : { session, recoveryCode };
}

/** Confirms the passkey and answers the account's new recovery code, which replaces the old one. */
export async function replaceRecoveryCode(session: Session): Promise<string> {
  requirePasskeys();
  const options = await webRequest('recovery-code/start', {}, session.csrf);
  const assertion = await requestAssertion(options);
  const recoveryCode = recoveryCodeOf(await webRequest('recovery-code/finish', assertion, session.csrf));
  if (recoveryCode === undefined) throw new WebApiError(0, DEFAULT_ERROR_CODE);
  return recoveryCode;
}

/** Ends the session on the server; one the server no longer knows counts as ended. */
export async function signOut(session: Session): Promise<void> {
  try {
    await webRequest('logout', {}, session.csrf);
  } catch (error) {
    if (!(error instanceof WebApiError && error.status === UNAUTHORISED_STATUS)) throw error;
  }
}

export async function listDevices(): Promise<DeviceList> {
  const answer = await webRequest('devices');
  if (!isRecord(answer) || !Array.isArray(answer.devices)) throw new WebApiError(0, DEFAULT_ERROR_CODE);
  const recoveredAt = typeof answer.recovered_at === 'string' ? { recovered_at: answer.recovered_at } : {};
  return { devices: answer.devices as DeviceList['devices'], ...recoveredAt };
}

/** Revokes a paired computer and answers the list as it is now. */
export async function revokeDevice(session: Session, id: string): Promise<DeviceList> {
  await webRequest(`devices/${pathId(id)}/revoke`, {}, session.csrf);
  return listDevices();
}

/** A one-time pairing code for a computer, with the server address to type beside it. */
export async function pairMac(session: Session): Promise<PairingAnswer> {
  const answer = await webRequest('pair', {}, session.csrf);
  if (!isRecord(answer) || typeof answer.server !== 'string' || typeof answer.code !== 'string') {
    throw new WebApiError(0, DEFAULT_ERROR_CODE);
  }
  return { server: answer.server, code: answer.code };
}
