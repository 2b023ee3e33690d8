// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildBoard, buildColumn, buildDocument, buildEdge, buildMaterial, buildPlacement, byId } from '../model/testing';
import { generateDataset } from './benchmarkDataset';

// Three cards: a note, a stacked excerpt taken from it, and a quote; one
// connection ends at a column, which is never copied.
const demoBoard = buildDocument({
  version: 2,
  objects: byId(
    buildMaterial('note', 'm1'),
    buildMaterial('note', 'm2', { sourceId: 'm1' }),
    buildMaterial('note', 'm3'),
  ),
  placements: [
    buildPlacement('p1', 'm1', { x: 10, y: 20 }),
    buildPlacement('p2', 'm2', { x: 300, y: 20, stackId: 's1' }),
    buildPlacement('p3', 'm3', { x: 600, y: 20, groupId: 'g1' }),
  ],
  edges: [buildEdge('e1', 'p1', 'p2'), buildEdge('e2', 'p2', 'p3'), buildEdge('e3', 'p1', 'c1')],
  sections: [buildColumn('c1', [])],
  boards: { other: buildBoard() },
});

describe('generateDataset', () => {
  it.each([0, 2, 3])('gives a copy of the demo board itself for %i placements', (count) => {
    const dataset = generateDataset(demoBoard, count);
    expect(dataset).toEqual(demoBoard);
    expect(dataset).not.toBe(demoBoard);
  });

  it('completes the first copy and starts the second one beside it', () => {
    const dataset = generateDataset(demoBoard, 4);
    expect(dataset.placements.map((placement) => [placement.id, placement.objectId, placement.x, placement.y])).toEqual([
      ['p1-0', 'm1-0', 10, 20],
      ['p2-0', 'm2-0', 300, 20],
      ['p3-0', 'm3-0', 600, 20],
      ['p1-1', 'm1-1', 2410, 20],
    ]);
    expect(dataset.placements[1]?.stackId).toBe('s1-0');
    expect(dataset.placements[2]?.groupId).toBe('g1');
    expect(dataset.edges.map((edge) => [edge.id, edge.from, edge.to])).toEqual([
      ['e1-0', 'p1-0', 'p2-0'],
      ['e2-0', 'p2-0', 'p3-0'],
    ]);
  });

  it('copies each card material with its source, beside the demo materials and boards', () => {
    const dataset = generateDataset(demoBoard, 5);
    expect(Object.keys(dataset.objects)).toEqual(['m1', 'm2', 'm3', 'm1-0', 'm2-0', 'm3-0', 'm1-1', 'm2-1']);
    expect(dataset.objects['m2-1']).toMatchObject({ id: 'm2-1', sourceId: 'm1-1' });
    expect(dataset.objects.m2).toEqual(demoBoard.objects.m2);
    expect(dataset.edges.map((edge) => edge.id)).toEqual(['e1-0', 'e2-0', 'e1-1']);
    expect(dataset.boards).toEqual(demoBoard.boards);
  });

  it('lays the copies out row by row on a square-ish grid', () => {
    const dataset = generateDataset(demoBoard, 9);
    const firstOfEachCopy = dataset.placements.filter((placement) => placement.objectId.startsWith('m1-'));
    expect(firstOfEachCopy.map((placement) => [placement.x, placement.y])).toEqual([
      [10, 20],
      [2410, 20],
      [10, 2020],
    ]);
  });
});
