// A media session over a real video node whose playback the test drives by
// hand: metadata, time updates and failures arrive only when the test says.

import { MediaSession } from '../media/mediaSession';

interface Fields {
  paused: boolean;
  ended: boolean;
  currentTime: number;
  duration: number;
  error: MediaError | null;
}

export interface SessionDouble {
  readonly session: MediaSession;
  readonly element: HTMLVideoElement;
  /** The source the element was last given. */
  source(): string;
  metadata(duration: number): void;
  playTo(seconds: number): void;
  fail(): void;
}

export function sessionDouble(): SessionDouble {
  const element = document.createElement('video');
  const fields: Fields = { paused: true, ended: false, currentTime: 0, duration: Number.NaN, error: null };
  for (const key of Object.keys(fields) as (keyof Fields)[]) {
    Object.defineProperty(element, key, {
      configurable: true,
      get: () => fields[key],
      set: (value: never) => {
        fields[key] = value;
      },
    });
  }
  const fire = (type: string) => element.dispatchEvent(new Event(type));
  element.play = () => {
    fields.paused = false;
    fire('play');
    return Promise.resolve();
  };
  element.pause = () => {
    if (fields.paused) return;
    fields.paused = true;
    fire('pause');
  };
  element.load = () => {
    fields.duration = Number.NaN;
    fields.currentTime = 0;
    fields.error = null;
  };
  const session = new MediaSession({
    element,
    storage: undefined,
    streamUrl: (hash) => `http://127.0.0.1:1/media/token/${hash}`,
    readOriginal: () => Promise.reject(new Error('streamed only')),
    captureStill: () => Promise.reject(new Error('no stills here')),
    requestFrame: () => 0,
    cancelFrame: () => undefined,
    now: () => 0,
    createObjectUrl: () => 'blob:unused',
    revokeObjectUrl: () => undefined,
    parking: undefined,
  });
  return {
    session,
    element,
    source: () => element.getAttribute('src') ?? '',
    metadata: (duration) => {
      fields.duration = duration;
      fire('loadedmetadata');
    },
    playTo: (seconds) => {
      fields.currentTime = seconds;
      fire('timeupdate');
    },
    fail: () => {
      // A decoding error ends playback, as it does in the browser.
      fields.paused = true;
      fields.error = { code: 3 } as MediaError;
      fire('error');
    },
  };
}
