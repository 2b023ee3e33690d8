// The reading view of a voice note: its title and description, edited in
// place through the frame's text edits so a run of typing is one undo step;
// its versions and a saved copy of the recording; the timed transcript, or
// what makes one; the saved highlights beside it; and the playback footer.

import { useContext, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { Material, SourceRevision } from '../../../model/material';
import { failureText, isDesktopShell } from '../../bridge';
import { Dialog } from '../../controls';
import { exportOriginal } from '../../workspaceCalls';
import { TranscriptionTool } from '../../../voice/transcription';
import { mediaSession, type MediaItem } from '../../../media/mediaSession';
import { useMediaState } from '../../../media/useMedia';
import { VoiceNoteTransport } from '../../../voice/VoiceNoteTransport';
import {
  VOICE_NOTE_DEFAULT_MIME,
  VOICE_NOTE_DESCRIPTION_MAX_CHARS,
  VOICE_NOTE_TITLE_MAX_CHARS,
  captureDateText,
  recordingFilename,
  recordingVersionLabel,
  renamedTitle,
  transcriptLengthSeconds,
  voiceNoteTitle,
} from '../../../voice/voiceNoteView';
import { RecordingHighlights } from './HighlightList';
import { MediaPlacementContext } from './mediaHighlights';
import type { TextEditing } from './textEditing';
import type { MaterialViewCommon } from './MediaViews';
import { voiceNoteRevision, type SourceReaderState } from './sourceReaderState';
import { voiceNotePlayerState, type MediaPlayerState } from './mediaPlayerState';
import { sourceVersions } from './SourceReaderParts';
import { transcriptActions, TranscriptView, type TranscriptPlayback } from './TranscriptView';
import { ViewMenu, type ViewMenuItem } from './ViewMenu';
import '../../../voice/voice.css';

const DIALOG_CLASS = 'material-dialog source-dialog voice-note-dialog';

export interface VoiceNoteViewProps extends MaterialViewCommon {
  readonly state: SourceReaderState;
  readonly editing: TextEditing;
  readonly onVersion: (revisionId: Id) => void;
  /** Opens the note's recording in the media player. */
  readonly onOpenPlayer?: (player: MediaPlayerState) => void;
}

/** Keys that leave a field: Escape always, Enter with Command or Control for the description. */
function leavesField(event: KeyboardEvent<HTMLElement>, withEnter: boolean): boolean {
  return event.key === 'Escape' || (withEnter && event.key === 'Enter' && (event.metaKey || event.ctrlKey));
}

interface TitleProps {
  readonly material: Material;
  readonly shown: string;
  readonly pinned: boolean;
  readonly editing: TextEditing;
}

function VoiceNoteTitle({ material, shown, pinned, editing }: TitleProps) {
  const [renaming, setRenaming] = useState(false);
  const fieldRef = useRef<HTMLInputElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const cancelled = useRef(false);

  useLayoutEffect(() => {
    if (!renaming) return;
    fieldRef.current?.focus();
    fieldRef.current?.select();
  }, [renaming]);

  if (pinned) return <h2 className="voice-note-title">{shown}</h2>;

  const finish = (typed: string) => {
    setRenaming(false);
    const title = cancelled.current ? undefined : renamedTitle(typed, material.title);
    cancelled.current = false;
    if (title !== undefined) {
      editing.beginText(material.id);
      editing.draftText(material.id, { title });
      editing.endText();
    }
    // The button comes back on the next frame; by then the user may already be
    // typing elsewhere in the view, and that focus must stay where it is.
    requestAnimationFrame(() => {
      const focused = document.activeElement;
      if (focused === null || focused === document.body || focused.tagName === 'DIALOG') buttonRef.current?.focus();
    });
  };

  if (!renaming) {
    return (
      <h2 className="voice-note-title">
        <button ref={buttonRef} type="button" title="Click to rename" onClick={() => setRenaming(true)}>
          {shown}
        </button>
      </h2>
    );
  }
  return (
    <input
      ref={fieldRef}
      className="voice-note-title-field"
      aria-label="Voice note title"
      maxLength={VOICE_NOTE_TITLE_MAX_CHARS}
      defaultValue={material.title}
      onBlur={(event) => finish(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          event.currentTarget.blur();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          cancelled.current = true;
          event.currentTarget.blur();
        }
      }}
    />
  );
}

function fitToText(field: HTMLTextAreaElement | null): void {
  if (field === null) return;
  field.style.height = 'auto';
  // A field out of the page's layout measures 0: keep its own height then.
  if (field.scrollHeight > 0) field.style.height = `${field.scrollHeight}px`;
}

function VoiceNoteDescription({ material, pinned, editing }: Omit<TitleProps, 'shown'>) {
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  // The field grows with its text instead of scrolling inside the view. It
  // first mounts before its dialog opens, when it has no box to measure, so
  // it is measured again once the dialog is shown.
  useLayoutEffect(() => fitToText(fieldRef.current), [material.body]);
  useEffect(() => fitToText(fieldRef.current), []);

  if (pinned) return material.body === '' ? null : <p className="voice-note-description">{material.body}</p>;
  return (
    <textarea
      ref={fieldRef}
      className="voice-note-description"
      aria-label="Voice note description"
      placeholder="Add a note…"
      maxLength={VOICE_NOTE_DESCRIPTION_MAX_CHARS}
      rows={1}
      value={material.body}
      onFocus={() => editing.beginText(material.id)}
      onChange={(event) => editing.draftText(material.id, { body: event.target.value })}
      onBlur={editing.endText}
      onKeyDown={(event) => {
        if (!leavesField(event, true)) return;
        event.preventDefault();
        event.stopPropagation();
        event.currentTarget.blur();
      }}
    />
  );
}

interface HighlightsButtonProps {
  readonly count: number;
  readonly open: boolean;
  readonly onToggle: () => void;
}

function HighlightsButton({ count, open, onToggle }: HighlightsButtonProps) {
  if (count === 0 && !open) return null;
  return (
    <button
      type="button"
      className="voice-note-highlights-button"
      aria-label={open ? 'Hide highlights' : `Show highlights (${count})`}
      title={open ? 'Hide highlights' : 'Show highlights'}
      aria-expanded={open}
      onClick={onToggle}
    >
      {count}
    </button>
  );
}

interface HighlightsPanelProps {
  readonly children: ReactNode;
  readonly onClose: () => void;
}

function HighlightsPanel({ children, onClose }: HighlightsPanelProps) {
  return (
    <aside
      className="voice-note-highlights"
      aria-label="Saved highlights"
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }}
    >
      <header>
        <h3>Highlights</h3>
        <button type="button" onClick={onClose}>
          Close highlights
        </button>
      </header>
      {children}
    </aside>
  );
}

interface ActionsProps {
  readonly document: WorkspaceDocument;
  readonly material: Material;
  readonly revision: SourceRevision;
  readonly filename: string;
  readonly onVersion: (revisionId: Id) => void;
  readonly onFailure: (text: string) => void;
}

function VoiceNoteActions({ document, material, revision, filename, onVersion, onFailure }: ActionsProps) {
  const versions = sourceVersions(document, material.id).filter((version) => version.kind === 'audio');
  const items: ViewMenuItem[] = [
    {
      key: 'save',
      label: 'Save recording',
      onChoose: () => {
        onFailure('');
        if (revision.mediaHash !== undefined) exportOriginal(revision.mediaHash, filename).catch((reason: unknown) => onFailure(failureText(reason)));
      },
    },
  ];
  if (versions.length > 1) {
    for (const version of versions) {
      items.push({ key: `version-${version.id}`, label: recordingVersionLabel(version), checked: version.id === revision.id, onChoose: () => onVersion(version.id) });
    }
  }
  return <ViewMenu label="Voice note actions" items={items} />;
}

interface TranscriptAreaProps {
  readonly props: VoiceNoteViewProps;
  readonly material: Material;
  readonly revision: SourceRevision;
  readonly playback: TranscriptPlayback;
  readonly highlights: ReactNode;
  readonly onSeek: (ms: number, play: boolean) => void;
}

function TranscriptArea({ props, material, revision, playback, highlights, onSeek }: TranscriptAreaProps) {
  const { onCommand, exportTranscript } = props;
  const placement = useContext(MediaPlacementContext);
  const hash = revision.mediaHash;
  if ((revision.transcripts ?? []).length > 0 && hash !== undefined) {
    return (
      <>
        {highlights}
        <TranscriptView
          revision={revision}
          voiceNote
          exportTitle={material.title}
          exportText={exportTranscript}
          playback={playback}
          onSeek={(locator, play) => onSeek(locator.startMs, play)}
          {...transcriptActions(revision, onCommand, placement)}
        />
      </>
    );
  }
  const accessible = revision.accessibility?.transcript;
  return (
    <section className="voice-note-transcript" aria-label="Transcript">
      <div className="voice-note-transcript-heading">
        <h3>Transcript</h3>
        {highlights}
      </div>
      {accessible !== undefined && accessible.trim() !== '' ? (
        <p className="voice-note-accessible-transcript">{accessible}</p>
      ) : isDesktopShell() ? (
        <TranscriptionTool revision={revision} />
      ) : null}
    </section>
  );
}

/** Moves the session to a moment of the note, and plays from there when asked. */
async function playFrom(item: MediaItem, ms: number, play: boolean): Promise<void> {
  const session = mediaSession();
  await session.locate(item, ms / 1000);
  if (play && !session.snapshot(item.hash).playing) await session.toggle(item);
}

export function VoiceNoteView(props: VoiceNoteViewProps) {
  const { document, state, editing, onBackToMaterial, onOptions, onClose, linked, onVersion } = props;
  const bodyRef = useRef<HTMLDivElement>(null);
  const readingPosition = useRef(0);
  const [highlightsOpen, setHighlightsOpen] = useState(false);
  const [failure, setFailure] = useState('');
  const material = ownMember(document.objects, state.id);
  const revision = voiceNoteRevision(document, state);
  const sessionState = useMediaState(revision?.mediaHash ?? '');

  useLayoutEffect(() => {
    if (!highlightsOpen && bodyRef.current !== null) bodyRef.current.scrollTop = readingPosition.current;
  }, [highlightsOpen]);

  if (material === undefined || revision === undefined) return null;
  const pinned = material.activeRevisionId !== revision.id;
  const shown = voiceNoteTitle(material, revision, pinned);
  const dateText = captureDateText(revision.capturedAt);
  const captures = revision.mediaCaptures ?? [];
  const transcriptDuration = transcriptLengthSeconds(revision);
  const item: MediaItem | undefined =
    revision.mediaHash === undefined ? undefined : { hash: revision.mediaHash, mime: revision.mediaType ?? VOICE_NOTE_DEFAULT_MIME, title: shown, objectId: material.id };
  const playback: TranscriptPlayback = { playing: sessionState.playing, positionMs: sessionState.position * 1000 };

  const seek = (ms: number, play: boolean) => {
    if (item !== undefined) void playFrom(item, ms, play);
  };

  const toggleHighlights = () => {
    if (!highlightsOpen) readingPosition.current = bodyRef.current?.scrollTop ?? 0;
    setHighlightsOpen(!highlightsOpen);
  };
  const highlightsButton = <HighlightsButton count={captures.length} open={highlightsOpen} onToggle={toggleHighlights} />;

  return (
    <Dialog title={shown} showTitle={false} className={DIALOG_CLASS} onOptions={onOptions} onClose={onClose}>
      <div className="reader-body voice-note-body" ref={bodyRef}>
        {onBackToMaterial === undefined ? null : (
          <button type="button" className="reference-back" onClick={onBackToMaterial}>
            Back to material
          </button>
        )}
        <header className="voice-note-head">
          {dateText === undefined ? null : <p className="voice-note-date">{dateText}</p>}
          <VoiceNoteTitle key={material.id} material={material} shown={shown} pinned={pinned} editing={editing} />
          <VoiceNoteActions
            document={document}
            material={material}
            revision={revision}
            filename={recordingFilename(material, revision, shown)}
            onVersion={onVersion}
            onFailure={setFailure}
          />
        </header>
        {failure === '' ? null : (
          <p className="voice-note-failure" role="alert">
            {failure}
          </p>
        )}
        <VoiceNoteDescription material={material} pinned={pinned} editing={editing} />
        <TranscriptArea props={props} material={material} revision={revision} playback={playback} highlights={highlightsButton} onSeek={seek} />
        {highlightsOpen ? (
          <HighlightsPanel onClose={toggleHighlights}>
            {item === undefined ? null : (
              <RecordingHighlights compact revision={revision} item={item} onMessage={setFailure} {...(props.onCommand === undefined ? {} : { onCommand: props.onCommand })} />
            )}
          </HighlightsPanel>
        ) : null}
        {linked}
      </div>
      {item === undefined ? null : (
        <VoiceNoteTransport
          source={item}
          {...(transcriptDuration === undefined ? {} : { transcriptDuration })}
          {...(props.onOpenPlayer === undefined ? {} : { onOpen: () => props.onOpenPlayer?.(voiceNotePlayerState(material.id, revision.id)) })}
        />
      )}
    </Dialog>
  );
}
