// The reader of an audio or video version inside the program: its title, the
// transport of the shared media session, and two tabs, the transcript and
// the saved highlights. "Recording options" in the dialog's header holds the
// original, the audio tracks and the other saved versions.

import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { Material, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { rejectionText } from '../../bridge';
import { exportOriginal } from '../../workspaceCalls';
import { mediaSession, type MediaItem, type MediaSession } from '../../../media/mediaSession';
import { useMediaState } from '../../../media/useMedia';
import { mediaFailureText } from '../../../media/MediaActionMenu';
import { ReaderMediaTransport } from '../../../media/transports';
import { ViewMenu, type ViewMenuItem } from './ViewMenu';
import './mediaReader.css';
import { RecordingHighlights } from './HighlightList';
import { MediaTextDetails, MediaTextEditing } from './MediaText';

const TITLE_MAX = 160;
const DEFAULT_ORIGINAL_NAME = 'Mivora source';
const NO_TRANSCRIBABLE_TRACK = 'This source has no transcribable track.';

export type MediaReaderTab = 'transcript' | 'highlights';
type Section = 'tabs' | 'tracks' | 'versions';

/** The tab a key moves to from `current`; undefined for keys the tab list does not take. */
export function tabForKey(current: MediaReaderTab, key: string): MediaReaderTab | undefined {
  switch (key) {
    case 'ArrowLeft':
    case 'ArrowRight':
      return current === 'transcript' ? 'highlights' : 'transcript';
    case 'Home':
      return 'transcript';
    case 'End':
      return 'highlights';
    default:
      return undefined;
  }
}

export function recordingKindLabel(material: Material, revision: SourceRevision): string {
  if (revision.kind === 'video') return 'Video';
  return material.role === 'Voice note' ? 'Voice note' : 'Audio';
}

function localDateTime(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : date.toLocaleString();
}

export function mediaItemOf(material: Material, revision: SourceRevision): MediaItem {
  return { hash: revision.mediaHash ?? '', mime: revision.mediaType ?? '', title: material.title, objectId: material.id };
}

interface RecordingTitleProps {
  readonly title: string;
  readonly onRename?: (title: string) => void;
}

function RecordingTitle({ title, onRename }: RecordingTitleProps) {
  const [draft, setDraft] = useState<string | undefined>(undefined);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const returnFocus = useRef(false);
  useEffect(() => {
    if (draft !== undefined || !returnFocus.current) return;
    returnFocus.current = false;
    buttonRef.current?.focus();
  }, [draft]);
  const finish = (commit: boolean) => {
    if (commit && draft !== undefined) {
      const next = draft.trim();
      if (next !== '' && next !== title) onRename?.(next);
    }
    returnFocus.current = true;
    setDraft(undefined);
  };
  if (draft === undefined) {
    return (
      <h2 className="media-reader-title">
        <button ref={buttonRef} type="button" title="Click to rename" disabled={onRename === undefined} onClick={() => setDraft(title)}>
          {title.trim() === '' ? 'Untitled recording' : title}
        </button>
      </h2>
    );
  }
  return (
    <input
      className="media-reader-title-input"
      aria-label="Recording title"
      maxLength={TITLE_MAX}
      autoFocus
      value={draft}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          finish(true);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          finish(false);
        }
      }}
    />
  );
}

export interface MediaReaderProps {
  readonly material: Material;
  readonly revision: SourceRevision;
  readonly versions: readonly SourceRevision[];
  /** The dialog header's slot that holds "Recording options". */
  readonly actionSlot: HTMLDivElement | null;
  /** The timed transcript with its tools; absent when the version has none. */
  readonly transcript: ReactNode;
  /** The transcription controls; absent when this recording cannot be transcribed here. */
  readonly transcription: ReactNode;
  /** The audio track tools of a video; absent when there are none. */
  readonly trackTools?: ReactNode;
  readonly onCommand?: (command: Command) => boolean;
  readonly onVersion?: (revisionId: string) => void;
  readonly onOpen?: () => void;
  readonly session?: MediaSession;
}

export function MediaReader({ material, revision, versions, actionSlot, transcript, transcription, trackTools, onCommand, onVersion, onOpen, session = mediaSession() }: MediaReaderProps) {
  const [tab, setTab] = useState<MediaReaderTab>('transcript');
  const [section, setSection] = useState<Section>('tabs');
  const [message, setMessage] = useState('');
  const tabRefs = useRef<Record<MediaReaderTab, HTMLButtonElement | null>>({ transcript: null, highlights: null });
  const item = mediaItemOf(material, revision);
  const state = useMediaState(item.hash, session);

  const saveOriginal = () => {
    setMessage('');
    exportOriginal(item.hash, revision.filename ?? material.filename ?? DEFAULT_ORIGINAL_NAME).catch((reason: unknown) =>
      setMessage(mediaFailureText(rejectionText(reason))),
    );
  };
  const menuItems: ViewMenuItem[] = [{ key: 'original', label: 'Save original', onChoose: saveOriginal }];
  if (trackTools !== undefined) menuItems.push({ key: 'tracks', label: 'Audio tracks', onChoose: () => setSection('tracks') });
  if (versions.length >= 2) menuItems.push({ key: 'versions', label: 'Saved source versions', onChoose: () => setSection('versions') });

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = tabForKey(tab, event.key);
    if (next === undefined) return;
    event.preventDefault();
    setTab(next);
    tabRefs.current[next]?.focus();
  };
  const backToTranscript = () => {
    setSection('tabs');
    setTab('transcript');
  };
  const captureCount = (revision.mediaCaptures ?? []).length;
  const savedTranscript = revision.accessibility?.transcript;

  const savedTranscriptTab = (): ReactNode => {
    if (transcript !== undefined && transcript !== null) return transcript;
    if (savedTranscript !== undefined && savedTranscript.trim() !== '') return <div className="media-saved-transcript">{savedTranscript}</div>;
    if (revision.accessibility?.captions !== undefined) return <MediaTextDetails accessibility={revision.accessibility} />;
    if (transcription !== undefined && transcription !== null) {
      return (
        <div className="media-transcribe">
          <h3>Transcribe this recording</h3>
          {transcription}
        </div>
      );
    }
    return <p>{NO_TRANSCRIBABLE_TRACK}</p>;
  };
  // An audio version's timed transcript is corrected in its own view; the kept text of a video also holds its captions.
  const timed = transcript !== undefined && transcript !== null;
  const transcriptTab = (
    <MediaTextEditing key={revision.id} revision={revision} editable={onCommand !== undefined} offered={!(timed && revision.kind === 'audio')}>
      {savedTranscriptTab()}
    </MediaTextEditing>
  );

  return (
    <div className="media-reader" data-playing={state.playing}>
      <p className="media-reader-kind">{recordingKindLabel(material, revision)}</p>
      <RecordingTitle
        title={material.title}
        {...(onCommand === undefined ? {} : { onRename: (title: string) => onCommand({ type: 'edit', id: material.id, fields: { title } }) })}
      />
      <ReaderMediaTransport source={item} video={revision.kind === 'video'} session={session} {...(onOpen === undefined ? {} : { onOpen })} />
      {message === '' ? null : (
        <p className="source-message" role="alert">
          {message}
        </p>
      )}
      {section === 'tabs' ? (
        <>
          <div className="media-reader-tabs" role="tablist" aria-label="Recording views" onKeyDown={onTabKey}>
            {(['transcript', 'highlights'] as const).map((name) => (
              <button
                key={name}
                ref={(element) => {
                  tabRefs.current[name] = element;
                }}
                type="button"
                role="tab"
                id={`media-reader-tab-${name}`}
                aria-selected={tab === name}
                aria-controls="media-reader-panel"
                tabIndex={tab === name ? 0 : -1}
                onClick={() => setTab(name)}
              >
                {name === 'transcript' ? 'Transcript' : <>Highlights <span className="media-reader-count">{captureCount}</span></>}
              </button>
            ))}
          </div>
          <div id="media-reader-panel" role="tabpanel" aria-labelledby={`media-reader-tab-${tab}`} className="media-reader-panel">
            {tab === 'transcript' ? transcriptTab : (
              <RecordingHighlights revision={revision} item={item} onMessage={setMessage} session={session} {...(onCommand === undefined ? {} : { onCommand })} />
            )}
          </div>
        </>
      ) : (
        <section className="media-reader-section">
          <button type="button" onClick={backToTranscript}>
            Back to transcript
          </button>
          {section === 'tracks' ? trackTools : null}
          {section === 'versions' ? (
            <ul className="media-reader-versions">
              {versions.map((version) => (
                <li key={version.id}>
                  <button
                    type="button"
                    onClick={() => {
                      onVersion?.(version.id);
                      backToTranscript();
                    }}
                  >
                    {`${localDateTime(version.capturedAt)}${version.id === revision.id ? ' · Current' : ''}`}
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
        </section>
      )}
      {actionSlot === null ? null : createPortal(<ViewMenu label="Recording options" items={menuItems} />, actionSlot)}
    </div>
  );
}
