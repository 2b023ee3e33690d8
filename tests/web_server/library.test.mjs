// The test server's library logic without a browser: what a capture becomes,
// where it goes in the Inbox, and how snapshot pages split a library.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { captureChanges, materialOfCapture, nextInboxPosition } from './src/captureMaterials.mjs';
import { snapshotPage } from './src/snapshotPages.mjs';
import { compareKeys } from './src/libraryMirror.mjs';

const kHash = 'a'.repeat(64);
const kPoster = 'b'.repeat(64);
const kWhen = '2026-12-15T10:00:00.000Z';

test('a capture becomes the material the desktop program makes of the same thing', () => {
  const cases = [
    {
      name: 'a note titled by its first line',
      capture: { id: 'c1', body: `${'Long first line '.repeat(8)}\nsecond` },
      object: { id: 'c1', kind: 'note', title: 'Long first line '.repeat(8).slice(0, 80), body: `${'Long first line '.repeat(8)}\nsecond`, role: 'Inbox note', tone: 'cream' },
    },
    {
      name: 'a lone link as a bookmark',
      capture: { id: 'c2', body: ' https://example.org/a?b=1 ' },
      object: { id: 'c2', kind: 'source', title: 'example.org', url: 'https://example.org/a?b=1', body: '', role: 'Bookmark' },
    },
    {
      name: 'a link with credentials stays a note',
      capture: { id: 'c3', body: 'https://user:pw@example.org/' },
      kind: 'note',
    },
    {
      name: 'a picture with its poster',
      capture: { id: 'c4', body: '', attachment: { hash: kHash, filename: 'Pier.JPG' } },
      readings: { posterHash: kPoster },
      object: { id: 'c4', kind: 'image', role: 'IMAGE', title: 'Pier', body: '', mediaHash: kHash, mediaType: 'image/jpeg', filename: 'Pier.JPG', posterHash: kPoster },
    },
    {
      name: 'a poster that is the original itself is left out',
      capture: { id: 'c5', body: '', attachment: { hash: kHash, filename: 'a.png' } },
      readings: { posterHash: kHash },
      absent: 'posterHash',
    },
    {
      name: 'a video with its first revision',
      capture: { id: 'c6', body: 'Waves', attachment: { hash: kHash, filename: 'surf.mp4' } },
      revision: { id: 'capture-c6', sourceId: 'c6', title: 'surf', kind: 'video', capturedAt: kWhen, mediaHash: kHash, mediaType: 'video/mp4', filename: 'surf.mp4' },
    },
    {
      name: 'plain text as an article',
      capture: { id: 'c7', body: '', attachment: { hash: kHash, filename: 'notes.txt' } },
      readings: { text: 'Hello' },
      revision: { id: 'capture-c7', sourceId: 'c7', title: 'notes', kind: 'article', capturedAt: kWhen, mediaHash: kHash, mediaType: 'text/plain', filename: 'notes.txt', text: 'Hello' },
    },
    {
      name: 'text that is no UTF-8 kept as a file',
      capture: { id: 'c8', body: '', attachment: { hash: kHash, filename: 'notes.txt' } },
      kind: 'file',
    },
    {
      name: 'an unknown type as a file',
      capture: { id: 'c9', body: '', attachment: { hash: kHash, filename: 'data.bin' } },
      kind: 'file',
    },
    {
      name: 'an annotation',
      capture: { id: 'c10', body: 'Think again', annotates: 'c1' },
      object: { id: 'c10', kind: 'note', title: 'Think again', body: 'Think again', role: 'Annotation', tone: 'cream', sourceId: 'c1' },
    },
  ];
  for (const { name, capture, readings = {}, object, revision, kind, absent } of cases) {
    const made = materialOfCapture(capture, { capturedAt: kWhen, ...readings });
    if (object) assert.deepEqual(made.object, object, name);
    if (revision) {
      assert.deepEqual(made.revision, revision, name);
      assert.equal(made.object.activeRevisionId, revision.id, name);
    } else {
      assert.equal(made.revision, undefined, name);
    }
    if (kind) assert.equal(made.object.kind, kind, name);
    if (absent) assert.ok(!(absent in made.object), name);
  }
});

test('a capture goes after the last Inbox position, with its revision beside it', () => {
  const entities = new Map([['inbox/a', 0], ['inbox/b', 7], ['object/a', {}], ['inbox/odd', 'x']]);
  assert.equal(nextInboxPosition(entities), 8);
  assert.equal(nextInboxPosition(new Map()), 0);
  const made = materialOfCapture({ id: 'v', body: '', attachment: { hash: kHash, filename: 'a.pdf' } }, { capturedAt: kWhen });
  assert.deepEqual(captureChanges(made, 8).map((change) => [change.key, change.before]), [
    ['object/v', null],
    ['source/capture-v', null],
    ['inbox/v', null],
  ]);
});

test('snapshot pages cover every key once in byte order, the last page without "next_after"', () => {
  const keys = ['board/root', 'object/é', 'object/z', 'object/Z', 'placements/root/1'].sort(compareKeys);
  assert.deepEqual(keys, ['board/root', 'object/Z', 'object/z', 'object/é', 'placements/root/1']);
  const entities = new Map(keys.map((key, index) => [key, index]));
  for (const pageSize of [1, 2, 5, 9]) {
    const seen = [];
    let after;
    for (;;) {
      const page = snapshotPage(keys, entities, 4, after, pageSize);
      assert.equal(page.server_seq, 4);
      seen.push(...Object.keys(page.entities));
      if (page.next_after === undefined) break;
      assert.equal(page.next_after, Object.keys(page.entities).at(-1));
      after = page.next_after;
    }
    assert.deepEqual(seen, keys, `pages of ${pageSize}`);
  }
  assert.deepEqual(snapshotPage([], new Map(), 0, undefined, 3), { entities: {}, server_seq: 0 });
  assert.deepEqual(Object.keys(snapshotPage(keys, entities, 4, 'object/a', 2).entities), ['object/z', 'object/é'], 'a key between entries');
});
