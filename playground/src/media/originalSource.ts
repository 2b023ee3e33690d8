// A source for a media element the page draws itself: the program's stream
// where it serves that type, else the original read whole into an object URL
// that lives exactly as long as the caller that asked for it.

import { useEffect, useState } from 'react';
import { mediaUrl } from '../shell/bridge';
import { readOriginal } from '../shell/workspaceCalls';

/** How the page reaches originals; tests pass their own. */
export interface OriginalReads {
  readonly streamUrl: (hash: string, mime: string) => string | undefined;
  readonly read: (hash: string) => Promise<ArrayBuffer>;
}

export const programOriginals: OriginalReads = { streamUrl: mediaUrl, read: readOriginal };

/** How the page wraps bytes for a media element; tests pass their own. */
export interface ObjectUrls {
  readonly createObjectUrl: (blob: Blob) => string;
  readonly revokeObjectUrl: (url: string) => void;
}

export const pageObjectUrls: ObjectUrls = {
  createObjectUrl: (blob) => URL.createObjectURL(blob),
  revokeObjectUrl: (url) => URL.revokeObjectURL(url),
};

export interface RecordingRequest {
  readonly hash: string;
  readonly mime: string;
  /** A served type plays from the stream without a read; otherwise the stream stands in only for a read that fails. */
  readonly streamFirst: boolean;
  /** False once the caller has moved on: a read that ends after that makes no object URL. */
  readonly isCurrent: () => boolean;
}

export type OpenedRecording =
  | { readonly ok: true; readonly src: string; readonly release: () => void }
  | { readonly ok: false; readonly error: unknown };

const keep = () => undefined;

/**
 * The source for one recording, or undefined when the caller moved on while
 * its original was read. A caller that moves on after this resolves releases
 * what it got.
 */
export async function openRecording(request: RecordingRequest, reads: OriginalReads, urls: ObjectUrls = pageObjectUrls): Promise<OpenedRecording | undefined> {
  const stream = reads.streamUrl(request.hash, request.mime);
  if (stream !== undefined && request.streamFirst) return { ok: true, src: stream, release: keep };
  let bytes: ArrayBuffer;
  try {
    bytes = await reads.read(request.hash);
  } catch (error) {
    if (!request.isCurrent()) return undefined;
    // Originals over the read limit can still be streamed.
    return stream === undefined ? { ok: false, error } : { ok: true, src: stream, release: keep };
  }
  if (!request.isCurrent()) return undefined;
  try {
    const src = urls.createObjectUrl(new Blob([bytes], { type: request.mime }));
    return { ok: true, src, release: () => urls.revokeObjectUrl(src) };
  } catch (error) {
    return { ok: false, error };
  }
}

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
  // The stream's origin can arrive after the view opened; the view then switches to it.
  const key = `${hash}\n${mime}\n${reads.streamUrl(hash, mime) ?? ''}`;
  const [read, setRead] = useState<ReadSource | undefined>(undefined);
  useEffect(() => {
    let live = true;
    let release: () => void = keep;
    void openRecording({ hash, mime, streamFirst: true, isCurrent: () => live }, reads).then((opened) => {
      if (opened === undefined) return;
      if (!opened.ok) {
        if (live) setRead({ key, source: { state: 'failed' } });
        return;
      }
      if (!live) return opened.release();
      release = opened.release;
      setRead({ key, source: { state: 'ready', src: opened.src } });
    });
    return () => {
      live = false;
      release();
    };
  }, [key]);
  return read?.key === key ? read.source : LOADING;
}
