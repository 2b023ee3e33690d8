// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { layoutColumns } from '../../board/layout';
import { buildCard } from '../../board/testing';
import type { Id, WorkspaceDocument } from '../../model/document';
import { type Command, CommandReducer } from '../../model/reducer';
import { buildColumn, buildEdge, buildSection } from '../../model/testing';
import {
  type ActionResult,
  addCard,
  addCardToColumn,
  addSection,
  alignSelection,
  beginLink,
  confirmStack,
  convertSection,
  dropStack,
  duplicateSection,
  offerStack,
  dissolveStack,
  removeSection,
  toggleStack,
  ungroup,
  updateSection,
  connectPlacements,
  connectSelection,
  editNote,
  geometryField,
  groupSelection,
  isGroupable,
  isStackable,
  locatePlacement,
  moveConnectionEnd,
  newNote,
  nudgeSelection,
  pickPlacement,
  removeSelection,
  reusePlacement,
  selectAll,
  stackPlacements,
} from './boardActions';
import { buildActionBoard as board, buildActionContext as context } from './testing';

/** The command of a result, applied; the test fails when the reducer refuses it. */
function applied(start: WorkspaceDocument, result: ActionResult): WorkspaceDocument {
  expect(result.command).toBeDefined();
  const after = CommandReducer(start, result.command as Command);
  expect(after).not.toBe(start);
  return after;
}

function placement(document: WorkspaceDocument, id: Id) {
  return document.placements.find((each) => each.id === id);
}

describe('newNote', () => {
  it('puts a note without a point off the view centre and writes on it at a readable zoom', () => {
    const start = board();
    const result = newNote(context(start, { camera: { x: 100, y: 0, zoom: 0.5 } }), { kind: 'note' });
    const after = applied(start, result);
    // View centre: ((500 − 100) / 0.5, 400 / 0.5) = (800, 800).
    expect(placement(after, 'p-id-1')).toEqual({ id: 'p-id-1', objectId: 'id-1', x: 650, y: 700, w: 300, h: 240, rotation: 0 });
    expect(after.objects['id-1']).toMatchObject({ kind: 'note', title: '', body: '', role: 'Personal note', tone: 'cream' });
    expect(result).toMatchObject({ selection: ['p-id-1'], editInPlace: 'p-id-1', disarm: true, handToolOff: true, linking: null });
    expect(result.openMaterial).toBeUndefined();
  });

  it.each([
    ['a note zoomed out', 'note', 0.3],
    ['a document at any zoom', 'document', 1],
  ] as const)('opens the reader for %s', (_name, kind, zoom) => {
    const result = newNote(context(board(), { camera: { x: 0, y: 0, zoom } }), { kind, point: { x: 10, y: 20 } });
    expect(result.openMaterial).toBe('id-1');
    expect(result.editInPlace).toBeUndefined();
  });

  it('makes a document taller, with its own role', () => {
    const start = board();
    const after = applied(start, newNote(context(start), { kind: 'document', point: { x: 0, y: 0 } }));
    expect(placement(after, 'p-id-1')).toMatchObject({ w: 300, h: 420 });
    expect(after.objects['id-1']?.role).toBe('Document');
  });

  it('files a note made over a column into it', () => {
    const start = board({ cards: [buildCard('a')], sections: [buildColumn('col', ['a'], { x: 0, y: 0, w: 300 })] });
    const result = newNote(context(start), { kind: 'note', point: { x: 20, y: 150 } });
    expect(result.command).toMatchObject({ type: 'add', sectionId: 'col', sectionIndex: 1 });
    const after = applied(start, result);
    expect(after.sections?.[0]?.children).toEqual(['a', 'p-id-1']);
  });

  it('links a note from a card, beside the point on the side facing it', () => {
    const start = board({ cards: [buildCard('a')] });
    const result = newNote(context(start), { kind: 'note', point: { x: 600, y: 300 }, linkFrom: { source: 'a', side: 'right' } });
    const after = applied(start, result);
    expect(placement(after, 'p-id-1')).toMatchObject({ x: 600, y: 180 });
    expect(after.edges).toMatchObject([
      { id: 'id-2', from: 'a', to: 'p-id-1', label: 'related to', fromSide: 'right', toSide: 'left' },
    ]);
  });
});

describe('editNote', () => {
  it('writes on the card at a readable zoom and opens the reader below it', () => {
    const start = board({ cards: [buildCard('a')] });
    expect(editNote(context(start, { camera: { x: 0, y: 0, zoom: 0.45 } }), 'a')).toEqual({ selection: ['a'], editInPlace: 'a' });
    expect(editNote(context(start, { camera: { x: 0, y: 0, zoom: 0.44 } }), 'a')).toEqual({ selection: ['a'], openMaterial: 'a' });
  });
});

describe('addCard', () => {
  it.each([
    ['note', { title: 'Note' }, { w: 310, h: 145 }, { editInPlace: 'p-id-1' }],
    ['checklist', { title: 'Checklist', items: [{ id: 'id-2', text: '', checked: false }] }, { w: 310, h: 145 }, {}],
    ['swatch', { title: 'Swatch', color: '#b8735b' }, { w: 184, h: 122 }, { disarm: true }],
  ] as const)('adds a %s with its defaults', (kind, material, size, followUp) => {
    const start = board();
    const result = addCard(context(start), kind, { x: 40, y: 50 });
    const after = applied(start, result);
    expect(after.objects['id-1']).toEqual({ id: 'id-1', kind, body: '', role: '', ...material });
    expect(placement(after, 'p-id-1')).toEqual({ id: 'p-id-1', objectId: 'id-1', x: 40, y: 50, ...size, rotation: 0 });
    expect(result).toMatchObject({ selection: ['p-id-1'], ...followUp });
    expect(result.camera).toBeUndefined();
  });

  it('brings a card added low in a column into view at a readable zoom', () => {
    const members = ['a', 'b', 'c', 'd'].map((id) => buildCard(id, 'note', { h: 200 }));
    const start = board({ cards: members, sections: [buildColumn('col', ['a', 'b', 'c', 'd'], { x: 0, y: 0 })] });
    const result = addCardToColumn(context(start), 'checklist', 'col');
    expect(result.command).toMatchObject({ sectionId: 'col', sectionIndex: 4 });
    const added = placement(layoutColumns(applied(start, result)), 'p-id-1')!;
    expect(added.y).toBeGreaterThan(700);
    const centre = { x: added.x + added.w / 2, y: added.y + added.h / 2 };
    expect(result.camera).toEqual({ x: 500 - centre.x * 0.85, y: 400 - centre.y * 0.85, zoom: 0.85 });
    const short = board({ cards: [members[0]!], sections: [buildColumn('col', ['a'], { x: 0, y: 0 })] });
    expect(addCardToColumn(context(short), 'checklist', 'col').camera).toBeUndefined();
  });

  it('locates a swatch added while zoomed far out', () => {
    const result = addCard(context(board(), { camera: { x: 0, y: 0, zoom: 0.3 } }), 'swatch', { x: 1000, y: 1000 });
    // Centre (1092, 1061) in the middle of a 1000 × 800 canvas at zoom 0.85.
    expect(result.camera).toEqual({ x: 500 - 1092 * 0.85, y: 400 - 1061 * 0.85, zoom: 0.85 });
  });
});

describe('addSection', () => {
  it('draws a section around the selection, a column member counting as its whole column', () => {
    const start = board({
      cards: [buildCard('a', 'note', { x: 500, y: 500, w: 100, h: 100 }), buildCard('m')],
      sections: [buildColumn('col', ['m'], { x: 100, y: 200, w: 280 })],
    });
    const result = addSection(context(start, { selection: ['a', 'm'] }), { x: 0, y: 0 }, 'section', true);
    expect(result.command).toEqual({
      type: 'section',
      section: { id: 'id-1', title: 'Section', x: 84, y: 144, w: 532, h: 472 },
    });
    expect(result).toMatchObject({ selection: [], selectedSection: 'id-1', disarm: true, endText: true, closePropertiesPopover: true });
  });

  it('keeps the default size around a small selection and makes an empty column at a point', () => {
    const start = board({ cards: [buildCard('a', 'note', { x: 0, y: 0, w: 50, h: 50 })] });
    expect(addSection(context(start, { selection: ['a'] }), { x: 0, y: 0 }, 'section', true).command).toMatchObject({
      section: { x: -16, y: -56, w: 440, h: 300 },
    });
    expect(addSection(context(start), { x: 7, y: 9 }, 'column', false).command).toEqual({
      type: 'section',
      section: { id: 'id-1', title: 'Column', x: 7, y: 9, w: 360, h: 132, layout: 'vertical', children: [] },
    });
  });
});

describe('reuse and remove', () => {
  const start = board({ cards: [buildCard('a'), buildCard('b')], edges: [buildEdge('e', 'a', 'b')] });

  it('reuses exactly one placement and selects the copy', () => {
    const result = reusePlacement(context(start, { selection: ['a'] }));
    expect(result).toMatchObject({ selection: ['id-1'], announce: 'Linked placement created · content stays shared' });
    expect(placement(applied(start, result), 'id-1')?.objectId).toBe('a');
    expect(reusePlacement(context(start, { selection: ['a', 'b'] }))).toEqual({});
  });

  it('removes the selected connection before any placement', () => {
    const result = removeSelection(context(start, { selection: ['a'], selectedConnection: 'e' }));
    expect(result).toEqual({
      command: { type: 'removeConnection', id: 'e' },
      linking: null,
      selectedConnection: null,
      announce: 'Removed connection',
    });
  });

  it('removes the selected placements and clears the selection', () => {
    const result = removeSelection(context(start, { selection: ['a', 'b'] }));
    expect(result).toEqual({
      command: { type: 'remove', ids: ['a', 'b'] },
      selection: [],
      announce: 'Removed placements · content retained in browser export',
    });
    expect(removeSelection(context(start))).toEqual({});
  });
});

describe('moving the selection', () => {
  const grouped = board({
    cards: [
      buildCard('a', 'note', { x: 0, y: 0, groupId: 'g' }),
      buildCard('b', 'note', { x: 300, y: 40, groupId: 'g' }),
      buildCard('c', 'note', { x: 100, y: 500 }),
    ],
  });

  it('moves the whole selection ten units with Shift as one command', () => {
    const start = board({ cards: [buildCard('a', 'note', { x: 5 }), buildCard('b', 'note', { x: 50, y: 9 })] });
    const result = nudgeSelection(context(start, { selection: ['a', 'b'] }), 'right', true);
    const after = applied(start, result);
    expect(after.placements.map(({ x, y }) => ({ x, y }))).toEqual([
      { x: 15, y: 0 },
      { x: 60, y: 9 },
    ]);
  });

  it('moves a singled-out group member alone', () => {
    const alone = nudgeSelection(context(grouped, { selection: ['a'], singledOutGroup: 'g' }), 'down', false);
    expect(placement(applied(grouped, alone), 'b')).toBe(placement(grouped, 'b'));
    const together = nudgeSelection(context(grouped, { selection: ['a'] }), 'down', false);
    expect(placement(applied(grouped, together), 'b')?.y).toBe(41);
  });

  it('aligns groups as units unless a member is singled out', () => {
    const asUnits = alignSelection(context(grouped, { selection: ['a', 'b', 'c'] }), 'left');
    expect(asUnits.animate).toBe(true);
    expect(applied(grouped, asUnits).placements.map((each) => each.x)).toEqual([0, 300, 0]);
    const singled = alignSelection(context(grouped, { selection: ['b', 'c'], singledOutGroup: 'g' }), 'left');
    expect(applied(grouped, singled).placements.map((each) => each.x)).toEqual([0, 100, 100]);
  });

  it('selects every drawn placement: one per stack, none trashed or in a collapsed column', () => {
    const start = board({
      cards: [
        buildCard('s1', 'note', { stackId: 's' }),
        buildCard('s2', 'note', { stackId: 's' }),
        buildCard('gone'),
        buildCard('hidden'),
        buildCard('plain'),
      ],
      sections: [buildColumn('col', ['hidden'], { collapsed: true })],
      trashed: ['gone'],
    });
    expect(selectAll(context(start, { expanded: ['s'] })).selection).toEqual(['s1', 'plain']);
  });
});

describe('pickPlacement', () => {
  const start = board({
    cards: [buildCard('a', 'note', { groupId: 'g' }), buildCard('b', 'note', { groupId: 'g' }), buildCard('c')],
  });

  it.each([
    ['a loose card alone', 'c', false, ['a'], { selection: ['c'], singledOutGroup: null }],
    ['a member picks its whole group', 'a', false, ['c'], { selection: ['a', 'b'], singledOutGroup: null }],
    ['a member of a selected group alone', 'b', false, ['a', 'b'], { selection: ['b'], singledOutGroup: 'g' }],
    ['an added group', 'a', true, ['c'], { selection: ['c', 'a', 'b'], singledOutGroup: null }],
    ['a group taken out', 'b', true, ['c', 'a', 'b'], { selection: ['c'], singledOutGroup: null }],
  ] as const)('picks %s', (_name, id, additive, selection, expected) => {
    expect(pickPlacement(context(start, { selection }), id, additive)).toEqual(expected);
  });
});

describe('groups and stacks', () => {
  const start = board({
    cards: [
      buildCard('a'),
      buildCard('b'),
      buildCard('g1', 'note', { groupId: 'g' }),
      buildCard('g2', 'note', { groupId: 'g' }),
      buildCard('m'),
    ],
    sections: [buildColumn('col', ['m'], { x: 2000 })],
  });

  it.each([
    [['a', 'b'], true, true],
    [['a'], false, false],
    [['a', 'g1'], false, true],
    [['g1', 'g2'], false, false],
    [['a', 'm'], false, false],
  ] as const)('selection %j: stackable %s, groupable %s', (selection, stackable, groupable) => {
    const current = context(start, { selection });
    expect(isStackable(current)).toBe(stackable);
    expect(isGroupable(current)).toBe(groupable);
  });

  it('groups the selection and selects the whole new group', () => {
    const result = groupSelection(context(start, { selection: ['a', 'g1'] }));
    expect(result.command).toEqual({ type: 'group', ids: ['a', 'g1'], groupId: 'id-1' });
    expect(result.selection).toEqual(['a', 'g1', 'g2']);
  });

  it('refuses to stack grouped cards with its announcement', () => {
    const result = stackPlacements(context(start), { ids: ['a', 'g1'] });
    expect(result).toEqual({ clearStackProposal: true, announce: 'Ungroup these cards before making a stack' });
  });

  it('stacks from the base headed by the target and leaves recording to the window', () => {
    const result = stackPlacements(context(start), { ids: ['a', 'b'], headId: 'b' });
    expect(result.replace?.base).toBe(start);
    const stacked = result.replace!.document.placements.filter((each) => each.stackId === 'id-1').map((each) => each.id);
    expect(stacked).toEqual(['b', 'a']);
    expect(result).toMatchObject({
      selection: ['b'],
      stackTray: null,
      announce: 'Stack created · click its item count to look inside · Undo to restore',
    });
    expect(stackPlacements(context(start), { ids: ['a'] })).toEqual({});
  });
});

describe('connections', () => {
  const start = board({
    cards: [buildCard('a'), buildCard('b'), buildCard('c')],
    edges: [buildEdge('e', 'a', 'b', { fromSide: 'bottom' })],
  });

  it('adds a connection and selects it', () => {
    const result = connectSelection(context(start, { selection: ['b', 'c'] }));
    expect(result).toMatchObject({
      command: { type: 'connect', edge: { id: 'id-1', from: 'b', to: 'c', label: '', fromSide: 'right', toSide: 'left' } },
      selection: [],
      selectedConnection: 'id-1',
      linking: null,
      announce: 'Connection added · Undo restores the board',
    });
    applied(start, result);
  });

  it.each([
    ['already connected', 'b', 'a'],
    ['to itself', 'a', 'a'],
  ])('refuses cards %s', (_name, from, to) => {
    const result = connectPlacements(context(start), { source: from, side: 'right' }, { from, to });
    expect(result).toEqual({ announce: 'These items are already connected, or cannot connect to themselves', linking: null });
  });

  it('moves an end onto another card, and refuses the card at its other end', () => {
    const moving = moveConnectionEnd(context(start), 'e', 'to');
    expect(moving).toEqual({
      linking: { source: 'a', side: 'bottom', movingEnd: 'to' },
      selectedConnection: 'e',
      announce: 'Choose a new connection point',
    });
    const current = context(start, { selectedConnection: 'e' });
    const onOtherEnd = connectPlacements(current, moving.linking!, { from: 'a', to: 'a' });
    expect(onOtherEnd).toEqual({ announce: 'Choose a different block for this end' });
    const moved = connectPlacements(current, moving.linking!, { from: 'a', to: 'c', toSide: 'top' });
    expect(moved.command).toEqual({ type: 'editConnection', id: 'e', fields: { to: 'c', toSide: 'top' } });
    expect(moved).toMatchObject({ announce: 'Connection updated', linking: null });
    expect(applied(start, moved).edges[0]).toMatchObject({ from: 'a', to: 'c' });
  });

  it('starts a link from one selected card', () => {
    expect(connectSelection(context(start, { selection: ['a'] }))).toMatchObject({
      linking: { source: 'a', side: 'right' },
      selection: ['a'],
      announce: 'Choose another block, or blank space for a linked note · Esc cancels',
    });
  });
});

describe('locatePlacement', () => {
  const start = board({
    cards: [
      buildCard('a', 'note', { x: 100, y: 100, w: 200, h: 100 }),
      buildCard('s1', 'note', { x: 500, y: 0, w: 100, h: 100, stackId: 's' }),
      buildCard('s2', 'note', { x: 900, y: 0, stackId: 's' }),
      buildCard('hidden'),
    ],
    sections: [buildColumn('col', ['hidden'], { x: 0, y: 1000, w: 300, collapsed: true })],
  });

  it('centres the card at the locating zoom and focuses the canvas', () => {
    expect(locatePlacement(context(start), 'a', true)).toEqual({
      selection: ['a'],
      camera: { x: 500 - 200 * 0.85, y: 400 - 150 * 0.85, zoom: 0.85 },
      focusCanvas: true,
    });
  });

  it('shows a stacked card through its stack and a card of a collapsed column through the column', () => {
    expect(locatePlacement(context(start), 's2', true)).toMatchObject({ selection: ['s1'], stackTray: 's' });
    expect(locatePlacement(context(start), 'hidden', true)).toMatchObject({ selection: [], selectedSection: 'col' });
  });

  it('opens the material for reading from the list view', () => {
    expect(locatePlacement(context(start), 'a', false)).toEqual({ selection: ['a'], openMaterial: 'a' });
  });
});

describe('stack proposals', () => {
  const start = board({ cards: [buildCard('a', 'note', { x: 0 }), buildCard('b', 'note', { x: 500 }), buildCard('t', 'note', { x: 900 })] });
  const dragged = CommandReducer(start, { type: 'geometry', changes: { a: { x: 880 } } });

  it('confirms from the drag base while nothing happened since, dropping the drag step', () => {
    const proposal = offerStack(context(dragged), ['a'], 't', start);
    expect(proposal).toEqual({ ids: ['a'], target: 't', base: start, after: dragged });
    const result = confirmStack(context(dragged), proposal, start);
    expect(result.dropNewestUndo).toBe(true);
    expect(result.replace?.base).toBe(start);
    const stacked = result.replace!.document;
    expect(stacked.placements.filter((each) => each.stackId !== undefined).map((each) => [each.id, each.x])).toEqual([
      ['t', 900],
      ['a', 0],
    ]);
  });

  it('stacks on the current board once it changed after the drag', () => {
    const later = CommandReducer(dragged, { type: 'geometry', changes: { b: { x: 510 } } });
    const proposal = offerStack(context(dragged), ['a'], 't', start);
    const result = confirmStack(context(later), proposal, dragged);
    expect(result.dropNewestUndo).toBeUndefined();
    expect(result.replace?.base).toBe(later);
  });

  it('drops cards onto a card from the drag base, headed by the target', () => {
    const result = dropStack(context(dragged), ['a', 'b'], 't', start);
    expect(result.replace?.base).toBe(start);
    expect(result.selection).toEqual(['t']);
  });
});

describe('section operations', () => {
  const start = board({
    cards: [
      buildCard('in', 'note', { x: 20, y: 60, w: 100, h: 100 }),
      buildCard('out', 'note', { x: 900, y: 60 }),
      buildCard('m', 'note'),
    ],
    sections: [buildSection('s', { x: 0, y: 0, w: 200, h: 300 }), buildColumn('col', ['m'], { x: 1500, y: 0, h: 132 })],
  });

  it('turns a freeform section into a column of the loose cards inside it', () => {
    const result = convertSection(context(start), 's');
    expect(result.command).toEqual({
      type: 'section',
      section: { id: 's', title: 's', x: 0, y: 0, w: 240, h: 300, layout: 'vertical', children: ['in'] },
    });
    expect(convertSection(context(start), 'col')).toEqual({});
  });

  it('keeps a column at its stored height when the canvas changes it', () => {
    const moved = { ...start.sections![1]!, x: 1600, h: 999 };
    expect(updateSection(context(start, { expanded: ['x'] }), moved).command).toEqual({
      type: 'section',
      section: { ...moved, h: 132 },
      expanded: ['x'],
    });
  });

  it('clears the section selection only when it removes that section', () => {
    expect(removeSection('s', 's')).toEqual({ command: { type: 'removeSection', id: 's' }, selectedSection: null });
    expect(removeSection('s', 'col')).toEqual({ command: { type: 'removeSection', id: 's' } });
  });

  it('duplicates a column beside itself and selects the copy', () => {
    const result = duplicateSection(context(start), 'col');
    expect(result).toMatchObject({ command: { type: 'duplicateSection', id: 'col', newId: 'id-1' }, selectedSection: 'id-1' });
    const after = applied(start, result);
    expect(after.sections?.find((each) => each.id === 'id-1')?.x).toBe(1500 + 280 + 38);
  });

  it('starts a link from a column by selecting the column', () => {
    expect(beginLink(context(start, { selection: ['in'] }), 'col')).toMatchObject({
      linking: { source: 'col', side: 'right' },
      selection: [],
      selectedSection: 'col',
    });
  });
});

describe('ungrouping and piles', () => {
  it('ungroups and forgets the singled-out group', () => {
    expect(ungroup('g')).toEqual({ command: { type: 'ungroup', groupId: 'g' }, singledOutGroup: null });
  });

  it('dissolves a pile and closes its tray, and toggles the tray', () => {
    expect(dissolveStack('s')).toEqual({
      command: { type: 'dissolve', stackId: 's' },
      stackTray: null,
      announce: 'Stack dissolved · overlapping cards separated',
    });
    expect(toggleStack(undefined, 's')).toEqual({ endText: true, stackTray: 's' });
    expect(toggleStack('s', 's')).toEqual({ endText: true, stackTray: null });
  });
});

describe('geometryField', () => {
  const start = board({ cards: [buildCard('a', 'note', { x: 0, groupId: 'g' }), buildCard('b', 'note', { x: 50, groupId: 'g' })] });

  it('commits a typed field, moving the group along unless a member is singled out', () => {
    const together = applied(start, geometryField(context(start), 'a', 'x', 30));
    expect(together.placements.map((each) => each.x)).toEqual([30, 80]);
    const alone = applied(start, geometryField(context(start, { singledOutGroup: 'g' }), 'a', 'x', 30));
    expect(alone.placements.map((each) => each.x)).toEqual([30, 50]);
  });

  it('ignores a missing card or a value that is no number', () => {
    expect(geometryField(context(start), 'gone', 'x', 1)).toEqual({});
    expect(geometryField(context(start), 'a', 'w', Number.NaN)).toEqual({});
  });
});
