// Preview images kept in the media library, read as data URLs. Cards and the
// reader show the same few images again and again, so answers are kept for
// a while; a failed read is forgotten so that the next showing tries again.

import { useEffect, useState } from 'react';
import { isDesktopShell } from '../shell/bridge';
import { readImage } from '../shell/workspaceCalls';

const KEPT_IMAGES = 64;
const kept = new Map<string, Promise<string>>();

function keep(hash: string, read: Promise<string>): void {
  kept.set(hash, read);
  while (kept.size > KEPT_IMAGES) {
    const oldest = kept.keys().next().value;
    if (oldest === undefined) break;
    kept.delete(oldest);
  }
}

/** The image's data URL; rejects when the library cannot give it. */
export function storedImage(hash: string): Promise<string> {
  const known = kept.get(hash);
  if (known !== undefined) return known;
  const read = readImage(hash);
  keep(hash, read);
  read.catch(() => {
    if (kept.get(hash) === read) kept.delete(hash);
  });
  return read;
}

export interface ShownImage {
  readonly src?: string;
  readonly missing: boolean;
}

/** The stored image for a hash, inside the desktop shell only. */
export function useStoredImage(hash: string | undefined): ShownImage {
  const [shown, setShown] = useState<ShownImage>({ missing: false });
  useEffect(() => {
    setShown({ missing: false });
    if (hash === undefined || !isDesktopShell()) return undefined;
    let mounted = true;
    storedImage(hash).then(
      (src) => mounted && setShown({ src, missing: false }),
      () => mounted && setShown({ missing: true }),
    );
    return () => {
      mounted = false;
    };
  }, [hash]);
  return shown;
}
