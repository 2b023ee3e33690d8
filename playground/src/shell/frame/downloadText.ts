// A file handed to the browser's own download, for a page without the
// desktop shell's save dialog.

const DOWNLOAD_RELEASE_MS = 1000;

/** The address stays valid long enough for the download to start. */
export function downloadText(text: string, type: string, filename: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = window.document.createElement('a');
  link.href = url;
  link.download = filename;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_RELEASE_MS);
}
