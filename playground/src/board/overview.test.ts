// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Board, WorkspaceDocument } from '../model/document';
import type { Material } from '../model/material';
import {
  buildDocument,
  buildEdge,
  buildMaterial,
  buildPlacement,
  buildRevision,
  buildSection,
  byId,
  buildBoard,
} from '../model/testing';
import {
  boardHasContent,
  boardThumbnail,
  materialMatches,
  outlineRows,
  overviewBoardIds,
  workspaceMaterials,
} from './overview';

const kTrashedAt = '2024-05-01T10:00:00.000Z';

/** A workspace whose current board "root" holds the given placements and materials. */
function rootWith(placements: Board['placements'], materials: Material[], extra: Partial<WorkspaceDocument> = {}) {
  return buildDocument({ placements: [...placements], objects: byId(...materials), ...extra });
}

describe('overviewBoardIds', () => {
  const project = buildBoard({ boardTitle: 'Project board' });
  const withProjects = (root: Partial<WorkspaceDocument>) =>
    buildDocument({
      boardTitle: '',
      ...root,
      boards: { b1: project, b2: project },
      projects: {
        p1: { id: 'p1', rootBoardId: 'b1', title: 'One' },
        p2: { id: 'p2', rootBoardId: 'b2', title: 'Two' },
      },
    });

  it.each([
    ['an untouched root has no tile', withProjects({}), [], ['b1', 'b2']],
    ['a titled root comes first when unused', withProjects({ boardTitle: 'Studio' }), [], ['root', 'b1', 'b2']],
    ['recent boards lead, in recent order', withProjects({ boardTitle: 'Studio' }), ['b2', 'root'], ['b2', 'root', 'b1']],
    ['unknown recent ids change nothing', withProjects({ boardTitle: 'Studio' }), ['gone', 'b1'], ['b1', 'root', 'b2']],
  ])('%s', (_name, document, recent, expected) => {
    expect(overviewBoardIds(document, recent)).toEqual(expected);
  });

  it('lists a board that roots two projects once', () => {
    const document = buildDocument({
      boards: { b1: project },
      projects: { p1: { id: 'p1', rootBoardId: 'b1', title: 'A' }, p2: { id: 'p2', rootBoardId: 'b1', title: 'B' } },
    });
    expect(overviewBoardIds(document, [])).toEqual(['root', 'b1']);
  });
});

describe('boardThumbnail', () => {
  it('fits a very wide card into the box, centred', () => {
    const document = rootWith([buildPlacement('p', 'm', { x: 0, y: 0, w: 10_000, h: 100 })], [buildMaterial('note', 'm')]);
    const [card] = boardThumbnail(document, 'root').cards;
    // k = 288 / 10000: the card spans the width inside the 16-unit margins.
    expect(card?.left).toBeCloseTo((16 / 320) * 100);
    expect(card?.width).toBeCloseTo((288 / 320) * 100);
    expect(card?.top! + card?.height! / 2).toBeCloseTo(50);
  });

  it('never enlarges a small board', () => {
    const document = rootWith([buildPlacement('p', 'm', { x: 500, y: 500, w: 32, h: 18 })], [buildMaterial('note', 'm')]);
    const [card] = boardThumbnail(document, 'root').cards;
    expect(card?.width).toBeCloseTo(10);
    expect(card?.height).toBeCloseTo(10);
    expect(card?.left).toBeCloseTo(45);
  });

  it('draws a board of sections only, and nothing for an empty board', () => {
    const sectioned = buildDocument({ sections: [buildSection('s', { x: 0, y: 0, w: 288, h: 152 })] });
    expect(boardThumbnail(sectioned, 'root').sections).toEqual([
      { id: 's', left: (16 / 320) * 100, top: (14 / 180) * 100, width: (288 / 320) * 100, height: (152 / 180) * 100 },
    ]);
    const empty = boardThumbnail(buildDocument(), 'root');
    expect([empty.sections, empty.lines, empty.cards]).toEqual([[], [], []]);
  });

  it('keeps the topmost cards and only lines between drawn ends', () => {
    const count = 30;
    const ids = Array.from({ length: count }, (_, index) => `c${index}`);
    const document = rootWith(
      ids.map((id, index) => buildPlacement(id, id, { x: index * 300 })),
      ids.map((id) => buildMaterial('note', id)),
      { edges: [buildEdge('hidden', 'c0', 'c29'), buildEdge('shown', 'c28', 'c29')] },
    );
    const miniature = boardThumbnail(document, 'root', true);
    expect(miniature.cards.map((card) => card.id)).toEqual(ids.slice(-24));
    expect(miniature.cards.every((card) => card.title === undefined)).toBe(true);
    expect(miniature.lines.map((line) => line.id)).toEqual(['shown']);
    const [line] = miniature.lines;
    expect(line?.angle).toBeCloseTo(0);
    expect(boardThumbnail(document, 'root').cards).toHaveLength(count);
  });

  it('describes each card: tone, title cards, swatch colour, pictures (filled slots too) without titles', () => {
    const materials = [
      buildMaterial('note', 'n', { tone: 'sage' }),
      buildMaterial('note', 't', { presentation: 'title' }),
      buildMaterial('swatch', 's', { color: '#112233' }),
      buildMaterial('image', 'i', { image: 'data:image/png;base64,AA==' }),
      buildMaterial('image', 'slot', { slot: true }),
      buildMaterial('image', 'filled', { slot: true, mediaHash: 'a'.repeat(64), mediaType: 'image/png' }),
    ];
    const document = rootWith(
      materials.map((material, index) => buildPlacement(material.id, material.id, { x: index * 300, rotation: index })),
      materials,
    );
    const cards = boardThumbnail(document, 'root').cards;
    expect(cards.map((card) => [card.id, card.tone, card.titleCard, card.color, card.image?.id, card.title, card.rotation])).toEqual([
      ['n', 'sage', false, undefined, undefined, 'n', 0],
      ['t', undefined, true, undefined, undefined, 't', 1],
      ['s', undefined, false, '#112233', undefined, 's', 2],
      ['i', undefined, false, undefined, 'i', undefined, 3],
      ['slot', undefined, false, undefined, undefined, 'slot', 4],
      ['filled', undefined, false, undefined, 'filled', undefined, 5],
    ]);
  });

  it('leaves out trashed cards, stack members behind the head and placements without a material', () => {
    const document = rootWith(
      [
        buildPlacement('head', 'a', { stackId: 'st' }),
        buildPlacement('member', 'b', { stackId: 'st' }),
        buildPlacement('trashed', 'c'),
        buildPlacement('orphan', 'missing'),
      ],
      [buildMaterial('note', 'a'), buildMaterial('note', 'b'), buildMaterial('note', 'c')],
      { trash: { c: kTrashedAt } },
    );
    expect(boardThumbnail(document, 'root').cards.map((card) => card.id)).toEqual(['head']);
  });

  it('reads the surface of a valid appearance only', () => {
    const dark = rootWith([], [], { appearance: { version: 1, surface: 'graphite', texture: 'solid', intensity: 0.2 } as never });
    const broken = rootWith([], [], { appearance: { surface: 'nowhere' } as never });
    expect(boardThumbnail(broken, 'root').appearance).toBeUndefined();
    expect(boardThumbnail(dark, 'root')).toMatchObject({ appearance: { surface: 'graphite' }, dark: true });
  });
});

describe('boardHasContent', () => {
  it.each([
    ['an empty board', buildBoard(), false],
    ['a board with a trashed card only', buildBoard({ placements: [buildPlacement('p', 'gone')] }), false],
    ['a board with a section', buildBoard({ sections: [buildSection('s')] }), true],
    ['a board with a live card', buildBoard({ placements: [buildPlacement('p', 'live')] }), true],
  ])('%s: %s', (_name, board, expected) => {
    const document = buildDocument({
      boards: { nested: board },
      objects: byId(buildMaterial('note', 'gone'), buildMaterial('note', 'live')),
      trash: { gone: kTrashedAt },
    });
    expect(boardHasContent(document, 'nested')).toBe(expected);
  });
});

describe('materialMatches', () => {
  const photo = buildMaterial('note', 'photo', { title: 'Photography' });
  const sourced = buildMaterial('source', 'src', { title: 'Lead', activeRevisionId: 'r1' });
  const checklist = buildMaterial('checklist', 'list', { title: 'Tasks', items: [{ id: 'i', text: 'Ring Éloïse', checked: false }] });
  const document = buildDocument({
    objects: byId(photo, sourced, checklist),
    sourceRevisions: byId(
      buildRevision('r1', 'src', {
        accessibility: { captions: { language: 'en', cues: [{ startMs: 0, endMs: 1, text: 'harbour lights' }] } },
      }),
    ),
  });
  const all = [photo, sourced, checklist];

  it.each([
    ['pho', ['photo']],
    ['-', []],
    ['', ['photo', 'src', 'list']],
    ['PHOTO graph', []],
    ['harb', ['src']],
    ['éloï ring', ['list']],
    ['ography', []],
  ])('query %j', (query, expected) => {
    expect(materialMatches(document, all, query).map((material) => material.id)).toEqual(expected);
  });
});

describe('workspaceMaterials', () => {
  it('lists live materials, or the Inbox newest first', () => {
    const document = buildDocument({
      objects: byId(buildMaterial('note', 'a'), buildMaterial('note', 'b'), buildMaterial('note', 'c')),
      trash: { b: kTrashedAt },
      inbox: ['a', 'b', 'c', 'missing'],
    });
    expect(workspaceMaterials(document, false).map((material) => material.id)).toEqual(['a', 'c']);
    expect(workspaceMaterials(document, true).map((material) => material.id)).toEqual(['c', 'a']);
  });
});

describe('outlineRows', () => {
  const materials = [
    buildMaterial('note', 'twice', { title: 'Harbour' }),
    buildMaterial('source', 'lead', { title: '' }),
    buildMaterial('excerpt', 'quote', { title: 'Quote' }),
    buildMaterial('note', 'binned'),
  ];
  const board = buildBoard({
    placements: [
      buildPlacement('p3', 'twice', { x: 0, y: 200 }),
      buildPlacement('p2', 'twice', { x: 50, y: 0 }),
      buildPlacement('p1', 'twice', { x: 0, y: 0, groupId: 'g' }),
      buildPlacement('p4', 'lead', { y: 300, stackId: 's' }),
      buildPlacement('p5', 'quote', { y: 400, stackId: 's' }),
      buildPlacement('p6', 'binned', { y: 500 }),
    ],
  });
  const document = buildDocument({ objects: byId(...materials), trash: { binned: kTrashedAt } });

  it('numbers repeated materials in reading order and describes each row', () => {
    expect(outlineRows(document, board, '').map((row) => [row.placement.id, row.title, row.details])).toEqual([
      ['p1', 'Harbour · placement 1 of 3', 'Note · In group'],
      ['p2', 'Harbour · placement 2 of 3', 'Note'],
      ['p3', 'Harbour · placement 3 of 3', 'Note'],
      ['p4', 'Untitled', 'Source · Source lead · In stack'],
      ['p5', 'Quote', 'Excerpt · Unpinned excerpt · In stack'],
    ]);
  });

  it('filters by the trimmed text and keeps the numbering of the whole board', () => {
    expect(outlineRows(document, board, '  harb ').map((row) => row.title)).toEqual([
      'Harbour · placement 1 of 3',
      'Harbour · placement 2 of 3',
      'Harbour · placement 3 of 3',
    ]);
    expect(outlineRows(document, board, 'nothing')).toEqual([]);
  });
});
