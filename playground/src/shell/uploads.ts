// Storing originals from either page. The bridge carries one request body in
// memory, so a file above the whole-file limit travels as a chunked upload
// session instead of one body.

import { invokeCommand } from './bridge';

export const kWholeUploadMaxBytes = 64 * 1024 * 1024;
export const kUploadChunkBytes = 1_048_576;
export const kUploadIdHeader = 'mivora-upload';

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

async function sendChunks(file: UploadFile, uploadId: string): Promise<MediaRef> {
  for (let offset = 0; offset < file.size; offset += kUploadChunkBytes) {
    const chunk = await file.slice(offset, offset + kUploadChunkBytes).arrayBuffer();
    await invokeCommand<null>('append_wave_upload', chunk, { headers: { [kUploadIdHeader]: uploadId } });
  }
  return invokeCommand<MediaRef>('finish_wave_upload', { id: uploadId });
}

async function uploadInChunks(file: UploadFile): Promise<MediaRef> {
  const uploadId = await invokeCommand<string>('begin_wave_upload', { len: file.size });
  try {
    return await sendChunks(file, uploadId);
  } finally {
    // Dropping a finished session is a no-op natively; dropping a failed one
    // frees its temporary file. Either way its answer changes nothing here.
    await invokeCommand<null>('cancel_wave_upload', { id: uploadId }).catch(() => undefined);
  }
}

/** Stores a file as an original and answers its hash, type and file name. */
export async function uploadOriginal(file: UploadFile): Promise<StoredOriginal> {
  const stored =
    file.size <= kWholeUploadMaxBytes
      ? await invokeCommand<MediaRef>('put_original', await file.arrayBuffer())
      : await uploadInChunks(file);
  return { hash: stored.hash, mime: stored.mime, filename: file.name };
}
