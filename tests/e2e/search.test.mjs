import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mustSucceed, quietWorkspace, withProgram } from './harness.mjs';

const kInvalidSearchText = 'Use up to 12 words and 160 characters to search.';
const kHitsPerPage = 40;

function note(title, body) {
  return { kind: 'note', title, body };
}

function workspaceDocument(objects, extra = {}) {
  return { version: 1, objects, placements: [], edges: [], ...extra };
}

describe('search_workspace finds what save_workspace stored', () => {
  const program = withProgram();
  let revision = 0;
  before(async () => {
    revision = await quietWorkspace(program.app);
  });

  async function save(document) {
    revision = await mustSucceed(program.app, 'save_workspace', { revision, document });
  }

  async function search(query, { inbox = false, cursor = 0, content } = {}) {
    return mustSucceed(program.app, 'search_workspace', { query, inbox, cursor, content });
  }

  test('an empty workspace answers an empty page', async () => {
    assert.deepEqual(await search('heron'), { hits: [], next_cursor: null });
  });

  test('a saved note is found by a word of its text, with its title, kind and excerpt', async () => {
    await save(workspaceDocument({
      'note-heron': note('Field notes', 'A grey heron waited by the weir at dawn.'),
      'note-other': note('Shopping', 'bread and milk'),
    }));
    const page = await search('hero');
    assert.deepEqual(page, {
      hits: [{
        id: 'note-heron',
        title: 'Field notes',
        kind: 'note',
        snippet: 'A grey heron waited by the weir at dawn.',
      }],
      next_cursor: null,
    });
  });

  test('a second save moves the index: the new word is found and the old one is gone', async () => {
    await save(workspaceDocument({
      'note-heron': note('Field notes', 'A kingfisher flashed past the weir.'),
      'note-other': note('Shopping', 'bread and milk'),
    }, { inbox: ['note-other'] }));
    assert.deepEqual((await search('kingfisher')).hits.map((hit) => hit.id), ['note-heron']);
    assert.deepEqual((await search('heron')).hits, []);
    assert.deepEqual((await search('bread', { inbox: true })).hits.map((hit) => hit.id), ['note-other']);
    assert.deepEqual((await search('kingfisher', { inbox: true })).hits, []);
  });

  test('pages hold 40 hits and name the cursor of the next', async () => {
    const objects = {};
    for (let number = 0; number < kHitsPerPage + 1; number += 1) {
      objects[`lake-${String(number).padStart(2, '0')}`] = note('Lake', 'still water');
    }
    await save(workspaceDocument(objects));
    const first = await search('lake');
    assert.equal(first.hits.length, kHitsPerPage);
    assert.equal(first.next_cursor, kHitsPerPage);
    const second = await search('lake', { cursor: first.next_cursor });
    assert.deepEqual(second.hits.map((hit) => hit.id), ['lake-40']);
    assert.equal(second.next_cursor, null);
  });

  test('a content search of a workspace without PDFs answers no PDF matches', async () => {
    const page = await search('lake', { content: true });
    assert.equal(page.hits.length, kHitsPerPage);
    assert.deepEqual(page.pdf.matches, []);
    assert.equal(page.pdf.incomplete, false);
  });

  test('queries with search-engine syntax are words, never errors', async () => {
    for (const query of ['NEAR(lake water)', 'lake OR "', 'title:lake^', '-lake', '{content}: *', '\'); DROP TABLE workspace;--']) {
      await search(query);
    }
    for (const query of ['"still water"', 'lake^ water*', '(still', '\u0000lake']) {
      assert.ok((await search(query)).hits.length > 0, `no hits for ${JSON.stringify(query)}`);
    }
    assert.deepEqual(await search('"'), { hits: [], next_cursor: null });
  });

  test('oversized queries and cursors are refused with the search text', async () => {
    for (const [query, cursor] of [['a b c d e f g h i j k l m', 0], ['x'.repeat(10000), 0], ['lake', 200001]]) {
      assert.deepEqual(await program.app.invoke('search_workspace', { query, inbox: false, cursor }),
        { ok: false, error: kInvalidSearchText, errorType: 'string' });
    }
  });

  test('a negative cursor fails with the argument text', async () => {
    const answer = await program.app.invoke('search_workspace', { query: 'lake', inbox: false, cursor: -1 });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /cursor/);
  });

  test('rebuild_workspace_search answers null and the next search still finds everything', async () => {
    assert.equal(await mustSucceed(program.app, 'rebuild_workspace_search', {}), null);
    assert.equal((await search('lake')).next_cursor, kHitsPerPage);
  });
});
