import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { open, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { kDataFolderName, mustSucceed, withProgram } from './harness.mjs';
import {
  motionJpegMp4, playFromMiddleScript, removeScratch, scratchFolder, sha256OfFile,
} from './media_support.mjs';

const kChunkBytes = 1_048_576;
// Just past the 64 MiB that a single upload takes: the smallest original
// that must arrive in chunks.
const kLargeVideoBytes = 66 * kChunkBytes;
const kIncompleteText = 'The media import is incomplete or another file is already importing.';

async function* chunksOf(path) {
  const file = await open(path, 'r');
  try {
    for (;;) {
      const buffer = Buffer.alloc(kChunkBytes);
      const { bytesRead } = await file.read(buffer, 0, kChunkBytes, null);
      if (bytesRead === 0) return;
      yield buffer.subarray(0, bytesRead);
    }
  } finally {
    await file.close();
  }
}

// The page's part of a chunked upload: each chunk is a raw body with the id
// in the "mivora-upload" header, sent once the previous one is answered.
function appendScript(base64, id, done) {
  const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
  window.__mivoraBridge.invoke('append_wave_upload', bytes, { headers: { 'mivora-upload': id } })
    .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
}

describe('originals over 64 MiB arrive in chunks', () => {
  const program = withProgram();
  let scratch;
  let videoPath;
  let videoBytes;

  before(async () => {
    scratch = await scratchFolder();
    videoPath = join(scratch, 'large.mp4');
    videoBytes = await motionJpegMp4(videoPath, {
      seconds: 3600, size: '320x240', quality: 2, maxBytes: kLargeVideoBytes,
    });
  });

  after(async () => {
    await removeScratch(scratch);
  });

  const append = (id, chunk) => program.app.driver.executeAsyncScript(appendScript, chunk.toString('base64'), id);

  test('a large video uploaded in chunks is stored under its hash, plays and seeks', async () => {
    assert.ok(videoBytes > 64 * kChunkBytes, `fixture of only ${videoBytes} bytes`);
    const id = await mustSucceed(program.app, 'begin_wave_upload', { len: videoBytes });
    try {
      let count = 0;
      for await (const chunk of chunksOf(videoPath)) {
        const appended = await append(id, chunk);
        assert.deepEqual(appended, { ok: true, value: null }, `chunk ${count}`);
        count += 1;
      }
      assert.equal(count, Math.ceil(videoBytes / kChunkBytes));
      const stored = await mustSucceed(program.app, 'finish_wave_upload', { id });
      assert.deepEqual(stored, { hash: await sha256OfFile(videoPath), mime: 'video/mp4' });
      const base = await mustSucceed(program.app, 'media_stream_base');
      const played = await program.app.driver.executeAsyncScript(playFromMiddleScript, base + stored.hash);
      assert.equal(played.error, undefined, played.error);
      assert.ok(played.reached > played.middle, `stopped at ${played.reached}`);
    } finally {
      await program.app.invoke('cancel_wave_upload', { id });
    }
    const media = await readdir(join(program.app.dataDir, kDataFolderName, 'media'));
    assert.deepEqual(media.filter((name) => name.startsWith('.tmp')), []);
  });

  test('a refused chunk leaves the upload open, and a cancelled one leaves nothing behind', async () => {
    const id = await mustSucceed(program.app, 'begin_wave_upload', { len: 64 * kChunkBytes + 1 });
    assert.deepEqual(await program.app.invoke('begin_wave_upload', { len: 64 * kChunkBytes + 1 }),
      { ok: false, error: kIncompleteText, errorType: 'string' });
    const missingHeader = await program.app.driver.executeAsyncScript((done) => {
      window.__mivoraBridge.invoke('append_wave_upload', new Uint8Array(16), { headers: {} })
        .then(() => done('accepted'), (error) => done(String(error)));
    });
    assert.equal(missingHeader, 'Missing media upload identifier');
    const oversized = await append(id, Buffer.alloc(kChunkBytes + 1));
    assert.deepEqual(oversized, { ok: false, error: 'The media upload block is too large' });
    const notMedia = await append(id, Buffer.from('%PDF-1.7\n%%EOF\n'));
    assert.equal(notMedia.ok, false);
    assert.match(notMedia.error, /^Choose a supported file up to 64 MiB/);
    const first = Buffer.alloc(kChunkBytes);
    Buffer.from('RIFF\x24\0\0\0WAVE', 'latin1').copy(first);
    assert.deepEqual(await append(id, first), { ok: true, value: null });
    assert.deepEqual(await program.app.invoke('finish_wave_upload', { id }),
      { ok: false, error: kIncompleteText, errorType: 'string' });
    assert.deepEqual(await program.app.invoke('cancel_wave_upload', { id }), { ok: true, value: null });
    const media = await readdir(join(program.app.dataDir, kDataFolderName, 'media'));
    assert.deepEqual(media.filter((name) => name.startsWith('.tmp')), []);
  });
});
