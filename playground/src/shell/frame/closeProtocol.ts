// The page's answer to a close of the workspace window. Native code never
// closes the window by itself: it forwards the request, and the page refuses
// while work runs or makes itself inert, saves, and only then asks native
// code to close (or to back up and install a waiting update). Any failure
// after the freeze gives the user a usable page back.

import { rejectionText, type Unsubscribe } from '../bridge';
import { beginClosing, endClosing } from '../closingGate';

export const CLOSE_REQUESTED_EVENT = 'workspace-close-requested';
export const UPDATE_DOWNLOAD_EVENT = 'workspace-update-download';
export const UPDATE_PAYLOAD = 'update';

export const RECORDING_REFUSAL = 'A voice note is recording';
export const BUSY_REFUSAL = 'Workspace is busy';
export const FINISH_BEFORE_CLOSING = 'Finish the current work before closing Mivora.';
export const FINISH_BEFORE_UPDATE = 'Finish the current work before installing the update.';
export const STOP_RECORDING_BEFORE_UPDATE = 'Stop and save the voice note before installing the update.';
export const UPDATE_INSTALL_LABEL = 'Backing up workspace and installing update';
export const UPDATE_CHECK_WARNING = 'Dovanel update check could not start.';

/** What the close protocol reads and drives in the frame. */
export interface CloseHost {
  isRecording(): boolean;
  /** A long task, a counted native call, a sync or a drag gesture. */
  isBusy(): boolean;
  openVoicePanel(): void;
  openCloseDialog(): void;
  showFileMessage(text: string): void;
  setBusyLabel(label: string): void;
  endText(): void;
  /** Makes the page's root inert (or usable again) and sets the frame's closing flag. */
  setFrozen(frozen: boolean): void;
  saveNow(): Promise<unknown>;
  closeWorkspace(): Promise<unknown>;
  installPreparedUpdate(): Promise<unknown>;
  cancelPreparedUpdate(): Promise<unknown>;
}

function dropUpdate(host: CloseHost): void {
  // The native side leaves its update state either way; a failure here has
  // nothing left for the user to act on.
  host.cancelPreparedUpdate().catch(() => undefined);
}

function freeze(host: CloseHost): void {
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  host.endText();
  beginClosing();
  host.setFrozen(true);
}

function thaw(host: CloseHost): void {
  endClosing();
  host.setFrozen(false);
}

/** Resolves once the native close or install has answered; fails when the page stays. */
export async function requestClose(host: CloseHost, update: boolean): Promise<void> {
  if (host.isRecording()) {
    if (update) dropUpdate(host);
    host.openVoicePanel();
    if (update) host.showFileMessage(STOP_RECORDING_BEFORE_UPDATE);
    else host.openCloseDialog();
    throw new Error(RECORDING_REFUSAL);
  }
  if (host.isBusy()) {
    if (update) dropUpdate(host);
    host.showFileMessage(update ? FINISH_BEFORE_UPDATE : FINISH_BEFORE_CLOSING);
    throw new Error(BUSY_REFUSAL);
  }
  freeze(host);
  let saved = false;
  try {
    await host.saveNow();
    saved = true;
    if (update) {
      host.setBusyLabel(UPDATE_INSTALL_LABEL);
      await host.installPreparedUpdate();
    } else {
      await host.closeWorkspace();
    }
  } catch (failure) {
    if (update) {
      host.setBusyLabel('');
      dropUpdate(host);
    }
    thaw(host);
    // A failed save shows itself through the save status and its alert.
    if (saved) host.showFileMessage(rejectionText(failure));
    throw failure;
  }
}

type Listen = (event: string, handler: (event: { readonly payload: unknown }) => void) => Promise<Unsubscribe>;

export interface CloseListenerHost {
  readonly listen: Listen;
  readonly requestClose: (update: boolean) => Promise<void>;
  readonly setUpdateDownloading: (downloading: boolean) => void;
  readonly checkForUpdates: () => Promise<unknown>;
}

/**
 * Subscribes to the close and update-download events, then asks once for the
 * launch update check. Returns the function that removes both subscriptions;
 * events and answers that arrive after it ran are dropped.
 */
export function installCloseListeners(host: CloseListenerHost): () => void {
  let mounted = true;
  let requestInProgress = false;
  const onClose = ({ payload }: { readonly payload: unknown }) => {
    if (!mounted || requestInProgress) return;
    requestInProgress = true;
    // Left set after a success: the window is going away.
    host.requestClose(payload === UPDATE_PAYLOAD).catch(() => {
      requestInProgress = false;
    });
  };
  const onDownload = ({ payload }: { readonly payload: unknown }) => {
    if (mounted) host.setUpdateDownloading(payload === true);
  };
  const subscriptions = [host.listen(CLOSE_REQUESTED_EVENT, onClose), host.listen(UPDATE_DOWNLOAD_EVENT, onDownload)];
  Promise.all(subscriptions)
    .then(() => (mounted ? host.checkForUpdates() : undefined))
    .catch((failure: unknown) => console.warn(UPDATE_CHECK_WARNING, failure));
  return () => {
    mounted = false;
    for (const subscription of subscriptions) {
      subscription.then((unsubscribe) => unsubscribe()).catch(() => undefined);
    }
  };
}
