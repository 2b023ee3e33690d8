// What a queued Quick Capture becomes in the workspace: a note or a bookmark
// made from its text, or a material of the media kind of the original it
// carries, and the card that places it. The capture's id becomes the
// material's id, which is how a capture delivered twice is recognised.

import { NEW_CARD_SIZES, type CardSize } from '../board/cards';
import type { Point } from '../board/geometry';
import type { Id, Placement } from '../model/document';
import { REVISION_TEXT_MAX_CODE_UNITS, type ImageOrigin, type Material, type SourceRevision } from '../model/material';
import { inboxMaterial, originalKind, type ImportedOriginal } from '../shell/actions/transfers';

export interface CapturePoint {
  readonly x: number;
  readonly y: number;
}

/** Where a capture goes; absent means the Inbox. */
export interface CaptureTarget {
  readonly boardId: Id;
  readonly name: string;
  readonly point: CapturePoint;
  readonly sectionId?: Id;
  readonly sectionIndex?: number;
}

/** An original already in the media library that a capture carries. */
export interface CaptureOriginal {
  readonly hash: string;
  readonly mime: string;
  readonly filename: string;
  readonly origin?: ImageOrigin;
}

export interface PendingCapture {
  readonly id: Id;
  readonly body: string;
  readonly details?: {
    readonly destination?: CaptureTarget | null;
    readonly original?: CaptureOriginal | null;
  } | null;
}

/** The native reads a captured original needs; each may fail. */
export interface OriginalReaders {
  readonly readOriginal: (hash: string) => Promise<ArrayBuffer>;
  /** A small still of a video at its start, stored as an original of its own. */
  readonly videoStill: (hash: string, mime: string) => Promise<{ readonly hash?: string }>;
  /** Stores a preview made from the bytes; its hash, or nothing when none could be made. */
  readonly storePoster: (bytes: Blob, originalHash: string, kind: 'image' | 'video') => Promise<string | undefined>;
  /** Now, as ISO 8601 text. */
  readonly now: () => string;
}

const CAPTURE_REVISION_PREFIX = 'capture-';
const TEXT_MIME = 'text/plain';
const LOCAL_DOCUMENT_ROLE = 'Local document';
const ROLE_BY_KIND = { image: 'IMAGE', pdf: 'PDF', audio: 'AUDIO', video: 'VIDEO', file: 'FILE' } as const;

/** The file name without its last extension, or whole when that would leave nothing. */
export function titleOfFilename(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(0, dot) : filename;
}

/** The card size of a new material's kind. */
export function cardSizeForKind(kind: Material['kind']): CardSize {
  if (kind === 'image') return NEW_CARD_SIZES.importedImage;
  if (kind === 'video') return NEW_CARD_SIZES.importedVideo;
  return NEW_CARD_SIZES.importedOther;
}

/** A card of the default size for the material's kind, standing at the point. */
export function placementFor(material: Material, point: Point, id: Id = crypto.randomUUID()): Placement {
  return { id, objectId: material.id, x: point.x, y: point.y, ...cardSizeForKind(material.kind), rotation: 0 };
}

/**
 * A captured text file's text, or nothing when it is no UTF-8 text or is
 * longer than a revision may hold: such a file would make every later save
 * of the workspace fail, so it is kept as a file instead.
 */
async function readCapturedText(readers: OriginalReaders, hash: string): Promise<string | undefined> {
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(await readers.readOriginal(hash));
    return text.length > REVISION_TEXT_MAX_CODE_UNITS ? undefined : text;
  } catch {
    return undefined;
  }
}

async function posterOf(readers: OriginalReaders, original: CaptureOriginal, kind: 'image' | 'video'): Promise<string | undefined> {
  if (kind === 'video') {
    const still = await readers.videoStill(original.hash, original.mime).catch(() => undefined);
    if (typeof still?.hash === 'string' && still.hash !== '') return still.hash;
  }
  try {
    const bytes = await readers.readOriginal(original.hash);
    return await readers.storePoster(new Blob([bytes], { type: original.mime }), original.hash, kind);
  } catch {
    return undefined;
  }
}

/** A captured original as a material of its media kind, with the first revision of the kinds that keep one. */
export async function materialFromCapturedOriginal(
  original: CaptureOriginal,
  id: Id,
  readers: OriginalReaders,
): Promise<ImportedOriginal> {
  const title = titleOfFilename(original.filename);
  const media = { mediaHash: original.hash, mediaType: original.mime, filename: original.filename };
  const base = { id, title, body: '', ...media };
  const revisionId = `${CAPTURE_REVISION_PREFIX}${id}`;
  const revisionOf = (kind: SourceRevision['kind'], extra: Partial<SourceRevision> = {}): SourceRevision => ({
    id: revisionId,
    sourceId: id,
    title,
    kind,
    capturedAt: readers.now(),
    ...media,
    ...extra,
  });
  if (original.mime === TEXT_MIME) {
    const text = await readCapturedText(readers, original.hash);
    if (text === undefined) return { object: { ...base, kind: 'file', role: LOCAL_DOCUMENT_ROLE } };
    return {
      object: { ...base, kind: 'source', role: LOCAL_DOCUMENT_ROLE, activeRevisionId: revisionId },
      revision: revisionOf('article', { text }),
    };
  }
  const kind = originalKind(original.mime);
  const role = ROLE_BY_KIND[kind];
  if (kind === 'file') return { object: { ...base, kind, role } };
  if (kind === 'image') {
    const posterHash = await posterOf(readers, original, 'image');
    const origin = original.origin === undefined ? {} : { origin: original.origin };
    return { object: { ...base, kind, role, ...origin, ...(posterHash === undefined ? {} : { posterHash }) } };
  }
  const posterHash = kind === 'video' ? await posterOf(readers, original, 'video') : undefined;
  return {
    object: { ...base, kind, role, activeRevisionId: revisionId, ...(posterHash === undefined ? {} : { posterHash }) },
    revision: revisionOf(kind),
  };
}

/**
 * The material a queued capture becomes: from its original when it carries
 * one (its text, when any, as the body), else a note or a bookmark of its text.
 */
export async function materialFromCapture(capture: PendingCapture, readers: OriginalReaders): Promise<ImportedOriginal> {
  const original = capture.details?.original ?? undefined;
  if (original === undefined) return { object: inboxMaterial(capture) };
  const made = await materialFromCapturedOriginal(original, capture.id, readers);
  return capture.body === '' ? made : { ...made, object: { ...made.object, body: capture.body } };
}
