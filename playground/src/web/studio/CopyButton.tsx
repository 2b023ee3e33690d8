// A button that copies a text and reads "Copied" once the clipboard took it.

import { useState } from 'react';

export const COPIED = 'Copied';

export function writeClipboard(text: string): Promise<void> {
  const clipboard = navigator.clipboard as Clipboard | undefined;
  return clipboard === undefined ? Promise.reject(new Error('clipboard unavailable')) : clipboard.writeText(text);
}

export function CopyButton({ text, label }: { readonly text: string; readonly label: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    writeClipboard(text).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return (
    <button type="button" className="studio-button" onClick={copy}>
      {copied ? COPIED : label}
    </button>
  );
}
