// The text side of a recording kept with its version: the form that edits the
// transcript and (for a video) the closed captions, the caption track a
// playing video is given, and the collapsed read-only view of either.

import { useContext, useEffect, useState, type ChangeEvent, type ReactNode } from 'react';
import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import { isValidAccessibility } from '../../../model/evidence';
import type { Accessibility, Captions, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { mediaSession, type MediaSession } from '../../../media/mediaSession';
import { MediaPlacementContext } from './mediaHighlights';
import { formatWebVtt, parseWebVtt, UNDETERMINED_LANGUAGE, WEBVTT_MAX_BYTES, WEBVTT_MIME_TYPE, WEBVTT_TOO_LARGE_MESSAGE } from '../../../model/webvtt';

export const CAPTION_FILE_UNREADABLE = 'The caption file could not be opened.';
export const MEDIA_TEXT_INVALID = 'Use a language tag such as en or ru and a transcript under 256 KiB.';
export const MEDIA_TEXT_STALE = 'The saved source changed. Copy your draft, then reopen this version before saving.';
export const MEDIA_TEXT_UPDATED = 'Media text updated';
const LANGUAGE_MAX = 44;

/** The record the form would store: the trimmed transcript and the captions, each only when there is one. */
export function mediaTextRecord(transcript: string, captions: Captions | undefined, language: string): Accessibility | undefined {
  const text = transcript.replace(/\r\n?/g, '\n').trim();
  const record = {
    ...(text === '' ? {} : { transcript: text }),
    ...(captions === undefined ? {} : { captions: { ...captions, language: language.trim().toLowerCase() } }),
  };
  return Object.keys(record).length === 0 ? undefined : record;
}

const recordText = (record: Accessibility | undefined) => JSON.stringify(record ?? null);

/**
 * Stores the form's record unless the version changed since the form opened
 * (so a second window's edit is never overwritten); the same record again is
 * a success without a change. False when refused.
 */
export function saveMediaText(
  host: { readonly document: () => WorkspaceDocument; readonly commit: (command: Command) => boolean; readonly announce: (text: string) => void },
  revisionId: Id,
  started: Accessibility | undefined,
  next: Accessibility | undefined,
): boolean {
  const revision = ownMember(host.document().sourceRevisions, revisionId);
  if (revision === undefined || recordText(revision.accessibility) !== recordText(started)) return false;
  if (recordText(next) === recordText(started)) return true;
  if (!host.commit({ type: 'sourceAccessibility', revisionId, accessibility: next })) return false;
  host.announce(MEDIA_TEXT_UPDATED);
  return true;
}

/** The text of a caption file, strictly as UTF-8, or the message to show. */
async function readCaptionFile(file: File): Promise<{ readonly captions: Captions } | { readonly message: string }> {
  if (file.size > WEBVTT_MAX_BYTES) return { message: WEBVTT_TOO_LARGE_MESSAGE };
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
    const parsed = parseWebVtt(text);
    return parsed.ok ? { captions: parsed.captions } : { message: parsed.message };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : '';
    return { message: message === '' ? CAPTION_FILE_UNREADABLE : message };
  }
}

export interface MediaTextFormProps {
  readonly revision: SourceRevision;
  /** Stores the new record; false when the version changed under the form. */
  readonly onSave: (started: Accessibility | undefined, next: Accessibility | undefined) => boolean;
  readonly onClose: () => void;
}

export function MediaTextForm({ revision, onSave, onClose }: MediaTextFormProps) {
  const [started] = useState(revision.accessibility);
  const [transcript, setTranscript] = useState(started?.transcript ?? '');
  const [captions, setCaptions] = useState<Captions | undefined>(started?.captions);
  const [language, setLanguage] = useState(started?.captions?.language ?? UNDETERMINED_LANGUAGE);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const video = revision.kind === 'video';

  const chooseFile = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Cleared at once, so choosing the same file again is a change too.
    input.value = '';
    if (file === undefined) return;
    setBusy(true);
    setMessage('');
    void readCaptionFile(file).then((read) => {
      setBusy(false);
      if ('captions' in read) setCaptions(read.captions);
      else setMessage(read.message);
    });
  };

  const apply = () => {
    if (busy) return;
    const next = mediaTextRecord(transcript, captions, language);
    if (!isValidAccessibility(next, revision.kind)) {
      setMessage(MEDIA_TEXT_INVALID);
      return;
    }
    if (onSave(started, next)) onClose();
    else setMessage(MEDIA_TEXT_STALE);
  };

  const count = captions?.cues.length ?? 0;
  return (
    <form
      className="media-text-form"
      onSubmit={(event) => {
        event.preventDefault();
        apply();
      }}
    >
      <label>
        Transcript
        <textarea rows={5} value={transcript} onChange={(event) => setTranscript(event.target.value)} />
      </label>
      {video ? (
        <fieldset className="media-text-captions">
          <legend>Closed captions</legend>
          <label>
            WebVTT file
            <input type="file" accept=".vtt,text/vtt" disabled={busy} onChange={chooseFile} />
          </label>
          {captions === undefined ? null : (
            <>
              <p>{`${count} caption${count === 1 ? '' : 's'}`}</p>
              <label>
                Caption language
                <input
                  value={language}
                  placeholder="en, ru…"
                  maxLength={LANGUAGE_MAX}
                  autoCapitalize="off"
                  autoCorrect="off"
                  spellCheck={false}
                  onChange={(event) => setLanguage(event.target.value)}
                />
              </label>
              <button type="button" onClick={() => setCaptions(undefined)}>
                Remove captions
              </button>
            </>
          )}
        </fieldset>
      ) : null}
      {message === '' ? null : (
        <p className="media-text-message" role="alert">
          {message}
        </p>
      )}
      <div className="media-text-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" disabled={busy}>
          Apply changes
        </button>
      </div>
    </form>
  );
}

export interface MediaTextEditingProps {
  readonly revision: SourceRevision;
  /** Whether the document may be changed here at all. */
  readonly editable: boolean;
  /** Whether to offer the form; an audio version's timed transcript is corrected in its own view instead. */
  readonly offered?: boolean;
  /** What shows while the form is closed. */
  readonly children: ReactNode;
}

/**
 * A version's text with the button that opens its form, and the form in
 * their place while it is open. The form saves through the window, which
 * announces the change.
 */
export function MediaTextEditing({ revision, editable, offered = true, children }: MediaTextEditingProps) {
  const placement = useContext(MediaPlacementContext);
  const [editing, setEditing] = useState(false);
  const available = placement !== undefined && editable;
  if (editing && available) {
    return <MediaTextForm revision={revision} onSave={(started, next) => saveMediaText(placement, revision.id, started, next)} onClose={() => setEditing(false)} />;
  }
  return (
    <>
      {children}
      {available && offered ? (
        <button type="button" className="media-text-edit" onClick={() => setEditing(true)}>
          {revision.kind === 'video' ? 'Transcript and captions' : 'Edit transcript'}
        </button>
      ) : null}
    </>
  );
}

/** The transcript, else the captions' words, collapsed; nothing when the version has neither. */
export function MediaTextDetails({ accessibility }: { readonly accessibility: Accessibility | undefined }) {
  const transcript = accessibility?.transcript;
  const captions = accessibility?.captions;
  if (transcript === undefined && captions === undefined) return null;
  return (
    <details className="media-transcript">
      <summary>{transcript === undefined ? 'Read captions' : 'Transcript'}</summary>
      <div className="media-transcript-text">{transcript ?? captions?.cues.map((cue) => cue.text).join('\n')}</div>
    </details>
  );
}

/** An object URL of the captions as WebVTT, made once per captions value and revoked when they change or go. */
export function useCaptionUrl(captions: Captions | undefined): string | undefined {
  const [made, setMade] = useState<{ readonly captions: Captions; readonly url: string } | undefined>(undefined);
  useEffect(() => {
    if (captions === undefined) return undefined;
    const url = URL.createObjectURL(new Blob([formatWebVtt(captions)], { type: WEBVTT_MIME_TYPE }));
    setMade({ captions, url });
    return () => URL.revokeObjectURL(url);
  }, [captions]);
  return made !== undefined && made.captions === captions ? made.url : undefined;
}

function captionLabel(captions: Captions): string {
  return captions.language === UNDETERMINED_LANGUAGE ? 'Captions' : `Captions (${captions.language})`;
}

/** Shows a track as soon as it is in the element: the page chooses a default one only while a recording loads. */
function showTrack(track: HTMLTrackElement | null): void {
  const cues = track?.track as TextTrack | undefined;
  if (cues !== undefined) cues.mode = 'showing';
}

/** The caption track of a video element the page draws itself, placed inside it. */
export function CaptionTrack({ captions }: { readonly captions: Captions | undefined }) {
  const url = useCaptionUrl(captions);
  if (captions === undefined || url === undefined) return null;
  return <track ref={showTrack} kind="captions" src={url} srcLang={captions.language} label={captionLabel(captions)} default />;
}

/** While the shared session has `hash` loaded, its video shows these captions, in whichever player holds it. */
export function useSessionCaptions(hash: string | undefined, captions: Captions | undefined, session: MediaSession = mediaSession()): void {
  const url = useCaptionUrl(captions);
  useEffect(() => {
    if (hash === undefined || captions === undefined || url === undefined) return undefined;
    return session.showCaptions(hash, { src: url, language: captions.language, label: captionLabel(captions) });
    // The URL is made anew for every captions value, so it stands for them here.
  }, [hash, url, session]);
}
