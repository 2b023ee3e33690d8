// The playback footer of a voice note: play and pause, a seek slider, the
// position and the length. A WAV often reports no duration until it has been
// read through, so the longest transcript's length stands in until it does.
// While a take records nothing plays, as everywhere else in the window.

import { useContext, useEffect, useState, useSyncExternalStore, type RefObject } from 'react';
import { mediaUrl } from '../shell/bridge';
import { readOriginal } from '../shell/workspaceCalls';
import { clockText } from '../shell/frame/materials/transcriptFormat';
import { VoiceSessionContext } from './VoiceCaptureControls';
import type { VoiceSessionController } from './voiceSession';

const MS_PER_SECOND = 1000;
const UNKNOWN_LENGTH = '–:–';
const RECORDING_UNAVAILABLE = 'The recording is unavailable on this computer.';
const IDLE = { busy: false, transition: false };
const noSubscription = () => () => {};

function useRecordingRuns(): boolean {
  const controller: VoiceSessionController | undefined = useContext(VoiceSessionContext);
  const snapshot = useSyncExternalStore(controller?.subscribe ?? noSubscription, controller?.snapshot ?? (() => IDLE));
  return snapshot.busy;
}

/** The streamed address where the program serves this type, else the original read whole into the page. */
function useRecordingSource(hash: string, mime: string): { src?: string; failed: boolean } {
  const streamed = mediaUrl(hash, mime);
  const [read, setRead] = useState<{ src?: string; failed: boolean }>({ failed: false });
  useEffect(() => {
    if (streamed !== undefined) return undefined;
    let url: string | undefined;
    let live = true;
    readOriginal(hash).then(
      (bytes) => {
        url = URL.createObjectURL(new Blob([bytes], { type: mime }));
        if (live) setRead({ src: url, failed: false });
        else URL.revokeObjectURL(url);
      },
      () => {
        if (live) setRead({ failed: true });
      },
    );
    return () => {
      live = false;
      if (url !== undefined) URL.revokeObjectURL(url);
    };
  }, [hash, mime, streamed]);
  return streamed === undefined ? read : { src: streamed, failed: false };
}

interface MediaClock {
  readonly playing: boolean;
  readonly seconds: number;
  /** Absent until the media knows its length. */
  readonly duration?: number;
}

function useMediaClock(mediaRef: RefObject<HTMLAudioElement | null>, src: string | undefined): MediaClock {
  const [clock, setClock] = useState<MediaClock>({ playing: false, seconds: 0 });
  useEffect(() => {
    const media = mediaRef.current;
    if (media === null) return undefined;
    const report = () => {
      const duration = Number.isFinite(media.duration) && media.duration > 0 ? media.duration : undefined;
      setClock({ playing: !media.paused && !media.ended, seconds: media.currentTime, ...(duration === undefined ? {} : { duration }) });
    };
    const events = ['play', 'pause', 'ended', 'timeupdate', 'seeked', 'durationchange', 'loadedmetadata'] as const;
    for (const event of events) media.addEventListener(event, report);
    return () => {
      for (const event of events) media.removeEventListener(event, report);
    };
  }, [mediaRef, src]);
  return clock;
}

export interface VoiceNoteTransportProps {
  readonly hash: string;
  readonly mime: string;
  /** The longest transcript's length, in seconds. */
  readonly transcriptDuration?: number;
  /** The element the transcript seeks and reads the playing row from. */
  readonly mediaRef: RefObject<HTMLAudioElement | null>;
  /** Told whether the recording plays and where, for the transcript's playing row. */
  readonly onPlayback?: (playing: boolean, positionMs: number) => void;
}

export function VoiceNoteTransport({ hash, mime, transcriptDuration, mediaRef, onPlayback }: VoiceNoteTransportProps) {
  const source = useRecordingSource(hash, mime);
  const clock = useMediaClock(mediaRef, source.src);
  const recording = useRecordingRuns();
  const [failed, setFailed] = useState(false);
  const error = source.failed || failed;
  const duration = clock.duration ?? transcriptDuration ?? 0;
  const position = Math.min(clock.seconds, duration);

  useEffect(() => {
    onPlayback?.(clock.playing, clock.seconds * MS_PER_SECOND);
  }, [clock.playing, clock.seconds]);

  useEffect(() => {
    if (recording) mediaRef.current?.pause();
  }, [recording, mediaRef]);

  const toggle = () => {
    const media = mediaRef.current;
    if (media === null) return;
    if (media.paused) media.play().catch(() => setFailed(true));
    else media.pause();
  };

  return (
    <section className="voice-note-transport" aria-label="Playback">
      {source.src === undefined ? null : <audio ref={mediaRef} src={source.src} preload="metadata" onError={() => setFailed(true)} />}
      <button type="button" disabled={recording || error || source.src === undefined} onClick={toggle}>
        {clock.playing ? 'Pause recording' : 'Play recording'}
      </button>
      <input
        type="range"
        aria-label="Seek recording"
        min={0}
        max={duration}
        step="any"
        value={position}
        disabled={recording || error || duration <= 0}
        onChange={(event) => {
          const media = mediaRef.current;
          if (media !== null) media.currentTime = Number(event.target.value);
        }}
      />
      <span aria-label={`Position ${clockText(position * MS_PER_SECOND)}`}>{clockText(position * MS_PER_SECOND)}</span>
      <span aria-label={`Duration ${duration > 0 ? clockText(duration * MS_PER_SECOND) : UNKNOWN_LENGTH}`}>
        {duration > 0 ? clockText(duration * MS_PER_SECOND) : UNKNOWN_LENGTH}
      </span>
      {error ? (
        <p className="voice-note-transport-error">{RECORDING_UNAVAILABLE}</p>
      ) : null}
    </section>
  );
}
