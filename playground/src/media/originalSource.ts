// A source for a media element the page draws itself: the program's stream
// where it serves that type, else the original read whole into an object URL
// that lives exactly as long as the view that asked for it.

import { useEffect, useState } from 'react';
import { mediaUrl } from '../shell/bridge';
import { readOriginal } from '../shell/workspaceCalls';

/** How the page reaches originals; tests pass their own. */
export interface OriginalReads {
  readonly streamUrl: (hash: string, mime: string) => string | undefined;
  readonly read: (hash: string) => Promise<ArrayBuffer>;
}

export const programOriginals: OriginalReads = { streamUrl: mediaUrl, read: readOriginal };

export type OriginalSource =
  | { readonly state: 'loading' }
  | { readonly state: 'ready'; readonly src: string }
  | { readonly state: 'failed' };

const LOADING: OriginalSource = { state: 'loading' };

interface ReadSource {
  readonly key: string;
  readonly source: OriginalSource;
}

/** The source of one original; `reads` must stay the same object for the life of the view. */
export function useOriginalSource(hash: string, mime: string, reads: OriginalReads = programOriginals): OriginalSource {
  const streamed = reads.streamUrl(hash, mime);
  const key = `${hash}\n${mime}`;
  const [read, setRead] = useState<ReadSource | undefined>(undefined);
  useEffect(() => {
    if (streamed !== undefined) return undefined;
    let live = true;
    let url: string | undefined;
    reads.read(hash).then(
      (bytes) => {
        if (!live) return;
        url = URL.createObjectURL(new Blob([bytes], { type: mime }));
        setRead({ key, source: { state: 'ready', src: url } });
      },
      () => {
        if (live) setRead({ key, source: { state: 'failed' } });
      },
    );
    return () => {
      live = false;
      if (url !== undefined) URL.revokeObjectURL(url);
    };
  }, [key, streamed]);
  if (streamed !== undefined) return { state: 'ready', src: streamed };
  return read?.key === key ? read.source : LOADING;
}
