// Storing originals from either page. The bridge carries one request body in
// memory, so a file above the whole-file limit travels as a chunked upload
// session instead of one body.

import { invokeCommand } from './bridge';

export const kWholeUploadMaxBytes = 64 * 1024 * 1024;
export const kUploadChunkBytes = 1_048_576;
export const kUploadIdHeader = 'mivora-upload';

/** Where a file stops travelling whole and the size of each chunk after that. */
export interface UploadLimits {
  readonly wholeMaxBytes: number;
  readonly chunkBytes: number;
}

const UPLOAD_LIMITS: UploadLimits = { wholeMaxBytes: kWholeUploadMaxBytes, chunkBytes: kUploadChunkBytes };

export interface MediaRef {
  readonly hash: string;
  readonly mime: string;
}

export interface StoredOriginal extends MediaRef {
  readonly filename: string;
}

/** What the helpers read of a file; a DOM `File` is one. */
export interface UploadFile {
  readonly name: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
  slice(start: number, end: number): Blob;
}

/** Shows the native file dialog and stores the chosen file; null when cancelled. */
export function chooseOriginal(imagesOnly = false): Promise<StoredOriginal | null> {
  return invokeCommand<StoredOriginal | null>('choose_original', { imagesOnly });
}

async function sendChunks(file: UploadFile, uploadId: string, chunkBytes: number): Promise<MediaRef> {
  for (let offset = 0; offset < file.size; offset += chunkBytes) {
    const chunk = await file.slice(offset, offset + chunkBytes).arrayBuffer();
    await invokeCommand<null>('append_wave_upload', chunk, { headers: { [kUploadIdHeader]: uploadId } });
  }
  return invokeCommand<MediaRef>('finish_wave_upload', { id: uploadId });
}

async function uploadInChunks(file: UploadFile, chunkBytes: number): Promise<MediaRef> {
  const uploadId = await invokeCommand<string>('begin_wave_upload', { len: file.size });
  try {
    return await sendChunks(file, uploadId, chunkBytes);
  } finally {
    // Dropping a finished session is a no-op natively; dropping a failed one
    // frees its temporary file. Either way its answer changes nothing here.
    await invokeCommand<null>('cancel_wave_upload', { id: uploadId }).catch(() => undefined);
  }
}

/** Stores a file as an original and answers its hash, type and file name. */
export async function uploadOriginal(file: UploadFile, limits: UploadLimits = UPLOAD_LIMITS): Promise<StoredOriginal> {
  const stored =
    file.size <= limits.wholeMaxBytes
      ? await invokeCommand<MediaRef>('put_original', await file.arrayBuffer())
      : await uploadInChunks(file, limits.chunkBytes);
  return { hash: stored.hash, mime: stored.mime, filename: file.name };
}
