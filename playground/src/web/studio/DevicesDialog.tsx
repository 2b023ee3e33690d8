// Devices and recovery: the computers paired with this library, with the
// revocation of their access, and the account's recovery code.

import { useEffect, useState } from 'react';
import type { Device, DeviceList, Session } from '../data/types';
import { Dialog } from '../../shell/controls';
import { RecoveryCodeView } from './RecoveryCode';
import type { WebClient } from './webClient';

export const DEVICES_TITLE = 'Devices and recovery';
export const LOADING_DEVICES = 'Loading devices…';
export const DEVICES_UNAVAILABLE = 'Device list unavailable.';
export const NO_DEVICES = 'No computers have connected to this library.';
export const WAITING_FOR_FIRST_SYNC = 'Waiting for first sync';
export const ACCESS_REVOKED = 'Access revoked';
export const NEW_CODE_GUIDE = 'Create a new recovery code with your passkey. This replaces the previous code.';

type Devices = { readonly phase: 'loading' } | { readonly phase: 'failed' } | { readonly phase: 'ready'; readonly list: DeviceList };

export function deviceState(device: Device): string {
  if (!device.active) return ACCESS_REVOKED;
  if (device.last_seen === undefined) return WAITING_FOR_FIRST_SYNC;
  const seen = Date.parse(device.last_seen);
  return Number.isFinite(seen) ? `Last used ${new Date(seen).toLocaleString()}` : WAITING_FOR_FIRST_SYNC;
}

function replacedOn(recoveredAt: string | undefined): string | undefined {
  if (recoveredAt === undefined) return undefined;
  const time = Date.parse(recoveredAt);
  return Number.isFinite(time) ? `Passkey replaced on ${new Date(time).toLocaleDateString()}` : undefined;
}

export interface DevicesDialogProps {
  readonly client: WebClient;
  readonly session: Session;
  readonly mcpEnabled: boolean;
  readonly onOpenMcp: () => void;
  readonly onClose: () => void;
}

function DeviceRow({ device, busy, onRevoke }: { readonly device: Device; readonly busy: boolean; readonly onRevoke: () => void }) {
  const [confirming, setConfirming] = useState(false);
  return (
    <li className="studio-device">
      <span className="studio-device-label">{device.label}</span>
      <span className="studio-device-state">{deviceState(device)}</span>
      {!device.active ? null : confirming ? (
        <>
          <button type="button" className="studio-button" disabled={busy} onClick={() => setConfirming(false)}>
            Cancel
          </button>
          <button type="button" className="studio-button studio-danger" disabled={busy} onClick={onRevoke}>
            Revoke access
          </button>
        </>
      ) : (
        <button type="button" className="studio-button" disabled={busy} onClick={() => setConfirming(true)}>
          Remove access
        </button>
      )}
    </li>
  );
}

export function DevicesDialog({ client, session, mcpEnabled, onOpenMcp, onClose }: DevicesDialogProps) {
  const [devices, setDevices] = useState<Devices>({ phase: 'loading' });
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState('');
  const [newCode, setNewCode] = useState<string | undefined>(undefined);

  useEffect(() => {
    let current = true;
    client.listDevices().then(
      (list) => current && setDevices({ phase: 'ready', list }),
      () => current && setDevices({ phase: 'failed' }),
    );
    return () => {
      current = false;
    };
  }, [client]);

  const run = <T,>(action: () => Promise<T>, done: (value: T) => void) => {
    if (busy) return;
    setBusy(true);
    setFailure('');
    action().then(
      (value) => {
        setBusy(false);
        done(value);
      },
      (error: unknown) => {
        setBusy(false);
        setFailure(client.errorText(error));
      },
    );
  };
  const revoke = (id: string) => run(() => client.revokeDevice(session, id), (list) => setDevices({ phase: 'ready', list }));
  const replaceCode = () => run(() => client.replaceRecoveryCode(session), setNewCode);
  const replaced = devices.phase === 'ready' ? replacedOn(devices.list.recovered_at) : undefined;

  return (
    <Dialog title={DEVICES_TITLE} closeLabel="Close devices and recovery" showTitle={false} className="studio-dialog" onClose={onClose}>
      <h2>{DEVICES_TITLE}</h2>
      {mcpEnabled ? (
        <button type="button" className="studio-button" onClick={onOpenMcp}>
          MCP access and proposals
        </button>
      ) : null}
      <section aria-label="Connected computers">
        <h3>Connected computers</h3>
        {devices.phase === 'loading' ? <p role="status">{LOADING_DEVICES}</p> : null}
        {devices.phase === 'failed' ? <p>{DEVICES_UNAVAILABLE}</p> : null}
        {devices.phase === 'ready' && devices.list.devices.length === 0 ? <p>{NO_DEVICES}</p> : null}
        {devices.phase === 'ready' && devices.list.devices.length > 0 ? (
          <ul className="studio-devices">
            {devices.list.devices.map((device) => (
              <DeviceRow key={device.id} device={device} busy={busy} onRevoke={() => revoke(device.id)} />
            ))}
          </ul>
        ) : null}
      </section>
      <section aria-label="Account recovery">
        <h3>Account recovery</h3>
        {replaced === undefined ? null : <p>{replaced}</p>}
        {newCode !== undefined ? (
          <RecoveryCodeView code={newCode} />
        ) : (
          <>
            <p>{NEW_CODE_GUIDE}</p>
            <button type="button" className="studio-button" disabled={busy} onClick={replaceCode}>
              Create a new recovery code
            </button>
          </>
        )}
      </section>
      {failure === '' ? null : (
        <p role="alert" className="studio-error">
          {failure}
        </p>
      )}
    </Dialog>
  );
}
