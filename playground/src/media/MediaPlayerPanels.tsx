// The player of one audio or video material: audio in the docked panel, video
// in the floating one (or docked while only its sound is wanted). What the
// transports' buttons do to the document happens here.

import { useEffect, useState } from 'react';
import type { Id, WorkspaceDocument } from '../model/document';
import type { Material, SourceRevision } from '../model/material';
import type { Command } from '../model/reducer';
import { pickDefaultTrack } from '../voice/transcription/transcribeMaterial';
import { probeAudioTracks, type AudioTrack } from '../voice/transcription/transcriptionCalls';
import { FloatingMediaPanel } from './FloatingMediaPanel';
import { MediaPanel } from './MediaPanel';
import { momentLocator, placeStill, rangeLocator, saveLocator, type MediaDestination, type StillHost } from './mediaHighlights';
import { mediaSession, type MediaItem, type MediaSession, type MediaStill } from './mediaSession';
import { AudioInstrument, DockPlayback } from './transports';
import type { WaveformHook } from './transportParts';
import { uploadOriginalFile } from './uploads';
import type { TrackChoice } from './useMedia';

export interface MediaPlayerPanelsProps {
  readonly material: Material;
  readonly revision: SourceRevision | undefined;
  /** The document as it is now: highlights land on the board as it is when the user acts. */
  readonly current: () => WorkspaceDocument;
  /** Applies a change; true when the document changed. Without it the player only plays. */
  readonly onCommand?: (command: Command) => boolean;
  /** Where a card made from this source would go on the board shown; none without a board. */
  readonly destination?: () => MediaDestination | undefined;
  /** Opens the source reader on this material (its details and transcript). */
  readonly onSource?: () => void;
  readonly onBack?: () => void;
  readonly onClose: () => void;
  readonly autoplay?: boolean;
  readonly newId?: () => Id;
  readonly session?: MediaSession;
  readonly useWaveform?: WaveformHook;
  readonly probe?: (hash: string, mime: string) => Promise<readonly AudioTrack[]>;
  readonly chosenTrack?: (revision: Id) => number | undefined;
  readonly upload?: (file: File) => Promise<{ readonly hash: string }>;
}

const UNTITLED = 'Untitled';

/** The audio tracks of a video, once probed; none for audio, or when probing failed. */
function useProbedTracks(hash: string | undefined, mime: string | undefined, video: boolean, probe: NonNullable<MediaPlayerPanelsProps['probe']>): readonly AudioTrack[] | undefined {
  const [probed, setProbed] = useState<{ hash: string; tracks: readonly AudioTrack[] } | undefined>(undefined);
  useEffect(() => {
    if (!video || hash === undefined || mime === undefined) return undefined;
    let live = true;
    probe(hash, mime).then(
      (tracks) => live && setProbed({ hash, tracks }),
      () => live && setProbed({ hash, tracks: [] }),
    );
    return () => {
      live = false;
    };
  }, [hash, mime, video, probe]);
  return probed !== undefined && probed.hash === hash ? probed.tracks : undefined;
}

/** The track the user chose for this revision in its track list, else the default one. */
function playerTrack(tracks: readonly AudioTrack[] | undefined, chosen: number | undefined): TrackChoice | undefined {
  if (tracks === undefined) return undefined;
  const id = chosen !== undefined && tracks.some((track) => track.id === chosen) ? chosen : pickDefaultTrack(tracks);
  const track = tracks.find((each) => each.id === id);
  return track === undefined ? undefined : { id: track.id, language: track.language, defaultTrack: track.defaultTrack };
}

export function MediaPlayerPanels(props: MediaPlayerPanelsProps) {
  const { material, revision, current, onCommand, destination, onSource, onBack, onClose, autoplay = false, session = mediaSession(), useWaveform } = props;
  const { newId = () => crypto.randomUUID(), probe = probeAudioTracks, chosenTrack = () => undefined, upload = uploadOriginalFile } = props;
  const hash = revision?.mediaHash ?? material.mediaHash;
  const mime = revision?.mediaType ?? material.mediaType;
  const video = material.kind === 'video' && mime?.startsWith('video/') === true;
  const [audioOnly, setAudioOnly] = useState(false);
  const [notice, setNotice] = useState('');
  const [trackNotice, setTrackNotice] = useState('');
  const tracks = useProbedTracks(hash, mime, video, probe);
  const track = playerTrack(tracks, revision === undefined ? undefined : chosenTrack(revision.id));
  const title = material.title.trim() === '' ? UNTITLED : material.title;
  const item: MediaItem | undefined = hash === undefined || mime === undefined ? undefined : { hash, mime, title: material.title, objectId: material.id };

  useEffect(() => {
    if (autoplay && item !== undefined) void session.open(item, undefined, undefined, true);
    // Started once per recording; a new title does not restart it.
  }, [hash]);

  const host: StillHost | undefined =
    onCommand === undefined ? undefined : { document: current, commit: (command) => onCommand(command), newId, upload };
  const playing = hash === undefined ? undefined : () => session.snapshot(hash).track;
  const say = (text: string) => {
    if (text !== '') setNotice(text);
  };
  const highlights =
    host === undefined || revision === undefined || hash === undefined || playing === undefined
      ? {}
      : {
          onMark: (seconds: number) => say(saveLocator(host, revision, momentLocator(hash, seconds, playing()), undefined, false, undefined).text),
          onRange: (start: number, end: number, extract: boolean) => {
            const locator = rangeLocator(hash, start, end, playing());
            if (locator !== undefined) say(saveLocator(host, revision, locator, undefined, extract, extract ? destination?.() : undefined).text);
          },
        };
  const onStill =
    host === undefined || revision === undefined
      ? undefined
      : (take: () => Promise<unknown>) => placeStill(host, revision, take as () => Promise<MediaStill>, destination?.()).then(say);
  const playback = { ...(item ?? {}), preservePlayback: !autoplay, session, ...(useWaveform === undefined ? {} : { useWaveform }), ...(track === undefined ? {} : { track }) };
  const status = notice === '' ? null : <p className="media-panel-status" role="status">{notice}</p>;
  const transcribed = (revision?.transcripts ?? []).length > 0;

  if (video && !audioOnly) {
    return (
      <FloatingMediaPanel kind="video" title={title} onHide={onClose} {...(onBack === undefined ? {} : { onBack })} {...(onSource === undefined ? {} : { onDetails: onSource })}>
        <AudioInstrument
          {...playback}
          video
          {...highlights}
          {...(onStill === undefined ? {} : { onStill })}
          {...(tracks === undefined ? {} : { hasAudio: tracks.length > 0 })}
          onTrackStatus={setTrackNotice}
          feedback={trackNotice === '' ? null : <p className="media-panel-track">{trackNotice}</p>}
          onAudioOnly={() => setAudioOnly(true)}
        />
        {status}
      </FloatingMediaPanel>
    );
  }
  return (
    <MediaPanel mode="playback" title={title} onClose={onClose}>
      <DockPlayback
        {...playback}
        {...highlights}
        {...(onSource === undefined ? {} : { onSource })}
        {...(onSource === undefined || !transcribed ? {} : { onTranscript: onSource })}
        {...(video ? { onVideo: () => setAudioOnly(false) } : {})}
      />
      {status}
    </MediaPanel>
  );
}
