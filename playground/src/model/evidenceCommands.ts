/**
 * The reducer's commands for evidence kept in source revisions and drawn from
 * them: media captures, transcripts, PDF highlights, and excerpt cards with
 * the evidence that ties them to a place in a revision.
 *
 * Each command checks its result with the same rules the document validator
 * applies, so a refused command stores nothing and an accepted one never
 * leaves an invalid revision. Evidence ids (of captures, transcripts and
 * segments) may be "__proto__" or "constructor": they are found in lists and
 * written into maps with computed keys only.
 */

import { reduceAdd } from './boardCommands';
import { isInTrash, isSameJson, materialOf, revisionOf, SELECTOR_CHECKS, withRevision } from './commandRecords';
import { type Id, ownMember, type Placement, type WorkspaceDocument } from './document';
import { isValidPdfHighlights } from './evidence';
import {
  type Evidence,
  isValidEvidence,
  locatorLabel,
  type Material,
  type MediaCapture,
  type PdfHighlight,
  type SourceRevision,
  type Transcript,
} from './material';
import { insertRelationship } from './relationships';
import { isValidMediaCapture, isValidMediaEvidence, trackKey } from './transcripts';

/** A card made from a source is tied to it by a "derived_from" relationship under this prefix and its id. */
const DERIVED_RELATIONSHIP_ID_PREFIX = 'derived-';
/** Joins a revision's title and the place's label in an excerpt's automatic title. */
const EXCERPT_TITLE_SEPARATOR = ' · ';

const EXCERPT_ROLES: Readonly<Record<string, string>> = { quotation: 'Quotation', paraphrase: 'Paraphrase' };
const OTHER_EXCERPT_ROLE = 'Timecode';

export interface SaveMediaCaptureCommand {
  readonly type: 'saveMediaCapture';
  readonly revisionId: Id;
  readonly capture: MediaCapture;
  /** The capture is already stored; only a card is made from it. */
  readonly existing?: boolean;
  readonly object?: Material;
  readonly placement?: Placement;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export interface RenameMediaCaptureCommand {
  readonly type: 'renameMediaCapture';
  readonly revisionId: Id;
  readonly id: string;
  readonly label: string;
}

export interface DeleteMediaCaptureCommand {
  readonly type: 'deleteMediaCapture';
  readonly revisionId: Id;
  readonly id: string;
}

export interface AcceptTranscriptCommand {
  readonly type: 'acceptTranscript';
  readonly revisionId: Id;
  /** The media the transcript was made from. */
  readonly hash: string;
  readonly transcript: Transcript;
}

export interface EditTranscriptCommand {
  readonly type: 'editTranscript';
  readonly revisionId: Id;
  readonly hash: string;
  readonly id: string;
  readonly segmentId: string;
  readonly text: string;
}

export interface ActivateTranscriptCommand {
  readonly type: 'activateTranscript';
  readonly revisionId: Id;
  readonly hash: string;
  readonly id: string;
}

export interface HighlightPdfCommand {
  readonly type: 'highlightPdf';
  readonly revisionId: Id;
  readonly highlight: PdfHighlight;
}

export interface DeletePdfHighlightCommand {
  readonly type: 'deletePdfHighlight';
  readonly revisionId: Id;
  readonly id: Id;
}

export interface SaveExcerptCommand {
  readonly type: 'saveExcerpt';
  readonly object: Material;
  readonly placement: Placement;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

export interface ReanchorExcerptCommand {
  readonly type: 'reanchorExcerpt';
  readonly id: Id;
  /** The evidence the caller last saw; the command is refused when the excerpt has changed since. */
  readonly previous: Evidence;
  readonly evidence: Evidence;
}

export type EvidenceCommand =
  | SaveMediaCaptureCommand
  | RenameMediaCaptureCommand
  | DeleteMediaCaptureCommand
  | AcceptTranscriptCommand
  | EditTranscriptCommand
  | ActivateTranscriptCommand
  | HighlightPdfCommand
  | DeletePdfHighlightCommand
  | SaveExcerptCommand
  | ReanchorExcerptCommand;

function withItemAt<T>(items: readonly T[], index: number, item: T): T[] {
  return items.map((existing, position) => (position === index ? item : existing));
}

/** The card `object` added through the board's `add`, tied to its source by a "derived_from" relationship. */
function withDerivedCard(
  document: WorkspaceDocument,
  object: Material,
  placement: Placement,
  sourceId: Id,
  section: { readonly sectionId?: Id; readonly sectionIndex?: number },
): WorkspaceDocument {
  const added = reduceAdd(document, { object, placement, ...section });
  if (added === document) return document;
  const derived = {
    id: `${DERIVED_RELATIONSHIP_ID_PREFIX}${object.id}`,
    from: object.id,
    to: sourceId,
    type: 'derived_from',
  } as const;
  return insertRelationship(added, derived).document;
}

/** The revision with the capture stored, or undefined when it may not be. */
function revisionWithCapture(
  document: WorkspaceDocument,
  revision: SourceRevision,
  capture: MediaCapture,
  existing: boolean,
): SourceRevision | undefined {
  const captures = revision.mediaCaptures ?? [];
  if (existing) return captures.some((stored) => isSameJson(stored, capture)) ? revision : undefined;
  const candidate = { ...revision, mediaCaptures: [...captures, capture] };
  return isValidMediaEvidence(candidate, document.sourceRevisions) ? candidate : undefined;
}

/** A card from a capture must quote exactly the capture's place and words, from the capture's source. */
function fitsCapture(revision: SourceRevision, capture: MediaCapture, object: Material): boolean {
  const { evidence } = object;
  if (object.sourceId !== revision.sourceId || evidence === undefined) return false;
  if (!isValidEvidence(revision, evidence, SELECTOR_CHECKS)) return false;
  if (!isSameJson(evidence.selector, capture.locator)) return false;
  if (evidence.selectedText !== (capture.text ?? '')) return false;
  const { frameHash } = capture.locator;
  return frameHash === undefined || frameHash === object.mediaHash;
}

/** Keeps a moment or span of audio or video, and optionally makes a card of it; a refused card stores nothing. */
export function reduceSaveMediaCapture(
  document: WorkspaceDocument,
  command: SaveMediaCaptureCommand,
): WorkspaceDocument {
  const { revisionId, capture, object, placement, sectionId, sectionIndex } = command;
  const revision = revisionOf(document, revisionId);
  if (revision === undefined || !isValidMediaCapture(revision, capture)) return document;
  const stored = revisionWithCapture(document, revision, capture, command.existing === true);
  if (stored === undefined) return document;
  const withCapture = stored === revision ? { ...document } : withRevision(document, stored);
  if (object === undefined) return withCapture;
  if (placement === undefined || materialOf(document, object.id) !== undefined) return document;
  if (!fitsCapture(stored, capture, object)) return document;
  const result = withDerivedCard(withCapture, object, placement, revision.sourceId, { sectionId, sectionIndex });
  return result === withCapture ? document : result;
}

function captureIndex(revision: SourceRevision, id: string): number {
  return (revision.mediaCaptures ?? []).findIndex((capture) => capture.id === id);
}

export function reduceRenameMediaCapture(
  document: WorkspaceDocument,
  command: RenameMediaCaptureCommand,
): WorkspaceDocument {
  const { revisionId, id, label } = command;
  const revision = revisionOf(document, revisionId);
  if (revision === undefined) return document;
  const captures = revision.mediaCaptures ?? [];
  const index = captureIndex(revision, id);
  const capture = captures[index];
  if (capture === undefined || capture.label === label) return document;
  const renamed = { ...capture, label };
  if (!isValidMediaCapture(revision, renamed)) return document;
  return withRevision(document, { ...revision, mediaCaptures: withItemAt(captures, index, renamed) });
}

export function reduceDeleteMediaCapture(
  document: WorkspaceDocument,
  command: DeleteMediaCaptureCommand,
): WorkspaceDocument {
  const revision = revisionOf(document, command.revisionId);
  if (revision === undefined || captureIndex(revision, command.id) < 0) return document;
  const kept = (revision.mediaCaptures ?? []).filter((capture) => capture.id !== command.id);
  return withRevision(document, { ...revision, mediaCaptures: kept });
}

/** The revision a transcript command may change: it must exist and hold the media the transcript was made from. */
function transcribedRevision(document: WorkspaceDocument, revisionId: Id, hash: string): SourceRevision | undefined {
  const revision = revisionOf(document, revisionId);
  return revision !== undefined && revision.mediaHash === hash ? revision : undefined;
}

/** Stores the changed transcripts when the revision's timed evidence stays valid; else the same document. */
function withTranscripts(
  document: WorkspaceDocument,
  revision: SourceRevision,
  transcripts: readonly Transcript[],
  activeTranscripts: Readonly<Record<string, string>> | undefined,
): WorkspaceDocument {
  const candidate: SourceRevision = {
    ...revision,
    transcripts,
    ...(activeTranscripts !== undefined && { activeTranscripts }),
  };
  if (!isValidMediaEvidence(candidate, document.sourceRevisions)) return document;
  return withRevision(document, candidate);
}

function transcriptIndex(revision: SourceRevision, id: string): number {
  return (revision.transcripts ?? []).findIndex((transcript) => transcript.id === id);
}

/** The first transcript of a track becomes its active one; later ones wait to be chosen. */
export function reduceAcceptTranscript(
  document: WorkspaceDocument,
  command: AcceptTranscriptCommand,
): WorkspaceDocument {
  const { transcript } = command;
  const revision = transcribedRevision(document, command.revisionId, command.hash);
  if (revision === undefined || transcriptIndex(revision, transcript.id) >= 0) return document;
  const key = trackKey(transcript.track);
  const active = revision.activeTranscripts ?? {};
  const activeTranscripts = ownMember(active, key) === undefined ? { ...active, [key]: transcript.id } : active;
  return withTranscripts(document, revision, [...(revision.transcripts ?? []), transcript], activeTranscripts);
}

/** Keeps a correction of one segment beside the segment's recognised text. */
export function reduceEditTranscript(document: WorkspaceDocument, command: EditTranscriptCommand): WorkspaceDocument {
  const { segmentId, text } = command;
  const revision = transcribedRevision(document, command.revisionId, command.hash);
  if (revision === undefined) return document;
  const transcripts = revision.transcripts ?? [];
  const index = transcriptIndex(revision, command.id);
  const transcript = transcripts[index];
  if (transcript === undefined || !transcript.raw.some((segment) => segment.id === segmentId)) return document;
  const edited: Transcript = { ...transcript, edits: { ...transcript.edits, [segmentId]: text } };
  return withTranscripts(document, revision, withItemAt(transcripts, index, edited), revision.activeTranscripts);
}

export function reduceActivateTranscript(
  document: WorkspaceDocument,
  command: ActivateTranscriptCommand,
): WorkspaceDocument {
  const revision = transcribedRevision(document, command.revisionId, command.hash);
  if (revision === undefined) return document;
  const transcripts = revision.transcripts ?? [];
  const transcript = transcripts[transcriptIndex(revision, command.id)];
  if (transcript === undefined) return document;
  const activeTranscripts = { ...revision.activeTranscripts, [trackKey(transcript.track)]: transcript.id };
  return withTranscripts(document, revision, transcripts, activeTranscripts);
}

/** A PDF revision whose source is not in the Trash, the only kind highlights are kept on. */
function highlightableRevision(document: WorkspaceDocument, revisionId: Id): SourceRevision | undefined {
  const revision = revisionOf(document, revisionId);
  if (revision === undefined || revision.kind !== 'pdf' || isInTrash(document, revision.sourceId)) return undefined;
  return revision;
}

function withHighlights(
  document: WorkspaceDocument,
  revision: SourceRevision,
  pdfHighlights: readonly PdfHighlight[],
): WorkspaceDocument {
  const candidate = { ...revision, pdfHighlights };
  return isValidPdfHighlights(candidate) ? withRevision(document, candidate) : document;
}

export function reduceHighlightPdf(document: WorkspaceDocument, command: HighlightPdfCommand): WorkspaceDocument {
  const revision = highlightableRevision(document, command.revisionId);
  if (revision === undefined) return document;
  return withHighlights(document, revision, [...(revision.pdfHighlights ?? []), command.highlight]);
}

export function reduceDeletePdfHighlight(
  document: WorkspaceDocument,
  command: DeletePdfHighlightCommand,
): WorkspaceDocument {
  const revision = highlightableRevision(document, command.revisionId);
  const highlights = revision?.pdfHighlights ?? [];
  if (revision === undefined || !highlights.some((highlight) => highlight.id === command.id)) return document;
  return withHighlights(
    document,
    revision,
    highlights.filter((highlight) => highlight.id !== command.id),
  );
}

/** The revision `evidence` may point into for an excerpt of `sourceId`: present, of that source, and still matching. */
function anchoringRevision(
  document: WorkspaceDocument,
  sourceId: Id | undefined,
  evidence: Evidence | undefined,
): SourceRevision | undefined {
  if (sourceId === undefined || evidence === undefined) return undefined;
  const revision = revisionOf(document, evidence.revisionId);
  if (revision === undefined || revision.sourceId !== sourceId) return undefined;
  return isValidEvidence(revision, evidence, SELECTOR_CHECKS) ? revision : undefined;
}

export function reduceSaveExcerpt(document: WorkspaceDocument, command: SaveExcerptCommand): WorkspaceDocument {
  const { object, placement, sectionId, sectionIndex } = command;
  if (materialOf(document, object.id) !== undefined) return document;
  const revision = anchoringRevision(document, object.sourceId, object.evidence);
  if (revision === undefined || isInTrash(document, revision.sourceId)) return document;
  return withDerivedCard(document, object, placement, revision.sourceId, { sectionId, sectionIndex });
}

function excerptTitle(revision: SourceRevision | undefined, evidence: Evidence): string | undefined {
  if (revision === undefined) return undefined;
  return `${revision.title}${EXCERPT_TITLE_SEPARATOR}${locatorLabel(evidence.selector)}`;
}

/** What an excerpt shows of its evidence: the quoted words or the reading, its role and its place. */
function excerptFields(
  excerpt: Material,
  previousTitle: string | undefined,
  revision: SourceRevision,
  evidence: Evidence,
): Material {
  const keepsAutomaticTitle = previousTitle !== undefined && excerpt.title === previousTitle;
  return {
    ...excerpt,
    title: keepsAutomaticTitle ? (excerptTitle(revision, evidence) ?? excerpt.title) : excerpt.title,
    body: evidence.mode === 'quotation' ? evidence.selectedText : (evidence.interpretation ?? ''),
    role: ownMember(EXCERPT_ROLES, evidence.mode) ?? OTHER_EXCERPT_ROLE,
    locator: locatorLabel(evidence.selector),
    evidence,
  };
}

/** Moves an excerpt's evidence to a new place or revision, unless the excerpt changed since the caller saw it. */
export function reduceReanchorExcerpt(document: WorkspaceDocument, command: ReanchorExcerptCommand): WorkspaceDocument {
  const { id, previous, evidence } = command;
  const excerpt = materialOf(document, id);
  if (excerpt === undefined || excerpt.kind !== 'excerpt' || excerpt.evidence === undefined) return document;
  if (!isSameJson(excerpt.evidence, previous) || isInTrash(document, id)) return document;
  const { sourceId } = excerpt;
  if (sourceId === undefined || materialOf(document, sourceId) === undefined || isInTrash(document, sourceId)) {
    return document;
  }
  const revision = anchoringRevision(document, sourceId, evidence);
  if (revision === undefined) return document;
  const previousTitle = excerptTitle(revisionOf(document, excerpt.evidence.revisionId), excerpt.evidence);
  const moved = excerptFields(excerpt, previousTitle, revision, evidence);
  return { ...document, objects: { ...document.objects, [id]: moved } };
}
