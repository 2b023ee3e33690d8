// React's view of the shared media session: each player reads the state of
// its own recording and re-renders on every change of it.

import { useCallback, useSyncExternalStore } from 'react';
import { invokeCommand } from '../shell/bridge';
import { mediaSession, type MediaItem, type MediaSession, type MediaState } from './mediaSession';

export function useMediaState(hash: string, session: MediaSession = mediaSession()): MediaState {
  const subscribe = useCallback((listener: () => void) => session.subscribe(listener), [session]);
  return useSyncExternalStore(subscribe, () => session.snapshot(hash));
}

export function useMediaSelector<T>(hash: string, selector: (state: MediaState) => T, session: MediaSession = mediaSession()): T {
  const subscribe = useCallback((listener: () => void) => session.subscribe(listener), [session]);
  return useSyncExternalStore(subscribe, () => selector(session.snapshot(hash)));
}

export function useRecordingFlag(session: MediaSession = mediaSession()): boolean {
  const subscribe = useCallback((listener: () => void) => session.subscribe(listener), [session]);
  return useSyncExternalStore(subscribe, () => session.isRecording());
}

export const currentTrack = (hash: string, session: MediaSession = mediaSession()): number | undefined => session.snapshot(hash).track;

export interface TrackChoice {
  readonly id: number;
  readonly language: string;
  readonly defaultTrack: boolean;
}

interface ProbedAudioTrack {
  readonly id: number;
  readonly language?: string;
  readonly defaultTrack?: boolean;
}

async function probedTrack(hash: string, mime: string, id: number): Promise<ProbedAudioTrack | undefined> {
  try {
    const info = await invokeCommand<{ audio?: ProbedAudioTrack[] }>('probe_media', { hash, mime });
    return (info.audio ?? []).find((track) => track.id === id);
  } catch {
    return undefined;
  }
}

/** Opens a recording, then plays one audio track of it; false when that track cannot be played. */
export async function openMediaWithTrack(
  item: MediaItem,
  target: number | undefined,
  bounds: readonly [number, number] | undefined,
  autoplay: boolean,
  track: number | undefined,
  session: MediaSession = mediaSession(),
): Promise<boolean> {
  if (track === undefined) {
    await session.open(item, target, bounds, autoplay);
    return true;
  }
  const probed = await probedTrack(item.hash, item.mime, track);
  if (probed === undefined) return false;
  await session.open(item, target, bounds, false);
  if (!(await session.waitForMetadata(item.hash))) return false;
  if (!(await session.selectTrack(item.hash, track, probed.language ?? '', probed.defaultTrack === true))) return false;
  if (autoplay) await session.toggle(item);
  return true;
}
