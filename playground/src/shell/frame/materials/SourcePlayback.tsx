// The source reader's own playback of a recording, for where the shared
// session's transports are not offered: a media element of the reader's own,
// which never sounds together with the session or over a voice recording.

import { useEffect, useState, type RefObject, type SyntheticEvent } from 'react';
import type { Captions, EvidenceSelector } from '../../../model/material';
import { mediaSession, type MediaSession } from '../../../media/mediaSession';
import { programOriginals, useOriginalSource, type OriginalReads } from '../../../media/originalSource';
import { TIMECODE_UNAVAILABLE } from '../../../media/transports';
import { useRecordingFlag } from '../../../media/useMedia';
import { useStoredImage } from '../../../media/storedImage';
import { CaptionTrack } from './MediaText';
import type { TranscriptPlayback } from './TranscriptView';

export const ORIGINAL_UNREADABLE = 'The original file could not be read.';
export const FORMAT_UNPLAYABLE = 'This format could not be played on this device. The original can still be saved.';

/** Where a reader's target puts playback, in seconds; none for a passage. */
export function targetSeconds(target: EvidenceSelector | undefined): number | undefined {
  if (target?.kind === 'time') return target.seconds;
  if (target?.kind === 'media') return target.startMs / 1000;
  return undefined;
}

export interface TimecodeMark {
  readonly label: string;
  readonly onMark: (seconds: number) => void;
}

export interface SourcePlaybackProps {
  readonly hash: string;
  readonly mime: string;
  readonly video: boolean;
  /** The element's accessible name. */
  readonly label: string;
  readonly posterHash?: string | undefined;
  readonly captions?: Captions | undefined;
  /** Where playback starts once the recording's length is known, in seconds. */
  readonly target?: number | undefined;
  readonly autoplay?: boolean;
  /** The element, for the transcript's seeks. */
  readonly mediaRef: RefObject<HTMLMediaElement | null>;
  readonly onPlayback?: (playback: TranscriptPlayback) => void;
  /** The button that takes the current time; absent where nothing can be saved. */
  readonly mark?: TimecodeMark;
  readonly reads?: OriginalReads;
  readonly session?: MediaSession;
}

/** "Save timecode", or "Use this timecode" while an excerpt's pin moves: takes the time playback is at. */
export function TimecodeButton({ mark, current, disabled = false }: { readonly mark: TimecodeMark; readonly current: () => number; readonly disabled?: boolean }) {
  return (
    <button type="button" className="excerpt-action" disabled={disabled} onClick={() => mark.onMark(current())}>
      {mark.label}
    </button>
  );
}

type Problem = 'none' | 'timecode' | 'format';

const PROBLEM_TEXT: Readonly<Record<Exclude<Problem, 'none'>, string>> = { timecode: TIMECODE_UNAVAILABLE, format: FORMAT_UNPLAYABLE };

/** Seeks to the target once the element knows its length; a target past the end is reported instead. */
function applyTarget(element: HTMLMediaElement, target: number | undefined): Problem {
  if (target === undefined) return 'none';
  if (Number.isFinite(element.duration) && target > element.duration) return 'timecode';
  element.currentTime = target;
  return 'none';
}

export function SourcePlayback(props: SourcePlaybackProps) {
  const { hash, mime, video, label, target, autoplay = false, mediaRef, onPlayback, mark, reads = programOriginals, session = mediaSession() } = props;
  const source = useOriginalSource(hash, mime, reads);
  const poster = useStoredImage(undefined, video ? props.posterHash : undefined)?.src;
  const recording = useRecordingFlag(session);
  const [problem, setProblem] = useState<Problem>('none');

  useEffect(() => {
    if (recording) mediaRef.current?.pause();
  }, [recording]);
  useEffect(() => {
    const element = mediaRef.current;
    // The length is NaN until the metadata is in; a target given before then waits for it.
    if (element !== null && !Number.isNaN(element.duration)) setProblem(applyTarget(element, target));
  }, [target]);

  const report = (event: SyntheticEvent<HTMLMediaElement>) => {
    const element = event.currentTarget;
    onPlayback?.({ playing: !element.paused && !element.ended, positionMs: element.currentTime * 1000 });
  };
  const started = (event: SyntheticEvent<HTMLMediaElement>) => {
    if (session.isRecording()) event.currentTarget.pause();
    else session.pause();
    report(event);
  };
  const events = {
    onLoadedMetadata: (event: SyntheticEvent<HTMLMediaElement>) => setProblem(applyTarget(event.currentTarget, target)),
    onError: () => setProblem('format'),
    onPlay: started,
    onPause: report,
    onEnded: report,
    onTimeUpdate: report,
    onSeeked: report,
  };
  const src = source.state === 'ready' ? source.src : undefined;
  const message = source.state === 'failed' ? ORIGINAL_UNREADABLE : problem === 'none' ? undefined : PROBLEM_TEXT[problem];
  return (
    <div className="source-playback">
      {src === undefined ? null : video ? (
        <video
          ref={mediaRef as RefObject<HTMLVideoElement>}
          className="media-player-element"
          src={src}
          controls
          playsInline
          preload="metadata"
          autoPlay={autoplay}
          aria-label={label}
          {...(poster === undefined ? {} : { poster })}
          {...events}
        >
          <CaptionTrack captions={props.captions} />
        </video>
      ) : (
        <audio ref={mediaRef as RefObject<HTMLAudioElement>} className="media-player-element" src={src} controls preload="metadata" autoPlay={autoplay} aria-label={label} {...events} />
      )}
      {message === undefined ? null : <p role="alert">{message}</p>}
      {mark === undefined ? null : <TimecodeButton mark={mark} current={() => mediaRef.current?.currentTime ?? 0} disabled={src === undefined || problem === 'format'} />}
    </div>
  );
}
