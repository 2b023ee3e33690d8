import type { NodeChange } from '@xyflow/react';
import { describe, expect, it } from 'vitest';
import { clientPoint, nextSelection, onBlankCanvas } from './cardInput';
import type { CardNode } from './libraryElements';

const select = (id: string, selected: boolean): NodeChange<CardNode> => ({ type: 'select', id, selected });

describe('the selection after the library reports select changes', () => {
  it.each([
    { name: 'adds a card after the ones selected', selected: ['a'], changes: [select('b', true)], next: ['a', 'b'] },
    { name: 'takes a card out', selected: ['a', 'b'], changes: [select('a', false)], next: ['b'] },
    { name: 'is unchanged when the card was already selected', selected: ['a', 'b'], changes: [select('b', true)], next: undefined },
    { name: 'is unchanged when an unselected card is deselected', selected: ['a'], changes: [select('c', false)], next: undefined },
    {
      name: 'is unchanged without select changes',
      selected: ['a'],
      changes: [{ type: 'position', id: 'a', position: { x: 1, y: 2 } } as NodeChange<CardNode>],
      next: undefined,
    },
    { name: 'empties when every card is deselected', selected: ['a', 'b'], changes: [select('a', false), select('b', false)], next: [] },
  ])('$name', ({ selected, changes, next }) => {
    expect(nextSelection(selected, changes)).toEqual(next);
  });
});

describe('where a double click landed', () => {
  function canvasWith(html: string): HTMLElement {
    const root = document.createElement('div');
    root.innerHTML = html;
    return root;
  }
  const page = canvasWith(
    '<div class="react-flow__pane"><span id="blank"></span><div class="react-flow__node"><span id="card"></span></div><button id="control"></button></div><span id="outside"></span>',
  );

  it.each([
    { target: 'blank', blank: true },
    { target: 'card', blank: false },
    { target: 'control', blank: false },
    { target: 'outside', blank: false },
  ])('on $target: blank canvas $blank', ({ target, blank }) => {
    expect(onBlankCanvas(page.querySelector(`#${target}`))).toBe(blank);
  });
});

describe('the screen point of a pointer event', () => {
  it('takes the touch that changed, which a lifted finger still reports', () => {
    const lifted = new TouchEvent('touchend', {
      touches: [],
      changedTouches: [{ clientX: 12, clientY: 34 } as Touch],
    });
    expect(clientPoint(lifted)).toEqual({ x: 12, y: 34 });
  });

  it('takes the mouse position otherwise', () => {
    expect(clientPoint(new MouseEvent('mouseup', { clientX: 5, clientY: 6 }))).toEqual({ x: 5, y: 6 });
  });
});
