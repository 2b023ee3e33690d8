import { Check, Download, X } from 'lucide-react';
import { SAVE_ERROR_LEAD, SAVE_STATUS, SAVED_LOCALLY, type StatusLine } from './statusLine';

const ICON_SIZE_PX = 14;
export const UPDATE_DOWNLOAD_TEXT = 'Downloading and verifying the Dovanel update…';

/** The screen-reader region that repeats every announcement. */
export function AnnouncementRegion({ text }: { readonly text: string }) {
  return (
    <div className="sr-only" role="status" aria-live="polite">
      {text}
    </div>
  );
}

export function StatusLineView({ line }: { readonly line: StatusLine }) {
  if (line.text === '') return null;
  return (
    <>
      <span className="quiet-save" title={line.tooltip}>
        {line.text === SAVED_LOCALLY ? (
          <>
            <Check size={ICON_SIZE_PX} aria-hidden="true" />
            <span className="sr-only">{line.text}</span>
          </>
        ) : (
          line.text
        )}
      </span>
      <span className="nav-divider" aria-hidden="true" />
    </>
  );
}

function CloseIcon({ label, onClick }: { readonly label: string; readonly onClick: () => void }) {
  return (
    <button type="button" className="notice-icon-button" aria-label={label} onClick={onClick}>
      <X size={ICON_SIZE_PX} aria-hidden="true" />
    </button>
  );
}

export interface NoticesProps {
  readonly busyLabel: string;
  readonly fileMessage: string;
  readonly updateDownloading: boolean;
  readonly captureNotice: string;
  readonly saveError: string;
  readonly saveStatus: string;
  readonly onDismissFileMessage: () => void;
  readonly onCancelUpdateDownload: () => void;
  readonly onOpenInbox: () => void;
  readonly onDismissCapture: () => void;
  readonly onRetrySave: () => void;
  readonly onExportCopy: () => void;
}

function BusyFileNotice({
  busyLabel,
  fileMessage,
  updateDownloading,
  onDismissFileMessage,
  onCancelUpdateDownload,
}: NoticesProps) {
  if (busyLabel === '' && fileMessage === '' && !updateDownloading) return null;
  let text = UPDATE_DOWNLOAD_TEXT;
  if (busyLabel !== '') text = `${busyLabel}…`;
  else if (fileMessage !== '') text = fileMessage;
  const downloadShown = busyLabel === '' && fileMessage === '';
  return (
    <aside className="interaction-hint floating-surface" role="status">
      <span>{text}</span>
      {fileMessage === '' ? null : <CloseIcon label="Dismiss file message" onClick={onDismissFileMessage} />}
      {downloadShown ? (
        <button type="button" className="notice-text-button" onClick={onCancelUpdateDownload}>
          Cancel
        </button>
      ) : null}
    </aside>
  );
}

function CaptureNotice({ captureNotice, busyLabel, fileMessage, onOpenInbox, onDismissCapture }: NoticesProps) {
  if (captureNotice === '' || busyLabel !== '' || fileMessage !== '') return null;
  return (
    <aside className="interaction-hint floating-surface capture-notice" role="status">
      <span>{captureNotice}</span>
      <button type="button" className="notice-text-button" onClick={onOpenInbox}>
        Open Inbox
      </button>
      <CloseIcon label="Dismiss capture message" onClick={onDismissCapture} />
    </aside>
  );
}

function SaveErrorNotice({ saveError, saveStatus, onRetrySave, onExportCopy }: NoticesProps) {
  if (saveError === '') return null;
  return (
    <aside className="interaction-hint floating-surface workspace-save-error" role="alert">
      <span>{`${SAVE_ERROR_LEAD}${saveError}`}</span>
      <button
        type="button"
        className="retry-workspace-save"
        disabled={saveStatus === SAVE_STATUS.saving}
        onClick={onRetrySave}
      >
        Retry save
      </button>
      <button type="button" className="notice-icon-button" aria-label="Export a copy" title="Export a copy" onClick={onExportCopy}>
        <Download size={ICON_SIZE_PX} aria-hidden="true" />
      </button>
    </aside>
  );
}

/** The floating notices; the save alert sits above the shared place of the others. */
export function Notices(props: NoticesProps) {
  return (
    <div className="frame-notices">
      <SaveErrorNotice {...props} />
      <div className="frame-notice-stack">
        <CaptureNotice {...props} />
        <BusyFileNotice {...props} />
      </div>
    </div>
  );
}
