// The answer of "Connect computer": the server address and the one-time code
// to type into the desktop app.

import type { PairingAnswer } from '../data/types';
import { Dialog } from '../../shell/controls';
import { CopyButton } from './CopyButton';

export const PAIRING_TITLE = 'Connect your computer';
export const PAIRING_GUIDE =
  'Open Sync in the desktop app and enter this server address and code. The code works once and expires in five minutes.';

export function PairingDialog({ answer, onClose }: { readonly answer: PairingAnswer; readonly onClose: () => void }) {
  return (
    <Dialog title={PAIRING_TITLE} closeLabel="Close pairing" showTitle={false} className="studio-dialog" onClose={onClose}>
      <h2>{PAIRING_TITLE}</h2>
      <p>{PAIRING_GUIDE}</p>
      <dl className="studio-pairing">
        <dt>Server address</dt>
        <dd className="studio-whole-text">{answer.server}</dd>
        <dt>Pairing code</dt>
        <dd className="studio-whole-text">{answer.code}</dd>
      </dl>
      <CopyButton text={answer.code} label="Copy code" />
    </Dialog>
  );
}
