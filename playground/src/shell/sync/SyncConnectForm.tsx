// Pairing a workspace with a sync server, or pairing it again after the
// server refused its device credential. The browser's own constraint checks
// are the only validation: the native side tells a pairing code from a
// device token and checks the address.

import { useRef, type FormEvent } from 'react';

export const CONNECT_TEXTS = {
  firstLead: 'Use the code from Connect computer in your Mivora account to sync this workspace’s boards and notes.',
  reconnectLead:
    'Get a fresh code from Connect computer in the same library. Mivora saves a local recovery copy before opening the server version.',
  server: 'Server address',
  token: 'Pairing code or device token',
  cancel: 'Cancel',
  connecting: 'Connecting…',
  reconnect: 'Save copy and reconnect',
  connect: 'Connect workspace',
} as const;

const SERVER_PLACEHOLDER = 'https://sync.example.com';

export interface SyncConnectFormProps {
  /** The address the server field starts with. */
  readonly origin: string;
  readonly busy: boolean;
  readonly reconnect: boolean;
  readonly cancel?: () => void;
  readonly connect: (origin: string, token: string) => void;
}

export function SyncConnectForm({ origin, busy, reconnect, cancel, connect }: SyncConnectFormProps) {
  const serverRef = useRef<HTMLInputElement>(null);
  const tokenRef = useRef<HTMLInputElement>(null);

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const server = serverRef.current;
    const token = tokenRef.current;
    if (server === null || token === null) return;
    const typedToken = token.value;
    // A failed attempt needs the code typed again: a pairing code is used once.
    token.value = '';
    connect(server.value, typedToken);
  };

  const submitLabel = busy ? CONNECT_TEXTS.connecting : reconnect ? CONNECT_TEXTS.reconnect : CONNECT_TEXTS.connect;
  return (
    <form className="sync-connect" onSubmit={submit}>
      <p>{reconnect ? CONNECT_TEXTS.reconnectLead : CONNECT_TEXTS.firstLead}</p>
      <label>
        {CONNECT_TEXTS.server}
        <input ref={serverRef} type="url" name="server" required defaultValue={origin} placeholder={SERVER_PLACEHOLDER} />
      </label>
      <label>
        {CONNECT_TEXTS.token}
        <input ref={tokenRef} type="password" name="token" required autoComplete="off" spellCheck={false} />
      </label>
      <div className="workspace-utility-actions">
        {cancel === undefined ? null : (
          <button type="button" disabled={busy} onClick={cancel}>
            {CONNECT_TEXTS.cancel}
          </button>
        )}
        <button type="submit" disabled={busy}>
          {submitLabel}
        </button>
      </div>
    </form>
  );
}
