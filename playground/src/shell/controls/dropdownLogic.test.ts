// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  defaultActiveIndex,
  dropdownKeyAction,
  listPlacement,
  scrollTopToReveal,
  stepEnabledIndex,
  typeaheadSearch,
  type DropdownOption,
  type KeyPress,
} from './dropdownLogic';

const fruit: DropdownOption[] = [
  { value: 'apple', label: 'Apple' },
  { value: 'apricot', label: 'Apricot', disabled: true },
  { value: 'avocado', label: 'Avocado' },
  { value: 'banana', label: 'Banana' },
  { value: 'blueberry', label: 'Blueberry' },
  { value: 'cherry', label: 'Cherry', disabled: true },
];

describe('active option', () => {
  it.each([
    { name: 'down skips a disabled option', from: 0, step: 1 as const, to: 2 },
    { name: 'up skips a disabled option', from: 2, step: -1 as const, to: 0 },
    { name: 'down on the last enabled option stays', from: 4, step: 1 as const, to: 4 },
    { name: 'up on the first option stays', from: 0, step: -1 as const, to: 0 },
    { name: 'down with none active starts at the first', from: -1, step: 1 as const, to: 0 },
    { name: 'up with none active starts at the last enabled', from: -1, step: -1 as const, to: 4 },
  ])('$name', ({ from, step, to }) => {
    expect(stepEnabledIndex(fruit, from, step)).toBe(to);
  });

  it.each([
    { name: 'the selected option', value: 'banana', index: 3 },
    { name: 'the first enabled one when the selected is disabled', value: 'cherry', index: 0 },
    { name: 'the first enabled one when nothing is selected', value: '', index: 0 },
  ])('a list opens on $name', ({ value, index }) => {
    expect(defaultActiveIndex(fruit, value)).toBe(index);
  });

  it('a list of disabled options has nothing to make active', () => {
    const closed = [{ value: 'x', label: 'X', disabled: true }];
    expect(defaultActiveIndex(closed, 'x')).toBe(-1);
    expect(stepEnabledIndex(closed, -1, 1)).toBe(-1);
  });
});

describe('typeaheadSearch', () => {
  it('typing one letter three times cycles through the options that begin with it', () => {
    const first = typeaheadSearch(fruit, null, 'a', 1000, 0);
    const second = typeaheadSearch(fruit, first.buffer, 'a', 1200, first.index);
    const third = typeaheadSearch(fruit, second.buffer, 'a', 1400, second.index);
    expect([first.index, second.index, third.index]).toEqual([2, 0, 2]);
  });

  it('two different letters in quick succession find an option that begins with both', () => {
    const first = typeaheadSearch(fruit, null, 'b', 1000, 0);
    const second = typeaheadSearch(fruit, first.buffer, 'L', 1300, first.index);
    expect(second.buffer.text).toBe('bl');
    expect(second.index).toBe(4);
  });

  it('a pause of 700 ms starts a new search', () => {
    const first = typeaheadSearch(fruit, null, 'b', 1000, 0);
    const later = typeaheadSearch(fruit, first.buffer, 'a', 1700, first.index);
    expect(later.buffer.text).toBe('a');
    expect(later.index).toBe(0);
  });

  it.each([
    { name: 'a disabled option is never found', character: 'c', index: -1 },
    { name: 'an unknown letter finds nothing', character: 'z', index: -1 },
  ])('$name', ({ character, index }) => {
    expect(typeaheadSearch(fruit, null, character, 0, 0).index).toBe(index);
  });

  it('a search of a longer text starts from the first option, not the active one', () => {
    const first = typeaheadSearch(fruit, null, 'a', 0, 4);
    expect(typeaheadSearch(fruit, first.buffer, 'v', 100, 4).index).toBe(2);
  });
});

describe('dropdownKeyAction', () => {
  const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
    key,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    isComposing: false,
    ...extra,
  });

  it.each([
    { name: 'Tab while open chooses and moves on', key: press('Tab'), open: true, kind: 'choose-and-leave' },
    { name: 'Tab while closed is the browser\'s', key: press('Tab'), open: false, kind: null },
    { name: 'Escape while open closes', key: press('Escape'), open: true, kind: 'close' },
    { name: 'Escape while closed passes on', key: press('Escape'), open: false, kind: null },
    { name: 'Home', key: press('Home'), open: false, kind: 'first' },
    { name: 'End', key: press('End'), open: true, kind: 'last' },
    { name: 'Arrow Down', key: press('ArrowDown'), open: false, kind: 'next' },
    { name: 'Arrow Up', key: press('ArrowUp'), open: true, kind: 'previous' },
    { name: 'Enter', key: press('Enter'), open: true, kind: 'choose-or-open' },
    { name: 'Space', key: press(' '), open: false, kind: 'choose-or-open' },
    { name: 'Alt with Arrow Down still opens', key: press('ArrowDown', { altKey: true }), open: false, kind: 'next' },
    { name: 'Alt with Arrow Up is ignored', key: press('ArrowUp', { altKey: true }), open: true, kind: null },
    { name: 'Alt with a letter is ignored', key: press('a', { altKey: true }), open: true, kind: null },
    { name: 'Alt does not stop Escape', key: press('Escape', { altKey: true }), open: true, kind: 'close' },
    { name: 'Control is left to shortcuts', key: press('ArrowDown', { ctrlKey: true }), open: true, kind: null },
    { name: 'Command is left to shortcuts', key: press('Escape', { metaKey: true }), open: true, kind: null },
    { name: 'keys while composing are the input method\'s', key: press('Enter', { isComposing: true }), open: true, kind: null },
    { name: 'a named key that is no character', key: press('F2'), open: true, kind: null },
  ])('$name', ({ key, open, kind }) => {
    expect(dropdownKeyAction(key, open)?.kind ?? null).toBe(kind);
  });

  it('a single character, even outside the basic plane, types ahead', () => {
    expect(dropdownKeyAction(press('é'), false)).toEqual({ kind: 'typeahead', character: 'é' });
    expect(dropdownKeyAction(press('😀'), true)).toEqual({ kind: 'typeahead', character: '😀' });
  });
});

describe('listPlacement', () => {
  const viewport = { left: 0, top: 0, right: 1000, bottom: 800 };
  const button = (left: number, top: number, width = 120, height = 35) => ({
    left,
    top,
    right: left + width,
    bottom: top + height,
  });

  it('opens below a button with room, at least 168 px wide, 6 px away', () => {
    expect(listPlacement(button(100, 100), viewport, 200, 'bottom')).toEqual({
      left: 100,
      top: 141,
      width: 168,
      maxHeight: 320,
      above: false,
    });
  });

  it('opens above when the room below is too small and the room above larger', () => {
    const placement = listPlacement(button(100, 700), viewport, 200, 'bottom');
    expect(placement).toMatchObject({ above: true, maxHeight: 320, top: 700 - 6 - 202 });
  });

  it('stays below when neither side has enough room but below has more', () => {
    const placement = listPlacement(button(100, 300), { ...viewport, bottom: 700 }, 600, 'bottom');
    expect(placement).toMatchObject({ above: false, maxHeight: 320 });
    const cramped = listPlacement(button(100, 200), { ...viewport, bottom: 480 }, 600, 'bottom');
    expect(cramped).toMatchObject({ above: false, maxHeight: 480 - 235 - 16 });
  });

  it('side "top" prefers above whenever it fits', () => {
    expect(listPlacement(button(100, 400), viewport, 100, 'top')).toMatchObject({ above: true, top: 400 - 6 - 102 });
  });

  it('side "top" goes below when above is both too small and smaller', () => {
    expect(listPlacement(button(100, 50), viewport, 100, 'top')).toMatchObject({ above: false, top: 91 });
  });

  it('a wide button gives its own width', () => {
    expect(listPlacement(button(100, 100, 300), viewport, 40, 'bottom')?.width).toBe(300);
  });

  it('keeps the list 10 px inside the right edge and no wider than the viewport less 20 px', () => {
    expect(listPlacement(button(950, 100, 40), viewport, 40, 'bottom')?.left).toBe(1000 - 10 - 168);
    const narrow = listPlacement(button(0, 100, 40), { ...viewport, right: 150 }, 40, 'bottom');
    expect(narrow).toMatchObject({ width: 130, left: 10 });
  });

  it('uses the visual viewport offsets', () => {
    const visual = { left: 200, top: 300, right: 600, bottom: 700 };
    expect(listPlacement(button(150, 320), visual, 40, 'bottom')).toMatchObject({ left: 210, top: 361 });
  });

  it.each([
    { name: 'a button without height', box: { left: 10, top: 100, right: 100, bottom: 100 } },
    { name: 'a button wholly above the viewport', box: button(10, -60) },
    { name: 'a button wholly below the viewport', box: button(10, 800) },
  ])('closes for $name', ({ box }) => {
    expect(listPlacement(box, viewport, 100, 'bottom')).toBeNull();
  });
});

describe('scrollTopToReveal', () => {
  it.each([
    { name: 'an option in view leaves the scroll alone', scrollTop: 40, itemTop: 80, scrolled: 40 },
    { name: 'an option above the view scrolls up to it', scrollTop: 100, itemTop: 60, scrolled: 60 },
    { name: 'an option below the view scrolls just enough', scrollTop: 0, itemTop: 300, scrolled: 300 + 32 - 200 },
  ])('$name', ({ scrollTop, itemTop, scrolled }) => {
    expect(scrollTopToReveal(scrollTop, 200, itemTop, 32)).toBe(scrolled);
  });
});
