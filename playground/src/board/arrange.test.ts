// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Placement } from '../model/document';
import { alignOrDistribute, resizePlacement, sizeFieldBounds, snapDragToGrid, snapGuides } from './arrange';
import { rotatedBounds } from './geometry';

function card(id: string, x: number, y: number, w = 100, h = 100, extra: Partial<Placement> = {}): Placement {
  return { id, objectId: `m-${id}`, x, y, w, h, rotation: 0, ...extra };
}

describe('alignOrDistribute', () => {
  it('aligns a group and a single card left, moving the group as one unit', () => {
    const placements = [
      card('g1', 300, 0, 100, 100, { groupId: 'g' }),
      card('g2', 450, 200, 100, 100, { groupId: 'g' }),
      card('single', 100, 400),
    ];
    expect(alignOrDistribute(placements, 'left')).toEqual(
      new Map([
        ['single', { x: 100 }],
        ['g1', { x: 100 }],
        ['g2', { x: 250 }],
      ]),
    );
  });

  it('aligns the members of an isolated group one by one', () => {
    const placements = [card('g1', 300, 0, 100, 100, { groupId: 'g' }), card('g2', 450, 200, 100, 100, { groupId: 'g' })];
    expect(alignOrDistribute(placements, 'left', false).get('g2')).toEqual({ x: 300 });
    // Grouped, the two form a single unit and nothing moves.
    expect(alignOrDistribute(placements, 'left').size).toBe(0);
  });

  it('spreads three cards with equal gaps, by rotated bounds', () => {
    const placements = [card('a', 0, 0), card('c', 500, 300), card('b', 100, 100)];
    expect(alignOrDistribute(placements, 'distributeY')).toEqual(
      new Map([
        ['a', { y: 0 }],
        ['b', { y: 150 }],
        ['c', { y: 300 }],
      ]),
    );
  });

  it('lays cards edge to edge from the first when their extents exceed the span', () => {
    const placements = [card('a', 0, 0, 300), card('b', 50, 0, 300), card('c', 100, 0, 300)];
    expect(alignOrDistribute(placements, 'distributeX')).toEqual(
      new Map([
        ['a', { x: 0 }],
        ['b', { x: 300 }],
        ['c', { x: 600 }],
      ]),
    );
  });

  it.each([
    ['one card', [card('a', 0, 0)], 'left'],
    ['two cards to distribute', [card('a', 0, 0), card('b', 300, 0)], 'distributeX'],
  ] as const)('changes nothing for %s', (_name, placements, mode) => {
    expect(alignOrDistribute(placements, mode).size).toBe(0);
  });
});

describe('resizePlacement', () => {
  it('grows an unrotated card from its fixed top-left corner, within the size bounds', () => {
    expect(resizePlacement(card('a', 10, 20, 200, 150), { x: 50, y: -10 }, false)).toEqual({ x: 10, y: 20, w: 250, h: 140 });
    expect(resizePlacement(card('a', 10, 20, 200, 150), { x: -500, y: 5000 }, false)).toMatchObject({ w: 140, h: 1600 });
  });

  it('keeps the aspect ratio along the diagonal, stopping at 140 wide', () => {
    const grown = resizePlacement(card('a', 0, 0, 200, 100), { x: 100, y: 50 }, true);
    expect(grown.w).toBeCloseTo(300, 9);
    expect(grown.h).toBeCloseTo(150, 9);
    const shrunk = resizePlacement(card('a', 0, 0, 200, 100), { x: -180, y: -90 }, true);
    expect(shrunk.w).toBeCloseTo(240, 9);
    expect(shrunk.h).toBeCloseTo(120, 9);
  });

  it('grows a card turned by 90 degrees in screen height when dragged sideways, its drawn top-left corner fixed', () => {
    // Sideways along the card's own width, which a quarter turn draws upright.
    const turned = card('a', 0, 0, 200, 150, { rotation: 90 });
    const resized = resizePlacement(turned, { x: 0, y: 60 }, false);
    expect(resized.w).toBeCloseTo(260, 9);
    expect(resized.h).toBeCloseTo(150, 9);
    const before = rotatedBounds(turned);
    const after = rotatedBounds({ ...resized, rotation: 90 });
    expect(after.bottom - after.top).toBeCloseTo(before.bottom - before.top + 60, 9);
    // The corner that was the card's own top-left stays where it was drawn: with a
    // quarter turn clockwise that is the drawn box's top-right.
    expect(after.right).toBeCloseTo(before.right, 9);
    expect(after.top).toBeCloseTo(before.top, 9);
  });

  it('widens the numeric field bounds to hold a value already outside them', () => {
    expect(sizeFieldBounds(100, 140)).toEqual({ min: 100, max: 1600 });
    expect(sizeFieldBounds(2000, 140)).toEqual({ min: 140, max: 2000 });
  });
});

describe('snapGuides', () => {
  const still = card('still', 0, 0, 100, 100);
  const moving = card('moving', 300, 300, 100, 100);

  it('finds a guide only within 6 screen pixels, whatever the zoom', () => {
    for (const zoom of [0.5, 1, 2]) {
      const within = snapGuides([still, moving], new Map([['moving', { x: 5.9 / zoom, y: 150 }]]), zoom);
      expect(within.positions.get('moving')?.x).toBeCloseTo(0, 9);
      expect(within.guides).toEqual([{ x1: 0, y1: 0, x2: 0, y2: 250 }]);
      const beyond = snapGuides([still, moving], new Map([['moving', { x: 6 / zoom, y: 150 }]]), zoom);
      expect(beyond.positions.get('moving')).toEqual({ x: 6 / zoom, y: 150 });
      expect(beyond.guides).toEqual([]);
    }
  });

  it('ignores cards farther than 140 screen pixels across the axis', () => {
    const far = snapGuides([still, moving], new Map([['moving', { x: 3, y: 241 }]]), 1);
    expect(far.guides).toEqual([]);
  });

  it('snaps centres and far sides too, one guide per axis', () => {
    const snapped = snapGuides([still, moving], new Map([['moving', { x: 52, y: 103 }]]), 1);
    // The moving card's left line meets the still card's centre (50); its top the still card's bottom.
    expect(snapped.positions.get('moving')).toEqual({ x: 50, y: 100 });
    expect(snapped.guides).toHaveLength(2);
  });

  it('leaves positions unchanged when none of the dragged cards is visible', () => {
    const positions = new Map([['hidden', { x: 1, y: 2 }]]);
    expect(snapGuides([still], positions, 1)).toEqual({ positions, guides: [] });
  });
});

describe('snapDragToGrid', () => {
  it('moves the first position onto the 24 grid and the others with it', () => {
    const snapped = snapDragToGrid(
      new Map([
        ['a', { x: 37, y: -13 }],
        ['b', { x: 100, y: 100 }],
      ]),
    );
    expect(snapped.get('a')).toEqual({ x: 48, y: -24 });
    expect(snapped.get('b')).toEqual({ x: 111, y: 89 });
  });

  it('takes the first position with finite coordinates', () => {
    const snapped = snapDragToGrid(
      new Map([
        ['a', { x: Number.NaN, y: 0 }],
        ['b', { x: 25, y: 25 }],
      ]),
    );
    expect(snapped.get('b')).toEqual({ x: 24, y: 24 });
  });
});
