// A stored original as a material: what every way in (an import, a drop, a
// Quick Capture, an extracted track) makes of a file in the media library, so
// the same file becomes the same material whichever way it came.

import type { Id } from '../../model/document';
import { REVISION_TEXT_MAX_CODE_UNITS, type ImageOrigin, type Material, type SourceRevision } from '../../model/material';

/** An original in the media library, with where a picture came from when that is known. */
export interface OriginalFile {
  readonly hash: string;
  readonly mime: string;
  readonly filename: string;
  readonly origin?: ImageOrigin;
}

export interface ImportedOriginal {
  readonly object: Material;
  readonly revision?: SourceRevision;
}

/** What a stored original becomes, by its media type. */
export type OriginalKind = 'image' | 'pdf' | 'audio' | 'video' | 'file';

export function originalKind(mime: string): OriginalKind {
  if (mime.startsWith('image/')) return 'image';
  if (mime === 'application/pdf') return 'pdf';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('video/')) return 'video';
  return 'file';
}

/** The file name without its last extension, or whole when that would leave nothing. */
export function titleOfFilename(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(0, dot) : filename;
}

/** The first source revision of the kinds that keep one. */
export interface FirstRevision {
  /** A capture's revision id comes from the capture's, so a capture delivered twice is recognised. */
  readonly id: Id;
  /** ISO 8601 text. */
  readonly capturedAt: string;
}

/** What reading the original adds to its material. */
export interface OriginalReadings {
  /** The text of a plain-text original; without it the original is kept as a file. */
  readonly text?: string;
  /** A preview of a picture or a video, stored as an original of its own. */
  readonly posterHash?: string;
}

const TEXT_MIME = 'text/plain';
const LOCAL_DOCUMENT_ROLE = 'Local document';
const ROLE_BY_KIND = { image: 'IMAGE', pdf: 'PDF', audio: 'AUDIO', video: 'VIDEO', file: 'FILE' } as const;

/**
 * A stored original as a material of its media kind: pictures and other files
 * carry the original themselves; PDFs, audio, video and plain text get their
 * first revision, which holds it.
 */
export function materialFromOriginal(
  original: OriginalFile,
  id: Id,
  first: FirstRevision,
  readings: OriginalReadings = {},
): ImportedOriginal {
  const title = titleOfFilename(original.filename);
  const media = { mediaHash: original.hash, mediaType: original.mime, filename: original.filename };
  const base = { id, title, body: '', ...media };
  // A preview that is the original itself would make the material invalid.
  const poster = readings.posterHash === undefined || readings.posterHash === original.hash ? {} : { posterHash: readings.posterHash };
  const revisionOf = (kind: SourceRevision['kind'], extra: Partial<SourceRevision> = {}): SourceRevision => ({
    id: first.id,
    sourceId: id,
    title,
    kind,
    capturedAt: first.capturedAt,
    ...media,
    ...extra,
  });
  if (original.mime === TEXT_MIME) {
    if (readings.text === undefined) return { object: { ...base, kind: 'file', role: LOCAL_DOCUMENT_ROLE } };
    return {
      object: { ...base, kind: 'source', role: LOCAL_DOCUMENT_ROLE, activeRevisionId: first.id },
      revision: revisionOf('article', { text: readings.text }),
    };
  }
  const kind = originalKind(original.mime);
  const role = ROLE_BY_KIND[kind];
  if (kind === 'file') return { object: { ...base, kind, role } };
  if (kind === 'image') {
    const origin = original.origin === undefined ? {} : { origin: original.origin };
    return { object: { ...base, kind, role, ...origin, ...poster } };
  }
  return {
    object: { ...base, kind, role, activeRevisionId: first.id, ...(kind === 'video' ? poster : {}) },
    revision: revisionOf(kind),
  };
}

/** The native reads behind an original's material; each may fail. */
export interface OriginalReaders {
  readonly readOriginal: (hash: string) => Promise<ArrayBuffer>;
  /** A small still of a video at its start, stored as an original of its own. */
  readonly videoStill: (hash: string, mime: string) => Promise<{ readonly hash?: string }>;
  /** Stores a preview made from the bytes; its hash, or nothing when none could be made. */
  readonly storePoster: (bytes: Blob, originalHash: string, kind: 'image' | 'video') => Promise<string | undefined>;
  /** Now, as ISO 8601 text. */
  readonly now: () => string;
}

/**
 * A plain-text file's text, or nothing when it is no UTF-8 text or is longer
 * than a revision may hold: such a file would make every later save of the
 * workspace fail, so it is kept as a file instead.
 */
async function readText(readers: OriginalReaders, hash: string): Promise<string | undefined> {
  try {
    const text = new TextDecoder('utf-8', { fatal: true }).decode(await readers.readOriginal(hash));
    return text.length > REVISION_TEXT_MAX_CODE_UNITS ? undefined : text;
  } catch {
    return undefined;
  }
}

async function posterOf(readers: OriginalReaders, original: OriginalFile, kind: 'image' | 'video'): Promise<string | undefined> {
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

/** Reads what the original's material needs: a plain text's text, a picture's or a video's poster. */
export async function readOriginal(original: OriginalFile, readers: OriginalReaders): Promise<OriginalReadings> {
  if (original.mime === TEXT_MIME) {
    const text = await readText(readers, original.hash);
    return text === undefined ? {} : { text };
  }
  const kind = originalKind(original.mime);
  if (kind !== 'image' && kind !== 'video') return {};
  const posterHash = await posterOf(readers, original, kind);
  return posterHash === undefined ? {} : { posterHash };
}

/** Reads the original and builds its material, the first revision dated now. */
export async function readMaterialFromOriginal(
  original: OriginalFile,
  id: Id,
  revisionId: Id,
  readers: OriginalReaders,
): Promise<ImportedOriginal> {
  const readings = await readOriginal(original, readers);
  return materialFromOriginal(original, id, { id: revisionId, capturedAt: readers.now() }, readings);
}
