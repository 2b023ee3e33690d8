// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Section } from '../model/document';
import { buildColumn, buildSection } from '../model/testing';
import {
  columnFromFrame,
  duplicateColumnX,
  editedSectionTitle,
  keyResizedColumn,
  moveSectionContents,
  nudgedSection,
  resizedSection,
} from './sections';
import { type TestCard, buildCanvasBoard, buildCard, geometryOf, placementById, sectionById } from './testing';

describe('moveSectionContents', () => {
  // The frame covers 0–400 × 0–300 and moves by (100, 50).
  const frame = buildSection('frame', { x: 0, y: 0, w: 400, h: 300 });
  const movedFrame = { ...frame, x: 100, y: 50 };

  function moveWith(cards: TestCard[], extra: { sections?: Section[]; trashed?: string[] } = {}, expanded?: string[]) {
    const board = buildCanvasBoard({ cards, sections: [frame, ...(extra.sections ?? [])], trashed: extra.trashed });
    return { board, moved: moveSectionContents(board, frame, movedFrame, expanded) };
  }

  it.each([
    { name: 'a card inside', card: { x: 10, y: 50, w: 100, h: 100 }, moves: true },
    { name: 'a card touching the bottom right corner from inside', card: { x: 300, y: 200, w: 100, h: 100 }, moves: true },
    { name: 'a card poking out by one unit', card: { x: 301, y: 200, w: 100, h: 100 }, moves: false },
    { name: 'a card outside', card: { x: 500, y: 0, w: 100, h: 100 }, moves: false },
    // Lying flat it fits (y 200–300); turned upright it covers y 175–325.
    { name: 'a card tilted out of the frame', card: { x: 0, y: 200, w: 150, h: 100, rotation: 90 }, moves: false },
    { name: 'a tilted card still inside', card: { x: 100, y: 100, w: 150, h: 100, rotation: 90 }, moves: true },
  ])('$name moves: $moves', ({ card, moves }) => {
    const { board, moved } = moveWith([buildCard('a', 'note', card)]);
    const before = placementById(board, 'a');
    expect(geometryOf(moved, 'a')).toEqual(
      moves ? { ...geometryOf(board, 'a'), x: before.x + 100, y: before.y + 50 } : geometryOf(board, 'a'),
    );
  });

  it('leaves a card in the Trash where it is', () => {
    const { board, moved } = moveWith([buildCard('a', 'note', { x: 10, y: 10 }), buildCard('t', 'note', { x: 10, y: 10 })], {
      trashed: ['t'],
    });
    expect(placementById(moved, 't')).toBe(placementById(board, 't'));
    expect(geometryOf(moved, 'a')).toMatchObject({ x: 110, y: 60 });
  });

  it('moves a group only when all of it is inside', () => {
    const { moved } = moveWith([
      buildCard('in1', 'note', { x: 10, y: 10, w: 50, h: 50, groupId: 'inside' }),
      buildCard('in2', 'note', { x: 100, y: 10, w: 50, h: 50, groupId: 'inside' }),
      buildCard('half1', 'note', { x: 10, y: 200, w: 50, h: 50, groupId: 'half' }),
      buildCard('half2', 'note', { x: 380, y: 200, w: 50, h: 50, groupId: 'half' }),
    ]);
    expect(['in1', 'in2', 'half1', 'half2'].map((id) => geometryOf(moved, id).x)).toEqual([110, 200, 10, 380]);
  });

  it('judges a stack by its drawn members and moves all of it', () => {
    const cards = [
      buildCard('head', 'note', { x: 10, y: 10, w: 50, h: 50, stackId: 's' }),
      buildCard('away', 'note', { x: 900, y: 900, w: 50, h: 50, stackId: 's' }),
    ];
    const { moved: collapsed } = moveWith(cards);
    expect(geometryOf(collapsed, 'head')).toMatchObject({ x: 110, y: 60 });
    expect(geometryOf(collapsed, 'away')).toMatchObject({ x: 1000, y: 950 });
    const { board, moved: expanded } = moveWith(cards, {}, ['s']);
    expect(expanded).toBe(board);
  });

  it('carries smaller sections inside it, and a column with its members through the layout', () => {
    const inner = buildSection('inner', { x: 50, y: 50, w: 100, h: 100 });
    const sameSize = buildSection('twin', { x: 0, y: 0, w: 400, h: 300 });
    const column = buildColumn('column', ['member'], { x: 150, y: 0, w: 240, h: 10 });
    const outside = buildSection('outside', { x: 350, y: 250, w: 100, h: 100 });
    const { board, moved } = moveWith([buildCard('member', 'file', { x: 5000, y: 5000, h: 100 })], {
      sections: [inner, sameSize, column, outside],
    });
    expect(sectionById(moved, 'inner')).toMatchObject({ x: 150, y: 100 });
    expect(sectionById(moved, 'twin')).toBe(sameSize);
    // Drawn 170 high it fits the frame; its stored height stays.
    expect(sectionById(moved, 'column')).toMatchObject({ x: 250, y: 50, h: 10 });
    expect(placementById(moved, 'member')).toBe(placementById(board, 'member'));
    expect(sectionById(moved, 'outside')).toBe(outside);
    // The frame itself is the caller's to replace.
    expect(sectionById(moved, 'frame')).toBe(frame);
  });

  it('leaves a column that is drawn taller than the frame', () => {
    const column = buildColumn('column', ['a', 'b'], { x: 150, y: 0, w: 240, h: 10 });
    const { moved } = moveWith([buildCard('a', 'file', { h: 150 }), buildCard('b', 'file', { h: 150 })], {
      sections: [column],
    });
    expect(sectionById(moved, 'column')).toBe(column);
  });

  it('measures a free checklist by its drawn height', () => {
    const { moved } = moveWith([
      buildCard('list', 'checklist', { x: 0, y: 250, w: 310, h: 40 }, { items: [{ id: 'i', text: 'milk', checked: false }] }),
    ]);
    // Drawn 118 high, it reaches 368: outside.
    expect(geometryOf(moved, 'list')).toMatchObject({ x: 0, y: 250 });
  });

  it('gives the same board when nothing moves or there is nothing inside', () => {
    const { board } = moveWith([buildCard('a', 'note', { x: 10, y: 10 })]);
    expect(moveSectionContents(board, frame, { ...frame, w: 900 })).toBe(board);
    const empty = buildCanvasBoard({ cards: [buildCard('far', 'note', { x: 900 })], sections: [frame] });
    expect(moveSectionContents(empty, frame, movedFrame)).toBe(empty);
  });

  it('never lets frames carry each other round', () => {
    // Two frames covering each other exactly: neither is smaller, so neither carries the other.
    const twin = buildSection('twin', { x: 0, y: 0, w: 400, h: 300 });
    const board = buildCanvasBoard({ cards: [buildCard('a', 'note', { x: 10, y: 10 })], sections: [frame, twin] });
    const moved = moveSectionContents(board, twin, { ...twin, x: 100, y: 50 });
    expect(sectionById(moved, 'frame')).toBe(frame);
    expect(geometryOf(moved, 'a')).toMatchObject({ x: 110, y: 60 });
  });
});

describe('columnFromFrame', () => {
  const frame = buildSection('frame', { x: 0, y: 0, w: 200, h: 400, title: 'Ideas' });
  const cards = [
    buildCard('lower', 'note', { x: 10, y: 200, w: 100, h: 100 }),
    buildCard('upper', 'note', { x: 10, y: 50, w: 100, h: 100 }),
    buildCard('grouped', 'note', { x: 10, y: 10, w: 20, h: 20, groupId: 'g' }),
    buildCard('stacked', 'note', { x: 10, y: 10, w: 20, h: 20, stackId: 's' }),
    buildCard('binned', 'note', { x: 10, y: 10, w: 20, h: 20 }),
    buildCard('member', 'note', { x: 10, y: 10, w: 20, h: 20 }),
    buildCard('poking', 'note', { x: 150, y: 10, w: 100, h: 20 }),
  ];

  it('makes a column of the loose cards inside, in reading order, at least the minimum width', () => {
    const board = buildCanvasBoard({
      cards,
      sections: [frame, buildColumn('other', ['member'], { x: 900 })],
      trashed: ['binned'],
    });
    expect(columnFromFrame(board, 'frame')).toEqual({ ...frame, w: 240, layout: 'vertical', children: ['upper', 'lower'] });
  });

  it('gives none for a column or a missing section', () => {
    const board = buildCanvasBoard({ cards, sections: [buildColumn('c', [])] });
    expect(columnFromFrame(board, 'c')).toBeUndefined();
    expect(columnFromFrame(board, 'missing')).toBeUndefined();
  });
});

describe('duplicateColumnX', () => {
  // An empty column at 0–300 × 0–132; the copy starts at 338, its clearance span 314–662.
  const column = buildColumn('c', [], { x: 0, y: 0, w: 300 });

  it.each([
    { name: 'nothing beside it', cards: [], x: 338 },
    { name: 'a card just outside the clearance', cards: [buildCard('a', 'note', { x: 300, y: 0, w: 14, h: 10 })], x: 338 },
    { name: 'a card within the clearance', cards: [buildCard('a', 'note', { x: 300, y: 0, w: 15, h: 10 })], x: 353 },
    { name: 'a card in the way', cards: [buildCard('a', 'note', { x: 400, y: 50, w: 100, h: 100 })], x: 538 },
    {
      name: 'cards in a row, checked from left to right',
      cards: [
        buildCard('second', 'note', { x: 850, y: 0, w: 100, h: 100 }),
        buildCard('first', 'note', { x: 400, y: 50, w: 100, h: 100 }),
      ],
      x: 988,
    },
    { name: 'a card below the band', cards: [buildCard('a', 'note', { x: 400, y: 132, w: 100, h: 100 })], x: 338 },
    { name: 'a card in the Trash', cards: [buildCard('binned', 'note', { x: 400, y: 0, w: 100, h: 100 })], x: 338 },
  ])('$name: x $x', ({ cards, x }) => {
    const board = buildCanvasBoard({ cards, sections: [column], trashed: ['binned'] });
    expect(duplicateColumnX(board, 'c')).toBe(x);
  });

  it('steps past sections too, and uses the drawn height of the column', () => {
    const frame = buildSection('frame', { x: 400, y: 150, w: 100, h: 100 });
    const tall = buildColumn('c', ['m'], { x: 0, y: 0, w: 300, h: 10 });
    const board = buildCanvasBoard({ cards: [buildCard('m', 'file', { h: 100 })], sections: [tall, frame] });
    // Drawn 170 high, the column's band reaches the frame at 150.
    expect(duplicateColumnX(board, 'c')).toBe(538);
    expect(duplicateColumnX(board, 'frame')).toBeUndefined();
  });
});

describe('section edits on the canvas', () => {
  const frame = buildSection('f', { x: 100, y: 50, w: 400, h: 300, title: 'Sources' });
  const column = buildColumn('c', [], { x: 0, y: 0, w: 280, h: 132, title: 'Claims' });

  it.each([
    { name: 'a frame grows both ways', section: frame, dx: 30, dy: 20, expected: { w: 430, h: 320 } },
    { name: 'a frame stops at its minimum size', section: frame, dx: -500, dy: -500, expected: { w: 220, h: 150 } },
    { name: 'a column changes only its width', section: column, dx: 30, dy: 90, expected: { w: 310, h: 132 } },
    { name: 'a column stops at 240 wide', section: column, dx: -100, dy: 0, expected: { w: 240, h: 132 } },
  ])('resizing: $name', ({ section, dx, dy, expected }) => {
    const resized = resizedSection(section, dx, dy);
    expect({ w: resized.w, h: resized.h }).toEqual(expected);
    expect({ x: resized.x, y: resized.y }).toEqual({ x: section.x, y: section.y });
  });

  it.each([
    { key: 'ArrowLeft', large: false, expected: { x: 99, y: 50 } },
    { key: 'ArrowDown', large: true, expected: { x: 100, y: 60 } },
    { key: 'Enter', large: false, expected: undefined },
  ])('the move button moves by $key (large $large)', ({ key, large, expected }) => {
    const moved = nudgedSection(frame, key, large);
    expect(moved === undefined ? undefined : { x: moved.x, y: moved.y }).toEqual(expected);
  });

  it.each([
    { section: column, key: 'ArrowRight', large: false, expected: 288 },
    { section: column, key: 'ArrowLeft', large: true, expected: 256 },
    { section: { ...column, w: 245 }, key: 'ArrowLeft', large: false, expected: 240 },
    { section: column, key: 'ArrowUp', large: false, expected: undefined },
    { section: frame, key: 'ArrowRight', large: false, expected: undefined },
  ])('the resize handle of $section.id takes $key (large $large)', ({ section, key, large, expected }) => {
    expect(keyResizedColumn(section, key, large)?.w).toBe(expected);
  });

  it.each([
    { section: frame, draft: '  Field notes ', expected: 'Field notes' },
    { section: frame, draft: '   ', expected: 'Section' },
    { section: column, draft: '', expected: 'Column' },
    { section: frame, draft: ' Sources ', expected: undefined },
    { section: frame, draft: 'x'.repeat(120), expected: 'x'.repeat(100) },
  ])('a title edit of $section.id to "$draft" stores $expected', ({ section, draft, expected }) => {
    expect(editedSectionTitle(section, draft)).toBe(expected);
  });
});
