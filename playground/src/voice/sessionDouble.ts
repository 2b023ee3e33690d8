// A media session over a real video node whose playback the test drives by
// hand: metadata, time updates and failures arrive only when the test says.

import { MediaSession } from '../media/mediaSession';
import { fakeMedia } from '../media/mediaTestSupport';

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
  const media = fakeMedia();
  const session = new MediaSession({
    element: media.element,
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
    element: media.element,
    source: () => media.element.getAttribute('src') ?? '',
    metadata: media.metadata,
    playTo: media.playTo,
    fail: () => {
      // A decoding error ends playback, as it does in the browser.
      media.fields.paused = true;
      media.fail();
    },
  };
}
