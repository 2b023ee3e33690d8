// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Bounds } from '../board/geometry';
import { cardRegion, menuShiftInside, nextRegion, regionHolds } from './canvasCore';

const CANVAS: Bounds = { left: 0, top: 0, right: 800, bottom: 600 };

function box(left: number, top: number, width: number, height: number): Bounds {
  return { left, top, right: left + width, bottom: top + height };
}

describe('a canvas menu kept inside the canvas', () => {
  it.each([
    { name: 'stays below its button where it fits', menu: box(300, 100, 180, 200), button: box(440, 60, 30, 30), shift: { x: 0, y: 0 } },
    // Above: its bottom 4 pixels over the button's top.
    { name: 'opens above its button near the bottom', menu: box(300, 500, 180, 200), button: box(440, 460, 30, 30), shift: { x: 0, y: -244 } },
    { name: 'is pushed up from the bottom when there is no room above either', menu: box(300, 120, 180, 560), button: box(440, 80, 30, 30), shift: { x: 0, y: -88 } },
    { name: 'keeps 8 pixels from the left edge', menu: box(-50, 100, 180, 200), button: box(90, 60, 30, 30), shift: { x: 58, y: 0 } },
    { name: 'keeps 8 pixels from the right edge', menu: box(700, 100, 180, 200), button: box(840, 60, 30, 30), shift: { x: -88, y: 0 } },
    { name: 'keeps 8 pixels from the top edge', menu: box(300, -40, 180, 200), button: box(440, -80, 30, 30), shift: { x: 0, y: 48 } },
  ])('$name', ({ menu, button, shift }) => {
    expect(menuShiftInside(menu, button, CANVAS)).toEqual(shift);
  });
});

describe('the region of cards an engine keeps in the page', () => {
  const size = { width: 800, height: 600 };
  const region = cardRegion({ x: 0, y: 0, zoom: 1 }, size);

  it('reaches a quarter of the view beyond each side', () => {
    expect(region).toEqual({ left: -200, top: -150, right: 1000, bottom: 750 });
  });

  it.each([
    { name: 'a small zoom in about the centre', view: { x: -40, y: -30, zoom: 1.1 }, holds: true },
    { name: 'a pan within the margin', view: { x: -190, y: 140, zoom: 1 }, holds: true },
    { name: 'a pan past the margin', view: { x: -210, y: 0, zoom: 1 }, holds: false },
    { name: 'a zoom out past the margin', view: { x: 100, y: 75, zoom: 0.6 }, holds: false },
    { name: 'a zoom in to a ninth of the area or less', view: { x: -1200, y: -900, zoom: 4 }, holds: false },
  ])('is kept for $name: $holds', ({ view, holds }) => {
    expect(regionHolds(region, view, size)).toBe(holds);
  });

  it('stays the same region while it holds, and takes in the earlier one when a zoom out leaves it', () => {
    expect(nextRegion(region, { x: -40, y: -30, zoom: 1.1 }, size)).toBe(region);
    const wider = nextRegion(region, { x: 100, y: 75, zoom: 0.6 }, size);
    expect(wider).toEqual(cardRegion({ x: 100, y: 75, zoom: 0.6 }, size));
    // Back in and out again: the wider region serves the whole swing.
    expect(nextRegion(wider, { x: 0, y: 0, zoom: 1 }, size)).toBe(wider);
    expect(nextRegion(wider, { x: 100, y: 75, zoom: 0.6 }, size)).toBe(wider);
  });

  it.each([
    {
      name: 'a pan past the margin keeps the earlier region beside the new one',
      view: { x: -210, y: 0, zoom: 1 },
      expected: { left: -200, top: -150, right: 1210, bottom: 750 },
    },
    {
      name: 'a pan far away leaves the earlier region behind',
      view: { x: -5000, y: 0, zoom: 1 },
      expected: { left: 4800, top: -150, right: 6000, bottom: 750 },
    },
    {
      name: 'a zoom in to a ninth of the area starts afresh',
      view: { x: -1200, y: -900, zoom: 4 },
      expected: cardRegion({ x: -1200, y: -900, zoom: 4 }, size),
    },
  ])('renews it for $name', ({ view, expected }) => {
    expect(nextRegion(region, view, size)).toEqual(expected);
  });

  it('keeps the region through an easing zoom in, and gives it up once the zoom has settled', () => {
    const deepIn = { x: -1200, y: -900, zoom: 4 };
    expect(nextRegion(region, deepIn, size, 0, true)).toBe(region);
    // An easing zoom that leaves the region still grows it, keeping the earlier one.
    const out = { x: 100, y: 75, zoom: 0.6 };
    expect(nextRegion(region, out, size, 0, true)).toEqual(nextRegion(region, out, size));
    expect(nextRegion(region, deepIn, size, 0, false)).toEqual(cardRegion(deepIn, size));
  });

  it('keeps at least the least margin around the view', () => {
    const narrow = { width: 400, height: 300 };
    expect(cardRegion({ x: 0, y: 0, zoom: 1 }, narrow, 180)).toEqual({ left: -180, top: -180, right: 580, bottom: 480 });
    expect(regionHolds(cardRegion({ x: 0, y: 0, zoom: 1 }, narrow, 180), { x: -10, y: 0, zoom: 1 }, narrow, 180)).toBe(false);
  });
});
