import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { connect } from 'node:net';
import { join } from 'node:path';
import { mustSucceed, withProgram } from './harness.mjs';
import { motionJpegMp4, playFromMiddleScript, removeScratch, scratchFolder } from './media_support.mjs';

const kVideoSeconds = 6;
const kPdf = Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n', 'latin1');

// A connection to the media server that sends `head`, and once the answer's
// status line is in (the server answers before any body), keeps sending
// `bodyPiece` while the server takes it. `firstLine` resolves with that
// line, or null when the connection ends without one.
function rawRequest(origin, head, bodyPiece = null) {
  const { hostname, port } = new URL(origin);
  const socket = connect({ host: hostname, port: Number(port) });
  socket.on('error', () => {});
  let received = '';
  const firstLine = new Promise((resolve) => {
    socket.on('data', (chunk) => {
      received += chunk.toString('latin1');
      if (received.includes('\r\n')) resolve(received.slice(0, received.indexOf('\r\n')));
    });
    socket.on('close', () => resolve(null));
  });
  socket.write(head);
  const pump = () => {
    while (bodyPiece !== null && !socket.destroyed && socket.write(bodyPiece)) { /* until the buffer is full */ }
  };
  if (bodyPiece !== null) socket.on('drain', pump);
  firstLine.then(pump);
  return { firstLine, end: () => socket.destroy() };
}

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

  test('clients that send too much or too little hold up neither media nor bridge calls', async () => {
    const { origin, pathname } = new URL(base);
    const piece = Buffer.alloc(1 << 20, 0x61);
    const gigabyte = 'Content-Length: 1073741824\r\n\r\n';
    const clients = {
      wrongPath: rawRequest(origin, `POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n${gigabyte}`, piece),
      refusedMethod: rawRequest(origin, `POST ${pathname}${video.hash} HTTP/1.1\r\n${gigabyte}`, piece),
      // Past the head limit, yet little enough that the server drops it all
      // unread and never has to cut the connection under the answer.
      oversizedHead: rawRequest(origin, `GET ${pathname}${video.hash} HTTP/1.1\r\nX-Filler: ${'a'.repeat(40 << 10)}`),
      stalledHead: rawRequest(origin, `GET ${pathname}${video.hash} HTTP/1.1\r\nHost: 12`),
    };
    try {
      const ranged = await fetch(base + video.hash, { headers: { range: 'bytes=0-1' } });
      assert.equal(ranged.status, 206);
      assert.equal((await ranged.arrayBuffer()).byteLength, 2);
      assert.equal((await program.app.invoke('load_workspace')).ok, true);
      assert.equal(await clients.wrongPath.firstLine, 'HTTP/1.1 404 Not Found');
      assert.equal(await clients.refusedMethod.firstLine, 'HTTP/1.1 405 Method Not Allowed');
      assert.equal(await clients.oversizedHead.firstLine, 'HTTP/1.1 431 Request Header Fields Too Large');
      const escaped = `%${video.hash.charCodeAt(0).toString(16)}${video.hash.slice(1)}`;
      const encoded = await fetch(base + escaped, { headers: { range: 'bytes=0-1' } });
      assert.equal(encoded.status, 404);
      await encoded.arrayBuffer();
    } finally {
      for (const client of Object.values(clients)) client.end();
    }
  });
});
