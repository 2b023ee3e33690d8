import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { mustSucceed, withProgram } from './harness.mjs';
import { motionJpegMp4, playFromMiddleScript, removeScratch, scratchFolder } from './media_support.mjs';

const kVideoSeconds = 6;
const kPdf = Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n', 'latin1');

describe('the workspace window streams originals from the media server', () => {
  const program = withProgram();
  let scratch;
  let video;
  let base;

  before(async () => {
    scratch = await scratchFolder();
    await motionJpegMp4(join(scratch, 'clip.mp4'), { seconds: kVideoSeconds });
    video = await mustSucceed(program.app, 'put_original', await readFile(join(scratch, 'clip.mp4')));
    base = await mustSucceed(program.app, 'media_stream_base');
  });

  after(async () => {
    await removeScratch(scratch);
  });

  test('a stored video plays in the page and seeks to its middle', async () => {
    assert.equal(video.mime, 'video/mp4');
    const played = await program.app.driver.executeAsyncScript(playFromMiddleScript, base + video.hash);
    assert.equal(played.error, undefined, played.error);
    assert.ok(Math.abs(played.duration - kVideoSeconds) < 0.5, `duration ${played.duration}`);
    assert.ok(played.reached > played.middle, `stopped at ${played.reached}`);
  });

  test('answers only requests that carry the page token, and only for audio and video', async () => {
    const url = new URL(base);
    assert.equal(url.hostname, '127.0.0.1');
    const ranged = await fetch(base + video.hash, { headers: { range: 'bytes=0-1' } });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.headers.get('content-range'), `bytes 0-1/${(await readFile(join(scratch, 'clip.mp4'))).length}`);
    assert.equal((await ranged.arrayBuffer()).byteLength, 2);
    const pdf = await mustSucceed(program.app, 'put_original', kPdf);
    const refused = [`${url.origin}/${video.hash}`, `${url.origin}/${'0'.repeat(32)}/${video.hash}`, base + pdf.hash];
    for (const address of refused) {
      const answer = await fetch(address);
      assert.equal(answer.status, 404, address);
      await answer.arrayBuffer();
    }
  });

  test('the page may load media from the server but not fetch from it', async () => {
    const outcome = await program.app.driver.executeAsyncScript((address, done) => {
      fetch(address).then(() => done('fetched'), () => done('refused'));
    }, base + video.hash);
    assert.equal(outcome, 'refused');
  });
});
