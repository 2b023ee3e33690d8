// The views of sources and media that the frame opens: the source reader
// (articles, PDFs, files and the text side of audio and video) and the media
// player. Media streams from the program where it can, else it is read whole.

import { useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Captions, EvidenceSelector, Material, MediaLocator, PdfSelector, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { isDesktopShell } from '../../bridge';
import { Dialog } from '../../controls';
import { titleOrUntitled } from './materialOpening';
import { PdfReaderPane, type PdfExtraction } from './PdfReaderPane';
import { ArticleCopy, SourceLinks, type ArticlePassageChoice } from './SourceReaderParts';
import { BookmarkPreview, isWebReference, LinkPreviewControls } from '../../../capture/WebSourceParts';
import { ExcerptDialog, type ExcerptChoice } from './ExcerptDialog';
import { SourceEditing } from './SourceEditing';
import { SourceHeading } from './SourceHeading';
import { newId } from '../../../model/document';
import { TranscriptionTool, useTranscriptionState } from '../../../voice/transcription';
import { transcriptActions, TranscriptView, type TranscriptPlayback } from './TranscriptView';
import { MediaReader, mediaItemOf } from './MediaReader';
import { PICK_PASSAGE, PICK_TIMECODE, PIN_UPDATED, pinnedExcerpt } from './sourcePin';
import { sourceVersions } from './SourceReaderParts';
import { mediaSession, type MediaItem } from '../../../media/mediaSession';
import { useMediaState } from '../../../media/useMedia';
import { PlayerView } from './PlayerView';
import { playerSourceState, readerPlayerState, type MediaPlayerState } from './mediaPlayerState';
import type { MediaDestination } from '../../../media/mediaHighlights';
import { MediaPlacementContext } from './mediaHighlights';
import { MediaTextDetails, MediaTextEditing, useSessionCaptions } from './MediaText';
import { SourcePlayback, targetSeconds, TimecodeButton, type TimecodeMark } from './SourcePlayback';
import { ReaderMediaTransport } from '../../../media/transports';
import { hasTrackTools, TrackTools } from './TrackTools';
import { boardSpotBeside, extractedAudioCommand, type AudioDestination } from './trackTools';
import { readerRevision, type SourceReaderState } from './sourceReaderState';

export type { SourceReaderState } from './sourceReaderState';

const VOICE_NOTE_ROLE = 'Voice note';
const MEDIA_UNAVAILABLE = 'The original media is unavailable on this computer.';

function sourceDialogClass(material: Material): string {
  const classes = ['material-dialog', 'source-dialog'];
  if (material.kind === 'pdf') classes.push('pdf-reader-dialog');
  else if (material.role === VOICE_NOTE_ROLE) classes.push('voice-note-dialog');
  else if (material.kind === 'audio' || material.kind === 'video') classes.push('media-reader-dialog');
  return classes.join(' ');
}

const MEDIA_READER_TITLE = 'Media reader';
const EXCERPT_SAVED = 'Excerpt saved on the board';

/** Recordings are titled by themselves in the program; everything else is the source reader. */
function readerTitle(material: Material, revision: SourceRevision | undefined): string {
  const recording = revision?.kind === 'audio' || revision?.kind === 'video';
  if (recording && isDesktopShell()) return material.title.trim() === '' ? MEDIA_READER_TITLE : material.title;
  return 'Source reader';
}


/** The captions a version keeps for its own video original; none for another original or for audio. */
function captionsOf(revision: SourceRevision | undefined, hash: string | undefined): Captions | undefined {
  return revision?.kind === 'video' && hash !== undefined && revision.mediaHash === hash ? revision.accessibility?.captions : undefined;
}

/** What the source view plays: the shown version's recording, else the material's own. */
function recordingItem(material: Material, revision: SourceRevision | undefined): MediaItem | undefined {
  if (material.kind !== 'audio' && material.kind !== 'video') return undefined;
  const hash = revision?.mediaHash ?? material.mediaHash;
  const mime = revision?.mediaType ?? material.mediaType;
  return hash === undefined || mime === undefined ? undefined : { hash, mime, title: material.title, objectId: material.id };
}

const isVideo = (material: Material, mime: string) => material.kind === 'video' && mime.startsWith('video/');

const IDLE_PLAYBACK: TranscriptPlayback = { playing: false, positionMs: 0 };

function seekMedia(media: HTMLMediaElement | null, ms: number, play: boolean): void {
  if (media === null) return;
  media.currentTime = ms / 1000;
  if (play) media.play().catch(() => undefined);
}

/** Moves the shared session to a row of the transcript, and plays from there when asked. */
async function seekSession(item: MediaItem, ms: number, play: boolean): Promise<void> {
  const session = mediaSession();
  await session.locate(item, ms / 1000);
  if (play && !session.snapshot(item.hash).playing) await session.toggle(item);
}

/**
 * A reader opened on an excerpt or a timecode loads the recording there; one
 * opened plainly leaves whatever plays alone until the user presses Play.
 */
function useOpenAtTarget(item: MediaItem | undefined, target: EvidenceSelector | undefined): void {
  const hash = item?.hash;
  useEffect(() => {
    if (item === undefined || hash === undefined || hash === '') return;
    const session = mediaSession();
    if (target?.kind === 'media') {
      const bounds: readonly [number, number] | undefined = target.endMs === undefined ? undefined : [target.startMs / 1000, target.endMs / 1000];
      void session.open(item, target.startMs / 1000, bounds);
    } else if (target?.kind === 'time') {
      void session.open(item, target.seconds);
    }
    // Opened once per recording and target; the item's title changes do not reopen it.
  }, [hash, target]);
}

export interface MaterialViewCommon {
  readonly document: WorkspaceDocument;
  /** Shown when the user came here through a link. */
  readonly onBackToMaterial?: () => void;
  readonly onOptions: () => void;
  readonly onClose: () => void;
  readonly linked: ReactNode;
  readonly exportTranscript: (filename: string, text: string) => Promise<boolean>;
  /** Applies a change to the document; true when it changed. */
  readonly onCommand?: (command: Command) => boolean;
}

function BackToMaterial({ onBack }: { readonly onBack: (() => void) | undefined }) {
  if (onBack === undefined) return null;
  return (
    <button type="button" className="reference-back" onClick={onBack}>
      Back to material
    </button>
  );
}

export interface SourceReaderProps extends MaterialViewCommon {
  readonly state: SourceReaderState;
  /** Shows another saved version of the source. */
  readonly onVersion?: (revisionId: Id) => void;
  /** Called once an excerpt's pin has moved, so the window can return to the excerpt. */
  readonly onPinMoved?: (excerptId: Id) => void;
  /** Fetches the link preview of a web reference; rejects with the text to show. */
  readonly onLinkPreview?: () => Promise<void>;
  /** Downloads the article behind the address; rejects with the text to show. */
  readonly onCapture?: () => Promise<void>;
  /** Takes PDF passages onto the open board. */
  readonly pdfExtraction?: PdfExtraction;
  /** Opens the recording shown in the media player. */
  readonly onOpenPlayer?: (player: MediaPlayerState) => void;
}

export function SourceReader({
  document,
  state,
  onBackToMaterial,
  onOptions,
  onClose,
  linked,
  exportTranscript,
  onCommand,
  onVersion,
  onPinMoved,
  onLinkPreview,
  onCapture,
  pdfExtraction,
  onOpenPlayer,
}: SourceReaderProps) {
  const mediaRef = useRef<HTMLMediaElement | null>(null);
  const [playback, setPlayback] = useState(IDLE_PLAYBACK);
  const placement = useContext(MediaPlacementContext);
  const material = ownMember(document.objects, state.id);
  const revision = material === undefined ? undefined : readerRevision(document, state);
  const transcribable = revision !== undefined && (revision.kind === 'audio' || revision.kind === 'video') && revision.mediaHash !== undefined;
  const transcription = useTranscriptionState();
  const untranscribed = transcribable && (revision.transcripts ?? []).length === 0;
  const askedToTranscribe = useRef(false);
  const [articleChoice, setArticleChoice] = useState<ArticlePassageChoice | undefined>(undefined);
  const [excerpt, setExcerpt] = useState<ExcerptChoice | undefined>(undefined);
  const [excerptSaved, setExcerptSaved] = useState(false);
  const [actionSlot, setActionSlot] = useState<HTMLDivElement | null>(null);
  const readerItem =
    material !== undefined && revision?.mediaHash !== undefined && (revision.kind === 'audio' || revision.kind === 'video') && isDesktopShell()
      ? mediaItemOf(material, revision)
      : undefined;
  const playedItem = material === undefined ? undefined : recordingItem(material, revision);
  // Where the window can open the player, the recording plays through the shared session, so the player takes it over; elsewhere the reader plays it itself.
  const transported = readerItem === undefined && isDesktopShell() && onOpenPlayer !== undefined ? playedItem : undefined;
  const sessionItem = readerItem ?? transported;
  const sessionState = useMediaState(sessionItem?.hash ?? '');
  const pinning = pinnedExcerpt(document, state.reanchor);
  const [pinMoved, setPinMoved] = useState(false);
  // An extraction outlives many renders; its audio lands on the board as it is when the extraction ends.
  const documentRef = useRef(document);
  documentRef.current = document;
  useOpenAtTarget(sessionItem, state.target);
  useSessionCaptions(sessionItem?.hash, captionsOf(revision, sessionItem?.hash));
  // A link's "transcribe" queues the recording once the model is known to be
  // there; without it the reader's transcription tool offers the setup.
  useEffect(() => {
    if (state.transcribe !== true || askedToTranscribe.current || !untranscribed || revision.kind !== 'audio') return;
    if (transcription.model?.installed !== true) return;
    askedToTranscribe.current = true;
    transcription.calls
      .start({ revision: revision.id, hash: revision.mediaHash, mime: revision.mediaType ?? '' })
      .catch(() => undefined);
  });
  if (material === undefined) return null;
  const media = material.kind === 'audio' || material.kind === 'video';
  const mark: TimecodeMark | undefined =
    revision === undefined || onCommand === undefined
      ? undefined
      : { label: pinning === undefined ? 'Save timecode' : 'Use this timecode', onMark: (seconds) => setExcerpt({ revision, selector: { kind: 'time', seconds }, text: '' }) };
  const sessionPlayback: TranscriptPlayback = { playing: sessionState.playing, positionMs: sessionState.position * 1000 };
  const voiceNote = material.role === VOICE_NOTE_ROLE;
  const transcriptFor = (recording: SourceRevision, transcriptPlayback: TranscriptPlayback, onSeek: (locator: MediaLocator, play: boolean) => void) => (
    <TranscriptView
      revision={recording}
      exportTitle={voiceNote ? material.title : recording.title}
      exportText={exportTranscript}
      {...(state.target?.kind === 'media' ? { target: state.target } : {})}
      playback={transcriptPlayback}
      onSeek={onSeek}
      {...transcriptActions(recording, onCommand, placement)}
    />
  );
  const excerptParts = (
    <>
      {excerptSaved ? <p role="status">{EXCERPT_SAVED}</p> : null}
      {pinMoved ? <p role="status">{PIN_UPDATED}</p> : null}
      {pinning === undefined || pinMoved ? null : <p className="source-pin-instruction">{media ? PICK_TIMECODE : PICK_PASSAGE}</p>}
      {excerpt === undefined || onCommand === undefined ? null : (
        <ExcerptDialog
          document={document}
          choice={excerpt}
          {...(pinning?.evidence === undefined ? {} : { reanchoring: { ...pinning, evidence: pinning.evidence } })}
          onCommand={onCommand}
          onSaved={() => {
            setExcerpt(undefined);
            if (pinning === undefined) setExcerptSaved(true);
            else {
              setPinMoved(true);
              onPinMoved?.(pinning.id);
            }
          }}
          onClose={() => setExcerpt(undefined)}
        />
      )}
    </>
  );
  const audioDestination = (video: SourceRevision): AudioDestination | undefined => {
    const spot = onCommand === undefined ? undefined : boardSpotBeside(documentRef.current, material.id);
    if (spot === undefined || onCommand === undefined) return undefined;
    return {
      name: spot.name,
      place: (stored, track) => {
        const command = extractedAudioCommand(documentRef.current, spot, video, track, stored, newId, new Date().toISOString());
        return command !== undefined && onCommand(command);
      },
    };
  };
  if (readerItem !== undefined && revision !== undefined) {
    return (
      <Dialog
        title={readerTitle(material, revision)}
        showTitle={false}
        className={sourceDialogClass(material)}
        onOptions={onOptions}
        onClose={onClose}
        actionSlot={setActionSlot}
      >
        <div className="reader-body">
          <BackToMaterial onBack={onBackToMaterial} />
          <MediaReader
            material={material}
            revision={revision}
            versions={sourceVersions(document, material.id)}
            actionSlot={actionSlot}
            transcript={(revision.transcripts ?? []).length > 0 ? transcriptFor(revision, sessionPlayback, (locator, play) => void seekSession(readerItem, locator.startMs, play)) : undefined}
            transcription={(revision.kind === 'audio' || revision.kind === 'video') && onCommand !== undefined ? <TranscriptionTool revision={revision} /> : undefined}
            {...(hasTrackTools(revision) ? { trackTools: <TrackTools revision={revision} destination={() => audioDestination(revision)} /> } : {})}
            {...(onCommand === undefined ? {} : { onCommand })}
            {...(onVersion === undefined ? {} : { onVersion })}
            {...(onOpenPlayer === undefined ? {} : { onOpen: () => onOpenPlayer(readerPlayerState(state, revision.id)) })}
          />
          {mark === undefined ? null : <TimecodeButton mark={mark} current={() => mediaSession().snapshot(readerItem.hash).position} />}
          {excerptParts}
          {linked}
        </div>
      </Dialog>
    );
  }
  return (
    <Dialog title={readerTitle(material, revision)} showTitle={false} className={sourceDialogClass(material)} onOptions={onOptions} onClose={onClose}>
      <div className="reader-body">
        <BackToMaterial onBack={onBackToMaterial} />
        <SourceHeading material={material} revision={revision} target={state.target} {...(onCommand === undefined ? {} : { onCommand })} />
        {isWebReference(material, state.target !== undefined) ? <BookmarkPreview material={material} /> : null}
        {material.filename === undefined ? null : <p className="source-file-name">{material.filename}</p>}
        {playedItem === undefined ? null : transported !== undefined ? (
          <>
            <ReaderMediaTransport source={transported} video={isVideo(material, transported.mime)} onOpen={() => onOpenPlayer?.(readerPlayerState(state, revision?.id))} />
            {mark === undefined ? null : <TimecodeButton mark={mark} current={() => mediaSession().snapshot(transported.hash).position} />}
          </>
        ) : (
          <SourcePlayback
            key={`playback-${revision?.id ?? playedItem.hash}`}
            hash={playedItem.hash}
            mime={playedItem.mime}
            video={isVideo(material, playedItem.mime)}
            label={titleOrUntitled(material.title)}
            posterHash={playedItem.hash === material.mediaHash ? material.posterHash : undefined}
            captions={captionsOf(revision, playedItem.hash)}
            target={targetSeconds(state.target)}
            mediaRef={mediaRef}
            onPlayback={setPlayback}
            {...(mark === undefined ? {} : { mark })}
          />
        )}
        {revision !== undefined && (revision.kind === 'audio' || revision.kind === 'video') ? (
          <MediaTextEditing key={revision.id} revision={revision} editable={onCommand !== undefined}>
            <MediaTextDetails accessibility={revision.accessibility} />
          </MediaTextEditing>
        ) : null}
        <SourceLinks document={document} material={material} revision={revision} target={state.target} {...(onVersion === undefined ? {} : { onVersion })} />
        {onLinkPreview !== undefined && isWebReference(material, state.target !== undefined) ? <LinkPreviewControls material={material} onLinkPreview={onLinkPreview} /> : null}
        {onCommand === undefined ? null : (
          <SourceEditing
            material={material}
            revision={revision}
            hasTarget={state.target !== undefined}
            onCommand={onCommand}
            {...(onVersion === undefined ? {} : { onVersion })}
            {...(onCapture === undefined ? {} : { onCapture })}
          />
        )}
        {revision?.text === undefined ? null : <ArticleCopy text={revision.text} target={state.target} onSelect={setArticleChoice} />}
        {revision === undefined || articleChoice === undefined || onCommand === undefined ? null : (
          <button
            type="button"
            className="excerpt-action"
            onClick={() => {
              setExcerpt({ revision, ...articleChoice });
              setArticleChoice(undefined);
              window.getSelection()?.removeAllRanges();
            }}
          >
            {pinning === undefined ? 'Save excerpt' : 'Use this passage'}
          </button>
        )}
        {excerptParts}
        {revision?.kind === 'pdf' && revision.mediaHash !== undefined ? (
          <PdfReaderPane
            revision={revision}
            hash={revision.mediaHash}
            {...(state.target?.kind === 'pdf' ? { target: state.target } : {})}
            {...(onCommand === undefined ? {} : { onCommand })}
            {...(pdfExtraction === undefined ? {} : { extraction: pdfExtraction })}
            {...(pinning === undefined || onCommand === undefined ? {} : { onUsePassage: (selector: PdfSelector, text: string) => setExcerpt({ revision, selector, text }) })}
          />
        ) : null}
        {transcribable && (revision.kind === 'audio' || revision.kind === 'video') && onCommand !== undefined && isDesktopShell() ? <TranscriptionTool revision={revision} /> : null}
        {media && revision !== undefined
          ? transported === undefined
            ? transcriptFor(revision, playback, (locator, play) => seekMedia(mediaRef.current, locator.startMs, play))
            : transcriptFor(revision, sessionPlayback, (locator, play) => void seekSession(transported, locator.startMs, play))
          : null}
        {linked}
      </div>
    </Dialog>
  );
}

export interface MediaPlayerProps extends Omit<MaterialViewCommon, 'exportTranscript'> {
  readonly state: MediaPlayerState;
  readonly announce: (text: string) => void;
  /** Called once an excerpt's timecode corrected in the player has moved. */
  readonly onPinMoved?: (excerptId: Id) => void;
  /** Where a card made from the recording goes on the board shown; none without a board. */
  readonly destination?: () => MediaDestination | undefined;
  /** Opens the recording in the source reader. */
  readonly onSource?: () => void;
}

export function MediaPlayer({ document, state, onBackToMaterial, onOptions, onClose, linked, onCommand, destination, onSource, announce, onPinMoved }: MediaPlayerProps) {
  const mediaRef = useRef<HTMLMediaElement | null>(null);
  const documentRef = useRef(document);
  documentRef.current = document;
  const material = ownMember(document.objects, state.id);
  const revision = material === undefined ? undefined : readerRevision(document, playerSourceState(state));
  const captions = captionsOf(revision, material?.mediaHash);
  useSessionCaptions(isDesktopShell() ? material?.mediaHash : undefined, captions);
  if (material === undefined) return null;
  if (isDesktopShell() && material.mediaHash !== undefined && material.mediaType !== undefined) {
    return (
      <PlayerView
        document={document}
        material={material}
        revision={revision}
        state={state}
        current={() => documentRef.current}
        onClose={onClose}
        announce={announce}
        {...(onPinMoved === undefined ? {} : { onPinMoved })}
        {...(onBackToMaterial === undefined ? {} : { onBack: onBackToMaterial })}
        {...(onCommand === undefined ? {} : { onCommand })}
        {...(destination === undefined ? {} : { destination })}
        {...(onSource === undefined ? {} : { onSource })}
      />
    );
  }
  return (
    <Dialog title={titleOrUntitled(material.title)} className="material-dialog media-player-dialog" onOptions={onOptions} onClose={onClose}>
      <div className="reader-body">
        <BackToMaterial onBack={onBackToMaterial} />
        {material.mediaHash === undefined || material.mediaType === undefined ? (
          <p>{MEDIA_UNAVAILABLE}</p>
        ) : (
          <SourcePlayback
            key={material.mediaHash}
            hash={material.mediaHash}
            mime={material.mediaType}
            video={isVideo(material, material.mediaType)}
            label={titleOrUntitled(material.title)}
            posterHash={material.posterHash}
            captions={captions}
            mediaRef={mediaRef}
            autoplay={state.autoplay === true}
          />
        )}
        {linked}
      </div>
    </Dialog>
  );
}
