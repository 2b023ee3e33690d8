// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Edge, Relationship, RelationshipType, WorkspaceDocument } from './document';
import {
  deleteRelationship,
  edgeMaterials,
  insertRelationship,
  linkEdgeRelationship,
  normalizeRelationship,
  reconcileEdgeRelationships,
  relationshipJoins,
  relationshipKey,
  relationshipLabel,
  relationshipTypeLabels,
  repointRelationshipEdges,
  updateRelationship,
} from './relationships';
import { buildBoard, buildColumn, buildDocument, buildEdge, buildMaterial, buildPlacement, byId } from './testing';

function relation(
  id: string,
  from: string,
  to: string,
  type: RelationshipType = 'related_to',
  extra: Partial<Relationship> = {},
): Relationship {
  return { id, from, to, type, ...extra };
}

const MATERIALS = byId(buildMaterial('note', 'm1'), buildMaterial('note', 'm2'), buildMaterial('note', 'm3'));

/** p1 and p1b show m1, p2 shows m2, p3 shows m3; c1 is a column. */
const PLACEMENTS = [
  buildPlacement('p1', 'm1'),
  buildPlacement('p2', 'm2'),
  buildPlacement('p3', 'm3'),
  buildPlacement('p1b', 'm1'),
];

function documentWith(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return buildDocument({
    version: 2,
    objects: MATERIALS,
    placements: PLACEMENTS,
    sections: [buildColumn('c1', [])],
    ...overrides,
  });
}

/** A second board "b2" showing m1 and m2 as q1 and q2. */
function otherBoard(edges: readonly Edge[]) {
  return { b2: buildBoard({ placements: [buildPlacement('q1', 'm1'), buildPlacement('q2', 'm2')], edges }) };
}

describe('relationship types and identity', () => {
  it('labels the six types in the order they are offered', () => {
    expect(Object.entries(relationshipTypeLabels)).toEqual([
      ['related_to', 'Related to'],
      ['supports', 'Supports'],
      ['contradicts', 'Contradicts'],
      ['illustrates', 'Illustrates'],
      ['derived_from', 'Derived from'],
      ['custom', 'Custom'],
    ]);
  });

  it('orders the ends of "related_to" by code units and leaves other relationships alone', () => {
    expect(normalizeRelationship(relation('r', 'm2', 'm1'))).toEqual(relation('r', 'm1', 'm2'));
    expect(normalizeRelationship(relation('r', 'b', 'Z'))).toEqual(relation('r', 'Z', 'b'));
    const canonical = relation('r', 'm1', 'm2');
    expect(normalizeRelationship(canonical)).toBe(canonical);
    const directed = relation('r', 'm2', 'm1', 'supports');
    expect(normalizeRelationship(directed)).toBe(directed);
  });

  it.each([
    { name: '"related_to" and its reverse', a: relation('a', 'm1', 'm2'), b: relation('b', 'm2', 'm1'), equal: true },
    {
      name: 'directed relationships of opposite direction',
      a: relation('a', 'm1', 'm2', 'supports'),
      b: relation('b', 'm2', 'm1', 'supports'),
      equal: false,
    },
    {
      name: 'labels on a type other than "custom"',
      a: relation('a', 'm1', 'm2', 'supports', { label: 'x' }),
      b: relation('b', 'm1', 'm2', 'supports'),
      equal: true,
    },
    {
      name: '"custom" relationships with different labels',
      a: relation('a', 'm1', 'm2', 'custom', { label: 'tests' }),
      b: relation('b', 'm1', 'm2', 'custom', { label: 'Tests' }),
      equal: false,
    },
    {
      name: 'notes',
      a: relation('a', 'm1', 'm2', 'supports', { note: 'one' }),
      b: relation('b', 'm1', 'm2', 'supports', { note: 'two' }),
      equal: true,
    },
  ])('identity keys of $name are equal: $equal', ({ a, b, equal }) => {
    expect(relationshipKey(a) === relationshipKey(b)).toBe(equal);
  });

  it('displays a non-empty label, else the name of the type', () => {
    expect(relationshipLabel(relation('r', 'm1', 'm2', 'custom', { label: 'tests' }))).toBe('tests');
    expect(relationshipLabel(relation('r', 'm1', 'm2', 'derived_from', { label: '' }))).toBe('Derived from');
  });

  it.each([
    { name: 'a directed one in its direction', r: relation('r', 'm1', 'm2', 'supports'), a: 'm1', b: 'm2', joins: true },
    { name: 'a directed one against it', r: relation('r', 'm1', 'm2', 'supports'), a: 'm2', b: 'm1', joins: false },
    { name: '"related_to" one way', r: relation('r', 'm1', 'm2'), a: 'm1', b: 'm2', joins: true },
    { name: '"related_to" the other way', r: relation('r', 'm1', 'm2'), a: 'm2', b: 'm1', joins: true },
    { name: 'other materials', r: relation('r', 'm1', 'm2'), a: 'm1', b: 'm3', joins: false },
    { name: 'a missing end', r: relation('r', 'm1', 'm2'), a: 'm1', b: undefined, joins: false },
  ])('relationshipJoins: $name gives $joins', ({ r, a, b, joins }) => {
    expect(relationshipJoins(r, a, b)).toBe(joins);
  });

  it('finds the materials at the ends of a connection, none for a column', () => {
    const board = { placements: PLACEMENTS };
    expect(edgeMaterials(board, buildEdge('e', 'p2', 'p1b'))).toEqual({ from: 'm2', to: 'm1' });
    expect(edgeMaterials(board, buildEdge('e', 'p1', 'c1'))).toEqual({ from: 'm1', to: undefined });
  });
});

describe('insertRelationship', () => {
  it('stores "related_to" with its ends in order and reuses it when inserted again', () => {
    const first = insertRelationship(documentWith(), relation('r1', 'm2', 'm1'));
    expect(first.id).toBe('r1');
    expect(first.document.relationships).toEqual({ r1: relation('r1', 'm1', 'm2') });
    const again = insertRelationship(first.document, relation('r2', 'm1', 'm2'));
    expect(again).toEqual({ document: first.document, id: 'r1' });
    expect(again.document).toBe(first.document);
  });

  it('trims a "custom" label, drops the label of any other type and keeps the note', () => {
    const custom = insertRelationship(documentWith(), relation('r1', 'm1', 'm2', 'custom', { label: '  tests  ' }));
    expect(custom.document.relationships?.r1).toEqual(relation('r1', 'm1', 'm2', 'custom', { label: 'tests' }));
    const supports = insertRelationship(documentWith(), relation('r2', 'm1', 'm2', 'supports', { label: 'x', note: ' n ' }));
    expect(supports.document.relationships?.r2).toEqual(relation('r2', 'm1', 'm2', 'supports', { note: ' n ' }));
  });

  it('adds a directed relationship beside its reverse and shares the ones already stored', () => {
    const stored = relation('r1', 'm1', 'm2', 'supports');
    const document = documentWith({ relationships: byId(stored) });
    const result = insertRelationship(document, relation('r2', 'm2', 'm1', 'supports'));
    expect(result.id).toBe('r2');
    expect(result.document.relationships?.r1).toBe(stored);
    expect(result.document.objects).toBe(document.objects);
    expect(document.relationships).toEqual({ r1: stored });
  });

  const taken = documentWith({ relationships: byId(relation('r1', 'm1', 'm2', 'supports')) });
  it.each([
    { name: 'a missing end', relationship: { id: 'r9', to: 'm2', type: 'supports' } },
    { name: 'equal ends', relationship: relation('r9', 'm1', 'm1') },
    { name: 'an end that is no material', relationship: relation('r9', 'm1', 'm9') },
    { name: 'an end named after a prototype member', relationship: relation('r9', 'constructor', 'm1') },
    { name: 'an unknown type', relationship: { ...relation('r9', 'm1', 'm2'), type: 'refutes' } },
    { name: 'a blank "custom" label', relationship: relation('r9', 'm1', 'm2', 'custom', { label: ' \t ' }) },
    { name: '"custom" without a label', relationship: relation('r9', 'm1', 'm2', 'custom') },
    { name: 'an id taken by a different relationship', relationship: relation('r1', 'm2', 'm3', 'supports') },
    { name: 'an invalid id', relationship: relation('__proto__', 'm2', 'm3') },
  ])('refuses $name', ({ relationship }) => {
    expect(insertRelationship(taken, relationship as Relationship)).toEqual({ document: taken });
    expect(insertRelationship(taken, relationship as Relationship).document).toBe(taken);
  });
});

describe('linkEdgeRelationship', () => {
  it('leaves a connection that has a relationship as it is', () => {
    const document = documentWith();
    const edge = buildEdge('e1', 'p1', 'p2', { relationshipId: 'gone' });
    const result = linkEdgeRelationship(document, edge);
    expect(result.document).toBe(document);
    expect(result.edge).toBe(edge);
  });

  it.each([
    { name: 'a directed one in the direction of the connection', stored: [relation('r1', 'm1', 'm2', 'supports')] },
    { name: '"related_to" stored the other way round', stored: [relation('r1', 'm1', 'm2')], from: 'p2', to: 'p1' },
  ])('takes the only relationship that joins its materials: $name', ({ stored, from = 'p1', to = 'p2' }) => {
    const document = documentWith({ relationships: byId(...stored) });
    const result = linkEdgeRelationship(document, buildEdge('e1', from, to));
    expect(result.document).toBe(document);
    expect(result.edge).toEqual(buildEdge('e1', from, to, { relationshipId: 'r1' }));
  });

  it('makes a "related_to" relationship when two relationships join the materials', () => {
    const stored = [relation('r1', 'm2', 'm1', 'supports'), relation('r2', 'm2', 'm1', 'contradicts')];
    const document = documentWith({ relationships: byId(...stored) });
    const result = linkEdgeRelationship(document, buildEdge('e1', 'p2', 'p1'));
    expect(result.edge.relationshipId).toBe('relation-e1-0');
    expect(result.document.relationships?.['relation-e1-0']).toEqual(relation('relation-e1-0', 'm1', 'm2'));
  });

  it('reuses an equal "related_to" relationship when two relationships join the materials', () => {
    const stored = [relation('r1', 'm1', 'm2', 'supports'), relation('r2', 'm1', 'm2')];
    const document = documentWith({ relationships: byId(...stored) });
    const result = linkEdgeRelationship(document, buildEdge('e1', 'p1', 'p2'));
    expect(result.edge.relationshipId).toBe('r2');
    expect(result.document).toBe(document);
  });

  it('makes a new relationship when the only one runs against the connection', () => {
    const document = documentWith({ relationships: byId(relation('r1', 'm2', 'm1', 'supports')) });
    const result = linkEdgeRelationship(document, buildEdge('e1', 'p1', 'p2'));
    expect(result.document.relationships?.[result.edge.relationshipId ?? '']?.type).toBe('related_to');
  });

  it('with a template makes a relationship of its type and label even when one joins already', () => {
    const document = documentWith({ relationships: byId(relation('r1', 'm1', 'm2')) });
    const result = linkEdgeRelationship(document, buildEdge('e1', 'p1', 'p2'), { type: 'custom', label: ' tests ' });
    expect(result.edge.relationshipId).toBe('relation-e1-0');
    expect(result.document.relationships?.['relation-e1-0']).toEqual(
      relation('relation-e1-0', 'm1', 'm2', 'custom', { label: 'tests' }),
    );
  });

  it('names the new relationship with the first free counter and at most 72 characters of the edge id', () => {
    const taken = byId(relation('relation-e1-0', 'm1', 'm3'), relation('relation-e1-1', 'm2', 'm3'));
    const linked = linkEdgeRelationship(documentWith({ relationships: taken }), buildEdge('e1', 'p1', 'p2'));
    expect(linked.edge.relationshipId).toBe('relation-e1-2');
    const longId = 'e'.repeat(100);
    const long = linkEdgeRelationship(documentWith(), buildEdge(longId, 'p1', 'p2'));
    expect(long.edge.relationshipId).toBe(`relation-${'e'.repeat(72)}-0`);
  });

  it.each([
    { name: 'two cards of the same material', edge: buildEdge('e1', 'p1', 'p1b') },
    { name: 'a column end', edge: buildEdge('e1', 'p1', 'c1') },
    { name: 'an end that is no card', edge: buildEdge('e1', 'p1', 'p9') },
  ])('gives no relationship to a connection between $name', ({ edge }) => {
    const document = documentWith();
    const result = linkEdgeRelationship(document, edge, { type: 'supports' });
    expect(result.document).toBe(document);
    expect(result.edge).toBe(edge);
  });
});

describe('reconcileEdgeRelationships', () => {
  it('links the current board first and lets later boards reuse what it made', () => {
    const document = documentWith({
      edges: [buildEdge('e1', 'p1', 'p2'), buildEdge('e2', 'p1', 'p1b')],
      boards: otherBoard([buildEdge('f1', 'q2', 'q1')]),
    });
    const reconciled = reconcileEdgeRelationships(document);
    expect(reconciled.relationships).toEqual({ 'relation-e1-0': relation('relation-e1-0', 'm1', 'm2') });
    expect(reconciled.edges[0]?.relationshipId).toBe('relation-e1-0');
    expect(reconciled.edges[1]).toBe(document.edges[1]);
    expect(reconciled.boards?.b2?.edges[0]?.relationshipId).toBe('relation-e1-0');
    expect(document.relationships).toBeUndefined();
  });

  it('rebuilds only the boards whose connections changed', () => {
    const linked = buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1' });
    const document = documentWith({
      relationships: byId(relation('r1', 'm1', 'm2')),
      edges: [linked],
      boards: { ...otherBoard([buildEdge('f1', 'q1', 'q2')]), b3: buildBoard() },
    });
    const reconciled = reconcileEdgeRelationships(document);
    expect(reconciled.edges).toBe(document.edges);
    expect(reconciled.relationships).toBe(document.relationships);
    expect(reconciled.boards?.b3).toBe(document.boards?.b3);
    expect(reconciled.boards?.b2?.edges).toEqual([buildEdge('f1', 'q1', 'q2', { relationshipId: 'r1' })]);
  });

  it('returns the same document when every connection is linked or cannot be', () => {
    const document = documentWith({
      relationships: byId(relation('r1', 'm1', 'm2')),
      edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1' }), buildEdge('e2', 'p3', 'c1')],
      boards: otherBoard([buildEdge('f1', 'q1', 'q2', { relationshipId: 'r1' })]),
    });
    expect(reconcileEdgeRelationships(document)).toBe(document);
  });
});

describe('connection ends among many cards', () => {
  /** Cards that no connection touches; "p1" again last, which must not win over the first "p1". */
  const crowd = [
    ...Array.from({ length: 300 }, (_, index) => buildPlacement(`n${index}`, 'm3')),
    buildPlacement('p1', 'm3'),
  ];

  /** The document as given and with the crowd added to every board: both must link and repoint alike. */
  function withCrowd(document: WorkspaceDocument): WorkspaceDocument {
    const boards = Object.fromEntries(
      Object.entries(document.boards ?? {}).map(([id, board]) => [id, { ...board, placements: [...board.placements, ...crowd] }]),
    );
    return { ...document, placements: [...document.placements, ...crowd], boards };
  }

  function linkedEnds(document: WorkspaceDocument) {
    return {
      relationships: document.relationships,
      edges: document.edges,
      otherEdges: document.boards?.b2?.edges,
    };
  }

  it.each([
    { name: 'no connection', edges: [], other: [] },
    { name: 'one connection', edges: [buildEdge('e1', 'p1', 'p2')], other: [] },
    {
      name: 'many connections, to a column, to a card of another board and within one material',
      edges: [
        buildEdge('e1', 'p1', 'p2'),
        buildEdge('e2', 'p3', 'c1'),
        buildEdge('e3', 'p1', 'q1'),
        buildEdge('e4', 'p1', 'p1b'),
        buildEdge('e5', 'p2', 'p3'),
      ],
      other: [buildEdge('f1', 'q2', 'q1'), buildEdge('f2', 'q1', 'p3')],
    },
    { name: 'connections only on another board', edges: [], other: [buildEdge('f1', 'q1', 'q2')] },
  ])('reconcile links $name as on a board of only those cards', ({ edges, other }) => {
    const document = documentWith({ edges, boards: otherBoard(other) });
    expect(linkedEnds(reconcileEdgeRelationships(withCrowd(document)))).toEqual(
      linkedEnds(reconcileEdgeRelationships(document)),
    );
  });

  it('repoints and turns round connections as on a board of only their cards', () => {
    const document = documentWith({
      relationships: byId(relation('r1', 'm1', 'm2'), relation('r2', 'm2', 'm1', 'supports')),
      edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1' }), buildEdge('e2', 'p2', 'p3', { relationshipId: 'r1' })],
      boards: otherBoard([buildEdge('f1', 'q1', 'q2', { relationshipId: 'r1' })]),
    });
    const repointed = repointRelationshipEdges(withCrowd(document), 'r1', 'r2');
    expect(repointed.edges).toEqual([
      buildEdge('e1', 'p2', 'p1', { relationshipId: 'r2' }),
      buildEdge('e2', 'p2', 'p3', { relationshipId: 'r2' }),
    ]);
    expect(repointed.boards?.b2?.edges).toEqual([buildEdge('f1', 'q2', 'q1', { relationshipId: 'r2' })]);
  });

  it('takes the first card of a repeated id for the ends of one connection', () => {
    const document = withCrowd(documentWith());
    expect(edgeMaterials(document, buildEdge('e', 'p1', 'n7'))).toEqual({ from: 'm1', to: 'm3' });
    const linked = linkEdgeRelationship(document, buildEdge('e', 'p1', 'p2'));
    expect(linked.document.relationships).toEqual({ 'relation-e-0': relation('relation-e-0', 'm1', 'm2') });
  });
});

describe('updateRelationship', () => {
  it('leaves the document alone for an unknown id, an unknown type, a label-less "custom" or no difference', () => {
    const document = documentWith({ relationships: byId(relation('r1', 'm1', 'm2', 'supports', { note: 'n' })) });
    expect(updateRelationship(document, 'r9', { type: 'contradicts' })).toBe(document);
    expect(updateRelationship(document, 'constructor', { type: 'contradicts' })).toBe(document);
    expect(updateRelationship(document, 'r1', { type: 'refutes' })).toBe(document);
    expect(updateRelationship(document, 'r1', { type: 'custom', label: '  ' })).toBe(document);
    expect(updateRelationship(document, 'r1', { type: 'supports', note: ' n ', direction: { from: 'm2', to: 'm1' } })).toBe(
      document,
    );
  });

  it('keeps a "custom" label when the changes give none and trims a given one', () => {
    const document = documentWith({ relationships: byId(relation('r1', 'm1', 'm2', 'custom', { label: 'tests' })) });
    expect(updateRelationship(document, 'r1', { label: ' ' })).toBe(document);
    const renamed = updateRelationship(document, 'r1', { label: ' probes ', note: '' });
    expect(renamed.relationships?.r1).toEqual(relation('r1', 'm1', 'm2', 'custom', { label: 'probes', note: '' }));
  });

  it('drops the label when the type changes to one other than "custom"', () => {
    const document = documentWith({ relationships: byId(relation('r1', 'm1', 'm2', 'custom', { label: 'tests' })) });
    const changed = updateRelationship(document, 'r1', { type: 'illustrates', label: 'kept?' });
    expect(changed.relationships?.r1).toEqual(relation('r1', 'm1', 'm2', 'illustrates'));
  });

  it('turns "related_to" into a directed relationship and reverses the connections that ran the other way', () => {
    const against = buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1', fromSide: 'right', toSide: 'top' });
    const along = buildEdge('e2', 'p2', 'p1', { relationshipId: 'r1' });
    const document = documentWith({
      relationships: byId(relation('r1', 'm1', 'm2')),
      edges: [against, along],
      boards: otherBoard([buildEdge('f1', 'q1', 'q2', { relationshipId: 'r1', toSide: 'left' })]),
    });
    const changed = updateRelationship(document, 'r1', { type: 'supports', direction: { from: 'm2', to: 'm1' } });
    expect(changed.relationships?.r1).toEqual(relation('r1', 'm2', 'm1', 'supports'));
    expect(changed.edges).toEqual([
      buildEdge('e1', 'p2', 'p1', { relationshipId: 'r1', fromSide: 'top', toSide: 'right' }),
      along,
    ]);
    expect(changed.edges[1]).toBe(along);
    expect(changed.boards?.b2?.edges).toEqual([buildEdge('f1', 'q2', 'q1', { relationshipId: 'r1', fromSide: 'left' })]);
  });

  it('ignores a direction on a directed relationship and one between other materials', () => {
    const document = documentWith({
      relationships: byId(relation('r1', 'm1', 'm2', 'supports'), relation('r2', 'm1', 'm2')),
    });
    expect(updateRelationship(document, 'r1', { direction: { from: 'm2', to: 'm1' } })).toBe(document);
    const elsewhere = updateRelationship(document, 'r2', { type: 'illustrates', direction: { from: 'm3', to: 'm1' } });
    expect(elsewhere.relationships?.r2).toEqual(relation('r2', 'm1', 'm2', 'illustrates'));
  });

  it('merges into an equal relationship: notes joined, connections on every board repointed', () => {
    const kept = relation('r2', 'm1', 'm2', 'custom', { label: 'tests', note: 'second' });
    const document = documentWith({
      relationships: byId(relation('r1', 'm1', 'm2', 'supports', { note: 'first' }), kept, relation('r3', 'm2', 'm3')),
      edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1' }), buildEdge('e2', 'p3', 'p2', { relationshipId: 'r3' })],
      boards: otherBoard([buildEdge('f1', 'q1', 'q2', { relationshipId: 'r2' })]),
    });
    const merged = updateRelationship(document, 'r1', { type: 'custom', label: 'tests' });
    expect(merged.relationships).toEqual({
      r2: { ...kept, note: 'second\n\nfirst' },
      r3: relation('r3', 'm2', 'm3'),
    });
    expect(merged.edges[0]?.relationshipId).toBe('r2');
    expect(merged.edges[1]).toBe(document.edges[1]);
    expect(merged.boards).toBe(document.boards);
  });

  it.each([
    { name: 'the same note on both', keptNote: 'same', editedNote: 'same', note: 'same', keptAsIs: true },
    { name: 'a note only on the edited one', keptNote: undefined, editedNote: 'mine', note: 'mine', keptAsIs: false },
    { name: 'no note on either', keptNote: '', editedNote: undefined, note: undefined, keptAsIs: false },
  ])('merging with $name', ({ keptNote, editedNote, note, keptAsIs }) => {
    const withNote = (value: string | undefined) => (value === undefined ? {} : { note: value });
    const kept = relation('r2', 'm1', 'm2', 'related_to', withNote(keptNote));
    const document = documentWith({
      relationships: byId(relation('r1', 'm2', 'm1', 'supports', withNote(editedNote)), kept),
    });
    const merged = updateRelationship(document, 'r1', { type: 'related_to' });
    expect(merged.relationships).toEqual({ r2: relation('r2', 'm1', 'm2', 'related_to', withNote(note)) });
    expect(merged.relationships?.r2 === kept).toBe(keptAsIs);
  });
});

describe('deleting and repointing', () => {
  const document = documentWith({
    relationships: byId(relation('r1', 'm1', 'm2'), relation('r2', 'm2', 'm1', 'supports')),
    edges: [buildEdge('e1', 'p1', 'p2', { relationshipId: 'r1' }), buildEdge('e2', 'p1', 'p3')],
    boards: otherBoard([buildEdge('f1', 'q2', 'q1', { relationshipId: 'r1' })]),
  });

  it('removes a relationship with its connections on every board and keeps the others', () => {
    const deleted = deleteRelationship(document, 'r1');
    expect(deleted.relationships).toEqual({ r2: relation('r2', 'm2', 'm1', 'supports') });
    expect(deleted.edges).toEqual([buildEdge('e2', 'p1', 'p3')]);
    expect(deleted.boards?.b2?.edges).toEqual([]);
  });

  it('leaves the document alone when deleting an unknown relationship', () => {
    expect(deleteRelationship(document, 'r9')).toBe(document);
    expect(deleteRelationship(document, '__proto__')).toBe(document);
  });

  it('repoints connections to a directed relationship, turning those that run against it', () => {
    const repointed = repointRelationshipEdges(document, 'r1', 'r2');
    expect(repointed.edges[0]).toEqual(buildEdge('e1', 'p2', 'p1', { relationshipId: 'r2' }));
    expect(repointed.boards?.b2?.edges).toEqual([buildEdge('f1', 'q2', 'q1', { relationshipId: 'r2' })]);
  });

  it('keeps the direction of connections repointed to "related_to"', () => {
    const along = buildEdge('e3', 'p2', 'p1', { relationshipId: 'r2' });
    const repointed = repointRelationshipEdges({ ...document, edges: [along] }, 'r2', 'r1');
    expect(repointed.edges).toEqual([{ ...along, relationshipId: 'r1' }]);
  });

  it('returns the same document when no connection stands for the old relationship', () => {
    expect(repointRelationshipEdges(document, 'r2', 'r1')).toBe(document);
    expect(repointRelationshipEdges(document, 'r2')).toBe(document);
  });
});
