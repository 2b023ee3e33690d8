// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDocument, buildColumn, buildSection, buildBoard, buildMaterial, buildPlacement, byId } from '../model/testing';
import {
  canvasBoard,
  checklistHeight,
  checklistRows,
  columnDropTarget,
  columnNodes,
  columnOf,
  layoutColumns,
  orderForColumn,
  removeFromColumns,
  reparentPlacements,
} from './layout';
import { buildCanvasBoard, buildCard, buildChecklistItems, geometryOf, placementById, sectionById } from './testing';

describe('checklist sizes', () => {
  it.each([
    { text: '', width: 310, rows: 1 },
    // (310 − 108) / 7 ≈ 28.9 characters per row.
    { text: 'x'.repeat(28), width: 310, rows: 1 },
    { text: 'x'.repeat(29), width: 310, rows: 2 },
    // Narrow cards still fit 12 characters per row.
    { text: 'x'.repeat(12), width: 150, rows: 1 },
    { text: 'x'.repeat(13), width: 150, rows: 2 },
    // Lengths count UTF-16 code units: each of these emoji is two.
    { text: '😀'.repeat(7), width: 150, rows: 2 },
  ])('checklistRows of $text.length units at width $width is $rows', ({ text, width, rows }) => {
    expect(checklistRows(text, width)).toBe(rows);
  });

  it.each([
    { name: 'no items', items: [], height: 118 },
    { name: 'one short item stays at the minimum', items: ['milk'], height: 118 },
    // 83 + 31 + 31 = 145.
    { name: 'two short items', items: ['milk', 'eggs'], height: 145 },
    // Three rows: 18 × 3 + 9 = 63; 83 + 63 = 146.
    { name: 'one item of three rows', items: ['x'.repeat(60)], height: 146 },
  ])('checklistHeight: $name', ({ items, height }) => {
    const checklist = buildMaterial('checklist', 'k', { items: buildChecklistItems(...items) });
    expect(checklistHeight(checklist, 310)).toBe(height);
  });

  it('reads a checklist without items as empty', () => {
    expect(checklistHeight(buildMaterial('checklist', 'k'), 310)).toBe(118);
  });
});

describe('layoutColumns', () => {
  // Column at (100, 50), 300 wide: members are drawn at x 114, 272 wide, from y 106.
  const column = buildColumn('c', ['n', 'i', 'k', 'f'], { x: 100, y: 50, w: 300, h: 132 });
  const cards = [
    buildCard('n', 'note', { x: 900, y: 900, w: 200, h: 100, rotation: 12 }),
    buildCard('i', 'image', { w: 200, h: 150 }),
    buildCard('k', 'checklist', { h: 40 }, { items: buildChecklistItems('milk', 'eggs') }),
    buildCard('f', 'file', { h: 90 }),
  ];
  const board = buildCanvasBoard({ cards, sections: [column] });

  it('stacks the members one below the other at the inner width', () => {
    const laidOut = layoutColumns(board);
    expect(geometryOf(laidOut, 'n')).toEqual({ x: 114, y: 106, w: 272, h: 122, rotation: 0 });
    expect(geometryOf(laidOut, 'i')).toEqual({ x: 114, y: 239, w: 272, h: 204, rotation: 0 });
    expect(geometryOf(laidOut, 'k')).toEqual({ x: 114, y: 454, w: 272, h: 145, rotation: 0 });
    expect(geometryOf(laidOut, 'f')).toEqual({ x: 114, y: 610, w: 272, h: 90, rotation: 0 });
    // The last member ends at 700; the column adds its bottom padding.
    expect(sectionById(laidOut, 'c').h).toBe(664);
  });

  it('keeps the stored records untouched', () => {
    layoutColumns(board);
    expect(placementById(board, 'n')).toEqual(cards[0]?.placement);
    expect(sectionById(board, 'c').h).toBe(132);
  });

  it.each([
    { name: 'a plain file keeps its stored height', kind: 'file', stored: { w: 100, h: 77 }, material: {}, h: 77 },
    // 272 × 3 / 4 = 204; a 3:7 image gives 116.57… rounded to 117.
    { name: 'an image keeps its aspect ratio', kind: 'image', stored: { w: 400, h: 300 }, material: {}, h: 204 },
    { name: 'a video rounds to whole units', kind: 'video', stored: { w: 700, h: 300 }, material: {}, h: 117 },
    { name: 'an empty note has the note minimum', kind: 'note', stored: { h: 50 }, material: {}, h: 122 },
    { name: 'a tall stored note keeps its height', kind: 'note', stored: { h: 400 }, material: {}, h: 400 },
    {
      // Title: 40 / ((272 − 83) / 11) → 3 rows, +56. Body: 50 / ((272 − 70) / 9.2) → 3 rows (90), empty line 34.
      name: 'a document grows with its title and body lines',
      kind: 'document',
      stored: { h: 50 },
      material: { title: 't'.repeat(40), body: `${'x'.repeat(50)}\n` },
      h: 88 + 56 + 90 + 34,
    },
    { name: 'a swatch keeps its stored height', kind: 'swatch', stored: { h: 97 }, material: {}, h: 97 },
  ] as const)('$name', ({ kind, stored, material, h }) => {
    const laidOut = layoutColumns(
      buildCanvasBoard({
        cards: [buildCard('m', kind, stored, material)],
        sections: [buildColumn('c', ['m'], { x: 100, y: 50, w: 300 })],
      }),
    );
    expect(placementById(laidOut, 'm').h).toBe(h);
  });

  it('returns a board with neither columns nor checklists as the same object', () => {
    const plain = buildCanvasBoard({ cards: [buildCard('a')], sections: [buildSection('frame')] });
    expect(layoutColumns(plain)).toBe(plain);
  });

  it('gives the same object when laying out a board already laid out', () => {
    const laidOut = layoutColumns(board);
    expect(layoutColumns(laidOut)).toBe(laidOut);
  });

  it('draws a collapsed column 46 high and leaves its members where they are stored', () => {
    const collapsed = buildCanvasBoard({ cards, sections: [{ ...column, collapsed: true }] });
    const laidOut = layoutColumns(collapsed);
    expect(sectionById(laidOut, 'c').h).toBe(46);
    expect(placementById(laidOut, 'n')).toBe(placementById(collapsed, 'n'));
  });

  it.each([
    { name: 'no children', children: [], trashed: [] },
    { name: 'only trashed members', children: ['a', 'b'], trashed: ['a', 'b'] },
    { name: 'only missing members', children: ['ghost'], trashed: [] },
  ])('draws a column with $name at the empty height', ({ children, trashed }) => {
    const laidOut = layoutColumns(
      buildCanvasBoard({
        cards: [buildCard('a', 'file'), buildCard('b', 'file')],
        sections: [buildColumn('c', children, { h: 500 })],
        trashed,
      }),
    );
    expect(sectionById(laidOut, 'c').h).toBe(132);
  });

  it('closes the column up behind excluded and trashed members', () => {
    const laidOut = layoutColumns(buildCanvasBoard({ cards, sections: [column], trashed: ['i'] }), ['n']);
    expect(geometryOf(laidOut, 'k').y).toBe(106);
    expect(geometryOf(laidOut, 'f').y).toBe(106 + 145 + 11);
    // Left out, the excluded card keeps its stored geometry.
    expect(placementById(laidOut, 'n')).toBe(cards[0]?.placement);
  });

  it('draws a card listed twice once, in the first column that lists it', () => {
    const twice = buildCanvasBoard({
      cards: [buildCard('a', 'file', { h: 100 })],
      sections: [
        buildColumn('c1', ['a', 'a'], { x: 0, y: 0, w: 300 }),
        buildColumn('c2', ['a'], { x: 500, y: 0, w: 300 }),
      ],
    });
    const laidOut = layoutColumns(twice);
    expect(geometryOf(laidOut, 'a')).toEqual({ x: 14, y: 56, w: 272, h: 100, rotation: 0 });
    expect(sectionById(laidOut, 'c1').h).toBe(56 + 100 + 14);
    expect(sectionById(laidOut, 'c2').h).toBe(132);
  });

  it('makes free checklists tall enough for their items at their own width', () => {
    const items = buildChecklistItems('milk', 'eggs');
    const free = buildCanvasBoard({
      cards: [
        buildCard('short', 'checklist', { w: 310, h: 100 }, { items }),
        buildCard('tall', 'checklist', { w: 310, h: 300 }, { items }),
        buildCard('note', 'note', { h: 10 }),
      ],
    });
    const laidOut = layoutColumns(free);
    expect(placementById(laidOut, 'short').h).toBe(145);
    expect(placementById(laidOut, 'tall')).toBe(placementById(free, 'tall'));
    expect(placementById(laidOut, 'note')).toBe(placementById(free, 'note'));
  });

  it('keeps freeform sections and the edges as they are', () => {
    const frame = buildSection('frame');
    const withFrame = buildCanvasBoard({ cards, sections: [frame, column] });
    const laidOut = layoutColumns(withFrame);
    expect(sectionById(laidOut, 'frame')).toBe(frame);
    expect(laidOut.edges).toBe(withFrame.edges);
  });

  it('lays out a whole document and gives a document back', () => {
    const document = buildDocument({
      version: 2,
      objects: byId(buildMaterial('file', 'a')),
      placements: [buildPlacement('a', 'a', { h: 100 })],
      sections: [buildColumn('c', ['a'], { x: 0, y: 0, w: 300 })],
    });
    const laidOut = layoutColumns(document);
    expect(laidOut.libraryId).toBe(document.libraryId);
    expect(laidOut.objects).toBe(document.objects);
    expect(geometryOf(laidOut, 'a')).toEqual({ x: 14, y: 56, w: 272, h: 100, rotation: 0 });
  });
});

describe('columns of a board', () => {
  const board = buildCanvasBoard({
    cards: [buildCard('a', 'file', { h: 100 }), buildCard('free')],
    sections: [buildSection('frame'), buildColumn('c', ['a'], { x: 10, y: 20, w: 300, h: 132 })],
  });

  it('finds the column of a member, and none for a free card', () => {
    expect(columnOf(board, 'a')?.id).toBe('c');
    expect(columnOf(board, 'free')).toBeUndefined();
    expect(columnOf(board, 'ghost')).toBeUndefined();
  });

  it('gives every column as an unrotated node with its drawn height', () => {
    expect(columnNodes(layoutColumns(board))).toEqual([
      { ...buildColumn('c', ['a'], { x: 10, y: 20, w: 300 }), h: 170, rotation: 0 },
    ]);
  });

  it('joins a board of the document with its materials and Trash', () => {
    const document = buildDocument({
      objects: byId(buildMaterial('note', 'm')),
      trash: { m: '2024-05-01T10:00:00.000Z' },
      boards: { other: buildBoard({ boardTitle: 'Other', placements: [buildPlacement('p', 'm')] }) },
    });
    const other = canvasBoard(document, 'other');
    expect(other?.boardTitle).toBe('Other');
    expect(other?.placements).toHaveLength(1);
    expect(other?.objects).toBe(document.objects);
    expect(other?.trash).toBe(document.trash);
    expect(canvasBoard(document)?.boardTitle).toBe('Root');
    expect(canvasBoard(document, 'missing')).toBeUndefined();
  });
});

describe('columnDropTarget', () => {
  // Column at (0, 0), 300 wide. Members of height 100: a at 56–156, b at 167–267; drawn height 281.
  const cards = [
    buildCard('a', 'file', { h: 100 }),
    buildCard('b', 'file', { h: 100 }),
    buildCard('free', 'file', { x: 600, y: 600 }),
    buildCard('grouped', 'file', { groupId: 'g' }),
    buildCard('stacked', 'file', { stackId: 's' }),
    buildCard('binned', 'file'),
  ];
  const board = buildCanvasBoard({
    cards,
    sections: [buildColumn('c', ['a', 'b'], { x: 0, y: 0, w: 300 })],
    trashed: ['binned'],
  });

  it.each([
    { name: 'above the first midpoint goes first', point: { x: 150, y: 60 }, index: 0, y: 51 },
    { name: 'on the first midpoint goes after it', point: { x: 150, y: 106 }, index: 1, y: 162 },
    { name: 'below the last midpoint goes last', point: { x: 150, y: 250 }, index: 2, y: 272 },
    { name: 'on the header goes first', point: { x: 0, y: 0 }, index: 0, y: 51 },
    { name: '18 below the drawn bottom still targets', point: { x: 300, y: 299 }, index: 2, y: 272 },
  ])('$name', ({ point, index, y }) => {
    expect(columnDropTarget(board, ['free'], point)).toEqual({ sectionId: 'c', index, x: 14, y, w: 272 });
  });

  it.each([
    { name: '19 below the drawn bottom', point: { x: 150, y: 300 } },
    { name: 'right of the column', point: { x: 300.5, y: 100 } },
    { name: 'above the column', point: { x: 150, y: -1 } },
  ])('has no target $name', ({ point }) => {
    expect(columnDropTarget(board, ['free'], point)).toBeUndefined();
  });

  it.each([
    { name: 'a grouped card', dragged: ['grouped'] },
    { name: 'a stacked card', dragged: ['free', 'stacked'] },
    { name: 'a trashed card', dragged: ['binned'] },
    { name: 'a missing card', dragged: ['ghost'] },
  ])('refuses $name', ({ dragged }) => {
    expect(columnDropTarget(board, dragged, { x: 150, y: 60 })).toBeUndefined();
  });

  it('lays the column out without the dragged member', () => {
    // Without a, b moves up to 56–156 and the column to 170 high.
    expect(columnDropTarget(board, ['a'], { x: 150, y: 150 })).toEqual({ sectionId: 'c', index: 1, x: 14, y: 161, w: 272 });
    expect(columnDropTarget(board, ['a'], { x: 150, y: 60 })?.index).toBe(0);
    expect(columnDropTarget(board, ['a'], { x: 150, y: 189 })).toBeUndefined();
  });

  it('counts trashed and missing children in the index but not in the line', () => {
    const withGaps = buildCanvasBoard({
      cards,
      sections: [buildColumn('c', ['a', 'ghost', 'binned', 'b'], { x: 0, y: 0, w: 300 })],
      trashed: ['binned'],
    });
    expect(columnDropTarget(withGaps, ['free'], { x: 150, y: 150 })).toEqual({
      sectionId: 'c',
      index: 3,
      x: 14,
      y: 162,
      w: 272,
    });
  });

  it('puts the line of an empty column below its header', () => {
    const empty = buildCanvasBoard({ cards, sections: [buildColumn('e', [], { x: 40, y: 30, w: 300 })] });
    expect(columnDropTarget(empty, ['free'], { x: 100, y: 100 })).toEqual({ sectionId: 'e', index: 0, x: 54, y: 86, w: 272 });
  });

  it('targets the topmost expanded column and never a collapsed one', () => {
    const sections = [
      buildColumn('under', [], { x: 0, y: 0, w: 300 }),
      buildColumn('over', [], { x: 100, y: 0, w: 300 }),
    ];
    const overlapping = buildCanvasBoard({ cards, sections });
    expect(columnDropTarget(overlapping, ['free'], { x: 150, y: 60 })?.sectionId).toBe('over');
    const collapsedOver = buildCanvasBoard({ cards, sections: [sections[0]!, { ...sections[1]!, collapsed: true }] });
    expect(columnDropTarget(collapsedOver, ['free'], { x: 150, y: 60 })?.sectionId).toBe('under');
    // Collapsed, the column is 46 high: a point at 60 is below it.
    const onlyCollapsed = buildCanvasBoard({ cards, sections: [{ ...sections[0]!, collapsed: true }] });
    expect(columnDropTarget(onlyCollapsed, ['free'], { x: 150, y: 30 })).toBeUndefined();
  });
});

describe('orderForColumn', () => {
  it.each([
    {
      name: 'reading order: by y, then x, then id',
      cards: [
        buildCard('low', 'file', { x: 0, y: 300 }),
        buildCard('right', 'file', { x: 500, y: 0 }),
        buildCard('left', 'file', { x: 0, y: 0 }),
        buildCard('b', 'file', { x: 0, y: 100 }),
        buildCard('a', 'file', { x: 0, y: 100 }),
      ],
      sections: [],
      ids: ['low', 'right', 'left', 'b', 'a'],
      order: ['left', 'right', 'a', 'b', 'low'],
    },
    {
      name: 'ties on place are broken by a fixed collation of ids, not by code units or the user locale',
      cards: [
        buildCard('z', 'file', { x: 0, y: 0 }),
        buildCard('B', 'file', { x: 0, y: 0 }),
        buildCard('aa', 'file', { x: 0, y: 0 }),
        buildCard('b', 'file', { x: 0, y: 0 }),
      ],
      sections: [],
      ids: ['z', 'B', 'aa', 'b'],
      order: ['aa', 'b', 'B', 'z'],
    },
    {
      name: 'members of one column keep their column order, whatever their stored places',
      cards: [buildCard('first', 'file', { y: 900 }), buildCard('second', 'file', { y: 0 })],
      sections: [buildColumn('c', ['first', 'second'], { collapsed: true })],
      ids: ['second', 'first'],
      order: ['first', 'second'],
    },
    {
      name: 'members are placed by where the column draws them',
      cards: [buildCard('member', 'file', { y: 900 }), buildCard('free', 'file', { y: 100 })],
      sections: [buildColumn('c', ['member'], { y: 0 })],
      ids: ['free', 'member'],
      order: ['member', 'free'],
    },
    {
      name: 'missing ids are left out',
      cards: [buildCard('a', 'file')],
      sections: [],
      ids: ['ghost', 'a'],
      order: ['a'],
    },
  ])('$name', ({ cards, sections, ids, order }) => {
    expect(orderForColumn(buildCanvasBoard({ cards, sections }), ids)).toEqual(order);
  });
});

describe('removeFromColumns', () => {
  it('takes the ids out of the columns that list them and keeps the others', () => {
    const untouched = buildColumn('c2', ['c']);
    const frame = buildSection('frame');
    const sections = [buildColumn('c1', ['a', 'b', 'a']), untouched, frame];
    const result = removeFromColumns(sections, ['a', 'ghost']);
    expect(result[0]?.children).toEqual(['b']);
    expect(result[1]).toBe(untouched);
    expect(result[2]).toBe(frame);
  });

  it('gives the same list when nothing mentions the ids, and no list for none', () => {
    const sections = [buildColumn('c', ['a'])];
    expect(removeFromColumns(sections, ['b'])).toBe(sections);
    expect(removeFromColumns(undefined, ['a'])).toBeUndefined();
  });
});

describe('reparentPlacements', () => {
  const cards = [
    buildCard('a', 'file', { x: 700, y: 700, w: 100, h: 100, rotation: 30 }),
    buildCard('b', 'file', { h: 100 }),
    buildCard('x', 'file', { x: 900, y: 900 }),
    buildCard('y', 'file'),
    buildCard('grouped', 'file', { groupId: 'g' }),
    buildCard('stacked', 'file', { stackId: 's' }),
    buildCard('binned', 'file'),
  ];
  const c1 = buildColumn('c1', ['a', 'b'], { x: 0, y: 0, w: 300 });
  const c2 = buildColumn('c2', [], { x: 400, y: 0, w: 300 });
  const shut = buildColumn('shut', [], { x: 800, y: 0, w: 300, collapsed: true });
  const frame = buildSection('frame', { x: 0, y: 600 });
  const board = buildCanvasBoard({ cards, sections: [c1, c2, shut, frame], trashed: ['binned'] });

  it.each([
    { name: 'into the middle', request: { ids: ['x'], sectionId: 'c1', index: 1 }, c1: ['a', 'x', 'b'], c2: [] },
    { name: 'to the end without an index', request: { ids: ['x', 'y'], sectionId: 'c1' }, c1: ['a', 'b', 'x', 'y'], c2: [] },
    { name: 'an index past the end appends', request: { ids: ['x'], sectionId: 'c1', index: 9 }, c1: ['a', 'b', 'x'], c2: [] },
    { name: 'a negative index goes first', request: { ids: ['x'], sectionId: 'c1', index: -3 }, c1: ['x', 'a', 'b'], c2: [] },
    { name: 'within the column', request: { ids: ['b'], sectionId: 'c1', index: 0 }, c1: ['b', 'a'], c2: [] },
    { name: 'to another column', request: { ids: ['b'], sectionId: 'c2' }, c1: ['a'], c2: ['b'] },
  ])('moves cards $name without touching the placements', ({ request, c1: first, c2: second }) => {
    const result = reparentPlacements(board, request);
    expect(sectionById(result, 'c1').children).toEqual(first);
    expect(sectionById(result, 'c2').children).toEqual(second);
    expect(result.placements).toBe(board.placements);
    expect(sectionById(result, 'frame')).toBe(frame);
  });

  it.each([
    { name: 'no ids', request: { ids: [], sectionId: 'c2' } },
    { name: 'duplicate ids', request: { ids: ['x', 'x'], sectionId: 'c2' } },
    { name: 'an unknown section', request: { ids: ['x'], sectionId: 'nowhere' } },
    { name: 'a freeform section', request: { ids: ['x'], sectionId: 'frame' } },
    { name: 'a collapsed column', request: { ids: ['x'], sectionId: 'shut' } },
    { name: 'a grouped card', request: { ids: ['x', 'grouped'], sectionId: 'c2' } },
    { name: 'a stacked card', request: { ids: ['stacked'], sectionId: 'c2' } },
    { name: 'a trashed card into a column', request: { ids: ['binned'], sectionId: 'c2' } },
    { name: 'a missing card', request: { ids: ['ghost'], sectionId: 'c2' } },
    { name: 'releasing cards of no column', request: { ids: ['x', 'binned'] } },
    { name: 'the same order again', request: { ids: ['a'], sectionId: 'c1', index: 0 } },
    { name: 'a member to its own place at the end', request: { ids: ['b'], sectionId: 'c1' } },
  ])('returns the same board for $name', ({ request }) => {
    expect(reparentPlacements(board, request)).toBe(board);
  });

  it('files into a collapsed column when the caller allows it', () => {
    const result = reparentPlacements(board, { ids: ['x'], sectionId: 'shut', allowCollapsed: true });
    expect(sectionById(result, 'shut').children).toEqual(['x']);
  });

  it('releases a member exactly where it was drawn', () => {
    const result = reparentPlacements(board, { ids: ['a'] });
    expect(sectionById(result, 'c1').children).toEqual(['b']);
    expect(geometryOf(result, 'a')).toEqual({ x: 14, y: 56, w: 272, h: 100, rotation: 0 });
    expect(placementById(result, 'b')).toBe(placementById(board, 'b'));
  });

  it('releases members to the given positions, and leaves free cards alone', () => {
    const drop = { x: 5, y: 6, w: 70, h: 80, rotation: 9 };
    const result = reparentPlacements(board, { ids: ['b', 'x'], positions: { b: drop, x: drop } });
    expect(sectionById(result, 'c1').children).toEqual(['a']);
    expect(geometryOf(result, 'b')).toEqual(drop);
    expect(placementById(result, 'x')).toBe(placementById(board, 'x'));
  });

  it('releases a trashed member, which no longer counts as drawn', () => {
    const withTrashedMember = buildCanvasBoard({
      cards,
      sections: [buildColumn('c', ['binned'], { x: 0, y: 0 })],
      trashed: ['binned'],
    });
    const result = reparentPlacements(withTrashedMember, { ids: ['binned'] });
    expect(sectionById(result, 'c').children).toEqual([]);
    expect(placementById(result, 'binned')).toBe(placementById(withTrashedMember, 'binned'));
  });
});
