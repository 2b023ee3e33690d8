// One media element plays every recording of the workspace window. Players
// borrow it (attach) and give it back; while none shows it, it waits in a
// hidden parking box so playback goes on. Its state is published as one
// record per change, so every transport drawn for a recording agrees.

import { invokeCommand, isDesktopShell, mediaUrl } from '../shell/bridge';
import { readOriginal } from '../shell/workspaceCalls';
import { openRecording, pageObjectUrls, type ObjectUrls } from './originalSource';

export interface MediaItem {
  readonly hash: string;
  /** Empty when the caller only resumes a recording already loaded. */
  readonly mime: string;
  readonly title?: string;
  readonly objectId?: string;
}

export type MediaRange = readonly [number] | readonly [number, number];

export interface MediaState {
  readonly hash: string;
  readonly title?: string;
  readonly objectId?: string;
  readonly position: number;
  readonly duration: number;
  readonly playing: boolean;
  readonly played?: boolean;
  readonly loading: boolean;
  readonly rate: number;
  readonly error: string;
  readonly track?: number;
  readonly bounds?: readonly [number, number];
  readonly previewEnded?: boolean;
  readonly range?: MediaRange;
  readonly loop?: boolean;
}

export interface MediaStill {
  readonly file?: File;
  readonly ms: number;
  readonly hash?: string;
}

/** A caption track for the element: a WebVTT address with its language and the name the page lists it under. */
export interface CaptionSource {
  readonly src: string;
  readonly language: string;
  readonly label: string;
}

export const idleMediaState: MediaState = { hash: '', position: 0, duration: 0, playing: false, loading: false, rate: 1, error: '' };

export const rateOptions: readonly number[] = [0.5, 0.75, 1, 1.25, 1.5, 2];
export const rateLabel = (rate: number): string => `${rate}×`;

export const MEDIA_SESSION_KEY = 'mivora-media-session';
const STORED_POSITIONS = 100;
const PERSIST_INTERVAL_MS = 2_000;
const POSITION_INTERVAL_MS = 60;
const METADATA_WAIT_MS = 2_500;
const TRACK_TRIES = 16;
const TRACK_RETRY_MS = 100;

export const READ_FAILED = 'The original recording could not be read.';
export const PLAY_FAILED = 'This recording could not be played.';
export const START_FAILED = 'Playback could not start.';
export const FULLSCREEN_UNAVAILABLE = 'Full screen is unavailable for this video.';
export const STILL_TOO_EARLY = 'Wait for a decoded frame and try again.';
export const CANVAS_UNAVAILABLE = 'Frame capture is unavailable.';
export const ENCODE_FAILED = 'The video frame could not be encoded.';

export interface StoredSession {
  readonly positions: Record<string, number>;
  readonly rate?: number;
  readonly volume?: unknown;
}

/** The saved playback record; anything unreadable counts as empty. */
export function readStoredSession(storage: Pick<Storage, 'getItem'> | undefined): StoredSession {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(MEDIA_SESSION_KEY) ?? 'null');
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return { positions: {} };
    const record = parsed as Record<string, unknown>;
    const positions: Record<string, number> = {};
    if (record.positions !== null && typeof record.positions === 'object' && !Array.isArray(record.positions)) {
      for (const [hash, value] of Object.entries(record.positions)) if (typeof value === 'number' && Number.isFinite(value)) positions[hash] = value;
    }
    return { positions, ...(typeof record.rate === 'number' ? { rate: record.rate } : {}), ...('volume' in record ? { volume: record.volume } : {}) };
  } catch {
    return { positions: {} };
  }
}

/** Stored volume for the element: 1 when none is stored, 0 when it is no number. */
export function storedVolume(volume: unknown): number {
  if (volume === undefined) return 1;
  if (typeof volume !== 'number' || Number.isNaN(volume)) return 0;
  return Math.min(1, Math.max(0, volume));
}

/** What the session needs from the page; tests pass fakes. */
export interface MediaSessionDeps extends ObjectUrls {
  readonly element: HTMLVideoElement;
  readonly storage: Storage | undefined;
  readonly streamUrl: (hash: string, mime: string) => string | undefined;
  readonly readOriginal: (hash: string) => Promise<ArrayBuffer>;
  readonly captureStill: (hash: string, mime: string, timeUs: number) => Promise<MediaStill>;
  readonly requestFrame: (callback: (time: number) => void) => number;
  readonly cancelFrame: (handle: number) => void;
  readonly now: () => number;
  /** Where the element waits while no player shows it; none outside the desktop shell. */
  readonly parking: HTMLElement | undefined;
}

type Listener = () => void;

function shallowEqual(a: MediaState, b: MediaState): boolean {
  const keys = Object.keys(a) as (keyof MediaState)[];
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && a[key] === b[key]);
}

function withoutUndefined(state: MediaState): MediaState {
  return Object.fromEntries(Object.entries(state).filter(([, value]) => value !== undefined)) as unknown as MediaState;
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function primaryLanguage(tag: string): string {
  try {
    return new Intl.Locale(tag).language.toLowerCase();
  } catch {
    return tag.toLowerCase().split('-')[0] ?? '';
  }
}

interface AudioTrackLike {
  readonly id: string;
  readonly language: string;
  enabled: boolean;
}

export class MediaSession {
  private value: MediaState = idleMediaState;
  private readonly listeners = new Set<Listener>();
  private readonly hosts: HTMLElement[] = [];
  private readonly visible = new Map<string, string | undefined>();
  private readonly ranges = new Map<string, { range: MediaRange | undefined; loop: boolean }>();
  private readonly positions: Record<string, number>;
  private preferredRate: number | undefined;
  private generation = 0;
  private playRequests = 0;
  private readiness: Promise<boolean> = Promise.resolve(false);
  private source: string | undefined;
  private releaseSource: (() => void) | undefined;
  private pendingSeek: number | undefined;
  private lastFrameTime: number | undefined;
  private frame: number | undefined;
  private lastUpdate = 0;
  private nextPersist = 0;
  private recording = false;
  private captions: { readonly hash: string; readonly source: CaptionSource } | undefined;
  private captionTrack: HTMLTrackElement | undefined;

  constructor(private readonly deps: MediaSessionDeps) {
    const stored = readStoredSession(deps.storage);
    this.positions = { ...stored.positions };
    this.preferredRate = stored.rate;
    const element = deps.element;
    element.preload = 'metadata';
    element.playsInline = true;
    element.className = 'instrument-video';
    element.volume = storedVolume(stored.volume);
    deps.parking?.append(element);
    element.addEventListener('seeking', () => {
      this.lastFrameTime = undefined;
    });
    for (const event of ['loadedmetadata', 'durationchange', 'timeupdate', 'seeked', 'pause', 'play', 'ended', 'error']) {
      element.addEventListener(event, () => this.changed());
    }
    this.watchFrames();
  }

  /** Records the media time of each presented frame, for stills of exactly what is shown. */
  private watchFrames(): void {
    const element = this.deps.element;
    if (typeof element.requestVideoFrameCallback !== 'function') return;
    const onFrame = (_now: number, metadata: VideoFrameCallbackMetadata) => {
      this.lastFrameTime = metadata.mediaTime;
      element.requestVideoFrameCallback(onFrame);
    };
    element.requestVideoFrameCallback(onFrame);
  }

  attach(host: HTMLElement): () => void {
    this.hosts.push(host);
    this.moveInto(host);
    return () => {
      const at = this.hosts.lastIndexOf(host);
      if (at >= 0) this.hosts.splice(at, 1);
      if (this.deps.element.parentNode !== host) return;
      const previous = this.hosts[this.hosts.length - 1] ?? this.deps.parking;
      if (previous === undefined) this.deps.element.remove();
      else this.moveInto(previous);
    };
  }

  /**
   * Gives the element a caption track for as long as `hash` is the recording
   * loaded, so the page draws the captions over the video wherever it is shown.
   * One recording's captions at a time: the latest call wins, and its disposer
   * takes them away.
   */
  showCaptions(hash: string, source: CaptionSource): () => void {
    const shown = { hash, source };
    this.captions = shown;
    this.placeCaptions();
    return () => {
      if (this.captions !== shown) return;
      this.captions = undefined;
      this.placeCaptions();
    };
  }

  private placeCaptions(): void {
    this.captionTrack?.remove();
    this.captionTrack = undefined;
    const wanted = this.captions;
    if (wanted === undefined || wanted.hash === '' || wanted.hash !== this.value.hash) return;
    const element = this.deps.element;
    const track = element.ownerDocument.createElement('track');
    track.kind = 'captions';
    track.src = wanted.source.src;
    track.srclang = wanted.source.language;
    track.label = wanted.source.label;
    track.default = true;
    element.append(track);
    // The page picks a default track only while a recording loads; one added
    // later would stay hidden until the user found a captions menu, which the
    // reader's video has none of.
    const cues = track.track as TextTrack | undefined;
    if (cues !== undefined) cues.mode = 'showing';
    this.captionTrack = track;
  }

  private moveInto(host: HTMLElement): void {
    const element = this.deps.element;
    const movable = host as HTMLElement & { moveBefore?: (node: Node, child: Node | null) => void };
    if (typeof movable.moveBefore === 'function' && host.isConnected && element.isConnected && host.getRootNode() === element.getRootNode()) {
      movable.moveBefore(element, null);
      return;
    }
    host.append(element);
  }

  async fullscreen(): Promise<void> {
    const element = this.deps.element;
    if (typeof element.requestFullscreen !== 'function') throw new Error(FULLSCREEN_UNAVAILABLE);
    try {
      await element.requestFullscreen();
    } catch {
      throw new Error(FULLSCREEN_UNAVAILABLE);
    }
  }

  async still(hash: string, mime: string): Promise<MediaStill> {
    const element = this.deps.element;
    if (this.value.hash !== hash || hash === '' || element.seeking || !(element.videoWidth > 0)) throw new Error(STILL_TOO_EARLY);
    const frameTime = this.lastFrameTime;
    if (frameTime === undefined) return this.deps.captureStill(hash, mime, Math.round(element.currentTime * 1_000_000));
    const canvas = element.ownerDocument.createElement('canvas');
    canvas.width = element.videoWidth;
    canvas.height = element.videoHeight;
    const context = canvas.getContext('2d');
    if (context === null) throw new Error(CANVAS_UNAVAILABLE);
    context.drawImage(element, 0, 0, canvas.width, canvas.height);
    const ms = Math.round(frameTime * 1000);
    const blob = await new Promise<Blob | null>((resolve) => {
      try {
        canvas.toBlob(resolve, 'image/png');
      } catch {
        resolve(null);
      }
    });
    if (blob === null) throw new Error(ENCODE_FAILED);
    return { file: new File([blob], `Frame ${ms}.png`, { type: 'image/png' }), ms };
  }

  setTrack(hash: string, id: number, language: string, fallback: boolean): boolean {
    if (this.value.hash !== hash || hash === '' || !(this.value.duration > 0)) return false;
    if (this.value.track === id) return true;
    const list = (this.deps.element as HTMLVideoElement & { audioTracks?: ArrayLike<AudioTrackLike> }).audioTracks;
    const tracks = list === undefined ? [] : Array.from(list);
    let found = tracks.find((track) => track.id === String(id));
    if (found === undefined && language !== '' && language !== 'und') {
      const wanted = primaryLanguage(language);
      const same = tracks.filter((track) => track.language !== '' && primaryLanguage(track.language) === wanted);
      if (same.length === 1) found = same[0];
    }
    if (found === undefined) {
      if (!fallback || this.value.track !== undefined) return false;
    } else {
      for (const track of tracks) track.enabled = track === found;
      if (!found.enabled) return false;
    }
    this.publish({ ...this.value, track: id });
    return true;
  }

  async selectTrack(hash: string, id: number, language: string, fallback: boolean, signal?: AbortSignal): Promise<boolean> {
    const generation = this.generation;
    for (let attempt = 0; attempt < TRACK_TRIES; attempt += 1) {
      if (signal?.aborted === true || generation !== this.generation) return false;
      if (this.setTrack(hash, id, language, fallback)) return true;
      await delay(TRACK_RETRY_MS);
    }
    return false;
  }

  waitForMetadata(hash: string): Promise<boolean> {
    return new Promise((resolve) => {
      let stop: () => void = () => undefined;
      const check = () => {
        if (this.value.hash !== hash) return finish(false);
        if (this.value.error !== '') return finish(false);
        if (this.value.duration > 0) return finish(true);
        return undefined;
      };
      const timer = setTimeout(() => finish(false), METADATA_WAIT_MS);
      const finish = (answer: boolean) => {
        clearTimeout(timer);
        stop();
        resolve(answer);
      };
      stop = this.subscribe(check);
      check();
    });
  }

  persist(force = false): void {
    if (this.value.hash === '') return;
    const now = this.deps.now();
    if (!force && now < this.nextPersist) return;
    this.nextPersist = now + PERSIST_INTERVAL_MS;
    this.positions[this.value.hash] = this.deps.element.currentTime;
    const entries = Object.entries(this.positions);
    const kept = Object.fromEntries(entries.slice(Math.max(0, entries.length - STORED_POSITIONS)));
    try {
      this.deps.storage?.setItem(MEDIA_SESSION_KEY, JSON.stringify({ positions: kept, rate: this.value.rate, volume: this.deps.element.volume }));
    } catch {
      // Without storage the positions stay in memory for this page's life.
    }
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  snapshot(hash: string): MediaState {
    return hash !== '' && this.value.hash === hash ? this.value : idleMediaState;
  }

  visibility(key: string, hash: string | undefined): void {
    if (hash === undefined) this.visible.delete(key);
    else this.visible.set(key, hash);
    this.notify();
  }

  mini(): MediaState {
    if (this.recording || this.value.played !== true) return idleMediaState;
    for (const hash of this.visible.values()) if (hash === this.value.hash) return idleMediaState;
    return this.value;
  }

  dismissMini(): void {
    this.pause();
    const { played: _played, ...rest } = this.value;
    this.publish(rest);
  }

  isRecording(): boolean {
    return this.recording;
  }

  recordingChanged(recording: boolean): void {
    this.recording = recording;
    if (recording) this.pause();
    this.notify();
  }

  publish(next: MediaState): void {
    const cleaned = withoutUndefined(next);
    if (shallowEqual(this.value, cleaned)) return;
    this.value = cleaned;
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  changed(): void {
    if (this.source === undefined) return;
    const element = this.deps.element;
    const state = this.value;
    const bounds = state.bounds;
    if (bounds !== undefined && element.currentTime >= bounds[1] && state.previewEnded !== true) {
      if (state.loop === true) {
        this.seek(bounds[0]);
        return;
      }
      element.pause();
      this.publish({ ...this.value, position: bounds[1], playing: false, previewEnded: true });
      return;
    }
    const duration = Number.isFinite(element.duration) ? element.duration : 0;
    const position = bounds === undefined ? element.currentTime : Math.min(element.currentTime, bounds[1]);
    const playing = !element.paused && !element.ended;
    const error = element.error !== null && element.error !== undefined ? PLAY_FAILED : '';
    this.lastUpdate = this.deps.now();
    this.publish({
      ...this.value,
      duration,
      position,
      playing,
      played: this.value.played === true || playing ? true : undefined,
      loading: duration === 0 && error === '',
      error,
    } as MediaState);
    if (duration > 0 && this.pendingSeek !== undefined) {
      const target = this.pendingSeek;
      this.pendingSeek = undefined;
      this.seek(target);
    }
    this.persist();
    if (playing && this.frame === undefined) this.frame = this.deps.requestFrame((time) => this.tick(time));
  }

  tick(_time: number): void {
    this.frame = undefined;
    const element = this.deps.element;
    if (element.paused) return;
    const { bounds, loop, range } = this.value;
    if (bounds !== undefined) {
      if (element.currentTime >= bounds[1]) this.changed();
    } else if (loop === true && range?.length === 2 && element.currentTime >= range[1]) {
      element.currentTime = range[0];
    }
    if (this.deps.now() - this.lastUpdate > POSITION_INTERVAL_MS) this.changed();
    if (this.frame === undefined && !element.paused) this.frame = this.deps.requestFrame((time) => this.tick(time));
  }

  prepare(item: MediaItem): Promise<boolean> {
    if (this.recording) return Promise.resolve(false);
    if (item.hash !== '' && item.hash === this.value.hash) {
      if (item.objectId !== undefined) this.publish({ ...this.value, title: item.title, objectId: item.objectId } as MediaState);
      return this.readiness;
    }
    this.persist(true);
    this.generation += 1;
    const generation = this.generation;
    const element = this.deps.element;
    element.pause();
    element.removeAttribute('src');
    element.load();
    this.source = undefined;
    this.releaseRead();
    this.pendingSeek = this.positions[item.hash];
    this.lastFrameTime = undefined;
    if (this.frame !== undefined) this.deps.cancelFrame(this.frame);
    this.frame = undefined;
    const rate = this.preferredRate !== undefined && rateOptions.includes(this.preferredRate) ? this.preferredRate : 1;
    const remembered = this.ranges.get(item.hash);
    this.publish({
      ...idleMediaState,
      range: remembered?.range,
      loop: remembered?.loop,
      hash: item.hash,
      title: item.title,
      objectId: item.objectId,
      loading: true,
      rate,
    } as MediaState);
    element.playbackRate = rate;
    this.placeCaptions();
    this.readiness = this.load(item, generation);
    return this.readiness;
  }

  private async load(item: MediaItem, generation: number): Promise<boolean> {
    const isCurrent = () => generation === this.generation;
    // A stream that stands in for an unreadable original keeps the element's
    // default mode: the program's media server answers only same-page loads,
    // not CORS ones, so a CORS load would be refused outright.
    this.deps.element.removeAttribute('crossorigin');
    const reads = { streamUrl: this.deps.streamUrl, read: this.deps.readOriginal };
    const opened = await openRecording({ hash: item.hash, mime: item.mime, streamFirst: item.mime === 'audio/wav', isCurrent }, reads, this.deps);
    if (opened === undefined || !isCurrent()) {
      if (opened?.ok === true) opened.release();
      return false;
    }
    if (!opened.ok) {
      this.publish({ ...this.value, loading: false, error: READ_FAILED });
      return false;
    }
    this.releaseSource = opened.release;
    this.source = opened.src;
    this.deps.element.src = opened.src;
    return true;
  }

  private releaseRead(): void {
    this.releaseSource?.();
    this.releaseSource = undefined;
  }

  async toggle(item: MediaItem): Promise<void> {
    const element = this.deps.element;
    if (item.hash === this.value.hash && this.value.playing) {
      element.pause();
      return;
    }
    if (this.recording) return;
    this.playRequests += 1;
    const request = this.playRequests;
    const ready = await this.prepare(item);
    if (!ready || this.value.hash !== item.hash || request !== this.playRequests) return;
    if (element.ended || this.value.previewEnded === true) this.seek(this.value.bounds?.[0] ?? 0);
    try {
      await element.play();
    } catch {
      if (this.value.hash === item.hash && request === this.playRequests) this.publish({ ...this.value, loading: false, error: START_FAILED });
    }
  }

  pause(): void {
    this.playRequests += 1;
    this.deps.element.pause();
    this.persist(true);
  }

  seek(seconds: number): void {
    if (!(this.value.duration > 0)) {
      this.pendingSeek = seconds;
      return;
    }
    const bounds = this.value.bounds;
    const low = bounds?.[0] ?? 0;
    const high = bounds?.[1] ?? this.value.duration;
    const target = Math.min(high, Math.max(low, seconds));
    this.publish({ ...this.value, previewEnded: bounds !== undefined && target >= bounds[1] });
    this.deps.element.currentTime = target;
    this.changed();
  }

  async locate(item: MediaItem, seconds: number): Promise<void> {
    if (!(await this.prepare(item)) || this.value.hash !== item.hash) return;
    this.seek(seconds);
  }

  async open(item: MediaItem, target?: number, bounds?: readonly [number, number], autoplay = false, preserve = false): Promise<void> {
    if (this.recording) return;
    if (preserve && item.hash !== '' && item.hash === this.value.hash) {
      await this.prepare(item);
      return;
    }
    const hadExcerpt = this.value.hash === item.hash && this.value.bounds !== undefined;
    if (!(await this.prepare(item)) || this.value.hash !== item.hash) return;
    if (target !== undefined || hadExcerpt || bounds !== undefined) this.pause();
    const loop = bounds !== undefined ? false : (this.ranges.get(item.hash)?.loop ?? false);
    this.publish({ ...this.value, bounds, previewEnded: false, loop } as MediaState);
    if (target !== undefined) this.seek(target);
    if (autoplay && this.deps.element.paused) await this.toggle(item);
  }

  leaveExcerpt(): void {
    const remembered = this.ranges.get(this.value.hash);
    this.publish({ ...this.value, bounds: undefined, previewEnded: undefined, loop: remembered?.loop ?? false } as MediaState);
  }

  setRate(rate: number): void {
    this.preferredRate = rate;
    this.deps.element.playbackRate = rate;
    this.publish({ ...this.value, rate });
    this.persist(true);
  }

  getVolume(): number {
    return this.deps.element.volume;
  }

  setVolume(volume: number): void {
    this.deps.element.volume = Math.min(1, Math.max(0, volume));
    this.persist(true);
  }

  setRange(range: MediaRange | undefined): void {
    const loop = this.value.loop === true && range?.length === 2;
    this.ranges.set(this.value.hash, { range, loop });
    this.publish({ ...this.value, range, loop } as MediaState);
  }

  toggleLoop(): void {
    const loop = this.value.loop !== true;
    if (this.value.bounds === undefined) {
      this.ranges.set(this.value.hash, { range: this.value.range, loop: loop && this.value.range?.length === 2 });
    }
    this.publish({ ...this.value, loop });
  }

  /** Writes the record at once; the page calls this when it is hidden. */
  pageHidden(): void {
    this.persist(true);
  }
}

function pageDeps(): MediaSessionDeps {
  const element = document.createElement('video');
  let parking: HTMLElement | undefined;
  if (isDesktopShell()) {
    parking = document.createElement('div');
    parking.className = 'media-parking';
    parking.setAttribute('aria-hidden', 'true');
    Object.assign(parking.style, { position: 'fixed', left: '-20px', top: '-20px', width: '1px', height: '1px', overflow: 'hidden', pointerEvents: 'none' });
    document.body.append(parking);
  }
  let storage: Storage | undefined;
  try {
    storage = window.localStorage;
  } catch {
    storage = undefined;
  }
  return {
    element,
    storage,
    streamUrl: mediaUrl,
    readOriginal,
    captureStill: (hash, mime, timeUs) => invokeCommand<MediaStill>('capture_video_still', { hash, mime, timeUs }),
    requestFrame: (callback) => window.requestAnimationFrame(callback),
    cancelFrame: (handle) => window.cancelAnimationFrame(handle),
    now: () => performance.now(),
    ...pageObjectUrls,
    parking,
  };
}

function createPageSession(): MediaSession {
  const session = new MediaSession(pageDeps());
  window.addEventListener('pagehide', () => session.pageHidden());
  return session;
}

let pageSession: MediaSession | undefined;

/** The page's one session, made on first use so modules that only import types stay free of DOM work. */
export function mediaSession(): MediaSession {
  pageSession ??= createPageSession();
  return pageSession;
}
