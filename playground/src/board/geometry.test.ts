// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  type Bounds,
  boundsContainPoint,
  boundsOverlap,
  boundsWithin,
  growBounds,
  rectBounds,
  rotatedBounds,
  translateBounds,
  unionBounds,
  unionRotatedBounds,
} from './geometry';
import { box } from './testing';

function expectBoundsClose(actual: Bounds, expected: Bounds): void {
  expect(actual.left).toBeCloseTo(expected.left, 9);
  expect(actual.right).toBeCloseTo(expected.right, 9);
  expect(actual.top).toBeCloseTo(expected.top, 9);
  expect(actual.bottom).toBeCloseTo(expected.bottom, 9);
}

describe('rotatedBounds', () => {
  // A 200 by 100 card at (0, 0): centre (100, 50).
  const card = { x: 0, y: 0, w: 200, h: 100 };
  const halfDiagonal45 = (300 * Math.SQRT1_2) / 2;

  it.each([
    { name: 'missing rotation is 0', rotation: undefined, expected: box(0, 0, 200, 100) },
    { name: 'no rotation', rotation: 0, expected: box(0, 0, 200, 100) },
    { name: 'quarter turn swaps the sides about the centre', rotation: 90, expected: box(50, -50, 150, 150) },
    { name: 'negative quarter turn is the same box', rotation: -90, expected: box(50, -50, 150, 150) },
    { name: 'half turn is the stored box', rotation: 180, expected: box(0, 0, 200, 100) },
    {
      name: '45 degrees covers (w + h)/√2 both ways',
      rotation: 45,
      expected: box(100 - halfDiagonal45, 50 - halfDiagonal45, 100 + halfDiagonal45, 50 + halfDiagonal45),
    },
    { name: 'full turn plus a quarter', rotation: 450, expected: box(50, -50, 150, 150) },
  ])('$name', ({ rotation, expected }) => {
    expectBoundsClose(rotatedBounds(rotation === undefined ? card : { ...card, rotation }), expected);
  });

  it('keeps the centre of an offset card', () => {
    const bounds = rotatedBounds({ x: 30, y: -20, w: 40, h: 10, rotation: 90 });
    expectBoundsClose(bounds, box(45, -35, 55, 5));
  });
});

describe('containment and overlap', () => {
  const outer = box(0, 0, 100, 100);

  it.each([
    { name: 'strictly inside', inner: box(10, 10, 90, 90), within: true, overlap: true },
    { name: 'the same box', inner: box(0, 0, 100, 100), within: true, overlap: true },
    { name: 'touching the right edge from inside', inner: box(50, 10, 100, 20), within: true, overlap: true },
    { name: 'one unit past the bottom', inner: box(10, 10, 20, 101), within: false, overlap: true },
    { name: 'touching the right edge from outside', inner: box(100, 10, 150, 20), within: false, overlap: false },
    { name: 'touching at a corner only', inner: box(100, 100, 120, 120), within: false, overlap: false },
    { name: 'far away', inner: box(300, 300, 310, 310), within: false, overlap: false },
    { name: 'covering the outer box', inner: box(-10, -10, 110, 110), within: false, overlap: true },
  ])('$name', ({ inner, within, overlap }) => {
    expect(boundsWithin(inner, outer)).toBe(within);
    expect(boundsOverlap(inner, outer)).toBe(overlap);
    expect(boundsOverlap(outer, inner)).toBe(overlap);
  });

  it('judges a tilted card by what it covers', () => {
    // Unrotated the 80 by 20 card fits a 100-high frame; stood on end it pokes out at the top and bottom.
    const frame = rectBounds({ x: 0, y: 0, w: 100, h: 70 });
    const card = { x: 10, y: 25, w: 80, h: 20 };
    expect(boundsWithin(rotatedBounds(card), frame)).toBe(true);
    expect(boundsWithin(rotatedBounds({ ...card, rotation: 90 }), frame)).toBe(false);
  });

  it.each([90, 180, 270, -90])('keeps a card turned by %i degrees inside a frame it exactly fills', (rotation) => {
    const card = { x: 0, y: 0, w: 200, h: 100, rotation };
    const filled = rotation % 180 === 0 ? box(0, 0, 200, 100) : box(50, -50, 150, 150);
    expect(boundsWithin(rotatedBounds(card), filled)).toBe(true);
  });

  it.each([
    { point: { x: 0, y: 0 }, inside: true },
    { point: { x: 100, y: 50 }, inside: true },
    { point: { x: 100.01, y: 50 }, inside: false },
    { point: { x: 50, y: -0.01 }, inside: false },
  ])('point $point inside: $inside', ({ point, inside }) => {
    expect(boundsContainPoint(outer, point)).toBe(inside);
  });
});

describe('box arithmetic', () => {
  it('grows, shrinks and moves', () => {
    expect(growBounds(box(0, 0, 10, 10), 5)).toEqual(box(-5, -5, 15, 15));
    expect(growBounds(box(0, 0, 10, 10), -1)).toEqual(box(1, 1, 9, 9));
    expect(translateBounds(box(0, 0, 10, 10), 3, -4)).toEqual(box(3, -4, 13, 6));
  });

  it('unites boxes, and nothing for no boxes', () => {
    expect(unionBounds([])).toBeUndefined();
    expect(unionBounds([box(0, 0, 10, 10)])).toEqual(box(0, 0, 10, 10));
    expect(unionBounds([box(0, 0, 10, 10), box(-5, 20, 3, 30), box(40, 2, 50, 4)])).toEqual(box(-5, 0, 50, 30));
  });

  it('unites the rotated bounds of items', () => {
    const union = unionRotatedBounds([
      { x: 0, y: 0, w: 200, h: 100, rotation: 90 },
      { x: 300, y: 0, w: 10, h: 10 },
    ]);
    expect(union).toEqual(box(50, -50, 310, 150));
  });
});
