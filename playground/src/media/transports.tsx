// Transports are views of the shared media session: each reads the state of
// its own recording and calls the session; none owns a media element.

import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { mediaSession, type MediaItem, type MediaSession } from './mediaSession';
import { useMediaState, useRecordingFlag } from './useMedia';
import { durationText, formatTime } from './transportParts';
import './transports.css';

const SEEK_STEP = 0.05;

function playedPercent(position: number, low: number, high: number): string {
  const span = high - low;
  const share = span > 0 ? Math.min(1, Math.max(0, (position - low) / span)) : 0;
  return `${Math.round(share * 10000) / 100}%`;
}

export interface ReaderMediaTransportProps {
  readonly source: MediaItem;
  readonly video?: boolean;
  readonly onOpen?: () => void;
  readonly session?: MediaSession;
}

/** Lends the session's element to `host` while it is shown; gives it back when hidden or unmounted. */
function VideoMonitor({ session }: { readonly session: MediaSession }) {
  const hostRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const host = hostRef.current;
    return host === null ? undefined : session.attach(host);
  }, [session]);
  return <div ref={hostRef} className="video-monitor" />;
}

export function ReaderMediaTransport({ source, video = false, onOpen, session = mediaSession() }: ReaderMediaTransportProps) {
  const state = useMediaState(source.hash, session);
  const recording = useRecordingFlag(session);
  const [showVideo, setShowVideo] = useState(false);
  const loaded = state.hash !== '';
  const low = state.bounds?.[0] ?? 0;
  const high = state.bounds?.[1] ?? state.duration;
  return (
    <div className="reader-media-transport" style={{ '--played': playedPercent(state.position, low, high) } as CSSProperties}>
      <button type="button" disabled={recording || state.error !== ''} onClick={() => void session.toggle(source)}>
        {state.playing ? 'Pause' : 'Play'}
      </button>
      {loaded ? <span className="reader-media-time">{`${formatTime(state.position)} / ${durationText(state.duration)}`}</span> : null}
      {state.bounds === undefined ? null : <span className="reader-media-excerpt">{`Excerpt · ${formatTime(state.bounds[0])}–${formatTime(state.bounds[1])}`}</span>}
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
      {state.duration > 0 ? (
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
      ) : null}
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
      {state.bounds === undefined ? null : <span>{`Excerpt · ${formatTime(state.bounds[0])}–${formatTime(state.bounds[1])}`}</span>}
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
