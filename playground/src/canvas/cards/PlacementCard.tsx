// How a placement is drawn: a title tile far out, otherwise the material card
// with the controls its kind needs. Both engines draw these same cards; what
// a card shows is decided in the board's card module.

import { TranscriptButton } from '../../voice/transcription';
import { FileText, Layers, MoreHorizontal } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import {
  PDF_VIEW_KEY_PREFIX,
  pageCountLabel,
  readPdfViewState,
  cardBandIn,
  cardLabel,
  grownNoteHeight,
  hasSlotMedia,
  showsPicture,
  toneOf,
  excerptPlayable,
  isAudioNoteCard,
  mediaCardControl,
  type MediaCardContext,
} from '../../board/cards';
import { ownMember, type Placement, type WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import { isDesktopShell } from '../../shell/bridge';
import { BoardCover } from '../../shell/frame/overview/BoardThumbnail';
import { LinkPreviewView } from '../../capture/LinkPreviewCard';
import { readJsonPreference } from '../../shell/preferences';
import { useCanvas } from '../CanvasContext';
import type { CardActions } from '../engineInput';
import { BodyText, ChecklistEditor, SlotButton, SwatchEditor } from './editors';
import { AudioCardMedia } from '../../media/transports';
import { watchPdfViews } from '../../media/pdfView';
import { CardImage, LazyCardImage } from '../../media/CardImage';
import { InkEditor } from '../../store/ink/InkEditor';
import { InkStatic } from '../../store/ink/InkStatic';
import { editorHoldsWhole, materialTextFields } from '../../store/ink/inkText';
import { isValidRichText } from '../../model/richText';

const UNTITLED = 'Untitled';
const CONTROL = 'nodrag nopan';

function titleOf(material: Material): string {
  return material.title || UNTITLED;
}

function rotationStyle(placement: Placement): CSSProperties | undefined {
  return placement.rotation === 0 ? undefined : { transform: `rotate(${placement.rotation}deg)` };
}

function isPlainNote(material: Material): boolean {
  return material.kind === 'note' && material.presentation !== 'title';
}

function isWritable(material: Material): boolean {
  return material.kind === 'note' || material.kind === 'document';
}

export interface OverviewCardProps {
  readonly placement: Placement;
  readonly material: Material;
  readonly withImage: boolean;
  readonly stacked: boolean;
  readonly chosen: boolean;
}

export const OverviewCard = memo(function OverviewCard({
  placement,
  material,
  withImage,
  stacked,
  chosen,
}: OverviewCardProps) {
  const title = titleOf(material);
  const classes = [
    'overview-card',
    'material-drag-zone',
    material.presentation,
    stacked && 'stacked',
    chosen && 'chosen',
  ];
  const picture = withImage && material.kind === 'image' && (material.posterHash !== undefined || material.image !== undefined);
  return (
    <article
      className={classes.filter(Boolean).join(' ')}
      data-placement={placement.id}
      data-object={material.id}
      data-kind={material.kind}
      data-tone={toneOf(material)}
      data-preview-scale={withImage ? '' : undefined}
      title={title}
      aria-label={title}
      style={{ ...rotationStyle(placement), ...(material.kind === 'swatch' && { background: material.color }) }}
    >
      {picture ? <LazyCardImage object={material} decorative /> : null}
      <span className="overview-title">{title}</span>
    </article>
  );
});

interface WritingFieldProps {
  readonly material: Material;
  readonly placement: Placement;
  readonly actions: CardActions;
  readonly readOnly: boolean;
  readonly focus: boolean;
  readonly reportsHeight: boolean;
}

function bodyLabel(material: Material): string {
  return material.kind === 'document' ? 'Document text' : 'Note text';
}

interface EditingFieldProps extends WritingFieldProps {
  /** Runs after the edit ended, so the card can go back to its drawn text. */
  readonly onEnded: () => void;
}

/** A text the rich editor cannot hold whole is edited as typed, Markdown and all. */
function PlainBodyEditor({ material, placement, actions, readOnly, reportsHeight, onEnded }: EditingFieldProps) {
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    fieldRef.current?.focus();
  }, []);
  useLayoutEffect(() => {
    const field = fieldRef.current;
    if (!reportsHeight || field === null || field !== document.activeElement) return;
    const grown = grownNoteHeight(placement.h, field.scrollHeight);
    if (grown !== undefined) actions.growNote(placement.id, grown);
  }, [material.body, reportsHeight]);
  return (
    <textarea
      ref={fieldRef}
      className={`material-body ${CONTROL}`}
      aria-label={bodyLabel(material)}
      readOnly={readOnly}
      value={material.body}
      onFocus={() => actions.beginText(material.id, placement.id)}
      // The plain field edits the Markdown body; the stored rich text it no
      // longer matches is dropped, or readers would keep showing the old text.
      onChange={(event) => actions.draftText(material.id, materialTextFields(material.kind, { body: event.target.value }))}
      onBlur={() => {
        actions.endText();
        onEnded();
      }}
    />
  );
}

function RichBodyEditor({ material, placement, actions, reportsHeight, onEnded }: EditingFieldProps) {
  const grow = (height: number) => {
    const grown = grownNoteHeight(placement.h, height);
    if (grown !== undefined) actions.growNote(placement.id, grown);
  };
  return (
    <InkEditor
      className={`material-body ${CONTROL}`}
      label={bodyLabel(material)}
      value={material.body}
      richText={material.richText}
      // Focused without scrolling: the board's camera, not the page, decides what shows.
      onEditor={(editor) => editor?.commands.focus('end', { scrollIntoView: false })}
      onBegin={() => actions.beginText(material.id, placement.id)}
      onChange={(value) => actions.draftText(material.id, materialTextFields(material.kind, value))}
      onEnd={() => {
        actions.endText();
        onEnded();
      }}
      {...(reportsHeight && { onMeasure: grow })}
    />
  );
}

/**
 * The text drawn as it reads; it takes the focus like a field, and the first
 * focus or press swaps in the editor.
 */
function DrawnBody({ material, readOnly, onActivate }: { readonly material: Material; readonly readOnly: boolean; readonly onActivate: () => void }) {
  return (
    <div
      className={`material-body ink-drawn ${CONTROL}`}
      role="textbox"
      aria-label={bodyLabel(material)}
      aria-multiline="true"
      aria-readonly={readOnly}
      tabIndex={readOnly ? -1 : 0}
      onFocus={readOnly ? undefined : onActivate}
    >
      {isValidRichText(material.richText) ? <InkStatic doc={material.richText.doc} /> : <BodyText body={material.body} />}
    </div>
  );
}

/**
 * Only the card being written in carries an editor; every other card draws its
 * text, so a board of a thousand notes holds one editor at most. Whether the
 * rich editor can hold the text is settled once as the edit begins, so the
 * field never changes under the caret.
 */
function BodyEditor(props: WritingFieldProps) {
  const { material, readOnly, focus } = props;
  const [active, setActive] = useState(false);
  const richRef = useRef<boolean | undefined>(undefined);
  const editing = !readOnly && (active || focus);
  if (!editing) {
    richRef.current = undefined;
    return <DrawnBody material={material} readOnly={readOnly} onActivate={() => setActive(true)} />;
  }
  richRef.current ??= editorHoldsWhole(material.body, material.richText);
  const ended = () => setActive(false);
  return richRef.current ? <RichBodyEditor {...props} onEnded={ended} /> : <PlainBodyEditor {...props} onEnded={ended} />;
}

/** Any parsed value; the PDF view reader decides what of it is usable. */
function anyValue(_value: unknown): _value is unknown {
  return true;
}

/** The page count the PDF reader saved for this file, if any. */
function savedPageCount(mediaHash: string): number | undefined {
  return readPdfViewState(readJsonPreference<unknown>(`${PDF_VIEW_KEY_PREFIX}${mediaHash}`, undefined, anyValue)).pageCount;
}

function PdfButton({ material, actions }: { readonly material: Material; readonly actions: CardActions }) {
  const name = material.filename ?? titleOf(material);
  const hash = material.mediaHash;
  const pages = useSyncExternalStore(watchPdfViews, () => (hash === undefined ? undefined : savedPageCount(hash)));
  return (
    <button type="button" className={`pdf-card-source ${CONTROL}`} aria-label={`Open PDF ${name}`} onClick={() => actions.open(material.id)}>
      <FileText size={16} aria-hidden="true" />
      <span className="pdf-name">{name}</span>
      {pages === undefined ? null : <span className="pdf-pages">{pageCountLabel(pages)}</span>}
    </button>
  );
}

function VideoButton({
  material,
  actions,
  hand,
}: {
  readonly material: Material;
  readonly actions: CardActions;
  readonly hand: boolean;
}) {
  const playable = isDesktopShell() && material.mediaHash !== undefined && material.mediaType !== undefined;
  return (
    <button
      type="button"
      className={`video-play ${CONTROL}`}
      aria-label={`${playable ? 'Play' : 'Open'} video ${titleOf(material)}`}
      tabIndex={hand ? -1 : undefined}
      onClick={() => (playable ? actions.openReference(material.id, false, 'play') : actions.open(material.id))}
    >
      <span aria-hidden>▶</span>
    </button>
  );
}

function PhotoCredit({ material }: { readonly material: Material }) {
  const credit = material.credit;
  if (credit === undefined) return null;
  return (
    <a
      className={`photo-credit ${CONTROL}`}
      href={credit.source}
      target="_blank"
      rel="noreferrer"
      title={`${credit.author} · ${credit.license}`}
      aria-label={`Photo credit: ${credit.author}, ${credit.license}`}
    >
      {credit.author}
    </a>
  );
}

function titleEditorLabel(material: Material): string {
  if (material.presentation === 'title') return 'Board title';
  if (material.kind === 'document') return 'Document title';
  if (material.kind === 'swatch') return 'Swatch name';
  return 'Note title';
}

function hasTitleEditor(material: Material): boolean {
  return (
    (material.kind === 'note' && material.presentation === 'title') ||
    material.kind === 'document' ||
    material.kind === 'checklist' ||
    material.kind === 'swatch'
  );
}

function SourceSlotField({
  material,
  actions,
  hand,
}: {
  readonly material: Material;
  readonly actions: CardActions;
  readonly hand: boolean;
}) {
  const [typed, setTyped] = useState(material.url ?? '');
  useEffect(() => setTyped(material.url ?? ''), [material.url]);
  if (hand) return <span className="source-slot-url">{material.url || 'Reference link'}</span>;
  const commit = () => {
    const value = typed.trim();
    if (value === '') {
      if (material.url !== undefined) actions.editCanvasObject(material.id, { url: undefined });
      return;
    }
    if (/^https?:\/\//i.test(value) && URL.canParse(value)) {
      if (value !== material.url) actions.editCanvasObject(material.id, { url: value });
      return;
    }
    setTyped(material.url ?? '');
  };
  return (
    <div className="source-slot">
      <input
        className={CONTROL}
        aria-label="Reference URL"
        placeholder="Paste an HTTPS link"
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
      />
      {material.url ? (
        <a className={CONTROL} href={material.url} target="_blank" rel="noreferrer">
          Open reference ↗
        </a>
      ) : null}
    </div>
  );
}

interface ContentProps {
  readonly placement: Placement;
  readonly material: Material;
  readonly actions: CardActions;
  readonly hand: boolean;
  readonly compact: boolean;
  readonly focus: boolean;
  readonly writing: boolean;
  /** A voice note is recording into this card's material now. */
  readonly recordingHere: boolean;
  /** A saved audio note whose shown revision has a transcript offers to open it. */
  readonly transcriptShown: boolean;
}

/** A nested-board card shows a miniature of the board it opens, and opens it when pressed. */
function NestedBoardFace({ material, actions, hand }: Pick<ContentProps, 'material' | 'actions' | 'hand'>) {
  const { doc } = useCanvas();
  return (
    <button
      type="button"
      className={`board-cover-button ${CONTROL}`}
      aria-label={`Open board ${titleOf(material)}`}
      tabIndex={hand ? -1 : undefined}
      onClick={() => actions.open(material.id)}
    >
      <BoardCover document={doc} boardId={material.targetBoardId ?? ''} />
      <span className="board-cover-title">{titleOf(material)}</span>
    </button>
  );
}

function mediaContext(material: Material, hand: boolean, compact: boolean, recordingHere: boolean): MediaCardContext {
  return { desktop: isDesktopShell(), hand, compact, recording: recordingHere ? material.id : undefined };
}

/** A voice note without its saved original: it opens, to finish or look at the recording. */
function PendingRecordingButton({ material, actions, recording }: {
  readonly material: Material;
  readonly actions: CardActions;
  readonly recording: boolean;
}) {
  return (
    <button type="button" className={`pending-recording ${CONTROL}`} onClick={() => actions.open(material.id)}>
      {recording ? 'Save pending' : 'Unfinished recording'}
    </button>
  );
}

function KindContent(props: ContentProps) {
  const { placement, material, actions, hand, compact, focus, writing, recordingHere, transcriptShown } = props;
  const edit = (fields: Partial<Material>) => actions.editCanvasObject(material.id, fields);
  if (material.kind === 'swatch')
    return <SwatchEditor material={material} readOnly={compact || hand} compact={compact} edit={edit} />;
  if (material.kind === 'board') return <NestedBoardFace material={material} actions={actions} hand={hand} />;
  if (compact) return null;
  if (material.kind === 'checklist')
    return <ChecklistEditor material={material} readOnly={hand} edit={edit} width={placement.w} />;
  if (material.kind === 'source' && material.slot === true)
    return <SourceSlotField material={material} actions={actions} hand={hand} />;
  if ((material.kind === 'image' || material.kind === 'file') && material.slot === true) {
    return (
      <SlotButton
        kind={material.kind}
        filled={hasSlotMedia(material)}
        readOnly={hand}
        activate={() => actions.fillSlot(material)}
      />
    );
  }
  if (isWritable(material)) {
    return (
      <BodyEditor
        material={material}
        placement={placement}
        actions={actions}
        readOnly={hand}
        focus={focus}
        reportsHeight={writing && isPlainNote(material)}
      />
    );
  }
  if (material.kind === 'pdf' && material.mediaHash !== undefined && !hand) {
    return <PdfButton material={material} actions={actions} />;
  }
  const mediaControl = mediaCardControl(material, mediaContext(material, hand, compact, recordingHere));
  if (mediaControl === 'save-pending' || mediaControl === 'unfinished-recording')
    return <PendingRecordingButton material={material} actions={actions} recording={mediaControl === 'save-pending'} />;
  if (mediaControl === 'player' && material.mediaHash !== undefined) {
    return (
      <AudioCardMedia
        hash={material.mediaHash}
        mime={material.mediaType ?? ''}
        title={titleOf(material)}
        objectId={material.id}
        video={material.kind === 'video'}
        onOpen={() => actions.openReference(material.id, false, 'open-player')}
        transcriptAction={
          <TranscriptButton
            material={material}
            className={`transcript-action ${CONTROL}`}
            fallback={
              transcriptShown ? (
                <button
                  type="button"
                  className={`transcript-action ${CONTROL}`}
                  aria-label={`Open transcript of ${titleOf(material)}`}
                  onClick={() => actions.openReference(material.id, false, 'transcript')}
                >
                  Transcript
                </button>
              ) : undefined
            }
          />
        }
      />
    );
  }
  if (material.kind === 'audio') return null;
  return (
    <>
      {material.kind === 'source' && material.url !== undefined ? <LinkPreviewView material={material} /> : null}
      {material.body ? <BodyText body={material.body} /> : null}
      {material.sourceId !== undefined && excerptPlayable(material, isDesktopShell()) ? (
        <button
          type="button"
          className={`excerpt-play ${CONTROL}`}
          aria-label="Play excerpt"
          disabled={hand}
          onClick={() => actions.openReference(material.id, true, 'play')}
        >
          Play
        </button>
      ) : null}
      {material.sourceId !== undefined ? (
        <button
          type="button"
          className={CONTROL}
          aria-label={`Open source ${material.locator ?? ''}`.trim()}
          disabled={hand}
          onClick={() => actions.openReference(material.id, true, 'open')}
        >
          {material.locator ?? 'Source'}
        </button>
      ) : null}
    </>
  );
}

export interface MaterialCardProps {
  readonly placement: Placement;
  readonly material: Material;
  readonly stackSize: number;
  readonly columnMember: boolean;
  readonly selected: boolean;
  readonly writing: boolean;
  readonly focus: boolean;
  readonly compact: boolean;
  readonly hand: boolean;
  /** Zoomed in far enough that a double click writes in the card instead of opening the reader. */
  readonly writeInPlace: boolean;
  readonly recordingHere: boolean;
  /** Whether the revision the material shows has a transcript. */
  readonly hasTranscripts: boolean;
  readonly actions: CardActions;
}

export const MaterialCard = memo(function MaterialCard(props: MaterialCardProps) {
  const {
    placement,
    material,
    stackSize,
    columnMember,
    selected,
    writing,
    focus,
    compact,
    hand,
    writeInPlace,
    recordingHere,
    hasTranscripts,
    actions,
  } = props;
  const title = titleOf(material);
  const pile = placement.stackId !== undefined && stackSize > 1;
  const slot = material.slot === true;
  const audioNote = isAudioNoteCard(material, mediaContext(material, hand, compact, recordingHere));
  const classes = [
    'material',
    'material-drag-zone',
    material.kind,
    material.presentation,
    compact && 'compact',
    audioNote && 'audio-note-card',
    selected && 'is-selected',
    writing && 'is-writing',
    pile && 'pile',
  ];
  const openForWriting = () => {
    if (writeInPlace) actions.editNote(placement.id);
    else actions.open(material.id);
  };
  return (
    <article
      className={classes.filter(Boolean).join(' ')}
      data-placement={placement.id}
      data-object={material.id}
      data-tone={toneOf(material)}
      data-slot={slot ? '' : undefined}
      data-filled={slot ? String(hasSlotMedia(material)) : undefined}
      aria-label={cardLabel(material)}
      style={rotationStyle(placement)}
      onDoubleClick={(event) => {
        if (hand || !isWritable(material)) return;
        event.stopPropagation();
        openForWriting();
      }}
    >
      {pile ? (
        <button
          type="button"
          className={`stack-toggle ${CONTROL}`}
          aria-label="Expand stack"
          onClick={() => actions.toggleStack(placement.stackId as string)}
        >
          <Layers aria-hidden size={14} />
          {stackSize}
        </button>
      ) : null}
      {showsPicture(material) ? <CardImage material={material} /> : null}
      {material.kind === 'video' && !compact ? <VideoButton material={material} actions={actions} hand={hand} /> : null}
      <header className="material-heading">
        {hasTitleEditor(material) && !compact ? (
          <input
            className={`material-title ${CONTROL}`}
            aria-label={titleEditorLabel(material)}
            readOnly={hand}
            value={material.title}
            onFocus={() => actions.beginText(material.id, placement.id)}
            onChange={(event) => actions.draftText(material.id, { title: event.target.value })}
            onBlur={() => actions.endText()}
          />
        ) : isPlainNote(material) ? null : audioNote && !hand ? (
          <button type="button" className={`material-title ${CONTROL}`} onClick={() => actions.open(material.id)}>
            {title}
          </button>
        ) : (
          <h3 className="material-title">{title}</h3>
        )}
        {audioNote ? (
          hand ? null : (
            <button
              type="button"
              className={`audio-note-options ${CONTROL}`}
              aria-label="Audio note options"
              onClick={() => actions.openReference(material.id, false, 'options')}
            >
              <MoreHorizontal aria-hidden size={14} />
            </button>
          )
        ) : (
          <span
            role="button"
            className="move-handle"
            aria-label={`Move ${title}`}
            title="Drag to move · Enter to open"
            tabIndex={hand ? -1 : 0}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              if (isWritable(material)) openForWriting();
              else actions.open(material.id);
            }}
          />
        )}
        <PhotoCredit material={material} />
      </header>
      <KindContent
        placement={placement}
        material={material}
        actions={actions}
        hand={hand}
        compact={compact}
        focus={focus}
        writing={writing}
        recordingHere={recordingHere}
        transcriptShown={audioNote && hasTranscripts}
      />
      {selected && !columnMember && !hand ? (
        <span
          className={`resize-handle ${CONTROL}`}
          aria-label={`Resize ${title}`}
          onPointerDown={(event) => {
            if (event.button !== 0) return;
            event.stopPropagation();
            event.preventDefault();
            actions.resize(placement.id, event);
          }}
        />
      ) : null}
    </article>
  );
});

function activeRevisionHasTranscripts(document: WorkspaceDocument, material: Material): boolean {
  const revisionId = material.activeRevisionId;
  if (revisionId === undefined) return false;
  return (ownMember(document.sourceRevisions, revisionId)?.transcripts?.length ?? 0) > 0;
}

export interface PlacementCardProps {
  readonly placement: Placement;
  readonly material: Material;
}

/** Chooses the tile or the full card for the zoom, the selection and the writing state. */
export const PlacementCard = memo(function PlacementCard({ placement, material }: PlacementCardProps) {
  const canvas = useCanvas();
  const selected = canvas.selected.includes(placement.id);
  const writing = canvas.editing === placement.id || canvas.focusBody === placement.id;
  const band = cardBandIn(canvas.zoomBand, writing, selected && canvas.selected.length === 1);
  const stackSize = placement.stackId === undefined ? 0 : (canvas.stackSizes.get(placement.stackId) ?? 0);
  if (band === 'overview' || band === 'overview-images') {
    return (
      <OverviewCard
        placement={placement}
        material={material}
        withImage={band === 'overview-images'}
        stacked={stackSize > 1}
        chosen={selected}
      />
    );
  }
  return (
    <MaterialCard
      placement={placement}
      material={material}
      stackSize={stackSize}
      columnMember={canvas.columnMembers.has(placement.id)}
      selected={selected}
      writing={canvas.editing === placement.id}
      focus={canvas.focusBody === placement.id}
      compact={band === 'compact'}
      hand={canvas.hand}
      writeInPlace={canvas.zoomBand === 'write-in-place'}
      recordingHere={canvas.recording === material.id}
      hasTranscripts={activeRevisionHasTranscripts(canvas.doc, material)}
      actions={canvas.actions}
    />
  );
});
