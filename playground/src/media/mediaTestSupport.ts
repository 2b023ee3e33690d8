// Test support: a media session over a hand-driven video node, local storage
// in memory, and animation frames run on demand; and a board holding a video
// with one saved version, for the highlights kept on that version.

import { vi } from 'vitest';
import { ownMember, type Id, type WorkspaceDocument } from '../model/document';
import { CommandReducer, type Command } from '../model/reducer';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../model/testing';
import { MEDIA_SESSION_KEY, MediaSession, type MediaStill } from './mediaSession';
export { deferred } from '../shell/testing/bridgeDouble';

interface MediaFields {
  paused: boolean;
  ended: boolean;
  currentTime: number;
  duration: number;
  error: MediaError | null;
  seeking: boolean;
  videoWidth: number;
  videoHeight: number;
  playbackRate: number;
  volume: number;
}

// A real video node, so hosts can hold it, whose playback is driven by hand.
export function fakeMedia() {
  return driveMedia(document.createElement('video'));
}

/** Takes over a media node's playback, so a test moves it by hand. */
export function driveMedia<Element extends HTMLMediaElement>(element: Element) {
  const fields: MediaFields = { paused: true, ended: false, currentTime: 0, duration: Number.NaN, error: null, seeking: false, videoWidth: 0, videoHeight: 0, playbackRate: 1, volume: 1 };
  for (const key of Object.keys(fields) as (keyof MediaFields)[]) {
    Object.defineProperty(element, key, {
      configurable: true,
      get: () => fields[key],
      set: (value: never) => {
        fields[key] = value;
      },
    });
  }
  const fire = (type: string) => element.dispatchEvent(new Event(type));
  let refusePlay = false;
  element.play = vi.fn(() => {
    if (refusePlay) return Promise.reject(new Error('NotAllowedError'));
    fields.paused = false;
    fields.ended = false;
    fire('play');
    return Promise.resolve();
  });
  element.pause = vi.fn(() => {
    if (fields.paused) return;
    fields.paused = true;
    fire('pause');
  });
  element.load = () => {
    fields.duration = Number.NaN;
    fields.currentTime = 0;
    fields.error = null;
  };
  return {
    element,
    fields,
    refusePlay: () => {
      refusePlay = true;
    },
    metadata: (duration: number) => {
      fields.duration = duration;
      fire('loadedmetadata');
    },
    playTo: (seconds: number) => {
      fields.currentTime = seconds;
      fire('timeupdate');
    },
    fail: () => {
      fields.error = { code: 3 } as MediaError;
      fire('error');
    },
  };
}

export function memoryStorage(initial?: unknown): Storage & { saved: () => { positions: Record<string, number>; rate: number; volume: number } } {
  const values = new Map<string, string>();
  if (initial !== undefined) values.set(MEDIA_SESSION_KEY, typeof initial === 'string' ? initial : JSON.stringify(initial));
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: () => null,
    removeItem: (key) => values.delete(key),
    setItem: (key, value) => values.set(key, value),
    saved: () => JSON.parse(values.get(MEDIA_SESSION_KEY) ?? 'null'),
  };
}

export function setup({ stored, reads = {}, streamed = new Set<string>() }: { stored?: unknown; reads?: Record<string, Promise<ArrayBuffer>>; streamed?: Set<string> } = {}) {
  const media = fakeMedia();
  const storage = memoryStorage(stored);
  const frames: ((time: number) => void)[] = [];
  let clock = 0;
  const readOriginal = vi.fn((hash: string) => reads[hash] ?? Promise.resolve(new ArrayBuffer(4)));
  const captureStill = vi.fn((_hash: string, _mime: string, timeUs: number): Promise<MediaStill> => Promise.resolve({ ms: timeUs / 1000, hash: 'still' }));
  const parking = document.createElement('div');
  document.body.append(parking);
  let blobs = 0;
  const session = new MediaSession({
    element: media.element,
    storage,
    streamUrl: (hash, mime) => (streamed.has(mime) ? `http://127.0.0.1:1/token/${hash}` : undefined),
    readOriginal,
    captureStill,
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: () => undefined,
    now: () => clock,
    createObjectUrl: () => `blob:media-${(blobs += 1)}`,
    revokeObjectUrl: () => undefined,
    parking,
  });
  const runFrame = () => frames.shift()?.(clock);
  return { session, media, storage, readOriginal, captureStill, parking, runFrame, advance: (ms: number) => (clock += ms) };
}

export const CLIP_HASH = 'c'.repeat(64);
export const clipVideo = buildMaterial('video', 'clip', { title: 'Harbour', mediaHash: CLIP_HASH, mediaType: 'video/mp4', activeRevisionId: 'rev' });
export const clipRevision = buildRevision('rev', 'clip', { kind: 'video', title: 'Harbour at dawn', mediaHash: CLIP_HASH, mediaType: 'video/mp4', text: undefined });

/** The board "Estuary" with the video's card at (100, 50), 320 × 240. */
export function clipBoard(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return buildDocument({
    version: 2,
    boardTitle: 'Estuary',
    objects: byId(clipVideo),
    sourceRevisions: byId(clipRevision),
    placements: [buildPlacement('p-clip', 'clip', { x: 100, y: 50, w: 320, h: 240 })],
    ...overrides,
  });
}

/** A window that applies commands as the workspace window does, counting ids as it hands them out. */
export function committingWindow(start: WorkspaceDocument) {
  let document = start;
  let next = 0;
  return {
    document: () => document,
    commit: (command: Command) => {
      const before = document;
      document = CommandReducer(document, command);
      return document !== before;
    },
    newId: (): Id => `id-${(next += 1)}`,
  };
}

/** The highlights the window's document keeps on the video's version. */
export const storedCaptures = (window: { document(): WorkspaceDocument }) => ownMember(window.document().sourceRevisions, 'rev')?.mediaCaptures ?? [];

/** An excerpt pinned at 0:04 of the recording "talk" through its version "rev-talk". */
export const timecodeExcerpt = buildMaterial('excerpt', 'ex', {
  title: 'Harbour talk · 0:04',
  body: '',
  role: 'Timecode',
  sourceId: 'talk',
  locator: '0:04',
  evidence: { revisionId: 'rev-talk', selector: { kind: 'time', seconds: 4 }, selectedText: '', mode: 'marker' },
});
