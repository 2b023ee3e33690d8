/**
 * Captures and annotations: made in the browser, queued in the browser's
 * database, and later sent to the server's Inbox with their files.
 */

import { storeCapture } from './captureStore';
import { makeImagePoster, makeVideoPoster } from './posters';
import { failureOf, WebApiError, webFetch, webRequest } from './request';
import type { OfflineCapture, Session } from './types';

const VIDEO_NAME = /\.(mp4|mov|webm)$/i;
const IMAGE_NAME = /\.(png|jpe?g|gif|webp)$/i;
const UNAUTHORISED_STATUS = 401;
const MEDIA_FAILURE_CODE = 'media_storage_unavailable';

/** How posters are made; the browser's own decoders unless a caller brings others. */
export interface PosterMakers {
  readonly image: (file: Blob) => Promise<Blob | null>;
  readonly video: (file: Blob) => Promise<Blob | null>;
}

const BROWSER_POSTERS: PosterMakers = { image: (file) => makeImagePoster(file), video: (file) => makeVideoPoster(file) };

function fileName(file: Blob & { name?: string }): string {
  return typeof file.name === 'string' ? file.name : '';
}

/** The poster maker for a file, by its type or else its name's extension; none for other files. */
export function posterMakerFor(file: Blob & { name?: string }, makers: PosterMakers): PosterMakers['image'] | undefined {
  const name = fileName(file);
  if (file.type.startsWith('video/') || VIDEO_NAME.test(name)) return makers.video;
  if (file.type.startsWith('image/') || IMAGE_NAME.test(name)) return makers.image;
  return undefined;
}

async function posterFor(file: File, makers: PosterMakers): Promise<Blob | undefined> {
  const make = posterMakerFor(file, makers);
  const poster = make === undefined ? null : await make(file).catch(() => null);
  return poster ?? undefined;
}

/** Queues the record; when the database refuses its poster, queues it once more without. */
async function storeWithPoster(record: OfflineCapture): Promise<OfflineCapture> {
  try {
    await storeCapture(record);
    return record;
  } catch (error) {
    if (record.poster === undefined) throw error;
    const { poster: _poster, ...withoutPoster } = record;
    await storeCapture(withoutPoster);
    return withoutPoster;
  }
}

/** Queues a note, link or file for the Inbox; sending it is the flush's work. */
export async function saveCapture(
  session: Session,
  draft: { body: string; file?: File },
  posters: PosterMakers = BROWSER_POSTERS,
): Promise<OfflineCapture> {
  const record: OfflineCapture = { library: session.library_id, id: crypto.randomUUID(), body: draft.body.trim(), created: Date.now() };
  if (draft.file === undefined) return storeWithPoster(record);
  const poster = await posterFor(draft.file, posters);
  return storeWithPoster({ ...record, file: draft.file, ...(poster !== undefined && { poster }) });
}

/** Queues an annotation of a material; its id becomes the annotation's material id on the server. */
export async function saveAnnotation(session: Session, materialId: string, text: string): Promise<OfflineCapture> {
  const record: OfflineCapture = {
    library: session.library_id,
    id: crypto.randomUUID(),
    body: text.trim(),
    created: Date.now(),
    annotates: materialId,
  };
  await storeCapture(record);
  return record;
}

async function sha256Hex(bytes: Blob): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new Uint8Array(await bytes.arrayBuffer())));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Makes sure the server holds the bytes, sending them only when it does not yet; answers their hash. */
export async function uploadMedia(session: Session, bytes: Blob): Promise<string> {
  const hash = await sha256Hex(bytes);
  const held = await webFetch(`media/${hash}`, { method: 'HEAD' });
  if (held.status === UNAUTHORISED_STATUS) throw new WebApiError(UNAUTHORISED_STATUS, 'session_required');
  if (held.ok) return hash;
  const sent = await webFetch(`media/${hash}`, {
    method: 'PUT',
    body: bytes,
    headers: { 'Content-Type': 'application/octet-stream' },
    csrf: session.csrf,
  });
  if (!sent.ok) throw await failureOf(sent, MEDIA_FAILURE_CODE);
  return hash;
}

/** The poster's hash; a poster the server will not take is left out, unless the session ended. */
async function uploadPoster(session: Session, poster: Blob | undefined): Promise<string | undefined> {
  if (poster === undefined) return undefined;
  try {
    return await uploadMedia(session, poster);
  } catch (error) {
    if (error instanceof WebApiError && error.status === UNAUTHORISED_STATUS) throw error;
    return undefined;
  }
}

async function attachmentOf(session: Session, record: OfflineCapture): Promise<Record<string, string> | undefined> {
  if (record.file === undefined) return undefined;
  const hash = await uploadMedia(session, record.file);
  const posterHash = await uploadPoster(session, record.poster);
  return { hash, filename: fileName(record.file), ...(posterHash !== undefined && { poster_hash: posterHash }) };
}

/** Sends one queued record to the Inbox, its file (and poster) first. */
export async function sendCapture(session: Session, record: OfflineCapture): Promise<void> {
  const attachment = await attachmentOf(session, record);
  await webRequest(
    'inbox',
    {
      id: record.id,
      body: record.body,
      ...(attachment !== undefined && { attachment }),
      ...(record.annotates !== undefined && { annotates: record.annotates }),
    },
    session.csrf,
  );
}
