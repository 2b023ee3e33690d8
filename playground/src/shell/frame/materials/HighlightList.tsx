// The highlights kept on one version of a recording, in time order: each with
// its time to jump to, its words or frame, and what can be done with it. The
// media reader shows the full list; the voice-note view a compact one that
// keeps every action but the jump behind the highlight's menu.

import { useContext, useState } from 'react';
import { locatorLabel, type MediaCapture, type MediaLocator, type SourceRevision } from '../../../model/material';
import { useStoredImage } from '../../../media/storedImage';
import { MediaActionMenu, type MediaActionItem } from '../../../media/MediaActionMenu';
import type { Command } from '../../../model/reducer';
import type { MediaItem, MediaSession } from '../../../media/mediaSession';
import { highlightType, saveMediaHighlight } from '../../../media/mediaHighlights';
import { jumpToLocator, MediaPlacementContext } from './mediaHighlights';
import './mediaReader.css';

export const NO_HIGHLIGHTS = 'No saved highlights for this version.';
const LABEL_MAX = 240;
const TYPE_ICONS = { still: '▣', quote: '❝', moment: '◆', range: '↔' } as const;

export interface HighlightListProps {
  readonly revision: SourceRevision;
  readonly compact?: boolean;
  /** The name of the place "Add to board" puts a card; absent when no board can take one. */
  readonly destination?: string;
  readonly onJump: (locator: MediaLocator, play: boolean) => void;
  /** Absent where the document cannot be changed; the list is then read-only. */
  readonly onPlace?: (capture: MediaCapture) => void;
  readonly onRename?: (capture: MediaCapture, label: string) => void;
  readonly onDelete?: (capture: MediaCapture) => void;
}

function CapturedFrame({ hash }: { readonly hash: string }) {
  const src = useStoredImage(undefined, hash)?.src;
  if (src === undefined) return null;
  return <img className="media-highlight-frame" src={src} alt="Captured video frame" />;
}

interface RenameFormProps {
  readonly label: string;
  readonly onSave: (label: string) => void;
  readonly onCancel: () => void;
}

function RenameForm({ label, onSave, onCancel }: RenameFormProps) {
  const [draft, setDraft] = useState(label);
  return (
    <form
      className="media-highlight-rename"
      onSubmit={(event) => {
        event.preventDefault();
        const next = draft.trim();
        if (next !== '') onSave(next);
      }}
    >
      <input
        aria-label="Highlight label"
        required
        maxLength={LABEL_MAX}
        autoFocus
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.preventDefault();
          event.stopPropagation();
          onCancel();
        }}
      />
      <button type="submit">Save</button>
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </form>
  );
}

interface HighlightRowProps extends Omit<HighlightListProps, 'revision'> {
  readonly capture: MediaCapture;
}

function HighlightRow({ capture, compact = false, destination, onJump, onPlace, onRename, onDelete }: HighlightRowProps) {
  const [renaming, setRenaming] = useState(false);
  const { locator } = capture;
  const type = highlightType(locator);
  const range = locator.endMs !== undefined;
  const play = () => onJump(locator, true);
  const place = onPlace === undefined ? undefined : () => onPlace(capture);

  const menuItems: MediaActionItem[] = [];
  if (compact && range) menuItems.push({ key: 'play', label: 'Play excerpt', onChoose: play });
  if (compact && place !== undefined) menuItems.push({ key: 'place', label: 'Add to board', disabled: destination === undefined, onChoose: place });
  if (onRename !== undefined) menuItems.push({ key: 'rename', label: 'Rename', onChoose: () => setRenaming(true) });
  if (onDelete !== undefined) menuItems.push({ key: 'delete', label: 'Delete highlight', onChoose: () => onDelete(capture) });

  return (
    <li className={`media-highlight media-highlight-${type}`}>
      <div className="media-highlight-head">
        {compact ? null : (
          <span className={`media-highlight-icon media-highlight-icon-${type}`} aria-hidden="true">
            {TYPE_ICONS[type]}
          </span>
        )}
        {renaming && onRename !== undefined ? (
          <RenameForm
            label={capture.label}
            onSave={(label) => {
              setRenaming(false);
              if (label !== capture.label) onRename(capture, label);
            }}
            onCancel={() => setRenaming(false)}
          />
        ) : (
          <span className="media-highlight-label">{capture.label}</span>
        )}
        <button type="button" className="media-highlight-time" aria-label={`Jump to ${capture.label}`} onClick={() => onJump(locator, false)}>
          {locatorLabel(locator)}
        </button>
        {locator.track === undefined ? null : <span className="media-highlight-track">{`Track ${locator.track}`}</span>}
      </div>
      {capture.text === undefined ? null : <blockquote className="media-highlight-text">{capture.text}</blockquote>}
      {locator.frameHash === undefined ? null : <CapturedFrame hash={locator.frameHash} />}
      <div className="media-highlight-actions">
        {!compact && range ? (
          <button type="button" onClick={play}>
            Play excerpt
          </button>
        ) : null}
        {!compact && place !== undefined ? (
          <button type="button" disabled={destination === undefined} onClick={place}>
            Add to board
          </button>
        ) : null}
        <MediaActionMenu label={`Actions for ${capture.label}`} items={menuItems} />
      </div>
    </li>
  );
}

export function HighlightList({ revision, compact = false, destination, ...actions }: HighlightListProps) {
  const captures = [...(revision.mediaCaptures ?? [])].sort((a, b) => a.locator.startMs - b.locator.startMs);
  if (captures.length === 0) return <p className="media-highlights-empty">{NO_HIGHLIGHTS}</p>;
  return (
    <div className={compact ? 'media-highlights compact' : 'media-highlights'}>
      {!compact && destination !== undefined ? <p className="media-highlights-destination">{`Add to ${destination}`}</p> : null}
      <ul className="media-highlights-list">
        {captures.map((capture) => (
          <HighlightRow key={capture.id} capture={capture} compact={compact} {...(destination === undefined ? {} : { destination })} {...actions} />
        ))}
      </ul>
    </div>
  );
}

export interface RecordingHighlightsProps {
  readonly revision: SourceRevision;
  readonly item: MediaItem;
  readonly compact?: boolean;
  /** Absent where the document cannot be changed. */
  readonly onCommand?: (command: Command) => boolean;
  /** The view's message line: what went wrong, or empty to clear it. */
  readonly onMessage: (text: string) => void;
  readonly session?: MediaSession;
}

/** The list wired to the player, the document and the board the window shows. */
export function RecordingHighlights({ revision, item, compact = false, onCommand, onMessage, session }: RecordingHighlightsProps) {
  const placement = useContext(MediaPlacementContext);
  const jump = (locator: MediaLocator, play: boolean) => {
    onMessage('');
    void jumpToLocator(item, revision.id, locator, play, session).then(onMessage);
  };
  const place = (capture: MediaCapture) => {
    if (placement === undefined) return;
    const outcome = saveMediaHighlight(placement, revision, capture, true, true, placement.destinationFor(revision.sourceId));
    onMessage(outcome.saved ? '' : outcome.text);
    if (outcome.saved) placement.announce(outcome.text);
  };
  const actions =
    onCommand === undefined
      ? {}
      : {
          ...(placement === undefined ? {} : { onPlace: place }),
          onRename: (capture: MediaCapture, label: string) => onCommand({ type: 'renameMediaCapture', revisionId: revision.id, id: capture.id, label }),
          onDelete: (capture: MediaCapture) => onCommand({ type: 'deleteMediaCapture', revisionId: revision.id, id: capture.id }),
        };
  const destination = placement?.destinationFor(revision.sourceId)?.name;
  return <HighlightList revision={revision} compact={compact} onJump={jump} {...(destination === undefined ? {} : { destination })} {...actions} />;
}
