// The sign-in page with its three passkey modes: open an existing studio,
// create one (with a setup code when the server asks for one), or recover one
// with the saved recovery code.

import { useState, type FormEvent } from 'react';
import type { PasskeyMode, Session, WebConfig } from '../data/types';
import type { WebClient } from './webClient';

export const HANDLE_PATTERN = '[A-Za-z0-9_\\-]{3,32}';
const HANDLE_MIN_CHARS = 3;
const HANDLE_MAX_CHARS = 32;

const HEADINGS: Readonly<Record<PasskeyMode, string>> = {
  register: 'Create your studio',
  recover: 'Recover your studio',
  login: 'Open your studio',
};

const SUBMIT_LABELS: Readonly<Record<PasskeyMode, string>> = {
  register: 'Create with a passkey',
  recover: 'Set a new passkey',
  login: 'Sign in with a passkey',
};

export const WAITING_FOR_PASSKEY = 'Waiting for your passkey…';
export const RECOVER_HINT = 'Use your saved code to create a new passkey. Existing sessions and paired computers will need to reconnect.';

export function firstMode(config: WebConfig): PasskeyMode {
  return config.needs_code ? 'register' : 'login';
}

function CodeField({ mode, needsCode }: { readonly mode: PasskeyMode; readonly needsCode: boolean }) {
  if (mode === 'recover') {
    return (
      <>
        <p className="studio-hint">{RECOVER_HINT}</p>
        <label className="studio-field">
          Recovery code
          <input type="password" name="code" spellCheck={false} required />
        </label>
      </>
    );
  }
  if (mode === 'register' && needsCode) {
    return (
      <label className="studio-field">
        Setup code
        <input type="password" name="code" required />
      </label>
    );
  }
  return null;
}

export interface SignInPageProps {
  readonly client: WebClient;
  readonly config: WebConfig;
  readonly onSignedIn: (session: Session, recoveryCode: string | undefined) => void;
}

export function SignInPage({ client, config, onSignedIn }: SignInPageProps) {
  const [mode, setMode] = useState<PasskeyMode>(() => firstMode(config));
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);

  const switchTo = (next: PasskeyMode) => {
    setMode(next);
    setError('');
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (running) return;
    const fields = new FormData(event.currentTarget);
    const handle = String(fields.get('handle') ?? '');
    const code = fields.get('code');
    setRunning(true);
    setError('');
    client.runPasskeyFlow(mode, handle, code === null ? undefined : String(code)).then(
      ({ session, recoveryCode }) => onSignedIn(session, recoveryCode),
      (failure: unknown) => {
        setRunning(false);
        setError(client.errorText(failure));
      },
    );
  };

  return (
    <main className="studio-login">
      <form className="studio-login-card" onSubmit={submit}>
        <span className="studio-wordmark">Mivora</span>
        <h1>{HEADINGS[mode]}</h1>
        <label className="studio-field">
          Account name
          <input
            name="handle"
            autoComplete="username"
            autoCapitalize="none"
            spellCheck={false}
            minLength={HANDLE_MIN_CHARS}
            maxLength={HANDLE_MAX_CHARS}
            pattern={HANDLE_PATTERN}
            required
          />
        </label>
        <CodeField key={mode} mode={mode} needsCode={config.needs_code} />
        {error === '' ? null : (
          <p role="alert" className="studio-error">
            {error}
          </p>
        )}
        <button type="submit" className="studio-button studio-primary" disabled={running}>
          {running ? WAITING_FOR_PASSKEY : SUBMIT_LABELS[mode]}
        </button>
        <div className="studio-login-modes">
          {mode === 'login' ? (
            <>
              {config.can_register ? (
                <button type="button" className="studio-link-button" disabled={running} onClick={() => switchTo('register')}>
                  Create an account
                </button>
              ) : null}
              <button type="button" className="studio-link-button" disabled={running} onClick={() => switchTo('recover')}>
                Use recovery code
              </button>
            </>
          ) : (
            <button type="button" className="studio-link-button" disabled={running} onClick={() => switchTo('login')}>
              Sign in instead
            </button>
          )}
        </div>
      </form>
    </main>
  );
}
