// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Edge, EdgeSide, Id, Placement, Relationship, WorkspaceDocument } from '../model/document';
import {
  buildBoard,
  buildColumn,
  buildDocument,
  buildEdge,
  buildMaterial,
  buildPlacement,
  buildSection,
  byId,
} from '../model/testing';
import {
  addConnection,
  canConnect,
  connectionAriaLabel,
  connectionRefusal,
  displayEdges,
  editConnection,
  kConnectRefusedText,
  kEndMoveRefusedText,
  linkedNotePosition,
  nearestSide,
  oppositeSide,
  portAriaLabel,
  portTitle,
  sidePoint,
} from './connections';
import { visiblePlacements } from './groups';
import { columnsOf, isTrashed } from './layout';
import { kTrashedAt } from './testing';

/**
 * Cards a, b, c, d show materials A, B, C, D; card a2 shows A again; card t
 * shows the trashed material T. Column "col" holds nothing; "frame" is a
 * freeform section. a and b are joined by e1.
 */
function connectionDocument(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return buildDocument({
    version: 2,
    objects: byId(...['A', 'B', 'C', 'D', 'T'].map((id) => buildMaterial('note', id))),
    placements: [
      buildPlacement('a', 'A'),
      buildPlacement('b', 'B', { x: 400 }),
      buildPlacement('c', 'C', { x: 800 }),
      buildPlacement('d', 'D', { x: 1200 }),
      buildPlacement('a2', 'A', { y: 400 }),
      buildPlacement('t', 'T', { y: 800 }),
    ],
    edges: [buildEdge('e1', 'a', 'b')],
    sections: [buildColumn('col', [], { x: 2000 }), buildSection('frame', { y: 2000 })],
    trash: { T: kTrashedAt },
    ...overrides,
  });
}

function relationship(id: string, from: string, to: string, overrides: Partial<Relationship> = {}): Relationship {
  return { id, from, to, type: 'supports', ...overrides };
}

describe('canConnect', () => {
  const document = connectionDocument();
  it.each([
    { name: 'two free cards', from: 'a', to: 'c', except: undefined, allowed: true },
    { name: 'a card and itself', from: 'c', to: 'c', except: undefined, allowed: false },
    { name: 'cards already joined, same direction', from: 'a', to: 'b', except: undefined, allowed: false },
    { name: 'cards already joined, reverse direction', from: 'b', to: 'a', except: undefined, allowed: false },
    { name: 'the joined pair when editing that very edge', from: 'b', to: 'a', except: 'e1', allowed: true },
    { name: 'moving an end of the edge to a free card', from: 'a', to: 'c', except: 'e1', allowed: true },
    { name: 'joined pair when editing another edge', from: 'a', to: 'b', except: 'other', allowed: false },
    { name: 'a card whose material is in the Trash', from: 'a', to: 't', except: undefined, allowed: false },
    { name: 'a card and a column', from: 'a', to: 'col', except: undefined, allowed: true },
    { name: 'a column and a card', from: 'col', to: 'd', except: undefined, allowed: true },
    { name: 'a freeform section', from: 'a', to: 'frame', except: undefined, allowed: false },
    { name: 'an unknown id', from: 'a', to: 'ghost', except: undefined, allowed: false },
    { name: 'two cards of one material', from: 'a', to: 'a2', except: undefined, allowed: true },
  ])('$name: $allowed', ({ from, to, except, allowed }) => {
    expect(canConnect(document, from, to, except)).toBe(allowed);
  });

  it('joins two columns', () => {
    const withColumns = connectionDocument({ sections: [buildColumn('left', []), buildColumn('right', [], { x: 400 })] });
    expect(canConnect(withColumns, 'left', 'right')).toBe(true);
  });

  it('gives the refusal text of a new connection and of a moved end', () => {
    expect(connectionRefusal(document, 'a', 'c')).toBeUndefined();
    expect(connectionRefusal(document, 'b', 'a')).toBe(kConnectRefusedText);
    expect(connectionRefusal(document, 'c', 'c')).toBe(kConnectRefusedText);
    expect(connectionRefusal(document, 'b', 'b', 'e1')).toBe(kEndMoveRefusedText);
  });
});

describe('displayEdges', () => {
  /**
   * Stack s: head h, members m1 and m2 (hidden). Column "packed" is collapsed
   * and holds k; free cards f and g.
   */
  function stackDocument(edges: readonly Edge[], overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
    return buildDocument({
      version: 2,
      objects: byId(...['H', 'M1', 'M2', 'K', 'F', 'G', 'T'].map((id) => buildMaterial('note', id))),
      placements: [
        buildPlacement('h', 'H', { stackId: 's' }),
        buildPlacement('m1', 'M1', { stackId: 's' }),
        buildPlacement('m2', 'M2', { stackId: 's' }),
        buildPlacement('k', 'K'),
        buildPlacement('f', 'F', { x: 400 }),
        buildPlacement('g', 'G', { x: 800 }),
        buildPlacement('t', 'T', { x: 1200 }),
      ],
      sections: [buildColumn('packed', ['k'], { x: 2000, collapsed: true })],
      edges: [...edges],
      trash: { T: kTrashedAt },
      ...overrides,
    });
  }

  function drawn(document: WorkspaceDocument): { id: string; from: string; to: string; label: string }[] {
    return displayEdges(document, visiblePlacements(document)).map(({ id, from, to, label }) => ({ id, from, to, label }));
  }

  it.each([
    { name: 'a hidden stack member is drawn from the head', edge: buildEdge('e', 'm1', 'f'), drawn: ['h', 'f'] },
    { name: 'both ends in one stack are not drawn', edge: buildEdge('e', 'm1', 'h'), drawn: undefined },
    { name: 'two hidden members of one stack are not drawn', edge: buildEdge('e', 'm1', 'm2'), drawn: undefined },
    { name: 'a member of a collapsed column is drawn to the column', edge: buildEdge('e', 'f', 'k'), drawn: ['f', 'packed'] },
    { name: 'a connection to a column stays on the column', edge: buildEdge('e', 'packed', 'g'), drawn: ['packed', 'g'] },
    { name: 'an end in the Trash is not drawn', edge: buildEdge('e', 'f', 't'), drawn: undefined },
    { name: 'a missing end is not drawn', edge: buildEdge('e', 'f', 'ghost'), drawn: undefined },
  ])('$name', ({ edge, drawn: ends }) => {
    const shown = drawn(stackDocument([edge]));
    expect(shown.map(({ from, to }) => [from, to])).toEqual(ends === undefined ? [] : [ends]);
  });

  it('draws an expanded stack member as itself', () => {
    const document = stackDocument([buildEdge('e', 'm1', 'f')]);
    expect(displayEdges(document, visiblePlacements(document, ['s'])).map(({ from }) => from)).toEqual(['m1']);
  });

  it('keeps the edge order and skips only the edges that are not drawn', () => {
    const edges = [buildEdge('e1', 'f', 'g'), buildEdge('e2', 'f', 'ghost'), buildEdge('e3', 'g', 'm2')];
    expect(drawn(stackDocument(edges)).map(({ id }) => id)).toEqual(['e1', 'e3']);
  });

  it.each([
    { name: 'its own label wins', edge: { label: 'because', relationshipId: 'r' }, label: 'because' },
    { name: 'the relationship type label otherwise', edge: { relationshipId: 'r' }, label: 'Supports' },
    { name: 'a custom relationship label', edge: { relationshipId: 'custom' }, label: 'Echoes' },
    { name: 'no label when showLabel is false', edge: { relationshipId: 'r', showLabel: false }, label: '' },
    { name: 'its own label even when showLabel is false', edge: { label: 'x', showLabel: false }, label: 'x' },
    { name: 'no label for a missing relationship', edge: { relationshipId: 'gone' }, label: '' },
    { name: 'no label without a relationship', edge: {}, label: '' },
  ])('label: $name', ({ edge, label }) => {
    const document = stackDocument([buildEdge('e', 'f', 'g', edge)], {
      relationships: byId(
        relationship('r', 'F', 'G'),
        relationship('custom', 'F', 'G', { type: 'custom', label: 'Echoes' }),
      ),
    });
    expect(drawn(document)[0]?.label).toBe(label);
  });

  it('returns an edge that needs no change as the very same object', () => {
    const edge = buildEdge('e', 'f', 'g', { label: 'own' });
    const document = stackDocument([edge]);
    expect(displayEdges(document, visiblePlacements(document))[0]).toBe(edge);
  });
});

describe('displayEdges finds only the ends it draws', () => {
  /** What draws each card, worked out for every card of the board: the results the ends-only look-up must match. */
  function drawnAsForEveryCard(board: WorkspaceDocument, visible: readonly Placement[]): Map<Id, Id> {
    const visibleIds = new Set(visible.map((placement) => placement.id));
    const stackHeads = new Map<Id, Id>();
    for (const placement of visible) {
      if (placement.stackId !== undefined && !stackHeads.has(placement.stackId)) {
        stackHeads.set(placement.stackId, placement.id);
      }
    }
    const collapsedColumnOf = new Map<Id, Id>();
    for (const column of columnsOf(board)) {
      if (column.collapsed !== true) continue;
      for (const child of column.children ?? []) collapsedColumnOf.set(child, column.id);
    }
    const drawnAs = new Map<Id, Id>();
    const decided = new Set<Id>();
    for (const placement of board.placements) {
      if (decided.has(placement.id)) continue;
      decided.add(placement.id);
      if (isTrashed(board, placement.objectId)) continue;
      const representative = visibleIds.has(placement.id)
        ? placement.id
        : (collapsedColumnOf.get(placement.id) ??
          (placement.stackId === undefined ? undefined : stackHeads.get(placement.stackId)));
      if (representative !== undefined) drawnAs.set(placement.id, representative);
    }
    for (const column of columnsOf(board)) drawnAs.set(column.id, column.id);
    return drawnAs;
  }

  function expectedEnds(board: WorkspaceDocument, visible: readonly Placement[]): [string, string, string][] {
    const drawnAs = drawnAsForEveryCard(board, visible);
    return board.edges.flatMap((edge) => {
      const from = drawnAs.get(edge.from);
      const to = drawnAs.get(edge.to);
      return from === undefined || to === undefined || from === to ? [] : [[edge.id, from, to] as [string, string, string]];
    });
  }

  /** Loose cards f0… that no connection touches, so that a look-up of every card would differ from one of the ends. */
  const filler = Array.from({ length: 200 }, (_, index) => buildPlacement(`f${index}`, 'F', { x: index * 10 }));

  /**
   * Stack s: head h, members m1, m2; stack u: trashed head ut, member u1.
   * Group g: g1, g2. Column "packed" (collapsed) holds k and m2; "late"
   * (collapsed) holds k too; "open" (expanded) holds o. "frame" is a freeform
   * section; "dup" is two cards, the first in the Trash; "twin" is both a card
   * and a column. x is a card of board b2 only.
   */
  function endsBoard(edges: readonly Edge[]): WorkspaceDocument {
    return buildDocument({
      version: 2,
      objects: byId(...['H', 'M1', 'M2', 'U', 'U1', 'G1', 'G2', 'K', 'O', 'F', 'T', 'X'].map((id) => buildMaterial('note', id))),
      placements: [
        buildPlacement('h', 'H', { stackId: 's' }),
        buildPlacement('m1', 'M1', { stackId: 's' }),
        buildPlacement('m2', 'M2', { stackId: 's' }),
        buildPlacement('ut', 'T', { stackId: 'u' }),
        buildPlacement('u1', 'U1', { stackId: 'u' }),
        buildPlacement('g1', 'G1', { groupId: 'g' }),
        buildPlacement('g2', 'G2', { groupId: 'g' }),
        buildPlacement('k', 'K'),
        buildPlacement('o', 'O'),
        buildPlacement('dup', 'T'),
        buildPlacement('dup', 'F'),
        buildPlacement('twin', 'F'),
        ...filler,
      ],
      sections: [
        buildColumn('packed', ['k', 'm2'], { x: 4000, collapsed: true }),
        buildColumn('late', ['k'], { x: 5000, collapsed: true }),
        buildColumn('open', ['o'], { x: 6000 }),
        buildColumn('twin', [], { x: 7000 }),
        buildSection('frame', { y: 4000 }),
      ],
      boards: { b2: buildBoard({ placements: [buildPlacement('x', 'X')] }) },
      edges: [...edges],
      trash: { T: kTrashedAt },
    });
  }

  const many = [
    buildEdge('e1', 'f1', 'f2'),
    buildEdge('e2', 'm1', 'f3'),
    buildEdge('e3', 'm2', 'g1'),
    buildEdge('e4', 'k', 'g2'),
    buildEdge('e5', 'u1', 'f4'),
    buildEdge('e6', 'o', 'open'),
    buildEdge('e7', 'frame', 'f5'),
    buildEdge('e8', 'x', 'f6'),
    buildEdge('e9', 'dup', 'f7'),
    buildEdge('e10', 'twin', 'f8'),
    buildEdge('e11', 'g1', 'g2'),
    buildEdge('e12', 'h', 'm1'),
    buildEdge('e13', 'packed', 'k'),
  ];

  it.each([
    { name: 'no connection', edges: [], expanded: [] },
    { name: 'one connection among many cards', edges: [buildEdge('e', 'f10', 'f199')], expanded: [] },
    { name: 'many connections of every kind of end', edges: many, expanded: [] },
    { name: 'the same with both stacks expanded', edges: many, expanded: ['s', 'u'] },
    { name: 'a hidden stack member to a card in a collapsed column', edges: [buildEdge('e', 'm1', 'k')], expanded: [] },
    { name: 'a card in two collapsed columns', edges: [buildEdge('e', 'k', 'f0')], expanded: [] },
    { name: 'a card on another board', edges: [buildEdge('e', 'f0', 'x')], expanded: [] },
  ])('$name', ({ edges, expanded }) => {
    const board = endsBoard(edges);
    const visible = visiblePlacements(board, expanded);
    const shown = displayEdges(board, visible).map(({ id, from, to }) => [id, from, to]);
    expect(shown).toEqual(expectedEnds(board, visible));
  });

  it('draws the kinds of ends as the board shows them', () => {
    const board = endsBoard(many);
    const shown = displayEdges(board, visiblePlacements(board)).map(({ id, from, to }) => `${id}:${from}-${to}`);
    expect(shown).toEqual([
      'e1:f1-f2',
      'e2:h-f3',
      'e3:packed-g1',
      'e4:late-g2',
      'e6:o-open',
      'e10:twin-f8',
      'e11:g1-g2',
      'e13:packed-late',
    ]);
  });
});

describe('ports', () => {
  const card = { x: 100, y: 100, w: 200, h: 100 };
  const turned = { ...card, rotation: 90 };

  it.each([
    { side: 'left', flat: { x: 100, y: 150 }, quarterTurn: { x: 200, y: 50 } },
    { side: 'right', flat: { x: 300, y: 150 }, quarterTurn: { x: 200, y: 250 } },
    { side: 'top', flat: { x: 200, y: 100 }, quarterTurn: { x: 250, y: 150 } },
    { side: 'bottom', flat: { x: 200, y: 200 }, quarterTurn: { x: 150, y: 150 } },
  ] as const)('sidePoint $side turns with the card', ({ side, flat, quarterTurn }) => {
    expect(sidePoint(card, side)).toEqual(flat);
    const point = sidePoint(turned, side);
    expect(point.x).toBeCloseTo(quarterTurn.x, 9);
    expect(point.y).toBeCloseTo(quarterTurn.y, 9);
  });

  it.each([
    { name: 'just inside the left edge', point: { x: 105, y: 150 }, card, side: 'left' },
    { name: 'just inside the right edge', point: { x: 295, y: 140 }, card, side: 'right' },
    { name: 'just above the middle', point: { x: 200, y: 60 }, card, side: 'top' },
    { name: 'just inside the bottom edge', point: { x: 250, y: 195 }, card, side: 'bottom' },
    // Equal distance to the left and top lines: left wins the tie.
    { name: 'the top-left corner', point: { x: 100, y: 100 }, card, side: 'left' },
    // Equally far from all four sides: left wins the tie.
    { name: 'the centre of a square', point: { x: 150, y: 150 }, card: { x: 100, y: 100, w: 100, h: 100 }, side: 'left' },
    // On screen below the turned card, which is its own right side.
    { name: 'below a quarter-turned card', point: { x: 200, y: 260 }, card: turned, side: 'right' },
  ] as const)('nearestSide: $name is $side', ({ point, card: target, side }) => {
    expect(nearestSide(target, point)).toBe(side);
  });

  it.each([
    { side: 'left', opposite: 'right' },
    { side: 'right', opposite: 'left' },
    { side: 'top', opposite: 'bottom' },
    { side: 'bottom', opposite: 'top' },
    { side: 'middle', opposite: 'left' },
    { side: undefined, opposite: 'left' },
    { side: 'constructor', opposite: 'left' },
  ])('oppositeSide of $side is $opposite', ({ side, opposite }) => {
    expect(oppositeSide(side)).toBe(opposite);
  });

  it.each([
    // The note enters on the side opposite to the origin's side and touches the point there.
    { originSide: 'right', corner: { x: 500, y: 280 } },
    { originSide: 'left', corner: { x: 200, y: 280 } },
    { originSide: 'bottom', corner: { x: 350, y: 400 } },
    { originSide: 'top', corner: { x: 350, y: 160 } },
  ] as const)('linkedNotePosition from the $originSide side', ({ originSide, corner }) => {
    expect(linkedNotePosition({ x: 500, y: 400 }, originSide)).toEqual(corner);
  });

  it('sizes the linked note as asked', () => {
    expect(linkedNotePosition({ x: 0, y: 0 }, 'left', 100, 50)).toEqual({ x: -100, y: -25 });
  });

  it.each([
    { side: 'right', pending: false, label: 'Connect from Field notes (right)', title: 'Right connection · drag or click' },
    { side: 'top', pending: true, label: 'Connect to Field notes (top)', title: 'Top connection · drag or click' },
  ] as const)('port texts of the $side side', ({ side, pending, label, title }) => {
    expect(portAriaLabel(pending, 'Field notes', side as EdgeSide)).toBe(label);
    expect(portTitle(side)).toBe(title);
  });

  it.each([
    { label: '', name: 'Select connection' },
    { label: '  supports  ', name: 'Select connection supports' },
  ])('connection name for label "$label"', ({ label, name }) => {
    expect(connectionAriaLabel(label)).toBe(name);
  });
});

describe('addConnection', () => {
  it('reuses the one relationship that joins the two materials', () => {
    const document = connectionDocument({ relationships: byId(relationship('r', 'A', 'C')) });
    const next = addConnection(document, buildEdge('new', 'a', 'c'));
    expect(next.edges.at(-1)).toEqual(buildEdge('new', 'a', 'c', { relationshipId: 'r' }));
    expect(next.relationships).toBe(document.relationships);
  });

  it('makes a "related_to" relationship when none joins the materials', () => {
    const next = addConnection(connectionDocument(), buildEdge('new', 'c', 'a'));
    expect(next.edges.at(-1)?.relationshipId).toBe('relation-new-0');
    expect(next.relationships?.['relation-new-0']).toEqual({ id: 'relation-new-0', from: 'A', to: 'C', type: 'related_to' });
  });

  it('stores the given relationship between the cards materials', () => {
    const given = relationship('given', 'ignored', 'ignored', { type: 'contradicts', note: 'see p. 4' });
    const next = addConnection(connectionDocument(), buildEdge('new', 'c', 'd'), given);
    expect(next.relationships?.given).toEqual({ ...given, from: 'C', to: 'D' });
    expect(next.edges.at(-1)?.relationshipId).toBe('given');
  });

  it('points at an equal relationship that already exists instead of storing the given one', () => {
    const document = connectionDocument({ relationships: byId(relationship('old', 'C', 'D')) });
    const next = addConnection(document, buildEdge('new', 'c', 'd'), relationship('given', 'C', 'D'));
    expect(Object.keys(next.relationships ?? {})).toEqual(['old']);
    expect(next.edges.at(-1)?.relationshipId).toBe('old');
  });

  it.each([
    { name: 'to a column, even when given one', edge: buildEdge('new', 'a', 'col'), given: relationship('given', 'A', 'B') },
    { name: 'between two cards of one material', edge: buildEdge('new', 'a', 'a2'), given: undefined },
  ])('adds a connection $name without a relationship', ({ edge, given }) => {
    const document = connectionDocument();
    const next = addConnection(document, { ...edge, relationshipId: 'stale' }, given);
    const added = next.edges.at(-1);
    expect(added?.id).toBe('new');
    expect(added?.relationshipId).toBeUndefined();
    expect(next.relationships).toBe(document.relationships);
  });

  it.each([
    { name: 'a card to itself', edge: buildEdge('new', 'c', 'c'), given: undefined },
    { name: 'a pair already joined', edge: buildEdge('new', 'b', 'a'), given: undefined },
    { name: 'an id already on the board', edge: buildEdge('e1', 'c', 'd'), given: undefined },
    { name: 'a trashed card', edge: buildEdge('new', 'c', 't'), given: undefined },
    {
      name: 'a relationship that cannot be stored',
      edge: buildEdge('new', 'c', 'd'),
      given: relationship('bad', 'C', 'D', { type: 'custom', label: ' ' }),
    },
    {
      name: 'a given relationship between two cards of one material',
      edge: buildEdge('new', 'a', 'a2'),
      given: relationship('given', 'A', 'A'),
    },
  ])('refuses $name with the same document', ({ edge, given }) => {
    const document = connectionDocument();
    expect(addConnection(document, edge, given)).toBe(document);
  });
});

describe('editConnection', () => {
  const linked = connectionDocument({
    edges: [buildEdge('e0', 'c', 'd'), buildEdge('e1', 'a', 'b', { relationshipId: 'r', fromSide: 'right' })],
    relationships: byId(relationship('r', 'A', 'B', { type: 'custom', label: 'Echoes' })),
  });

  it('changes a label in place and keeps the relationship', () => {
    const next = editConnection(linked, 'e1', { label: 'why' });
    expect(next.edges).toEqual([linked.edges[0], { ...linked.edges[1], label: 'why' }]);
    expect(next.edges[0]).toBe(linked.edges[0]);
    expect(next.relationships).toBe(linked.relationships);
  });

  it('links a moved end to a relationship of the same type and label and keeps the old one', () => {
    const next = editConnection(linked, 'e1', { to: 'c', toSide: 'top' });
    const moved = next.edges[1];
    expect(moved).toMatchObject({ id: 'e1', from: 'a', to: 'c', toSide: 'top', relationshipId: 'relation-e1-0' });
    expect(next.relationships?.['relation-e1-0']).toEqual({
      id: 'relation-e1-0',
      from: 'A',
      to: 'C',
      type: 'custom',
      label: 'Echoes',
    });
    expect(next.relationships?.r).toBe(linked.relationships?.r);
  });

  it('links a moved end of an unlinked connection like a new one', () => {
    const document = connectionDocument({ relationships: byId(relationship('ad', 'A', 'D')) });
    expect(editConnection(document, 'e1', { to: 'd' }).edges[0]?.relationshipId).toBe('ad');
  });

  it.each([
    { name: 'an unknown connection', id: 'ghost', fields: { label: 'x' } },
    { name: 'fields that already hold their values', id: 'e1', fields: { from: 'a', fromSide: 'right' } },
    { name: 'an end moved onto the other end', id: 'e1', fields: { to: 'a' } },
    { name: 'an end moved to a pair already joined', id: 'e1', fields: { from: 'c', to: 'd' } },
    { name: 'an end moved to a trashed card', id: 'e1', fields: { to: 't' } },
  ] as const)('leaves the document unchanged for $name', ({ id, fields }) => {
    expect(editConnection(linked, id, fields)).toBe(linked);
  });
});
