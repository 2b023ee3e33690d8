import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridgeDouble, type BridgeDouble } from './testing/bridgeDouble';

type UploadsModule = typeof import('./uploads');

let double: BridgeDouble;
let uploads: UploadsModule;

beforeEach(async () => {
  vi.resetModules();
  double = installBridgeDouble();
  uploads = await import('./uploads');
});

afterEach(() => double.uninstall());

// The same rules at a small scale: a whole body of up to 64 bytes, then chunks of 16.
const kChunk = 16;
const kWholeMax = 4 * kChunk;
const kLimits = { wholeMaxBytes: kWholeMax, chunkBytes: kChunk };
const kRef = { hash: 'b'.repeat(64), mime: 'audio/wav' };

/** A file whose every byte holds the index of the chunk it falls in. */
function chunkNumberedFile(size: number, name = 'Interview.wav'): File {
  const bytes = new Uint8Array(size);
  for (let offset = 0; offset < size; offset += kChunk) bytes.subarray(offset, offset + kChunk).fill(offset / kChunk);
  return new File([bytes], name);
}

function answerChunkedUpload() {
  double.handle('begin_wave_upload', () => 'upload-1');
  double.handle('append_wave_upload', () => null);
  double.handle('finish_wave_upload', () => kRef);
  double.handle('cancel_wave_upload', () => null);
}

describe('uploadOriginal', () => {
  it('sends a file of exactly the whole-body limit whole', async () => {
    double.handle('put_original', () => kRef);
    const file = chunkNumberedFile(kWholeMax);
    await expect(uploads.uploadOriginal(file, kLimits)).resolves.toEqual({ ...kRef, filename: 'Interview.wav' });
    expect(double.calls.map((call) => call.command)).toEqual(['put_original']);
    expect((double.calls[0]?.args as ArrayBuffer).byteLength).toBe(kWholeMax);
  });

  it('sends one byte more in chunks under the upload id, then drops the session', async () => {
    answerChunkedUpload();
    const size = kWholeMax + 1;
    await expect(uploads.uploadOriginal(chunkNumberedFile(size), kLimits)).resolves.toEqual({ ...kRef, filename: 'Interview.wav' });

    expect(double.callsTo('begin_wave_upload')[0]?.args).toEqual({ len: size });
    const chunks = double.callsTo('append_wave_upload');
    expect(chunks).toHaveLength(5);
    chunks.forEach((chunk, index) => {
      const bytes = new Uint8Array(chunk.args as ArrayBuffer);
      expect(chunk.headers).toEqual({ 'mivora-upload': 'upload-1' });
      expect(bytes.byteLength).toBe(index < 4 ? kChunk : 1);
      expect([bytes[0], bytes[bytes.byteLength - 1]]).toEqual([index, index]);
    });
    expect(double.calls.slice(-2).map((call) => [call.command, call.args])).toEqual([
      ['finish_wave_upload', { id: 'upload-1' }],
      ['cancel_wave_upload', { id: 'upload-1' }],
    ]);
  });

  it('drops the session after a failed chunk and passes the failure on', async () => {
    answerChunkedUpload();
    double.handle('append_wave_upload', () => {
      throw 'The media upload block is too large';
    });
    await expect(uploads.uploadOriginal(chunkNumberedFile(kWholeMax + 1), kLimits)).rejects.toBe('The media upload block is too large');
    expect(double.callsTo('append_wave_upload')).toHaveLength(1);
    expect(double.callsTo('finish_wave_upload')).toHaveLength(0);
    expect(double.callsTo('cancel_wave_upload')[0]?.args).toEqual({ id: 'upload-1' });
  });

  it('ignores a failed session drop, and sends none when the session never opened', async () => {
    answerChunkedUpload();
    double.handle('cancel_wave_upload', () => {
      throw 'no such upload';
    });
    await expect(uploads.uploadOriginal(chunkNumberedFile(kWholeMax + 1), kLimits)).resolves.toMatchObject(kRef);

    double.handle('begin_wave_upload', () => {
      throw 'Media files over 64 MiB are supported in local workspaces. This workspace uses sync.';
    });
    const before = double.callsTo('cancel_wave_upload').length;
    await expect(uploads.uploadOriginal(chunkNumberedFile(kWholeMax + 1), kLimits)).rejects.toMatch(/^Media files over 64 MiB/);
    expect(double.callsTo('cancel_wave_upload')).toHaveLength(before);
  });
});

describe('chooseOriginal', () => {
  it.each([
    [undefined, false],
    [true, true],
  ])('asks with imagesOnly %s as %s', async (imagesOnly, sent) => {
    double.handle('choose_original', () => null);
    await expect(uploads.chooseOriginal(imagesOnly)).resolves.toBeNull();
    expect(double.callsTo('choose_original')[0]?.args).toEqual({ imagesOnly: sent });
  });
});
