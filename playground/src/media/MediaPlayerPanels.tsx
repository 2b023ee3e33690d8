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
import { momentLocator, placeStill, rangeLocator, saveLocator, type HighlightOutcome, type MediaDestination, type StillHost } from './mediaHighlights';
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
  /** Tells the window what was kept or placed; failures show in the player. */
  readonly announce: (text: string) => void;
  readonly autoplay?: boolean;
  /** Where playback starts, in seconds. */
  readonly target?: number;
  /** The excerpt playback keeps to. */
  readonly bounds?: readonly [number, number];
  /** The track of the highlight the player was opened at; a track picked in the track list wins. */
  readonly openedTrack?: number;
  /** Leaves the recording where it is when it is the one loaded; by default when nothing asks to move it. */
  readonly preservePlayback?: boolean;
  /** A video starts with only its sound, docked. */
  readonly audioOnly?: boolean;
  /** Stands for one opening of the player: a new one starts playing when `autoplay` asks and shows a video as `audioOnly` asks, whatever the user did before. */
  readonly opening?: object;
  /** While given, a marked moment goes here instead of becoming a highlight. */
  readonly onMoment?: (seconds: number) => void;
  readonly markLabel?: string;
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

/** The track the user chose for this revision in its track list, else the one the player was opened at, else the default one. */
function playerTrack(tracks: readonly AudioTrack[] | undefined, chosen: number | undefined, opened: number | undefined): TrackChoice | undefined {
  if (tracks === undefined) return undefined;
  const probed = (id: number | undefined) => id !== undefined && tracks.some((track) => track.id === id);
  const id = probed(chosen) ? chosen : probed(opened) ? opened : pickDefaultTrack(tracks);
  const track = tracks.find((each) => each.id === id);
  return track === undefined ? undefined : { id: track.id, language: track.language, defaultTrack: track.defaultTrack };
}

const VOICE_NOTE_ROLE = 'Voice note';

/** Whether a video shows only its sound: as its opening asked, until the user switches it. */
function useAudioOnly(opening: object | undefined, asked: boolean): readonly [boolean, (audioOnly: boolean) => void] {
  const [mode, setMode] = useState({ opening, audioOnly: asked });
  const current = mode.opening === opening ? mode : { opening, audioOnly: asked };
  if (current !== mode) setMode(current);
  return [current.audioOnly, (audioOnly) => setMode({ opening, audioOnly })];
}

/** The time and range the panels open the recording at, and whether what plays is left alone. */
function playbackStart({ target, bounds, preservePlayback, autoplay = false }: MediaPlayerPanelsProps) {
  return {
    ...(target === undefined ? {} : { target }),
    ...(bounds === undefined ? {} : { bounds }),
    preservePlayback: preservePlayback ?? (target === undefined && bounds === undefined && !autoplay),
  };
}

export function MediaPlayerPanels(props: MediaPlayerPanelsProps) {
  const { material, revision, current, onCommand, destination, onSource, onBack, onClose, announce, autoplay = false, session = mediaSession(), useWaveform } = props;
  const { newId = () => crypto.randomUUID(), probe = probeAudioTracks, chosenTrack = () => undefined, upload = uploadOriginalFile } = props;
  const hash = revision?.mediaHash ?? material.mediaHash;
  const mime = revision?.mediaType ?? material.mediaType;
  const video = material.kind === 'video' && mime?.startsWith('video/') === true;
  const [audioOnly, setAudioOnly] = useAudioOnly(props.opening, props.audioOnly === true);
  const [outcome, setOutcome] = useState<HighlightOutcome | undefined>(undefined);
  const [trackNotice, setTrackNotice] = useState('');
  const tracks = useProbedTracks(hash, mime, video, probe);
  const track = playerTrack(tracks, revision === undefined ? undefined : chosenTrack(revision.id), props.openedTrack);
  const title = material.title.trim() === '' ? UNTITLED : material.title;
  const item: MediaItem | undefined = hash === undefined || mime === undefined ? undefined : { hash, mime, title: material.title, objectId: material.id };
  const start = playbackStart(props);

  useEffect(() => {
    if (autoplay && item !== undefined) void session.open(item, start.target, start.bounds, true);
    // Started once per recording and opening; a new title does not restart it.
  }, [hash, props.opening]);

  const host: StillHost | undefined =
    onCommand === undefined ? undefined : { document: current, commit: (command) => onCommand(command), newId, upload };
  const playing = hash === undefined ? undefined : () => session.snapshot(hash).track;
  // The window's announcer speaks what was kept; the line only shows it, so it is not spoken twice.
  const report = (result: HighlightOutcome) => {
    if (result.text === '') return;
    setOutcome(result);
    if (result.saved) announce(result.text);
  };
  const highlights =
    host === undefined || revision === undefined || hash === undefined || playing === undefined
      ? {}
      : {
          onMark: (seconds: number) => report(saveLocator(host, revision, momentLocator(hash, seconds, playing()), undefined, false, undefined)),
          onRange: (from: number, to: number, extract: boolean) => {
            const locator = rangeLocator(hash, from, to, playing());
            if (locator !== undefined) report(saveLocator(host, revision, locator, undefined, extract, extract ? destination?.() : undefined));
          },
        };
  const marks = props.onMoment === undefined ? highlights : { ...highlights, onMark: props.onMoment, ...(props.markLabel === undefined ? {} : { markLabel: props.markLabel }) };
  const onStill =
    host === undefined || revision === undefined
      ? undefined
      : (take: () => Promise<unknown>) => placeStill(host, revision, take as () => Promise<MediaStill>, destination?.()).then((text) => report({ saved: true, text }));
  const playback = { ...(item ?? {}), ...start, session, ...(useWaveform === undefined ? {} : { useWaveform }), ...(track === undefined ? {} : { track }) };
  const status =
    outcome === undefined ? null : (
      <p className="media-panel-status" {...(outcome.saved ? {} : { role: 'alert' })}>
        {outcome.text}
      </p>
    );
  const transcribed = (revision?.transcripts ?? []).length > 0;

  if (video && !audioOnly) {
    const placeName = host === undefined ? undefined : destination?.()?.name;
    return (
      <FloatingMediaPanel
        kind="video"
        title={title}
        onHide={onClose}
        {...(onBack === undefined ? {} : { onBack })}
        {...(onSource === undefined ? {} : { onDetails: onSource })}
        {...(material.role === VOICE_NOTE_ROLE ? { detailsLabel: 'Open voice note' } : {})}
        {...(placeName === undefined ? {} : { destination: placeName })}
      >
        <AudioInstrument
          {...playback}
          video
          {...marks}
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
        {...marks}
        {...(onSource === undefined ? {} : { onSource })}
        {...(onSource === undefined || !transcribed ? {} : { onTranscript: onSource })}
        {...(video ? { onVideo: () => setAudioOnly(false) } : {})}
      />
      {status}
    </MediaPanel>
  );
}
