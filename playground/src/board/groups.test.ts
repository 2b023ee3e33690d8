// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Placement } from '../model/document';
import { buildColumn, buildPlacement } from '../model/testing';
import type { Bounds } from './geometry';
import {
  clearSpot,
  groupOutlines,
  kGroupOutlineMarginUnits,
  type Axis,
  type Direction,
  clearanceShift,
  dissolveStack,
  dropLoneMembership,
  stackCount,
  stackDropTarget,
  visiblePlacements,
} from './groups';
import { box, buildCanvasBoard, buildCard, geometryOf, placementById } from './testing';

function ids(placements: readonly Placement[]): string[] {
  return placements.map((placement) => placement.id);
}

describe('visiblePlacements', () => {
  const board = buildCanvasBoard({
    cards: [
      buildCard('loose'),
      buildCard('binned'),
      buildCard('s1', 'note', { stackId: 's' }),
      buildCard('s2', 'note', { stackId: 's' }),
      buildCard('s3', 'note', { stackId: 's' }),
      buildCard('hidden', 'file'),
      buildCard('shown', 'file'),
      buildCard('g1', 'note', { groupId: 'g' }),
      buildCard('g2', 'note', { groupId: 'g' }),
      buildCard('h1', 'note', { stackId: 'h' }),
      buildCard('h2', 'note', { stackId: 'h' }),
    ],
    sections: [buildColumn('shut', ['hidden'], { collapsed: true }), buildColumn('open', ['shown'])],
    trashed: ['binned', 'h1'],
  });

  it.each([
    { name: 'only heads of stacks', expanded: undefined, visible: ['loose', 's1', 'shown', 'g1', 'g2'] },
    { name: 'every member of an expanded stack', expanded: ['s'], visible: ['loose', 's1', 's2', 's3', 'shown', 'g1', 'g2'] },
    {
      // The head is the first member in board order even when it is in the Trash.
      name: 'no card of a stack whose head is in the Trash',
      expanded: [],
      visible: ['loose', 's1', 'shown', 'g1', 'g2'],
    },
    { name: 'the live members of an expanded stack whose head is in the Trash', expanded: ['h'], visible: ['loose', 's1', 'shown', 'g1', 'g2', 'h2'] },
  ])('shows $name', ({ expanded, visible }) => {
    expect(ids(visiblePlacements(board, expanded))).toEqual(visible);
  });

  it('keeps board order and the placement objects', () => {
    const visible = visiblePlacements(board);
    expect(visible[0]).toBe(board.placements[0]);
  });
});

describe('stackCount', () => {
  it.each([
    { trashed: [], count: 3 },
    { trashed: ['b'], count: 2 },
    { trashed: ['b', 'c'], count: 1 },
  ])('counts $count with $trashed in the Trash', ({ trashed, count }) => {
    const board = buildCanvasBoard({
      cards: ['a', 'b', 'c'].map((id) => buildCard(id, 'note', { stackId: 's' })),
      trashed,
    });
    expect(stackCount(board, 's')).toBe(count);
  });
});

describe('dropLoneMembership', () => {
  it.each([
    {
      name: 'a group of two stays',
      placements: [buildPlacement('a', 'm', { groupId: 'g' }), buildPlacement('b', 'm', { groupId: 'g' })],
      tied: { a: 'g', b: 'g' },
    },
    {
      name: 'the last card of a group loses it',
      placements: [buildPlacement('a', 'm', { groupId: 'g' }), buildPlacement('b', 'm', { groupId: 'other' })],
      tied: { a: undefined, b: undefined },
    },
    {
      name: 'the last card of a stack loses it',
      placements: [buildPlacement('a', 'm', { stackId: 's' }), buildPlacement('b', 'm')],
      tied: { a: undefined, b: undefined },
    },
    {
      // Such a card counts by its group only; alone in it, it loses both fields.
      name: 'a card with both fields, alone in its group',
      placements: [buildPlacement('a', 'm', { groupId: 'g', stackId: 's' }), buildPlacement('b', 'm', { stackId: 's' })],
      tied: { a: undefined, b: undefined },
    },
    {
      name: 'a group and a stack of the same id count apart',
      placements: [buildPlacement('a', 'm', { groupId: 'x' }), buildPlacement('b', 'm', { stackId: 'x' })],
      tied: { a: undefined, b: undefined },
    },
  ])('$name', ({ placements, tied }) => {
    const result = dropLoneMembership(placements);
    for (const placement of result) {
      const key = placement.id as keyof typeof tied;
      expect(placement.groupId ?? placement.stackId).toBe(tied[key]);
      if (tied[key] === undefined) expect(placement).not.toHaveProperty('stackId');
    }
  });

  it('gives the same list when every group and stack has company', () => {
    const placements = [
      buildPlacement('a', 'm', { groupId: 'g' }),
      buildPlacement('b', 'm', { groupId: 'g' }),
      buildPlacement('c', 'm'),
    ];
    expect(dropLoneMembership(placements)).toBe(placements);
  });

  it('keeps the untouched records', () => {
    const placements = [buildPlacement('a', 'm', { groupId: 'g' }), buildPlacement('b', 'm')];
    expect(dropLoneMembership(placements)[1]).toBe(placements[1]);
  });
});

describe('clearanceShift', () => {
  const card = box(0, 0, 100, 100);

  it.each([
    { name: 'no obstacles', obstacles: [], axis: 'x', direction: 1, gap: 24, shift: 0 },
    { name: 'an overlapping card, no gap', obstacles: [box(50, 0, 150, 100)], axis: 'x', direction: 1, gap: 0, shift: 150 },
    { name: 'an overlapping card, with gap', obstacles: [box(50, 0, 150, 100)], axis: 'x', direction: 1, gap: 24, shift: 174 },
    { name: 'a card touching ahead', obstacles: [box(100, 0, 200, 100)], axis: 'x', direction: 1, gap: 0, shift: 0 },
    { name: 'a card within the gap ahead', obstacles: [box(110, 0, 200, 100)], axis: 'x', direction: 1, gap: 24, shift: 224 },
    { name: 'a card behind', obstacles: [box(-200, 0, -150, 100)], axis: 'x', direction: 1, gap: 24, shift: 0 },
    {
      name: 'a chain too tight to stop in',
      obstacles: [box(160, 0, 260, 100), box(50, 0, 150, 100)],
      axis: 'x',
      direction: 1,
      gap: 24,
      shift: 284,
    },
    {
      name: 'a chain with room between',
      obstacles: [box(50, 0, 150, 100), box(300, 0, 400, 100)],
      axis: 'x',
      direction: 1,
      gap: 24,
      shift: 174,
    },
    { name: 'a card beside the path', obstacles: [box(50, 130, 150, 200)], axis: 'x', direction: 1, gap: 24, shift: 0 },
    { name: 'a card just within the gap across', obstacles: [box(50, 120, 150, 200)], axis: 'x', direction: 1, gap: 24, shift: 174 },
    { name: 'leftwards', obstacles: [box(-50, 0, 50, 100)], axis: 'x', direction: -1, gap: 0, shift: -150 },
    { name: 'downwards', obstacles: [box(0, 50, 100, 150)], axis: 'y', direction: 1, gap: 10, shift: 160 },
    { name: 'upwards', obstacles: [box(0, 50, 100, 150)], axis: 'y', direction: -1, gap: 10, shift: -60 },
  ] as { name: string; obstacles: Bounds[]; axis: Axis; direction: Direction; gap: number; shift: number }[])(
    '$name',
    ({ obstacles, axis, direction, gap, shift }) => {
      expect(clearanceShift(card, obstacles, axis, direction, gap)).toBe(shift);
    },
  );
});

describe('dissolveStack', () => {
  const spot = { x: 0, y: 0, w: 100, h: 100 };

  it('leaves the first member in place and moves the next ones the least way clear', () => {
    const board = buildCanvasBoard({
      cards: ['s1', 's2', 's3', 's4'].map((id) => buildCard(id, 'note', { ...spot, stackId: 's' })),
    });
    const result = dissolveStack(board, 's');
    expect(result.placements.map(({ id, x, y }) => ({ id, x, y }))).toEqual([
      { id: 's1', x: 0, y: 0 },
      // Right, down, left and up are all 124 away: right wins the tie.
      { id: 's2', x: 124, y: 0 },
      // Right is now 248 away; down wins over left and up.
      { id: 's3', x: 0, y: 124 },
      { id: 's4', x: -124, y: 0 },
    ]);
    expect(result.placements.every((placement) => !('stackId' in placement))).toBe(true);
  });

  it('keeps members that overlap nothing where they are and steers clear of other cards', () => {
    const board = buildCanvasBoard({
      cards: [
        buildCard('other', 'note', spot),
        buildCard('far', 'note', { x: 500, y: 0, w: 100, h: 100, stackId: 's' }),
        buildCard('onOther', 'note', { ...spot, stackId: 's' }),
        buildCard('binned', 'note', { x: 124, y: 0, w: 100, h: 100 }),
      ],
      trashed: ['binned'],
    });
    const result = dissolveStack(board, 's');
    expect(geometryOf(result, 'far')).toMatchObject({ x: 500, y: 0 });
    // A card in the Trash is not drawn, so it is no obstacle.
    expect(geometryOf(result, 'onOther')).toMatchObject({ x: 124, y: 0 });
    expect(placementById(result, 'other')).toBe(placementById(board, 'other'));
    expect(result.edges).toBe(board.edges);
  });

  it('measures a tilted member by its rotated bounds', () => {
    // 200 × 20 turned upright covers x 90–110, y −90–110.
    const board = buildCanvasBoard({
      cards: [
        buildCard('other', 'note', { x: 0, y: 0, w: 100, h: 100 }),
        buildCard('lying', 'note', { x: 0, y: 200, w: 200, h: 20, stackId: 's' }),
        buildCard('upright', 'note', { x: 0, y: 0, w: 200, h: 20, rotation: 90, stackId: 's' }),
      ],
    });
    const result = dissolveStack(board, 's');
    expect(geometryOf(result, 'lying')).toMatchObject({ x: 0, y: 200 });
    // Its left edge moves from 90 to 24 right of the other card, 124; lying flat it would move 124.
    expect(geometryOf(result, 'upright')).toMatchObject({ x: 34, y: 0, rotation: 90 });
  });

  it('measures column members where the column draws them', () => {
    const board = buildCanvasBoard({
      cards: [
        buildCard('member', 'file', { x: 5000, y: 5000, w: 100, h: 100 }),
        buildCard('head', 'note', { x: 900, y: 900, w: 100, h: 100, stackId: 's' }),
        buildCard('onMember', 'note', { x: 20, y: 60, w: 100, h: 100, stackId: 's' }),
      ],
      sections: [buildColumn('c', ['member'], { x: 0, y: 0, w: 300 })],
    });
    // The member is drawn at 14–286 × 56–156; only moving down (to 156 + 24) clears it: 120 units.
    expect(geometryOf(dissolveStack(board, 's'), 'onMember')).toMatchObject({ x: 20, y: 180 });
  });

  it('gives the same board for a stack without members', () => {
    const board = buildCanvasBoard({ cards: [buildCard('a', 'note', { stackId: 's' })] });
    expect(dissolveStack(board, 'nothing')).toBe(board);
  });
});

describe('stackDropTarget', () => {
  const target = { x: 0, y: 0, w: 100, h: 100 };

  function targetAt(cards: ReturnType<typeof buildCard>[], dragged: string[], point = { x: 50, y: 50 }, extra = {}) {
    return stackDropTarget(buildCanvasBoard({ cards, ...extra }), dragged, point);
  }

  it.each([
    { point: { x: 50, y: 50 }, hit: 't' },
    { point: { x: 18, y: 50 }, hit: undefined },
    { point: { x: 18.01, y: 50 }, hit: 't' },
    { point: { x: 82, y: 50 }, hit: undefined },
    { point: { x: 50, y: 18 }, hit: undefined },
    { point: { x: 50, y: 81.99 }, hit: 't' },
  ])('at $point the target is $hit', ({ point, hit }) => {
    expect(targetAt([buildCard('t', 'note', target), buildCard('d')], ['d'], point)).toBe(hit);
  });

  it('uses the stored, unrotated box', () => {
    const cards = [buildCard('t', 'note', { x: 0, y: 0, w: 200, h: 100, rotation: 90 }), buildCard('d')];
    expect(targetAt(cards, ['d'], { x: 100, y: 50 })).toBe('t');
    expect(targetAt(cards, ['d'], { x: 100, y: -20 })).toBeUndefined();
  });

  it.each([
    { name: 'a dragged card is grouped', cards: [buildCard('t', 'note', target), buildCard('d', 'note', { groupId: 'g' })] },
    { name: 'the card under the point is grouped', cards: [buildCard('t', 'note', { ...target, groupId: 'g' }), buildCard('d')] },
    { name: 'the card is a title', cards: [buildCard('t', 'note', target, { presentation: 'title' }), buildCard('d')] },
    { name: 'the card is in the Trash', cards: [buildCard('t', 'note', target), buildCard('d')], extra: { trashed: ['t'] } },
    {
      name: 'the card is in the dragged card\'s stack',
      cards: [buildCard('t', 'note', { ...target, stackId: 's' }), buildCard('d', 'note', { stackId: 's' })],
    },
    {
      name: 'the card is a hidden stack member',
      cards: [buildCard('head', 'note', { x: 500, y: 0, stackId: 's' }), buildCard('t', 'note', { ...target, stackId: 's' }), buildCard('d')],
    },
    {
      name: 'the card is a column member',
      cards: [buildCard('t', 'note', target), buildCard('d')],
      extra: { sections: [buildColumn('c', ['t'], { x: 1000 })] },
    },
    {
      name: 'a dragged card is a column member',
      cards: [buildCard('t', 'note', target), buildCard('d')],
      extra: { sections: [buildColumn('c', ['d'], { x: 1000 })] },
    },
    { name: 'the only card there is the dragged one', cards: [buildCard('d', 'note', target)] },
  ])('has no target when $name', ({ cards, extra }) => {
    expect(targetAt(cards, ['d'], { x: 50, y: 50 }, extra)).toBeUndefined();
  });

  it('takes the topmost card, skipping the dragged ones, and heads of other stacks', () => {
    const cards = [
      buildCard('below', 'note', target),
      buildCard('head', 'note', { ...target, stackId: 'other' }),
      buildCard('member', 'note', { ...target, stackId: 'other' }),
      buildCard('d', 'note', target),
    ];
    expect(targetAt(cards, ['d'])).toBe('head');
    expect(targetAt(cards.slice(0, 1).concat(cards.slice(3)), ['d'])).toBe('below');
  });
});

describe('groupOutlines', () => {
  it('outlines each group of two or more drawn cards around their rotated bounds', () => {
    const margin = kGroupOutlineMarginUnits;
    const outlines = groupOutlines([
      buildPlacement('a', 'm', { x: 0, y: 0, w: 100, h: 50, groupId: 'g' }),
      buildPlacement('free', 'm', { x: 500, y: 500, w: 100, h: 50 }),
      buildPlacement('b', 'm', { x: 200, y: 100, w: 100, h: 50, groupId: 'g' }),
      buildPlacement('tilted', 'm', { x: 0, y: 300, w: 100, h: 100, rotation: 90, groupId: 'h' }),
      buildPlacement('lone', 'm', { x: 0, y: 600, w: 100, h: 100, groupId: 'one' }),
      buildPlacement('other', 'm', { x: 100, y: 300, w: 100, h: 100, groupId: 'h' }),
    ]);
    expect(outlines).toEqual([
      { groupId: 'g', bounds: { left: -margin, top: -margin, right: 300 + margin, bottom: 150 + margin } },
      { groupId: 'h', bounds: { left: -margin, top: 300 - margin, right: 200 + margin, bottom: 400 + margin } },
    ]);
  });
});

describe('clearSpot', () => {
  const card = { left: 0, top: 0, right: 300, bottom: 200 };
  it.each([
    ['a free place is kept', { x: 400, y: 0, w: 100, h: 100 }, [card], { x: 400, y: 0 }],
    ['a card over another moves by the shortest way out, keeping the gap', { x: 250, y: 20, w: 100, h: 100 }, [card], { x: 324, y: 20 }],
    ['a card over two in a row leaves them by the shortest way, here up', { x: 10, y: 10, w: 300, h: 150 }, [card, { left: 300, top: 0, right: 600, bottom: 200 }], { x: 10, y: -174 }],
    ['touching is free', { x: 300, y: 0, w: 100, h: 100 }, [card], { x: 300, y: 0 }],
  ] as const)('%s', (_name, rect, obstacles, spot) => {
    expect(clearSpot(rect, obstacles)).toEqual(spot);
  });
});
