// The line under the navigation: how many captures wait in this browser, the
// current notice, and the pending and failed captures with their draft text.

import type { FailedCapture, OfflineCapture } from '../data/types';
import { writeClipboard } from './CopyButton';

export const DRAFT_COPIED = 'Draft text copied.';
export const DRAFT_NOT_COPIED = 'Select the draft text to copy it.';

export function pendingText(count: number): string {
  if (count === 0) return '';
  return `${count} ${count === 1 ? 'capture' : 'captures'} saved here and waiting to upload. `;
}

function fileNameOf(capture: OfflineCapture): string | undefined {
  const name = capture.file === undefined ? undefined : (capture.file as { name?: unknown }).name;
  return typeof name === 'string' && name !== '' ? name : undefined;
}

export interface NoticeLineProps {
  readonly notice: string;
  readonly pending: readonly OfflineCapture[];
  readonly failed: readonly FailedCapture[];
  readonly notify: (text: string) => void;
}

function CopyDraft({ text, notify }: { readonly text: string; readonly notify: (text: string) => void }) {
  const copy = () => {
    writeClipboard(text).then(
      () => notify(DRAFT_COPIED),
      () => notify(DRAFT_NOT_COPIED),
    );
  };
  return (
    <button type="button" className="studio-button" onClick={copy}>
      Copy draft text
    </button>
  );
}

export function NoticeLine({ notice, pending, failed, notify }: NoticeLineProps) {
  if (notice === '' && pending.length === 0 && failed.length === 0) return null;
  return (
    <div className="studio-notices">
      {notice === '' && pending.length === 0 ? null : (
        <p className="studio-notice" role="status">
          {pendingText(pending.length)}
          {notice}
        </p>
      )}
      {pending.length === 0 ? null : (
        <details className="studio-pending">
          <summary>Pending captures</summary>
          <ul>
            {pending.map((capture) => (
              <li key={capture.id}>
                {fileNameOf(capture) === undefined ? null : <strong>{fileNameOf(capture)}</strong>} <span className="studio-draft">{capture.body}</span>
                <CopyDraft text={capture.body} notify={notify} />
              </li>
            ))}
          </ul>
        </details>
      )}
      {failed.length === 0 ? null : (
        <ul className="studio-failed">
          {failed.map((failure) => (
            <li key={failure.id}>
              {failure.fileName === undefined ? null : `${failure.fileName}. `}
              {failure.text}
              {failure.body === undefined ? null : (
                <details>
                  <summary>View draft text</summary>
                  <p className="studio-draft">{failure.body}</p>
                  <CopyDraft text={failure.body} notify={notify} />
                </details>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
