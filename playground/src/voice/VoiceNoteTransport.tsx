// The playback footer of a voice note: a view of the window's one media
// session, so starting a note here stops whatever else played, and the note
// keeps playing in the mini player after the view closes. A WAV often reports
// no duration until it has been read through, so the waveform's length, and
// before it the longest transcript's, stands in until it does.

import type { CSSProperties } from 'react';
import { mediaSession, type MediaItem, type MediaSession } from '../media/mediaSession';
import { durationText, formatTime, UNKNOWN_TIME, WaveformBars } from '../media/transportParts';
import { useMediaState, useRecordingFlag } from '../media/useMedia';
import { useWaveform } from '../media/useWaveform';

const WAVE_BARS = 128;
const SEEK_STEP = 0.05;
const NO_PEAKS: readonly number[] = [];

export interface VoiceNoteTransportProps {
  readonly source: MediaItem;
  /** The longest transcript's length, in seconds. */
  readonly transcriptDuration?: number;
  readonly onOpen?: () => void;
  readonly session?: MediaSession;
}

const percent = (share: number): string => `${Math.round(Math.min(1, Math.max(0, share)) * 10000) / 100}%`;

export function VoiceNoteTransport({ source, transcriptDuration, onOpen, session = mediaSession() }: VoiceNoteTransportProps) {
  const state = useMediaState(source.hash, session);
  const recording = useRecordingFlag(session);
  const waveform = useWaveform(source.hash, true);
  const data = waveform !== undefined && 'data' in waveform ? waveform.data : undefined;
  const duration = state.duration > 0 ? state.duration : data !== undefined && data.seconds > 0 ? data.seconds : (transcriptDuration ?? 0);
  const [low, high] = state.bounds ?? [0, duration];
  const position = Math.min(high, Math.max(low, state.position));
  const failed = state.error !== '';
  const spans = high > low;
  const played = percent(spans ? (position - low) / (high - low) : 0);
  const peaks = data?.peaks ?? NO_PEAKS;

  return (
    <section className="voice-note-transport" aria-label="Playback" data-playing={state.playing}>
      <button type="button" disabled={recording || failed} onClick={() => void session.toggle(source)}>
        {state.playing ? 'Pause recording' : 'Play recording'}
      </button>
      <div className="voice-note-wave" style={{ '--played': played } as CSSProperties}>
        {peaks.length === 0 ? (
          <svg className="waveform-bars voice-note-flat" viewBox="0 0 256 36" preserveAspectRatio="none" aria-hidden="true">
            <path d="M0 18H256" stroke="currentColor" vectorEffect="non-scaling-stroke" />
          </svg>
        ) : (
          <>
            <WaveformBars peaks={peaks} bars={WAVE_BARS} />
            <div className="voice-note-wave-played" aria-hidden="true">
              <WaveformBars peaks={peaks} bars={WAVE_BARS} />
            </div>
          </>
        )}
        {spans ? <span className="voice-note-playhead" aria-hidden="true" /> : null}
        <input
          type="range"
          aria-label="Seek recording"
          aria-valuetext={`${formatTime(position)} of ${durationText(duration)}`}
          min={low}
          max={high}
          step={SEEK_STEP}
          value={position}
          disabled={recording || failed || !spans}
          onChange={(event) => void session.locate(source, Number(event.target.value))}
        />
      </div>
      <span className="voice-note-position" aria-label={`Position ${formatTime(position)}`}>
        {formatTime(position)}
      </span>
      {state.bounds === undefined ? null : (
        <button type="button" onClick={() => session.leaveExcerpt()}>
          Full recording
        </button>
      )}
      <span className="voice-note-duration" aria-label={`Duration ${duration > 0 ? formatTime(duration) : UNKNOWN_TIME}`}>
        {durationText(duration)}
      </span>
      {onOpen === undefined ? null : (
        <button type="button" disabled={recording} onClick={onOpen}>
          Playback controls
        </button>
      )}
      {failed ? (
        <p className="voice-note-transport-error" role="alert">
          {state.error}
        </p>
      ) : null}
    </section>
  );
}
