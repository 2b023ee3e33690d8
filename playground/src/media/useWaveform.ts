// Waveform peaks come from the native side, which decodes the whole recording
// once. The page keeps one request per recording (or per track of a video) so
// every transport drawing the same recording shares it; a failure is kept too,
// so a format the decoder refuses is not decoded again on every redraw.

import { useEffect, useState } from 'react';
import { invokeCommand, isDesktopShell } from '../shell/bridge';

export interface Waveform {
  /** Bucket peaks in time order, each 0 to 1. */
  readonly peaks: readonly number[];
  readonly seconds: number;
}

export type WaveformResult = { readonly key: string; readonly data: Waveform } | { readonly key: string; readonly failed: true };

export const WAVEFORM_KEYS = 48;
const MALFORMED_ANSWER = 'The waveform answer is malformed.';

export const waveformKey = (hash: string, track?: number): string => (track === undefined ? hash : `${hash}:${track}`);

type FetchWaveform = (hash: string, track: number | undefined, mime: string | undefined) => Promise<Waveform>;

function isWaveform(answer: unknown): answer is Waveform {
  if (typeof answer !== 'object' || answer === null) return false;
  const { peaks, seconds } = answer as Record<string, unknown>;
  return Array.isArray(peaks) && peaks.every((peak) => typeof peak === 'number' && Number.isFinite(peak)) && typeof seconds === 'number' && Number.isFinite(seconds);
}

async function fetchWaveform(hash: string, track: number | undefined, mime: string | undefined): Promise<Waveform> {
  const answer = await invokeCommand<unknown>('audio_waveform', { hash, ...(track === undefined ? {} : { track, mime: mime ?? '' }) });
  if (!isWaveform(answer)) throw new Error(MALFORMED_ANSWER);
  return answer;
}

/** The page's waveform calls by key, oldest first; the oldest leaves when a new key would pass the limit. */
export class WaveformRequests {
  private readonly entries = new Map<string, Promise<Waveform>>();

  constructor(
    private readonly fetch: FetchWaveform = fetchWaveform,
    private readonly limit: number = WAVEFORM_KEYS,
  ) {}

  request(hash: string, track?: number, mime?: string): Promise<Waveform> {
    const key = waveformKey(hash, track);
    const known = this.entries.get(key);
    if (known !== undefined) return known;
    if (this.entries.size >= this.limit) {
      const oldest = this.entries.keys().next();
      if (oldest.done !== true) this.entries.delete(oldest.value);
    }
    const pending = this.fetch(hash, track, mime);
    // A remembered failure is read by later views; until then it is not an unhandled one.
    pending.catch(() => undefined);
    this.entries.set(key, pending);
    return pending;
  }
}

export const waveformRequests = new WaveformRequests();

/**
 * The waveform of a recording once its request has settled; nothing while it
 * runs, when disabled, or outside the desktop shell. A view that goes away, or
 * moves to another recording, drops the answer it was waiting for.
 */
export function useWaveform(
  hash: string | undefined,
  enabled: boolean,
  track?: number,
  mime?: string,
  requests: WaveformRequests = waveformRequests,
): WaveformResult | undefined {
  const key = hash === undefined || hash === '' ? undefined : waveformKey(hash, track);
  const [settled, setSettled] = useState<WaveformResult | undefined>(undefined);
  useEffect(() => {
    if (key === undefined || hash === undefined || !enabled || !isDesktopShell()) return undefined;
    let live = true;
    requests.request(hash, track, mime).then(
      (data) => {
        if (live) setSettled({ key, data });
      },
      () => {
        if (live) setSettled({ key, failed: true });
      },
    );
    return () => {
      live = false;
    };
  }, [key, hash, track, enabled, mime, requests]);
  return settled !== undefined && settled.key === key && enabled ? settled : undefined;
}
