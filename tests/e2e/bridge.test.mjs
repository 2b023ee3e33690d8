import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { kMainPageUrl, processIsRunning, withProgram } from './harness.mjs';

const kByteValueCount = 256;
const kLargeBodyBytes = 3 * 1024 * 1024;
const kAcceptedNestingDepth = 100;
const kRefusedNestingDepth = 200;

function nested(depth, kind) {
  let value = 'core';
  for (let level = 0; level < depth; level += 1) {
    value = kind === 'array' ? [value] : { inner: value };
  }
  return value;
}

describe('bridge: JSON values', () => {
  const program = withProgram();
  const kEchoCases = [
    ['a nested object', { title: 'Field notes', tags: ['a', 'b'], meta: { depth: { level: 2, empty: {} }, list: [] } }],
    ['unicode text with an emoji', 'Grüße aus 東京 — naïve café 🦊'],
    ['text with quotes, backslashes and control characters', 'say "hi"\\ \n\t\r\u0001\u001f end'],
    ['an empty string', ''],
    ['zero', 0],
    ['a negative integer', -42],
    ['a fraction', 1.5],
    ['the largest exact integer', Number.MAX_SAFE_INTEGER],
    ['the smallest exact integer', Number.MIN_SAFE_INTEGER],
    ['null', null],
    ['true', true],
    ['false', false],
    ['an array of mixed values', [1, 'two', null, [true, false], { three: 3 }, 2.25]],
  ];
  for (const [name, value] of kEchoCases) {
    test(`automation_echo returns ${name} unchanged`, async () => {
      assert.deepEqual(await program.app.invoke('automation_echo', { value }), { ok: true, value });
    });
  }
});

describe('bridge: raw bytes', () => {
  const program = withProgram();

  test('automation_echo_bytes returns every byte value unchanged', async () => {
    const everyByte = Buffer.from(Array.from({ length: kByteValueCount }, (_, byte) => byte));
    assert.deepEqual(await program.app.invoke('automation_echo_bytes', everyByte), { ok: true, value: everyByte });
  });

  test('automation_echo_bytes returns an empty body as empty bytes', async () => {
    assert.deepEqual(await program.app.invoke('automation_echo_bytes', Buffer.alloc(0)), { ok: true, value: Buffer.alloc(0) });
  });

  test('a Uint8Array view sends only the bytes it covers', async () => {
    const answer = await program.app.driver.executeAsyncScript(function () {
      const done = arguments[arguments.length - 1];
      const backing = Uint8Array.from({ length: 16 }, (_, index) => index);
      window.__mivoraBridge.invoke('automation_echo_bytes', backing.subarray(3, 8)).then(
        (value) => done({ isArrayBuffer: value instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(value)) }),
        (reason) => done({ error: String(reason) }),
      );
    });
    assert.deepEqual(answer, { isArrayBuffer: true, bytes: [3, 4, 5, 6, 7] });
  });

  // The bytes are made and compared in the page so only digests cross WebDriver.
  test('automation_echo_bytes returns 3 MiB of random bytes unchanged', async () => {
    const answer = await program.app.driver.executeAsyncScript(function (length) {
      const done = arguments[arguments.length - 1];
      const randomChunkBytes = 65536;
      const sent = new Uint8Array(length);
      for (let start = 0; start < length; start += randomChunkBytes) {
        crypto.getRandomValues(sent.subarray(start, start + randomChunkBytes));
      }
      const hex = (digest) => Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
      const sha256 = async (bytes) => hex(await crypto.subtle.digest('SHA-256', bytes));
      window.__mivoraBridge.invoke('automation_echo_bytes', sent.buffer)
        .then(async (received) => done({
          isArrayBuffer: received instanceof ArrayBuffer,
          length: received.byteLength,
          digest: await sha256(received),
          sentDigest: await sha256(sent),
        }))
        .catch((reason) => done({ error: String(reason) }));
    }, kLargeBodyBytes);
    assert.equal(answer.error, undefined);
    assert.equal(answer.isArrayBuffer, true);
    assert.equal(answer.length, kLargeBodyBytes);
    assert.equal(answer.digest, answer.sentDigest);
  });
});

describe('bridge: refused calls', () => {
  const program = withProgram();

  test('the Quick Capture-only command is refused from the main window', async () => {
    assert.deepEqual(await program.app.invoke('automation_quick_capture_only'), {
      ok: false,
      error: 'Quick Capture window required',
      errorType: 'string',
    });
  });

  const kUnknownNames = ['no_such_command', 'Automation_echo', 'AUTOMATION_ECHO', 'automation_echo ', ' automation_echo'];
  for (const name of kUnknownNames) {
    test(`the command name ${JSON.stringify(name)} is not found and the refusal names it`, async () => {
      const answer = await program.app.invoke(name, { value: 1 });
      assert.equal(answer.ok, false, `answered ${JSON.stringify(answer)}`);
      assert.equal(answer.errorType, 'string');
      assert.ok(answer.error.includes(name), `refusal does not name ${JSON.stringify(name)}: ${answer.error}`);
    });
  }

  test('a missing argument is refused with a text naming the command and the key', async () => {
    const answer = await program.app.invoke('automation_echo', {});
    assert.equal(answer.ok, false, `answered ${JSON.stringify(answer)}`);
    assert.match(answer.error, /automation_echo/);
    assert.match(answer.error, /\bvalue\b/);
  });
});

describe('bridge: deeply nested arguments', () => {
  const program = withProgram();

  for (const kind of ['array', 'object']) {
    test(`an ${kind} nested ${kAcceptedNestingDepth} levels deep is echoed unchanged`, async () => {
      const value = nested(kAcceptedNestingDepth, kind);
      assert.deepEqual(await program.app.invoke('automation_echo', { value }), { ok: true, value });
    });
  }

  for (const kind of ['array', 'object']) {
    test(`an ${kind} nested ${kRefusedNestingDepth} levels deep is refused and the program keeps answering`, async () => {
      const answer = await program.app.invoke('automation_echo', { value: nested(kRefusedNestingDepth, kind) });
      assert.equal(answer.ok, false, 'a value nested deeper than the reader allows was accepted');
      assert.equal(answer.errorType, 'string');
      assert.deepEqual(await program.app.invoke('automation_echo', { value: 'still answering' }), {
        ok: true,
        value: 'still answering',
      });
      assert.equal(processIsRunning(program.app.pid()), true);
    });
  }
});

describe('bridge: the shell\'s event subscriptions', () => {
  const program = withProgram();

  test('listen reads its arguments like any command, and unlisten answers null', async () => {
    const missing = await program.app.invoke('plugin:event|listen', { event: 'workspace-capture-ready', target: { kind: 'Any' } });
    assert.equal(missing.ok, false);
    assert.match(missing.error, /plugin:event\|listen/);
    assert.match(missing.error, /`handler`/);
    const listened = await program.app.invoke('plugin:event|listen', { event: 'workspace-capture-ready', handler: 1 });
    assert.equal(listened.ok, true, listened.error);
    assert.deepEqual(await program.app.invoke('plugin:event|unlisten', { event: 'workspace-capture-ready', eventId: listened.value }),
      { ok: true, value: null });
  });

  test('a shell command no window is granted is not found', async () => {
    const answer = await program.app.invoke('plugin:window|close', {});
    assert.equal(answer.ok, false);
    assert.ok(answer.error.includes('plugin:window|close'), answer.error);
  });
});

// Runs in the page: sends `length` bytes that start as a PDF, made there so
// that large bodies never cross WebDriver. Answers as the harness's invoke does
// (JSON answers only), with the SHA-256 of the bytes sent.
function invokeWithBytesMadeInPage(command, length) {
  const done = arguments[arguments.length - 1];
  const bytes = new Uint8Array(length);
  for (let index = 0; index < length; index += 1) bytes[index] = (index * 131 + (index >> 8)) & 0xff;
  bytes.set(new TextEncoder().encode('%PDF-1.7\n'));
  const hex = (digest) => Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
  crypto.subtle.digest('SHA-256', bytes).then((digest) => window.__mivoraBridge.invoke(command, bytes.buffer).then(
    (value) => done({ ok: true, value, sentHash: hex(digest) }),
    (reason) => done({ ok: false, error: String(reason), sentHash: hex(digest) }),
  ));
}

const kCappedBodyBytes = 65536;
const kWholeOriginalRefusal = 'Choose a file up to 64 MiB';

describe('bridge: body limits, lowered for the test', () => {
  const program = withProgram({ env: { MIVORA_AUTOMATION_BODY_LIMIT: String(kCappedBodyBytes) } });
  const sendBytes = (command, length) => program.app.driver.executeAsyncScript(invokeWithBytesMadeInPage, command, length);

  test('put_original takes a body of exactly the limit and refuses one byte more with its own text', async () => {
    const stored = await sendBytes('put_original', kCappedBodyBytes);
    assert.equal(stored.ok, true, stored.error);
    assert.deepEqual(stored.value, { hash: stored.sentHash, mime: 'application/pdf' });
    const refused = await sendBytes('put_original', kCappedBodyBytes + 1);
    assert.deepEqual({ ok: refused.ok, error: refused.error }, { ok: false, error: kWholeOriginalRefusal });
  });

  test('a body far past the limit is refused and the bridge goes on answering', async () => {
    const refused = await sendBytes('put_original', 256 * kCappedBodyBytes);
    assert.deepEqual({ ok: refused.ok, error: refused.error }, { ok: false, error: kWholeOriginalRefusal });
    assert.deepEqual(await program.app.invoke('automation_echo', { value: 'still answering' }),
      { ok: true, value: 'still answering' });
  });

  test('a JSON call past its limit is refused with a text naming the command and the limit', async () => {
    const answer = await program.app.invoke('automation_echo', { value: 'x'.repeat(kCappedBodyBytes) });
    assert.equal(answer.ok, false, 'a body past the limit was accepted');
    assert.equal(answer.errorType, 'string');
    assert.match(answer.error, /automation_echo/);
    assert.ok(answer.error.includes(String(kCappedBodyBytes)), answer.error);
  });

  test('an unknown command is refused by name whatever its body', async () => {
    const answer = await sendBytes('no_such_upload', 16 * kCappedBodyBytes);
    assert.equal(answer.ok, false);
    assert.ok(answer.error.includes('no_such_upload'), answer.error);
  });
});

// JSON calls cross as script messages; a body's limit counts its UTF-8 bytes,
// which a JS string's length alone does not tell.
describe('bridge: JSON bodies as script messages, limits lowered for the test', () => {
  const program = withProgram({ env: { MIVORA_AUTOMATION_BODY_LIMIT: String(kCappedBodyBytes) } });
  const kBodyCases = [
    ['ASCII text just inside the limit', 'x'.repeat(kCappedBodyBytes - 32), true],
    ['two-byte text inside the limit', 'é'.repeat(kCappedBodyBytes / 2 - 32), true],
    ['two-byte text whose length fits but whose bytes do not', 'é'.repeat(kCappedBodyBytes / 2 + 32), false],
    ['emoji whose UTF-16 length fits but whose bytes do not', '🦊'.repeat(kCappedBodyBytes / 4 + 16), false],
  ];
  for (const [name, value, accepted] of kBodyCases) {
    test(`${name} is ${accepted ? 'echoed' : 'refused with the limit'}`, async () => {
      const answer = await program.app.invoke('automation_echo', { value });
      if (accepted) {
        assert.deepEqual(answer, { ok: true, value });
      } else {
        assert.equal(answer.ok, false, 'a body past the limit was accepted');
        assert.ok(answer.error.includes(String(kCappedBodyBytes)), answer.error);
      }
    });
  }
});

describe('bridge: script messages not sent by the bridge', () => {
  const program = withProgram();
  const kOwnPagesOnly = 'bridge calls are accepted only from the program\'s own pages';

  // Page scripts can post to the handler, but without the bridge's key every
  // message is refused, whatever its shape, and the bridge goes on answering.
  test('messages without the bridge key are refused, whatever their shape', async () => {
    const replies = await program.app.driver.executeAsyncScript(function () {
      const done = arguments[arguments.length - 1];
      const handler = window.webkit.messageHandlers.mivoraInvoke;
      const messages = [
        'automation_echo',
        null,
        42,
        [],
        ['automation_echo', '{"value":1}'],
        ['not-the-key', 'automation_echo', '{"value":1}'],
        [7, 'automation_echo', '{"value":1}'],
        { 0: 'key', 1: 'automation_echo', 2: '{}' },
      ];
      Promise.all(messages.map((message) => handler.postMessage(message).then(
        (reply) => ({ reply }),
        (reason) => ({ rejected: String(reason) }),
      ))).then(done);
    });
    for (const reply of replies) assert.deepEqual(reply, { rejected: `Error: failure\n${kOwnPagesOnly}` });
    assert.deepEqual(await program.app.invoke('automation_echo', { value: 'still answering' }),
      { ok: true, value: 'still answering' });
  });

  test('a page that goes away while its call runs leaves the program answering the next page', async () => {
    await program.app.driver.executeScript(function () {
      const objects = {};
      const body = 'Observations at the site. '.repeat(40);
      for (let index = 0; index < 8000; index += 1) objects['m' + index] = { kind: 'note', title: 'Note ' + index, body };
      const document = { version: 1, objects, placements: [], edges: [] };
      window.__mivoraBridge.invoke('save_workspace', { revision: 0, document }).catch(() => {});
    });
    await program.app.driver.get(kMainPageUrl);
    assert.deepEqual(await program.app.invoke('automation_echo', { value: 'new page' }), { ok: true, value: 'new page' });
    assert.equal(processIsRunning(program.app.pid()), true);
  });
});

// Many reads of the body on the main loop, small enough for a busy machine.
const kInFlightUploadBytes = 16 * 1024 * 1024;

describe('bridge: calls while a large body is on its way', () => {
  const program = withProgram();

  // The upload is sent first and not awaited; the inline call goes out after
  // it and must be answered on its own, whatever the upload is doing.
  test('an inline call sent during a large upload is answered, and the upload is stored whole', async () => {
    const answer = await program.app.driver.executeAsyncScript(function (length) {
      const done = arguments[arguments.length - 1];
      const bytes = new Uint8Array(length);
      for (let index = 0; index < length; index += 4096) bytes[index] = index & 0xff;
      bytes.set(new TextEncoder().encode('%PDF-1.7\n'));
      const hex = (digest) => Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
      const settle = (call) => call.then((value) => ({ ok: true, value }), (reason) => ({ ok: false, error: String(reason) }));
      const upload = settle(window.__mivoraBridge.invoke('put_original', bytes.buffer));
      const echo = settle(window.__mivoraBridge.invoke('automation_echo', { value: 'inline' }));
      Promise.all([upload, echo, crypto.subtle.digest('SHA-256', bytes)])
        .then(([uploaded, echoed, digest]) => done({ uploaded, echoed, sentHash: hex(digest) }));
    }, kInFlightUploadBytes);
    assert.deepEqual(answer.echoed, { ok: true, value: 'inline' });
    assert.deepEqual(answer.uploaded, { ok: true, value: { hash: answer.sentHash, mime: 'application/pdf' } });
  });
});
