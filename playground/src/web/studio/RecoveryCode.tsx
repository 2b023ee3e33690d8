// A new recovery code, shown once: on its own dialog after an account was
// created or recovered, and inside the devices dialog after a replacement.

import { Dialog } from '../../shell/controls';
import { CopyButton } from './CopyButton';

export const RECOVERY_CODE_TITLE = 'Save your recovery code';

export function RecoveryCodeView({ code }: { readonly code: string }) {
  return (
    <div className="studio-recovery-code">
      <p>Keep this code somewhere you can reach without your passkey.</p>
      <output className="studio-whole-text" aria-label="Recovery code">
        {code}
      </output>
      <CopyButton text={code} label="Copy recovery code" />
    </div>
  );
}

export function RecoveryCodeDialog({ code, onClose }: { readonly code: string; readonly onClose: () => void }) {
  return (
    <Dialog title={RECOVERY_CODE_TITLE} closeLabel="Close recovery code" showTitle={false} className="studio-dialog" onClose={onClose}>
      <h2>{RECOVERY_CODE_TITLE}</h2>
      <RecoveryCodeView code={code} />
      <button type="button" className="studio-button studio-primary" onClick={onClose}>
        I saved the code
      </button>
    </Dialog>
  );
}
