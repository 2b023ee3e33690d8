// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Point } from '../../board/geometry';
import { newDocument, type Id, type WorkspaceDocument } from '../../model/document';
import { buildMaterial, buildPlacement, byId } from '../../model/testing';
import { boardDrawing } from '../canvasCore';
import { flowDrag, type FlowDrag, type FlowDragInput } from './dragController';
import type { StackTarget } from './libraryElements';

const STACK_HOLD_MS = 700;

// Card a is dragged; b lies to its right, its centre at (500, 75).
const OVER_B: Point = { x: 500, y: 75 };
const CLEAR_OF_CARDS: Point = { x: 900, y: 700 };
// Lined up with no edge or centre of another card, so no guide snaps it.
const FAR_FROM_GUIDES: Point = { x: 37, y: 311 };

function board(snapToGrid: boolean): WorkspaceDocument {
  const cards = [
    ['a', 0, 0],
    ['b', 400, 0],
    ['c', 0, 1000],
  ] as const;
  return {
    ...newDocument(),
    snapToGrid,
    placements: cards.map(([id, x, y]) => buildPlacement(`p-${id}`, id, { x, y, w: 200, h: 150 })),
    objects: byId(...cards.map(([id]) => buildMaterial('source', id))),
  };
}

interface RigOptions {
  readonly alt?: boolean;
  readonly columnTakes?: boolean;
  readonly zoom?: number;
  readonly snapToGrid?: boolean;
}

/** A drag controller over a board of three cards, with every call it makes recorded and its hold timer run by hand. */
function dragRig({ alt = false, columnTakes = false, zoom = 1, snapToGrid = false }: RigOptions = {}) {
  const calls: unknown[][] = [];
  const stackTargets: (StackTarget | undefined)[] = [];
  const timers: { run: () => void; ms: number; cancelled: boolean }[] = [];
  const doc = board(snapToGrid);
  const drawing = boardDrawing(doc, []);
  const input: FlowDragInput = {
    doc,
    stackHoldMs: STACK_HOLD_MS,
    readViewport: () => ({ x: 0, y: 0, zoom }),
    start: () => calls.push(['start']),
    preview: (changes) => calls.push(['preview', changes]),
    finish: () => calls.push(['finish']),
    cancel: () => calls.push(['cancel']),
    dragSection: (ids, point, final, altHeld) => {
      calls.push(['dragSection', ids, point, final, altHeld]);
      return columnTakes;
    },
    dropStack: (ids, target) => calls.push(['dropStack', ids, target]),
    offerStack: (ids, target) => calls.push(['offerStack', ids, target]),
  };
  const drag = flowDrag({
    input: () => input,
    drawing: () => drawing,
    toBoard: (screen) => screen,
    altHeld: () => alt,
    showGuides: () => undefined,
    showStackTarget: (target) => stackTargets.push(target),
    later: (run, ms) => {
      const timer = { run, ms, cancelled: false };
      timers.push(timer);
      return () => {
        timer.cancelled = true;
      };
    },
  });
  const hold = () => {
    for (const timer of timers) if (!timer.cancelled) timer.run();
  };
  const named = (name: string) => calls.filter((call) => call[0] === name);
  return { drag, calls, named, stackTargets, timers, hold };
}

function moveTo(drag: FlowDrag, id: Id, position: Point, pointer: Point): void {
  drag.follow(pointer);
  drag.preview([{ type: 'position', id, position }]);
}

describe('the drop of cards dragged in the React Flow engine', () => {
  it.each([
    { name: 'rested on a card long enough stacks onto it', options: {}, held: true, aims: true, last: ['dropStack', ['p-a'], 'p-b'] },
    { name: 'released on a card too early offers the stack', options: {}, held: false, aims: true, last: ['offerStack', ['p-a'], 'p-b'] },
    { name: 'with Alt held neither stacks nor offers', options: { alt: true }, held: true, aims: false, last: undefined },
    { name: 'taken by a column neither stacks nor offers', options: { columnTakes: true }, held: true, aims: false, last: undefined },
  ])('$name, and finishes the drag as its last call', ({ options, held, aims, last }) => {
    const rig = dragRig(options);
    rig.drag.begin(['p-a'], true, { x: 100, y: 75 });
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, OVER_B);
    if (held) rig.hold();
    rig.drag.finish(OVER_B);

    const stackCalls = [...rig.named('dropStack'), ...rig.named('offerStack')];
    expect(stackCalls).toEqual(last === undefined ? [] : [last]);
    expect(rig.stackTargets.some((target) => target !== undefined)).toBe(aims);
    expect(rig.calls.at(-1)).toEqual(['finish']);
    expect(rig.named('dragSection').at(-1)).toEqual(['dragSection', ['p-a'], OVER_B, true, options.alt ?? false]);
  });

  it('neither stacks nor asks a column when the cards were dropped where they started', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a'], true, OVER_B);
    rig.drag.finish(OVER_B);
    expect(rig.calls).toEqual([['start'], ['finish']]);
  });

  it('leaves columns and stacks out of a drag of the selection rectangle', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a'], false, { x: 100, y: 75 });
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, OVER_B);
    rig.hold();
    rig.drag.finish(OVER_B);
    expect(rig.named('dragSection')).toEqual([]);
    expect(rig.stackTargets.filter(Boolean)).toEqual([]);
    expect(rig.calls.map((call) => call[0])).toEqual(['start', 'preview', 'finish']);
  });
});

describe('the stack target of a drag', () => {
  it('starts pending, becomes ready after the hold time, and is taken down when the pointer leaves the card', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a'], true, { x: 100, y: 75 });
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, OVER_B);
    moveTo(rig.drag, 'p-a', { x: 38, y: 311 }, { x: 501, y: 75 });
    expect(rig.timers.map((timer) => timer.ms)).toEqual([STACK_HOLD_MS]);
    rig.hold();
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, CLEAR_OF_CARDS);
    expect(rig.stackTargets).toEqual([{ id: 'p-b', ready: false }, { id: 'p-b', ready: true }, undefined]);
  });

  it('calls off the hold of a card the pointer left before it ran out', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a'], true, { x: 100, y: 75 });
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, OVER_B);
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, CLEAR_OF_CARDS);
    rig.hold();
    rig.drag.finish(CLEAR_OF_CARDS);
    expect(rig.timers.map((timer) => timer.cancelled)).toEqual([true]);
    expect(rig.stackTargets).toEqual([{ id: 'p-b', ready: false }, undefined]);
    expect(rig.named('offerStack')).toEqual([]);
  });
});

describe('the previews of a drag', () => {
  it.each([
    { name: '4 pixels is not yet a move', zoom: 1, position: { x: 4, y: 0 }, previews: 0 },
    { name: 'past 4 pixels is a move', zoom: 1, position: { x: 3, y: 3 }, previews: 1 },
    { name: 'the threshold is in screen pixels: 2.5 units at zoom 2 is a move', zoom: 2, position: { x: 2.5, y: 0 }, previews: 1 },
    { name: 'the threshold is in screen pixels: 6 units at zoom 0.5 is not', zoom: 0.5, position: { x: 6, y: 0 }, previews: 0 },
  ])('$name', ({ zoom, position, previews }) => {
    const rig = dragRig({ zoom });
    rig.drag.begin(['p-a'], false, { x: 0, y: 0 });
    rig.drag.preview([{ type: 'position', id: 'p-a', position }]);
    expect(rig.named('preview')).toHaveLength(previews);
  });

  it('keeps previewing once moved, even back within the threshold', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a'], false, { x: 0, y: 0 });
    rig.drag.preview([{ type: 'position', id: 'p-a', position: { x: 10, y: 0 } }]);
    rig.drag.preview([{ type: 'position', id: 'p-a', position: { x: 1, y: 0 } }]);
    expect(rig.named('preview')).toHaveLength(2);
  });

  it('holds the dragged cards the library reported no position for at their start, and ignores cards not dragged', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a', 'p-c'], false, { x: 0, y: 0 });
    rig.drag.preview([
      { type: 'position', id: 'p-a', position: FAR_FROM_GUIDES },
      { type: 'position', id: 'p-b', position: { x: 900, y: 900 } },
    ]);
    expect(rig.named('preview')).toEqual([['preview', { 'p-a': FAR_FROM_GUIDES, 'p-c': { x: 0, y: 1000 } }]]);
  });

  it.each([
    { name: 'snaps to the board grid when the board asks for it', snapToGrid: true, alt: false, x: 48 },
    { name: 'leaves the grid alone with Alt held', snapToGrid: true, alt: true, x: 37 },
    { name: 'leaves the grid alone on a board without it', snapToGrid: false, alt: false, x: 37 },
  ])('$name', ({ snapToGrid, alt, x }) => {
    const rig = dragRig({ snapToGrid, alt });
    rig.drag.begin(['p-a'], false, { x: 0, y: 0 });
    rig.drag.preview([{ type: 'position', id: 'p-a', position: { x: 37, y: 311 } }]);
    expect(rig.named('preview')[0]?.[1]).toMatchObject({ 'p-a': { x } });
  });
});

describe('a drag cancelled before its drop', () => {
  it('puts the cards back once, takes down the stack target, and ignores the previews and drop that follow', () => {
    const rig = dragRig();
    rig.drag.begin(['p-a'], true, { x: 100, y: 75 });
    moveTo(rig.drag, 'p-a', FAR_FROM_GUIDES, OVER_B);
    rig.drag.cancel();
    rig.drag.cancel();
    moveTo(rig.drag, 'p-a', { x: 60, y: 311 }, OVER_B);
    rig.hold();
    rig.drag.finish(OVER_B);
    expect(rig.named('cancel')).toHaveLength(1);
    expect(rig.named('preview')).toHaveLength(1);
    expect(rig.named('finish')).toEqual([]);
    expect(rig.stackTargets).toEqual([{ id: 'p-b', ready: false }, undefined]);
  });

  it('does nothing when no drag runs', () => {
    const rig = dragRig();
    rig.drag.cancel();
    expect(rig.calls).toEqual([]);
  });
});
