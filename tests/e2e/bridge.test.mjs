import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { processIsRunning, withProgram } from './harness.mjs';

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
