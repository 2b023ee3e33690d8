import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { quietWorkspace, withProgram } from './harness.mjs';

const kConflict = 'the workspace changed in another window or process';
const kRevisionMissing = 'this saved revision is no longer available';

function workspace(boardTitle, titles) {
  const objects = {};
  const placements = [];
  titles.forEach((title, index) => {
    const id = `m${index}`;
    objects[id] = { kind: 'note', title, body: `Body of ${title}` };
    placements.push({ id: `p${index}`, objectId: id, x: index * 260, y: 40, w: 240, h: 160 });
  });
  return { version: 1, boardTitle, objects, placements, edges: [] };
}

describe('workspace store through the program', () => {
  const program = withProgram();

  const first = workspace('Field notes', ['Bridge', 'River']);
  const second = { ...workspace('Field notes, revised', ['Bridge', 'River', 'Ferry']), localHistory: { past: [], future: [] } };

  // The revision the workspace page stored as it opened.
  let base;
  before(async () => {
    base = await quietWorkspace(program.app);
  });

  test('a save stores the next revision, and loading gives the document back', async () => {
    assert.deepEqual(await program.app.invoke('save_workspace', { revision: base, document: first }), { ok: true, value: base + 1 });
    assert.deepEqual(await program.app.invoke('load_workspace'), { ok: true, value: { revision: base + 1, document: first } });
  });

  test('a save from a stale revision is refused and changes nothing', async () => {
    const refused = await program.app.invoke('save_workspace', { revision: base, document: second });
    assert.deepEqual(refused, { ok: false, error: kConflict, errorType: 'string' });
    assert.equal((await program.app.invoke('load_workspace')).value.revision, base + 1);
  });

  test('a save that changes the content keeps the replaced version, listed and opened', async () => {
    assert.deepEqual(await program.app.invoke('save_workspace', { revision: base + 1, document: second }), { ok: true, value: base + 2 });
    const versions = await program.app.invoke('recovery_versions');
    assert.equal(versions.ok, true);
    // Newest first; the page's own first document was replaced before.
    assert.deepEqual(versions.value[0], { revision: base + 1, materials: 2, board_title: 'Field notes' });
    assert.equal(versions.value.length, 2);
    assert.deepEqual(await program.app.invoke('recovery_document', { revision: base + 1 }), { ok: true, value: first });
    assert.deepEqual(await program.app.invoke('recovery_document', { revision: base + 2 }), {
      ok: false,
      error: kRevisionMissing,
      errorType: 'string',
    });
  });

  test('saving the identical document again keeps the revision', async () => {
    assert.deepEqual(await program.app.invoke('save_workspace', { revision: base + 2, document: second }), { ok: true, value: base + 2 });
    assert.equal((await program.app.invoke('recovery_versions')).value.length, 2);
  });

  test('a document the store refuses, and a fractional revision, fail with their texts', async () => {
    const invalid = await program.app.invoke('save_workspace', { revision: base + 2, document: { ...second, version: 3 } });
    assert.deepEqual(invalid, { ok: false, error: 'the workspace format or size is unsupported', errorType: 'string' });
    const fractional = await program.app.invoke('save_workspace', { revision: base + 2.5, document: second });
    assert.equal(fractional.ok, false);
    assert.match(fractional.error, /revision/);
  });
});
