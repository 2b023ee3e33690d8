// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { clampToRange, isDragDistance, parseFiniteNumber, scrubValue, settleScrub, type ScrubEnd } from './scrubLogic';

describe('scrubValue', () => {
  it.each([
    { name: 'one pixel is one unit', start: 100, delta: 37, min: undefined, max: undefined, value: 137 },
    { name: 'dragging left lowers the value', start: 100, delta: -37, min: undefined, max: undefined, value: 63 },
    { name: 'travel is rounded to whole pixels', start: 10, delta: 4.6, min: undefined, max: undefined, value: 15 },
    { name: 'the upper bound holds', start: 1590, delta: 40, min: 140, max: 1600, value: 1600 },
    { name: 'the lower bound holds', start: 150, delta: -40, min: 140, max: 1600, value: 140 },
    { name: 'a fractional start keeps its fraction without noise', start: 0.1, delta: 3, min: undefined, max: undefined, value: 3.1 },
    { name: 'a start past the bound is pulled inside', start: 2000, delta: 5, min: 0, max: 1600, value: 1600 },
  ])('$name', ({ start, delta, min, max, value }) => {
    expect(scrubValue(start, delta, min, max)).toBe(value);
  });
});

describe('drag threshold', () => {
  it.each([
    { delta: 3.9, drag: false },
    { delta: -3.9, drag: false },
    { delta: 4, drag: true },
    { delta: -4, drag: true },
  ])('$delta px is a drag: $drag', ({ delta, drag }) => {
    expect(isDragDistance(delta)).toBe(drag);
  });
});

describe('parseFiniteNumber and clampToRange', () => {
  it.each([
    { text: '12.5', parsed: 12.5 },
    { text: '-3', parsed: -3 },
    { text: '', parsed: null },
    { text: '   ', parsed: null },
    { text: 'abc', parsed: null },
    { text: 'Infinity', parsed: null },
  ])('"$text" holds $parsed', ({ text, parsed }) => {
    expect(parseFiniteNumber(text)).toBe(parsed);
  });

  it('clamps only against the bounds it is given', () => {
    expect(clampToRange(-5, 0)).toBe(0);
    expect(clampToRange(5000, undefined, 1600)).toBe(1600);
    expect(clampToRange(-5e9)).toBe(-5e9);
  });
});

describe('settleScrub', () => {
  const base: ScrubEnd = {
    committed: true,
    dragged: true,
    initial: 100,
    value: 137,
    previousPending: null,
    reportsScrub: true,
  };

  it.each([
    {
      name: 'a click focuses the field and keeps the typed text',
      end: { ...base, dragged: false, value: 100, previousPending: '12' },
      outcome: { pending: '12', report: null, focusInput: true },
    },
    {
      name: 'a drag reports its final value and drops the typed text',
      end: base,
      outcome: { pending: null, report: { value: 137 }, focusInput: false },
    },
    {
      name: 'a drag that ends where it began reports no change',
      end: { ...base, value: 100 },
      outcome: { pending: null, report: { value: null }, focusInput: false },
    },
    {
      name: 'without a listener the field shows the new value',
      end: { ...base, reportsScrub: false },
      outcome: { pending: '137', report: null, focusInput: false },
    },
    {
      name: 'without a listener an unchanged drag keeps the typed text',
      end: { ...base, reportsScrub: false, value: 100, previousPending: '99' },
      outcome: { pending: '99', report: null, focusInput: false },
    },
    {
      name: 'a cancelled drag reports no change and restores the text',
      end: { ...base, committed: false, previousPending: '42' },
      outcome: { pending: '42', report: { value: null }, focusInput: false },
    },
    {
      name: 'a cancelled drag without a listener only restores the text',
      end: { ...base, committed: false, reportsScrub: false },
      outcome: { pending: null, report: null, focusInput: false },
    },
  ])('$name', ({ end, outcome }) => {
    expect(settleScrub(end)).toEqual(outcome);
  });
});
