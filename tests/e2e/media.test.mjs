import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { open, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { kDataFolderName, withProgram } from './harness.mjs';

const kMissingText = 'the original file is missing or invalid';
const kSizeText = 'Choose a supported file up to 64 MiB, or a WAV, MP4, M4A or MOV up to 1 GiB.';
const kPdfBytes = 300 * 1024;
const kFlippedOffset = 4096;

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// A PDF-headed original whose bytes differ from one position to the next.
function pdfBytes(length) {
  const bytes = Buffer.alloc(length);
  for (let index = 0; index < length; index += 1) bytes[index] = (index * 131 + (index >> 8)) & 0xff;
  Buffer.from('%PDF-1.7\n').copy(bytes);
  return bytes;
}

const kPng = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');

describe('media library through the page bridge', () => {
  const program = withProgram();
  let mediaFolder;
  const pdf = pdfBytes(kPdfBytes);
  const pdfHash = sha256(pdf);

  before(() => {
    mediaFolder = join(program.app.dataDir, kDataFolderName, 'media');
  });

  test('stores raw bytes from the page under their SHA-256 and reads them back byte for byte', async () => {
    assert.deepEqual(await program.app.invoke('put_original', pdf), {
      ok: true,
      value: { hash: pdfHash, mime: 'application/pdf' },
    });
    assert.deepEqual(await readdir(mediaFolder), [pdfHash]);
    const read = await program.app.invoke('read_original', { hash: pdfHash });
    assert.equal(read.ok, true, read.error);
    assert.equal(Buffer.compare(read.value, pdf), 0);
  });

  test('answers the PDF size and byte ranges, refusing an empty range', async () => {
    assert.deepEqual(await program.app.invoke('pdf_original_size', { hash: pdfHash }), { ok: true, value: kPdfBytes });
    const range = await program.app.invoke('read_pdf_range', { hash: pdfHash, start: 1000, end: 66536 });
    assert.equal(range.ok, true, range.error);
    assert.equal(Buffer.compare(range.value, pdf.subarray(1000, 66536)), 0);
    const tail = await program.app.invoke('read_pdf_range', { hash: pdfHash, start: kPdfBytes - 1, end: kPdfBytes });
    assert.deepEqual([...tail.value], [pdf[kPdfBytes - 1]]);
    for (const [start, end] of [[10, 10], [kPdfBytes - 1, kPdfBytes + 1]]) {
      assert.deepEqual(await program.app.invoke('read_pdf_range', { hash: pdfHash, start, end }), {
        ok: false, error: kSizeText, errorType: 'string',
      });
    }
  });

  test('reads an image as a data URL, and stores one given as a data URL', async () => {
    const stored = await program.app.invoke('put_original', kPng);
    assert.deepEqual(stored, { ok: true, value: { hash: sha256(kPng), mime: 'image/png' } });
    const dataUrl = `data:image/png;base64,${kPng.toString('base64')}`;
    assert.deepEqual(await program.app.invoke('read_image', { hash: sha256(kPng) }), { ok: true, value: dataUrl });
    assert.deepEqual(await program.app.invoke('put_image', { dataUrl }), stored);
    assert.deepEqual(await program.app.invoke('read_image', { hash: pdfHash }), {
      ok: false, error: kMissingText, errorType: 'string',
    });
  });

  test('refuses hashes that name no stored original', async () => {
    const refused = [pdfHash.toUpperCase(), `../${pdfHash.slice(3)}`, '../workspace.sqlite3', sha256(Buffer.from('absent'))];
    for (const hash of refused) {
      for (const command of ['read_original', 'read_image', 'pdf_original_size']) {
        assert.deepEqual(await program.app.invoke(command, { hash }),
          { ok: false, error: kMissingText, errorType: 'string' }, `${command} ${hash}`);
      }
    }
  });

  test('refuses a JSON body and content of no known type', async () => {
    assert.deepEqual(await program.app.invoke('put_original', { bytes: [1, 2, 3] }), {
      ok: false, error: 'Expected the original file bytes', errorType: 'string',
    });
    assert.deepEqual(await program.app.invoke('put_original', Buffer.from([0, 1, 2, 255])), {
      ok: false,
      error: 'choose a supported image, PDF, text, audio or video file within the size limit',
      errorType: 'string',
    });
  });

  test('never serves an original whose bytes changed on disk as good, while ranges serve them as they are', async () => {
    const file = await open(join(mediaFolder, pdfHash), 'r+');
    try {
      await file.write(Buffer.from([pdf[kFlippedOffset] ^ 0xff]), 0, 1, kFlippedOffset);
    } finally {
      await file.close();
    }
    for (const command of ['read_original', 'pdf_original_size']) {
      assert.deepEqual(await program.app.invoke(command, { hash: pdfHash }),
        { ok: false, error: kMissingText, errorType: 'string' });
    }
    const range = await program.app.invoke('read_pdf_range',
      { hash: pdfHash, start: kFlippedOffset, end: kFlippedOffset + 1 });
    assert.deepEqual([...range.value], [pdf[kFlippedOffset] ^ 0xff]);
  });
});
