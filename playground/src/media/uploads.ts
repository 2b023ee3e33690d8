// The two ways a page hands the media library a user's file, as both the
// workspace window and the Quick Capture page call them: the native open
// dialog, and a file the page holds (picked, dropped or pasted), sent whole
// up to 64 MiB and in 1 MiB chunks above that.

import { chooseOriginal, uploadOriginal, type StoredOriginal, type UploadFile } from '../shell/uploads';

export type { StoredOriginal, UploadFile };

/** Shows the native open dialog and stores the chosen file; null when cancelled. */
export function chooseOriginalFile(imagesOnly = false): Promise<StoredOriginal | null> {
  return chooseOriginal(imagesOnly);
}

/** Stores a page file as an original: {hash, mime, filename}. Fails with the native text. */
export function uploadOriginalFile(file: UploadFile): Promise<StoredOriginal> {
  return uploadOriginal(file);
}
