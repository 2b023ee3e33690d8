// Transports are views of the shared media session: each reads the state of
// its own recording and calls the session; none owns a media element.

import { useEffect, useId, useRef, useState, type CSSProperties, type ReactNode, type RefObject, type SyntheticEvent } from 'react';
import { mediaSession, type MediaItem, type MediaRange, type MediaSession, type MediaState } from './mediaSession';
import { useMediaState, useRecordingFlag, type TrackChoice } from './useMedia';
import {
  clampTime,
  durationText,
  formatTime,
  JogWheel,
  PixelClock,
  playedPercent,
  SEEK_STEP,
  SpeedSelect,
  UNKNOWN_TIME,
  VolumeInput,
  waveformData,
  WaveStrip,
  type WaveformHook,
} from './transportParts';
import './transports.css';
import { useWaveform as useRequestedWaveform } from './useWaveform';

export interface ReaderMediaTransportProps {
  readonly source: MediaItem;
  readonly video?: boolean;
  readonly onOpen?: () => void;
  readonly session?: MediaSession;
}

/** Lends the session's element to `host` while it is shown; gives it back when hidden or unmounted. */
function VideoMonitor({ session, hidden = false }: { readonly session: MediaSession; readonly hidden?: boolean }) {
  const hostRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const host = hostRef.current;
    return host === null ? undefined : session.attach(host);
  }, [session]);
  return <div ref={hostRef} className="video-monitor" hidden={hidden} />;
}

const excerptText = (bounds: readonly [number, number]) => `Excerpt · ${formatTime(bounds[0])}–${formatTime(bounds[1])}`;

/** The reader's seek input once the length is known; until then an empty slot of its size holds its place. */
function ReaderSeek({ state, low, high, session }: { readonly state: MediaState; readonly low: number; readonly high: number; readonly session: MediaSession }) {
  if (state.duration <= 0) return <span className="reader-media-seek" aria-hidden="true" />;
  return (
    <input
      type="range"
      className="reader-media-seek"
      aria-label="Seek source"
      min={low}
      max={high}
      step={SEEK_STEP}
      value={Math.min(high, Math.max(low, state.position))}
      onChange={(event) => session.seek(Number(event.target.value))}
    />
  );
}

/**
 * The reader's transport. Its slots stay in place, filled or empty, and the
 * video keeps one frame whatever its proportions: loading, playing, pausing
 * or ending a recording moves nothing that a click is already aimed at.
 */
export function ReaderMediaTransport({ source, video = false, onOpen, session = mediaSession() }: ReaderMediaTransportProps) {
  const state = useMediaState(source.hash, session);
  const recording = useRecordingFlag(session);
  const [showVideo, setShowVideo] = useState(false);
  const loaded = state.hash !== '';
  const low = state.bounds?.[0] ?? 0;
  const high = state.bounds?.[1] ?? state.duration;
  return (
    <div className="reader-media-transport" style={{ '--played': playedPercent(state.position, low, high) } as CSSProperties}>
      <div className="reader-media-controls">
        <button type="button" className="reader-media-play" disabled={recording || state.error !== ''} onClick={() => void session.toggle(source)}>
          {state.playing ? 'Pause' : 'Play'}
        </button>
        <span className="reader-media-time">{loaded ? `${formatTime(state.position)} / ${durationText(state.duration)}` : ''}</span>
        {state.bounds === undefined ? null : <span className="reader-media-excerpt">{excerptText(state.bounds)}</span>}
        {video ? (
          <button type="button" aria-pressed={showVideo} onClick={() => setShowVideo((shown) => !shown)}>
            {showVideo ? 'Hide video' : 'Show video'}
          </button>
        ) : null}
        {onOpen === undefined ? null : (
          <button type="button" onClick={onOpen}>
            {video ? 'Open video' : 'Open player'}
          </button>
        )}
        <ReaderSeek state={state} low={low} high={high} session={session} />
      </div>
      {video && showVideo ? <VideoMonitor session={session} /> : null}
      {state.error === '' ? null : (
        <p className="reader-media-error" role="alert">
          {state.error}
        </p>
      )}
    </div>
  );
}

export interface MiniPlayerProps {
  readonly isVoiceNote: (objectId: string) => boolean;
  readonly onOpen: (objectId: string, hash: string) => void;
  readonly session?: MediaSession;
}

/** Comes up when the recording that played is no longer shown by any player. */
export function MiniPlayer({ isVoiceNote, onOpen, session = mediaSession() }: MiniPlayerProps) {
  const [, setVersion] = useState(0);
  useEffect(() => session.subscribe(() => setVersion((version) => version + 1)), [session]);
  const state = session.mini();
  if (state.hash === '' || (state.objectId !== undefined && isVoiceNote(state.objectId))) return null;
  const item: MediaItem = { hash: state.hash, mime: '', ...(state.title === undefined ? {} : { title: state.title }), ...(state.objectId === undefined ? {} : { objectId: state.objectId }) };
  const objectId = state.objectId;
  return (
    <section className="voice-status-strip mini-transport media-mini" aria-label="Mini player">
      <button type="button" onClick={() => (state.playing ? session.pause() : void session.toggle(item))}>
        {state.playing ? 'Pause' : 'Resume'}
      </button>
      <span className="media-mini-title">{state.title ?? 'Media'}</span>
      {state.bounds === undefined ? null : <span>{excerptText(state.bounds)}</span>}
      <span aria-label="Playback position">{formatTime(state.position)}</span>
      {objectId === undefined ? null : (
        <button type="button" onClick={() => onOpen(objectId, state.hash)}>
          Open player
        </button>
      )}
      <button type="button" aria-label="Dismiss mini player" onClick={() => session.dismissMini()}>
        ×
      </button>
    </section>
  );
}

const TRACK_NOT_SELECTED = 'Playback uses the audio track selected by the system.';
const INSTRUMENT_TRACK_NOT_SELECTED = 'This track is available for extraction and transcription. Playback uses the track selected by the system.';
const MEDIA_UNAVAILABLE = 'The original media is unavailable.';
export const TIMECODE_UNAVAILABLE = 'The pinned timecode is unavailable.';
const WAVEFORM_UNAVAILABLE = 'Waveform unavailable for this format.';
const SKIP_SECONDS = 5;
const CARD_BARS = 52;

const itemOf = (hash: string, mime: string, title: string | undefined, objectId: string | undefined): MediaItem => ({
  hash,
  mime,
  ...(title === undefined ? {} : { title }),
  ...(objectId === undefined ? {} : { objectId }),
});

/** Keeps the board from dragging, panning or acting on presses and keys meant for the strip. */
const keepFromBoard = (event: SyntheticEvent) => event.stopPropagation();

/** True once the element has been inside the viewport; at once where the page cannot observe it. */
function useSeenOnce(ref: RefObject<Element | null>, enabled: boolean): boolean {
  const [seen, setSeen] = useState(false);
  useEffect(() => {
    const target = ref.current;
    if (!enabled || seen || target === null) return undefined;
    if (typeof IntersectionObserver !== 'function') {
      setSeen(true);
      return undefined;
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) {
        setSeen(true);
        observer.disconnect();
      }
    });
    observer.observe(target);
    return () => observer.disconnect();
  }, [ref, enabled, seen]);
  return seen;
}

export interface AudioCardMediaProps {
  readonly hash: string;
  readonly mime: string;
  readonly title?: string;
  readonly objectId?: string;
  readonly video?: boolean;
  readonly onOpen?: () => void;
  readonly onActivate?: () => void;
  readonly transcriptAction?: ReactNode;
  readonly session?: MediaSession;
  readonly useWaveform?: WaveformHook;
}

/** The strip on audio and video cards of the board. */
export function AudioCardMedia({ hash, mime, title, objectId, video = false, onOpen, onActivate, transcriptAction, session = mediaSession(), useWaveform = useRequestedWaveform }: AudioCardMediaProps) {
  const state = useMediaState(hash, session);
  const recording = useRecordingFlag(session);
  const stripRef = useRef<HTMLDivElement>(null);
  const seen = useSeenOnce(stripRef, !video);
  const wave = waveformData(useWaveform(hash, seen && !video));
  const loaded = state.hash !== '';
  const guard = {
    'data-video': video,
    'data-playing': state.playing,
    onPointerDown: keepFromBoard,
    onClick: keepFromBoard,
    onKeyDown: keepFromBoard,
  };
  if (video) {
    return (
      <div ref={stripRef} className="compact-media nodrag nopan" {...guard}>
        {loaded && state.duration > 0 ? <span className="audio-card-time">{formatTime(state.duration)}</span> : null}
        <button type="button" disabled={recording} onClick={onOpen}>
          Open video
        </button>
      </div>
    );
  }
  const item = itemOf(hash, mime, title, objectId);
  const duration = state.duration > 0 ? state.duration : (wave?.seconds ?? 0);
  const play = () => {
    if (!state.playing) onActivate?.();
    // Play from a card means the whole recording: it leaves an excerpt set by a reader.
    if (state.bounds !== undefined && !state.playing) void session.open(item, undefined, undefined, true);
    else void session.toggle(item);
  };
  return (
    <div ref={stripRef} className="audio-card-media nodrag nopan" {...guard}>
      <button type="button" aria-label={state.playing ? 'Pause media' : 'Play media'} disabled={recording} onClick={play}>
        {state.playing ? 'Pause' : 'Play'}
      </button>
      {state.error !== '' ? (
        <span className="audio-card-error" role="status">
          {state.error}
        </span>
      ) : duration > 0 ? (
        <>
          <WaveStrip
            className="audio-card-wave"
            peaks={wave?.peaks ?? []}
            bars={CARD_BARS}
            duration={duration}
            position={state.position}
            low={0}
            high={duration}
            seekLabel="Seek media"
            onSeek={(seconds) => void session.locate(item, seconds)}
          />
          {loaded ? (
            <span className="audio-card-time" aria-label={`Playback position ${formatTime(state.position)} of ${formatTime(duration)}`}>
              {formatTime(state.position)}
            </span>
          ) : (
            <span className="audio-card-time" aria-label={`Duration ${formatTime(duration)}`}>
              {formatTime(duration)}
            </span>
          )}
        </>
      ) : (
        // The wave and the time keep their places until the length is known,
        // so the buttons after them stay where a click is already aimed.
        <>
          <div className="audio-card-wave wave-flat" aria-hidden="true" />
          <span className="audio-card-time" aria-hidden="true" />
        </>
      )}
      {transcriptAction}
      <button type="button" aria-label="Open player" disabled={recording} onClick={onOpen}>
        Player
      </button>
    </div>
  );
}

export interface PlaybackTarget {
  readonly hash?: string;
  readonly mime?: string;
  readonly title?: string;
  readonly objectId?: string;
  readonly target?: number;
  readonly bounds?: readonly [number, number];
  readonly preservePlayback?: boolean;
  readonly track?: TrackChoice;
}

/**
 * Opens the recording a panel was given, again whenever what it was given
 * changes, and plays the asked-for audio track once the recording is known.
 * Reports a track that could not be chosen through `onTrack` (true: chosen).
 */
function useOpenedRecording(input: PlaybackTarget, preserve: boolean, session: MediaSession, recording: boolean, onTrack: (chosen: boolean) => void): MediaState {
  const { hash, mime = '', title, objectId, target, bounds, track } = input;
  const state = useMediaState(hash ?? '', session);
  const start = bounds?.[0];
  const end = bounds?.[1];
  useEffect(() => {
    if (hash === undefined || hash === '' || recording) return;
    const excerpt: readonly [number, number] | undefined = start !== undefined && end !== undefined ? [start, end] : undefined;
    void session.open(itemOf(hash, mime, title, objectId), target, excerpt, false, preserve);
    // The title and object only label the recording; a new title does not reopen it.
  }, [hash, mime, target, start, end, preserve, recording, session]);
  const reportRef = useRef(onTrack);
  reportRef.current = onTrack;
  const known = state.duration > 0;
  const playingTrack = state.track;
  useEffect(() => {
    if (hash === undefined || track === undefined || !known || playingTrack === track.id) return undefined;
    const abort = new AbortController();
    void session.selectTrack(hash, track.id, track.language, track.defaultTrack, abort.signal).then((chosen) => {
      if (!abort.signal.aborted) reportRef.current(chosen);
    });
    return () => abort.abort();
  }, [hash, track?.id, track?.language, track?.defaultTrack, known, playingTrack, session]);
  return state;
}

/** The region the wave strip marks as looping: the excerpt, else a complete A–B range. */
function loopRegionOf(state: MediaState): readonly [number, number] | undefined {
  if (state.bounds !== undefined) return state.bounds;
  return state.range?.length === 2 ? [state.range[0], state.range[1]] : undefined;
}

interface SeekStripProps {
  readonly session: MediaSession;
  readonly state: MediaState;
  readonly peaks: readonly number[];
  readonly duration: number;
  readonly low: number;
  readonly high: number;
  readonly enabled: boolean;
  readonly seekLabel: string;
  readonly onSeek: (seconds: number) => void;
}

/** The waveform seek strip with the excerpt line under it, as the dock and the floating transport draw them. */
function SeekStrip({ session, state, peaks, duration, low, high, enabled, seekLabel, onSeek }: SeekStripProps) {
  const loopRegion = loopRegionOf(state);
  return (
    <>
      <WaveStrip
        peaks={peaks}
        duration={duration}
        position={state.position}
        low={low}
        high={high}
        {...(loopRegion === undefined ? {} : { loopRegion })}
        playhead={enabled}
        seekLabel={seekLabel}
        disabled={!enabled}
        onSeek={onSeek}
      />
      {state.bounds === undefined ? null : (
        <p className="dock-excerpt">
          {excerptText(state.bounds)}
          <button type="button" onClick={() => session.leaveExcerpt()}>
            Full source
          </button>
        </p>
      )}
    </>
  );
}


interface RangeControls {
  readonly canSetA: boolean;
  readonly canSetB: boolean;
  readonly canLoop: boolean;
  readonly complete: readonly [number, number] | undefined;
  readonly setA: () => void;
  readonly setB: () => void;
  readonly clear: () => void;
}

/** The A–B controls' rules, shared by the dock and the instrument. */
function rangeControls(state: MediaState, session: MediaSession): RangeControls {
  const range: MediaRange | undefined = state.range;
  const a = range?.[0];
  const complete: readonly [number, number] | undefined = range?.length === 2 ? [range[0], range[1]] : undefined;
  return {
    canSetA: state.hash !== '' && state.duration > 0,
    canSetB: a !== undefined && state.position > a,
    canLoop: complete !== undefined || state.bounds !== undefined,
    complete,
    setA: () => session.setRange([state.position]),
    setB: () => {
      if (a !== undefined && state.position > a) session.setRange([a, state.position]);
    },
    clear: () => session.setRange(undefined),
  };
}

export interface DockPlaybackProps extends PlaybackTarget {
  readonly onTranscript?: () => void;
  readonly onVideo?: () => void;
  readonly onMark?: (seconds: number) => void;
  readonly markLabel?: string;
  /** A and B in seconds, and whether the range goes to the board rather than being saved. */
  readonly onRange?: (start: number, end: number, extract: boolean) => void;
  readonly onSource?: () => void;
  readonly session?: MediaSession;
  readonly useWaveform?: WaveformHook;
}

/** The full transport of the docked media panel. */
export function DockPlayback(props: DockPlaybackProps) {
  const { hash, mime = '', title, objectId, target, bounds, track, onTranscript, onVideo, onMark, markLabel, onRange, onSource, session = mediaSession(), useWaveform = useRequestedWaveform } = props;
  const recording = useRecordingFlag(session);
  const [trackNotice, setTrackNotice] = useState('');
  const preserve = props.preservePlayback ?? (target === undefined && bounds?.[0] === undefined);
  const state = useOpenedRecording(props, preserve, session, recording, (chosen) => setTrackNotice(chosen ? '' : TRACK_NOT_SELECTED));
  const waveWanted = hash !== undefined && (mime.startsWith('audio/') || (mime.startsWith('video/') && track !== undefined));
  const waveResult = useWaveform(hash ?? '', waveWanted, track?.id, track === undefined ? undefined : mime);
  const wave = waveformData(waveResult);
  const duration = state.duration > 0 ? state.duration : (wave?.seconds ?? 0);
  const low = state.bounds?.[0] ?? 0;
  const high = state.bounds?.[1] ?? duration;
  const hasHash = hash !== undefined && hash !== '';
  const enabled = hasHash && duration > 0 && state.error === '' && !recording;
  const seekWithin = (seconds: number) => session.seek(clampTime(seconds, low, high));
  const item = itemOf(hash ?? '', mime, title, objectId);
  const ab = rangeControls(state, session);
  let message = '';
  if (!hasHash) message = MEDIA_UNAVAILABLE;
  else if (state.error !== '') message = state.error;
  else if (trackNotice !== '') message = trackNotice;
  else if (target !== undefined && state.duration > 0 && target > state.duration) message = TIMECODE_UNAVAILABLE;
  else if (waveResult !== undefined && 'failed' in waveResult) message = WAVEFORM_UNAVAILABLE;
  return (
    <section className="dock-playback" aria-label="Media transport">
      <p className="dock-time">
        <span>{formatTime(state.position)}</span> / <span>{durationText(duration)}</span>
      </p>
      <SeekStrip session={session} state={state} peaks={wave?.peaks ?? []} duration={duration} low={low} high={high} enabled={enabled} seekLabel="Seek media" onSeek={seekWithin} />
      <div className="dock-row">
        <button type="button" disabled={!hasHash || recording || state.error !== ''} onClick={() => void session.toggle(item)}>
          {state.playing ? 'Pause' : 'Play'}
        </button>
        <button type="button" aria-label="Back 5 seconds" disabled={!enabled} onClick={() => seekWithin(state.position - SKIP_SECONDS)}>
          −5
        </button>
        <button type="button" aria-label="Forward 5 seconds" disabled={!enabled} onClick={() => seekWithin(state.position + SKIP_SECONDS)}>
          +5
        </button>
        <SpeedSelect rate={state.hash === '' ? 1 : state.rate} disabled={!hasHash} onRate={(rate) => session.setRate(rate)} />
        {onTranscript === undefined ? null : (
          <button type="button" onClick={onTranscript}>
            Transcript
          </button>
        )}
      </div>
      <details className="dock-options">
        <summary>Playback options</summary>
        <VolumeInput session={session} />
        <button type="button" disabled={!ab.canSetA} onClick={ab.setA}>
          Set A
        </button>
        <button type="button" disabled={!ab.canSetB} onClick={ab.setB}>
          Set B
        </button>
        <button type="button" aria-pressed={state.loop === true} disabled={!ab.canLoop} onClick={() => session.toggleLoop()}>
          Loop
        </button>
        {state.range === undefined ? null : (
          <button type="button" onClick={ab.clear}>
            Clear range
          </button>
        )}
        <button type="button" disabled={!enabled || onMark === undefined} onClick={() => onMark?.(state.position)}>
          {markLabel ?? 'Mark moment'}
        </button>
        <RangeButtons complete={ab.complete} onRange={onRange} />
        {onSource === undefined ? null : (
          <button type="button" onClick={onSource}>
            Source details
          </button>
        )}
      </details>
      {onVideo === undefined ? null : (
        <button type="button" onClick={onVideo}>
          Show video
        </button>
      )}
      {message === '' ? null : <p className="dock-message">{message}</p>}
    </section>
  );
}

function RangeButtons({ complete, onRange }: { readonly complete: readonly [number, number] | undefined; readonly onRange: DockPlaybackProps['onRange'] }) {
  if (complete === undefined || onRange === undefined) return null;
  return (
    <>
      <button type="button" onClick={() => onRange(complete[0], complete[1], false)}>
        Save range
      </button>
      <button type="button" onClick={() => onRange(complete[0], complete[1], true)}>
        Extract to board
      </button>
    </>
  );
}

/** An error as the instrument shows it: "Name: message" for error objects. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? `${failure.name}: ${failure.message}` : String(failure);
}

/** Tells the session whether this player is on screen, so the mini player steps aside for it. */
function useReportedVisibility(ref: RefObject<Element | null>, hash: string | undefined, session: MediaSession): void {
  const key = useId();
  useEffect(() => {
    const target = ref.current;
    if (hash === undefined || hash === '' || target === null) return undefined;
    if (typeof IntersectionObserver !== 'function') {
      session.visibility(key, hash);
      return () => session.visibility(key, undefined);
    }
    const observer = new IntersectionObserver((entries) => {
      const shown = entries.some((entry) => entry.isIntersecting);
      session.visibility(key, shown ? hash : undefined);
    });
    observer.observe(target);
    return () => {
      observer.disconnect();
      session.visibility(key, undefined);
    };
  }, [ref, hash, key, session]);
}

export interface AudioInstrumentProps extends PlaybackTarget {
  readonly video?: boolean;
  readonly markLabel?: string;
  readonly onMark?: (seconds: number) => void;
  readonly onRange?: (start: number, end: number, extract: boolean) => void;
  /** Gets the function that takes a still; it resolves, or fails with the text to show. */
  readonly onStill?: (take: () => Promise<unknown>) => Promise<unknown>;
  readonly hasAudio?: boolean;
  readonly onTrackStatus?: (notice: string) => void;
  readonly feedback?: ReactNode;
  readonly onAudioOnly?: () => void;
  readonly session?: MediaSession;
  readonly useWaveform?: WaveformHook;
}

/** The transport of the floating panel, with the video monitor for video. */
export function AudioInstrument(props: AudioInstrumentProps) {
  const { hash, mime = '', video = false, target, track, markLabel, onMark, onRange, onStill, hasAudio, onTrackStatus, feedback, onAudioOnly, session = mediaSession(), useWaveform = useRequestedWaveform } = props;
  const recording = useRecordingFlag(session);
  const rootRef = useRef<HTMLElement>(null);
  const [audioOnly, setAudioOnly] = useState(false);
  const [message, setMessage] = useState('');
  const [capturing, setCapturing] = useState(false);
  const state = useOpenedRecording(props, props.preservePlayback === true, session, recording, (chosen) =>
    onTrackStatus?.(chosen ? '' : INSTRUMENT_TRACK_NOT_SELECTED),
  );
  useReportedVisibility(rootRef, hash, session);
  const waveWanted = hash !== undefined && (mime.startsWith('audio/') || (mime.startsWith('video/') && track !== undefined));
  const wave = waveformData(useWaveform(hash ?? '', waveWanted, track?.id, track === undefined ? undefined : mime));
  const hasHash = hash !== undefined && hash !== '';
  const duration = state.duration;
  const enabled = duration > 0 && state.error === '';
  const seekWithin = (seconds: number) => session.seek(clampTime(seconds, 0, duration));
  const item = itemOf(hash ?? '', mime, props.title, props.objectId);
  const ab = rangeControls(state, session);
  const videoShown = video && !audioOnly;
  const fail = (failure: unknown) => setMessage(failureText(failure));
  const takeStill = () => {
    if (onStill === undefined || hash === undefined) return;
    setCapturing(true);
    setMessage('');
    onStill(() => session.still(hash, mime))
      .catch(fail)
      .finally(() => setCapturing(false));
  };
  const a = state.range?.[0];
  return (
    <section ref={rootRef} className="audio-instrument" aria-label="Media transport">
      {video ? (
        <>
          <VideoMonitor session={session} hidden={audioOnly} />
          <div className="audio-instrument-row">
            <button type="button" disabled={hasAudio === false} onClick={() => (onAudioOnly === undefined ? setAudioOnly((on) => !on) : onAudioOnly())}>
              {audioOnly ? 'Show video' : 'Audio only'}
            </button>
            {videoShown ? (
              <button type="button" onClick={() => session.fullscreen().catch(fail)}>
                Full screen
              </button>
            ) : null}
            {videoShown && onStill !== undefined ? (
              <button type="button" disabled={capturing || !enabled} onClick={takeStill}>
                Capture still
              </button>
            ) : null}
          </div>
        </>
      ) : null}
      <div className="audio-instrument-row">
        <PixelClock seconds={state.position} label="Playback position" />
        <span className="audio-instrument-duration" aria-label={duration > 0 ? `Duration ${formatTime(duration)}` : 'Duration unknown'}>
          {duration > 0 ? formatTime(duration) : UNKNOWN_TIME}
        </span>
      </div>
      <SeekStrip session={session} state={state} peaks={wave?.peaks ?? []} duration={duration} low={0} high={duration} enabled={enabled} seekLabel="Seek audio" onSeek={seekWithin} />
      <div className="audio-instrument-row">
        <button type="button" aria-label={state.playing ? 'Pause media' : 'Play media'} disabled={!hasHash || recording} onClick={() => void session.toggle(item)}>
          {state.playing ? 'Pause' : 'Play'}
        </button>
        <div role="group" aria-label="Skip controls">
          <button type="button" aria-label="Back 5 seconds" disabled={!enabled} onClick={() => seekWithin(state.position - SKIP_SECONDS)}>
            −5
          </button>
          <button type="button" aria-label="Forward 5 seconds" disabled={!enabled} onClick={() => seekWithin(state.position + SKIP_SECONDS)}>
            +5
          </button>
        </div>
      </div>
      {hasHash ? (
        <details className="audio-instrument-tools" inert={recording}>
          <summary>Playback tools</summary>
          <JogWheel disabled={!enabled} move={(seconds) => seekWithin(state.position + seconds)} />
          <SpeedSelect rate={state.hash === '' ? 1 : state.rate} onRate={(rate) => session.setRate(rate)} />
          <VolumeInput session={session} />
          <div role="group" aria-label="Loop">
            <button type="button" aria-label="Set A" disabled={!ab.canSetA} onClick={ab.setA}>
              A
            </button>
            <button type="button" aria-label="Set B" disabled={!ab.canSetB} onClick={ab.setB}>
              B
            </button>
            <button type="button" aria-pressed={state.loop === true} disabled={!ab.canLoop} onClick={() => session.toggleLoop()}>
              Loop
            </button>
            {a === undefined ? null : ab.complete === undefined ? (
              <button type="button" title={`A · ${formatTime(a)}`} onClick={ab.clear}>
                Clear A
              </button>
            ) : (
              <button type="button" title={`${formatTime(ab.complete[0])}–${formatTime(ab.complete[1])}`} onClick={ab.clear}>
                Clear loop
              </button>
            )}
          </div>
          <RangeButtons complete={ab.complete} onRange={onRange} />
        </details>
      ) : null}
      <button type="button" disabled={!enabled || onMark === undefined} onClick={() => onMark?.(state.position)}>
        {markLabel ?? 'Mark moment'}
      </button>
      {feedback}
      {message === '' ? null : <p className="dock-message">{message}</p>}
      {target !== undefined && duration > 0 && target > duration ? <p className="dock-message">{TIMECODE_UNAVAILABLE}</p> : null}
      {state.loading ? <p className="dock-message">Opening audio…</p> : null}
      {state.error === '' ? null : (
        <p className="dock-message" role="alert">
          {state.error}
        </p>
      )}
    </section>
  );
}
