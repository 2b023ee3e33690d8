// Images kept in the media library, read as data URLs. Previews and posters
// are small and shown again and again (cards, link previews, players), so
// their answers are kept for a while; an original can be large, so only its
// read in flight is shared. A failed read is forgotten, so that the next
// showing tries again.

import { useEffect, useState } from 'react';
import { isDesktopShell } from '../shell/bridge';
import { readImage } from '../shell/workspaceCalls';

export const PREVIEW_IMAGES_KEPT = 64;

const previewImages = new Map<string, Promise<string>>();
const originalImageReads = new Map<string, Promise<string>>();

/** A preview's or poster's data URL; rejects when the library cannot give it. */
export function previewImage(hash: string): Promise<string> {
  const known = previewImages.get(hash);
  if (known !== undefined) return known;
  // The oldest entry goes first, whether or not it was asked for since.
  while (previewImages.size >= PREVIEW_IMAGES_KEPT) {
    const oldest = previewImages.keys().next().value;
    if (oldest === undefined) break;
    previewImages.delete(oldest);
  }
  const read = readImage(hash);
  previewImages.set(hash, read);
  read.catch(() => {
    if (previewImages.get(hash) === read) previewImages.delete(hash);
  });
  return read;
}

/** An original image's data URL, one read at a time for each hash. */
export function originalImage(hash: string): Promise<string> {
  const pending = originalImageReads.get(hash);
  if (pending !== undefined) return pending;
  const read = readImage(hash);
  originalImageReads.set(hash, read);
  const settled = () => {
    if (originalImageReads.get(hash) === read) originalImageReads.delete(hash);
  };
  read.then(settled, settled);
  return read;
}

export interface StoredImage {
  readonly original?: string;
  readonly preview?: string;
  /** The preview's data URL when it could be read, else the original's. */
  readonly src?: string;
  /** Neither image could be read. */
  readonly missing: boolean;
}

async function settle(read: Promise<string> | undefined): Promise<string | undefined> {
  try {
    return await read;
  } catch {
    return undefined;
  }
}

/** The image for a pair of hashes: the preview first, the original when there is no preview to show. */
export async function loadStoredImage(original: string | undefined, preview: string | undefined): Promise<StoredImage> {
  const previewSrc = await settle(preview === undefined ? undefined : previewImage(preview));
  const src = previewSrc ?? (await settle(original === undefined ? undefined : originalImage(original)));
  return {
    ...(original === undefined ? {} : { original }),
    ...(preview === undefined ? {} : { preview }),
    ...(src === undefined ? {} : { src }),
    missing: src === undefined,
  };
}

/**
 * The stored image for an original and a preview hash, in the desktop shell
 * only; nothing while it loads, outside the shell and without either hash.
 */
export function useStoredImage(original: string | undefined, preview?: string): StoredImage | undefined {
  const [shown, setShown] = useState<StoredImage | undefined>(undefined);
  useEffect(() => {
    if ((original === undefined && preview === undefined) || !isDesktopShell()) return undefined;
    let current = true;
    void loadStoredImage(original, preview).then((image) => {
      if (current) setShown(image);
    });
    return () => {
      current = false;
    };
  }, [original, preview]);
  // An answer for the hashes shown before is no answer for these.
  return shown?.original === original && shown?.preview === preview ? shown : undefined;
}
