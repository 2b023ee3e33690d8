// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildBoard, buildColumn, buildDocument, buildEdge, buildMaterial, buildPlacement, buildSection, byId } from '../../model/testing';
import { LINE_COLOR, LINE_COLOR_ON_DARK, boardScene } from './boardScene';

const materials = byId(buildMaterial('note', 'a'), buildMaterial('note', 'b'), buildMaterial('note', 'c'), buildMaterial('note', 'gone'));

function sceneOf(board: Partial<Parameters<typeof buildBoard>[0]>, trash: Record<string, string> = {}) {
  const document = buildDocument({ version: 2, objects: materials, trash, boards: { b1: buildBoard(board) } });
  return boardScene(document, 'b1');
}

describe('read-only board scene', () => {
  it('draws one card a stack, none for trashed or collapsed ones, and connections only between drawn ends', () => {
    const scene = sceneOf(
      {
        placements: [
          buildPlacement('p1', 'a', { stackId: 's' }),
          buildPlacement('p2', 'b', { stackId: 's' }),
          buildPlacement('p3', 'gone'),
          buildPlacement('p4', 'c'),
        ],
        sections: [buildColumn('col', ['p4'], { collapsed: true }), buildSection('plain')],
        edges: [buildEdge('e1', 'p1', 'col', { label: 'feeds' }), buildEdge('e2', 'p3', 'p1')],
      },
      { gone: '2024-01-01T00:00:00Z' },
    );
    expect(scene?.cards.map((card) => card.placement.id)).toEqual(['p1']);
    expect(scene?.sections.map((entry) => [entry.section.id, entry.column])).toEqual([
      ['plain', false],
      ['col', true],
    ]);
    expect(scene?.edges.map((edge) => edge.id)).toEqual(['e1']);
    expect(scene?.empty).toBe(false);
  });

  it.each([
    ['nothing on it', {}, true],
    ['only a section', { sections: [buildSection('plain')] }, false],
    ['only a trashed card', { placements: [buildPlacement('p3', 'gone')] }, true],
  ])('calls a board with %s empty or not', (_name, board, empty) => {
    expect(sceneOf(board, { gone: '2024-01-01T00:00:00Z' })?.empty).toBe(empty);
  });

  it('draws lines light on a dark surface and dark otherwise', () => {
    expect(sceneOf({})?.lineColor).toBe(LINE_COLOR);
    expect(sceneOf({ appearance: { version: 1, surface: 'carbon', texture: 'dots', intensity: 0.2 } })?.lineColor).toBe(LINE_COLOR_ON_DARK);
  });
});
