// What the material reader shows of a material's source, worked out without
// the page: which saved version applies, whether a pin still holds in it, the
// version line, the original to show and the address to open.

import { SELECTOR_CHECKS } from '../../model/commandRecords';
import { ownMember, type Id, type WorkspaceDocument } from '../../model/document';
import { isValidEvidence, locatorLabel, type Evidence, type EvidenceSelector, type Material, type SourceRevision } from '../../model/material';
import { isSafeLinkHref } from '../../model/richText';

/** A material to read, with the evidence to show in it when it was opened from an excerpt or a link. */
export interface ReaderTarget {
  readonly id: Id;
  readonly pin?: Evidence;
}

export const PINNED_VERSION_MISSING = 'The pinned source version is unavailable.';
export const PINNED_PASSAGE_MISSING = 'The pinned passage is unavailable in this version.';
export const PINNED_VERSION = 'Pinned version';
export const SAVED_VERSION = 'Saved version';
const SEPARATOR = ' · ';

export interface ReaderSource {
  /** The saved version shown, when it exists and belongs to the material. */
  readonly revision: SourceRevision | undefined;
  /** A pin was given but its version is gone. */
  readonly pinMissing: boolean;
  /** A pin was given, its version is here, and its passage no longer matches. */
  readonly passageMissing: boolean;
  /** The selector in force: the valid pin's, or without a pin the material's own evidence selector. */
  readonly selector: EvidenceSelector | undefined;
}

function ownRevision(document: WorkspaceDocument, material: Material, revisionId: Id | undefined): SourceRevision | undefined {
  if (revisionId === undefined) return undefined;
  const revision = ownMember(document.sourceRevisions, revisionId);
  return revision?.sourceId === material.id ? revision : undefined;
}

export function readerSource(document: WorkspaceDocument, material: Material, pin: Evidence | undefined): ReaderSource {
  if (pin === undefined) {
    return {
      revision: ownRevision(document, material, material.activeRevisionId),
      pinMissing: false,
      passageMissing: false,
      selector: material.evidence?.selector,
    };
  }
  const revision = ownRevision(document, material, pin.revisionId);
  if (revision === undefined) return { revision, pinMissing: true, passageMissing: false, selector: undefined };
  const holds = isValidEvidence(revision, pin, SELECTOR_CHECKS);
  return { revision, pinMissing: false, passageMissing: !holds, selector: holds ? pin.selector : undefined };
}

function captureDate(capturedAt: string, locale: string | undefined): string | undefined {
  const time = Date.parse(capturedAt);
  if (!Number.isFinite(time)) return undefined;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(new Date(time));
}

/** "Pinned version" or "Saved version", then the capture date, the author and publisher and the file name when present. */
export function versionLine(source: ReaderSource, pinned: boolean, locale?: string): string | undefined {
  const revision = source.revision;
  if (revision === undefined) return undefined;
  const credits = [revision.metadata?.author, revision.metadata?.publisher].filter((part): part is string => typeof part === 'string' && part !== '');
  const parts = [
    pinned && !source.passageMissing ? PINNED_VERSION : SAVED_VERSION,
    captureDate(revision.capturedAt, locale),
    credits.length === 0 ? undefined : credits.join(SEPARATOR),
    revision.filename,
  ];
  return parts.filter((part): part is string => part !== undefined && part !== '').join(SEPARATOR);
}

export function selectorDescription(selector: EvidenceSelector | undefined): string | undefined {
  return selector === undefined ? undefined : locatorLabel(selector);
}

function webAddress(address: string | undefined): string | undefined {
  if (address === undefined) return undefined;
  try {
    const protocol = new URL(address).protocol;
    return protocol === 'http:' || protocol === 'https:' ? address : undefined;
  } catch {
    return undefined;
  }
}

/** "Open original": with a pin its version's address only; else the version's, else the material's. */
export function originalAddress(material: Material, source: ReaderSource, pinned: boolean): string | undefined {
  if (pinned) return webAddress(source.revision?.originalUrl);
  return webAddress(source.revision?.originalUrl ?? material.url);
}

export interface ShownOriginal {
  readonly hash: string;
  readonly mime: string;
  readonly downloadName: string;
  /** The media is the material's own, so its poster applies. */
  readonly own: boolean;
}

/** The original to show: with a pin its version's only; else the version's, else the material's. */
export function shownOriginal(material: Material, source: ReaderSource, pinned: boolean): ShownOriginal | undefined {
  const revision = source.revision;
  const fromRevision = revision?.mediaHash === undefined ? undefined : revision;
  if (pinned && fromRevision === undefined) return undefined;
  const hash = fromRevision?.mediaHash ?? material.mediaHash;
  if (hash === undefined) return undefined;
  const mime = (fromRevision === undefined ? material.mediaType : fromRevision.mediaType) ?? '';
  const downloadName = revision?.filename ?? material.filename ?? material.title;
  return { hash, mime, downloadName, own: hash === material.mediaHash };
}

export type OriginalKind = 'image' | 'audio' | 'video' | 'pdf' | 'file';

export function originalKind(material: Material, original: ShownOriginal, revision: SourceRevision | undefined): OriginalKind {
  const mime = original.mime.toLowerCase();
  const kind = revision?.kind ?? material.kind;
  if (mime === 'application/pdf' || kind === 'pdf') return 'pdf';
  if (mime.startsWith('image/') || (revision === undefined && material.kind === 'image')) return 'image';
  if (mime.startsWith('video/') || kind === 'video') return 'video';
  if (mime.startsWith('audio/') || kind === 'audio') return 'audio';
  return 'file';
}

/** A link mark's address as the reader may follow it; internal material addresses are never opened as pages. */
export function safeLink(href: unknown): string | undefined {
  return isSafeLinkHref(href) ? href : undefined;
}

/** The annotations of a material: materials linked to it, in the role "Annotation", not in the Trash. */
export function annotationsOf(document: WorkspaceDocument, materialId: Id): Material[] {
  return Object.values(document.objects).filter(
    (candidate) => candidate.sourceId === materialId && candidate.role === 'Annotation' && ownMember(document.trash, candidate.id) === undefined,
  );
}

/** True when the document holds the material outside the Trash. */
export function isReadable(document: WorkspaceDocument | null, id: Id): boolean {
  return document !== null && ownMember(document.objects, id) !== undefined && ownMember(document.trash, id) === undefined;
}
