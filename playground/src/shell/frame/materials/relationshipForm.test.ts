// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDocument, buildEdge, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { initialRelationshipValues, relationshipSaveCommand, relationshipTargets, type RelationshipFormValues } from './relationshipForm';

const document = buildDocument({
  objects: byId(
    buildMaterial('note', 'a', { title: 'Harbour survey' }),
    buildMaterial('note', 'b', { title: 'Tide TABLES' }),
    buildMaterial('note', 'c', { title: 'Wind notes' }),
    buildMaterial('note', 'gone', { title: 'Old tables' }),
  ),
  relationships: { rel: { id: 'rel', from: 'a', to: 'b', type: 'custom', label: 'Cites', note: 'p. 4' } },
  placements: [buildPlacement('pa', 'a'), buildPlacement('pb', 'b')],
  edges: [buildEdge('along', 'pa', 'pb'), buildEdge('against', 'pb', 'pa')],
  trash: { gone: '2026-12-01T10:00:00.000Z' },
});

const values = (fields: Partial<RelationshipFormValues> = {}): RelationshipFormValues => ({
  from: 'a',
  to: 'b',
  type: 'related_to',
  label: '',
  note: '',
  ...fields,
});

let ids = 0;
const newId = () => `id${(ids += 1)}`;

describe('relationship targets', () => {
  it('match the title ignoring case, never the material itself or a trashed one, and keep the chosen one', () => {
    expect(relationshipTargets(document, 'a', 'tab', undefined).map((each) => each.value)).toEqual(['b']);
    expect(relationshipTargets(document, 'a', 'tab', 'c').map((each) => each.value)).toEqual(['b', 'c']);
  });
});

describe('saving the relationship form', () => {
  it('needs a target', () => {
    expect(relationshipSaveCommand({ kind: 'add', from: 'a' }, values({ to: '' }), newId)).toBeUndefined();
  });

  it('adds a relationship, trimming the note and keeping a label only for "Custom"', () => {
    expect(relationshipSaveCommand({ kind: 'add', from: 'a' }, values({ label: ' ignored ', note: ' why \n' }), () => 'r')).toEqual({
      type: 'addRelationship',
      relationship: { id: 'r', from: 'a', to: 'b', type: 'related_to', note: 'why' },
    });
    expect(relationshipSaveCommand({ kind: 'add', from: 'a' }, values({ type: 'custom', label: ' Cites ' }), () => 'r')).toMatchObject({
      relationship: { type: 'custom', label: 'Cites' },
    });
  });

  it('draws a connection between the two placements it was opened for', () => {
    const command = relationshipSaveCommand({ kind: 'add', from: 'a', to: 'b', placements: { from: 'pa', to: 'pb' } }, values(), newId);
    expect(command).toMatchObject({
      type: 'connect',
      edge: { from: 'pa', to: 'pb', label: '', fromSide: 'right', toSide: 'left' },
      relationship: { from: 'a', to: 'b', type: 'related_to' },
    });
  });

  it('edits a stored relationship from the values it opened with', () => {
    const opened = initialRelationshipValues(document, { kind: 'edit', id: 'rel' });
    expect(opened).toEqual({ from: 'a', to: 'b', type: 'custom', label: 'Cites', note: 'p. 4' });
    expect(relationshipSaveCommand({ kind: 'edit', id: 'rel' }, { ...opened!, type: 'supports' }, newId)).toEqual({
      type: 'editRelationship',
      id: 'rel',
      fields: { type: 'supports', note: 'p. 4', direction: { from: 'a', to: 'b' } },
    });
    expect(initialRelationshipValues(document, { kind: 'edit', id: 'missing' })).toBeUndefined();
  });

  it('reads the way the connection it was opened from runs', () => {
    expect(initialRelationshipValues(document, { kind: 'edit', id: 'rel', edgeId: 'along' })).toMatchObject({ from: 'a', to: 'b' });
    expect(initialRelationshipValues(document, { kind: 'edit', id: 'rel', edgeId: 'against' })).toMatchObject({ from: 'b', to: 'a' });
  });
});
