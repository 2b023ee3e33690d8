// What an assistant client's grant reaches of the library, and when a
// reviewed proposal no longer fits the library it was made against.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { completeActions, projectBoards, projectReading, proposalChanges } from './src/projectProposals.mjs';

const placement = (id, objectId, x = 0, order = 0) => ({ order, item: { id, objectId, x, y: 0, w: 200, h: 100, rotation: 0 } });

function library(extra = {}) {
  return new Map(Object.entries({
    'project/p1': { id: 'p1', title: 'Estuary', rootBoardId: 'b1' },
    'board/b1': { boardTitle: 'Estuary' },
    'board/b2': { boardTitle: 'Saltmarsh' },
    'board/b3': { boardTitle: 'Other project' },
    'project/p2': { id: 'p2', title: 'Uplands', rootBoardId: 'b3' },
    'object/link-b2': { id: 'link-b2', kind: 'board', title: 'Saltmarsh', targetBoardId: 'b2', role: '' },
    'object/link-b1': { id: 'link-b1', kind: 'board', title: 'Back up', targetBoardId: 'b1', role: '' },
    'object/n1': { id: 'n1', kind: 'note', title: 'Mudflat', body: 'Waders at low tide', role: 'Note' },
    'object/n2': { id: 'n2', kind: 'note', title: 'Samphire', body: 'Edible', role: 'Note' },
    'object/n3': { id: 'n3', kind: 'note', title: 'Heather', body: 'Upland', role: 'Note' },
    'object/old': { id: 'old', kind: 'note', title: 'Binned', body: '', role: 'Note' },
    'trash/old': { deletedAt: '2026-12-01T00:00:00Z' },
    'placements/b1/a': placement('a', 'link-b2'),
    'placements/b1/b': placement('b', 'n1', 300, 1),
    'placements/b2/c': placement('c', 'n2'),
    'placements/b2/d': placement('d', 'link-b1', 300, 1),
    'placements/b2/e': placement('e', 'old', 600, 2),
    'placements/b3/f': placement('f', 'n3'),
    ...extra,
  }));
}

test('a project reaches its root board and the boards its cards open, once each, without Trash or other projects', () => {
  const entities = library();
  assert.deepEqual(projectBoards(entities, 'p1'), ['b1', 'b2']);
  const reading = projectReading(entities, 'p1');
  assert.deepEqual(reading.materials.map((material) => material.id).sort(), ['link-b1', 'link-b2', 'n1', 'n2']);
  assert.deepEqual(projectBoards(entities, 'missing'), []);
});

test('actions outside the project or of unknown shapes are refused before review', () => {
  const entities = library();
  const cases = [
    { name: 'a board of another project', action: { type: 'add_note', board: 'b3', title: 'x', body: '' }, code: 'board_outside_project' },
    { name: 'a blank title', action: { type: 'add_note', board: 'b1', title: '  ', body: '' }, code: 'bad_note' },
    { name: 'a trashed note', action: { type: 'edit_note', object_id: 'old', title: 'x', body: '' }, code: 'note_outside_project' },
    { name: 'a board card edited as a note', action: { type: 'edit_note', object_id: 'link-b2', title: 'x', body: '' }, code: 'note_outside_project' },
    { name: 'a relationship to itself', action: { type: 'add_relationship', from: 'n1', to: 'n1', relationship_type: 'supports' }, code: 'material_outside_project' },
    { name: 'a custom relationship without a label', action: { type: 'add_relationship', from: 'n1', to: 'n2', relationship_type: 'custom' }, code: 'bad_label' },
    { name: 'an unknown relationship type', action: { type: 'add_relationship', from: 'n1', to: 'n2', relationship_type: 'causes' }, code: 'bad_relationship_type' },
    { name: 'a prototype key as the type', action: { type: '__proto__' }, code: 'unknown_action' },
  ];
  for (const { name, action, code } of cases) assert.equal(completeActions(entities, 'p1', [action]).code, code, name);
  assert.equal(completeActions(entities, 'p1', []).code, 'bad_actions');
});

test('an approved proposal applies as entity changes while the library still holds what was reviewed', () => {
  const reviewed = completeActions(library(), 'p1', [
    { type: 'add_note', board: 'b2', title: 'Cord grass', body: 'Spreading', source: 'n2' },
    { type: 'edit_note', object_id: 'n1', title: 'Mudflat', body: 'Waders and wildfowl' },
    { type: 'add_relationship', from: 'n1', to: 'n2', relationship_type: 'custom', label: ' feeds ' },
  ]);
  assert.ok(reviewed.ok);
  const [addNote, editNote, addRelationship] = reviewed.actions;
  assert.deepEqual([addNote.board, addNote.source, editNote.previous_body, addRelationship.from_title], ['Saltmarsh', 'Samphire', 'Waders at low tide', 'Mudflat']);

  const { changes } = proposalChanges(library(), 'p1', reviewed.actions);
  const byKey = Object.fromEntries(changes.map((change) => [change.key.split('/').slice(0, 2).join('/'), change]));
  assert.deepEqual(byKey[`object/${addNote.object_id}`].after, { id: addNote.object_id, kind: 'note', title: 'Cord grass', body: 'Spreading', role: 'Note', tone: 'cream', sourceId: 'n2' });
  const placed = changes.find((change) => change.key.startsWith('placements/b2/')).after;
  assert.deepEqual([placed.order, placed.item.x, placed.item.objectId], [3, 840, addNote.object_id], 'after and above the board\'s cards');
  assert.equal(byKey['object/n1'].after.body, 'Waders and wildfowl');
  assert.deepEqual(byKey[`relationship/${addRelationship.relationship_id}`].after, { id: addRelationship.relationship_id, from: 'n1', to: 'n2', type: 'custom', label: 'feeds' });

  const moved = [
    { name: 'the note was edited elsewhere', extra: { 'object/n1': { id: 'n1', kind: 'note', title: 'Mudflat', body: 'Changed', role: 'Note' } } },
    { name: 'a linked material went to Trash', extra: { 'trash/n2': {} } },
    { name: 'the board left the project', extra: { 'placements/b1/a': placement('a', 'n1') } },
  ];
  for (const { name, extra } of moved) assert.deepEqual(proposalChanges(library(extra), 'p1', reviewed.actions), { stale: true }, name);
});
