// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { buildColumn, buildEdge, buildMaterial, buildPlacement, buildSection } from '../../model/testing';
import { documentFromEntities } from './entities';
import { WebApiError } from './request';

type Entries = [string, unknown][];

function listEntry(order: unknown, item: unknown): unknown {
  return { order, item };
}

/** Two notes and a root board that places both; the base most cases change. */
function rootWithTwoNotes(): Entries {
  return [
    ['board/root', { boardTitle: 'Field notes' }],
    ['object/a', buildMaterial('note', 'a')],
    ['object/b', buildMaterial('note', 'b')],
  ];
}

function placementIds(entries: Entries, boardId = 'root'): string[] {
  const document = documentFromEntities(entries);
  const board = boardId === 'root' ? document : document.boards?.[boardId];
  return (board?.placements ?? []).map((placement) => placement.id);
}

describe('documentFromEntities', () => {
  test('lists follow their order, equal orders their entity keys, whatever the order the server sent', () => {
    const entries: Entries = [
      ...rootWithTwoNotes(),
      ['placements/root/p3', listEntry(2, buildPlacement('p3', 'a'))],
      ['placements/root/p2', listEntry(1, buildPlacement('p2', 'b'))],
      ['placements/root/p10', listEntry(1, buildPlacement('p10', 'a'))],
      ['placements/root/p0', listEntry(0.5, buildPlacement('p0', 'b'))],
    ];
    // "p10" sorts before "p2" by character code, not by number.
    expect(placementIds(entries)).toEqual(['p0', 'p10', 'p2', 'p3']);
  });

  test('every kind of entity lands where the document keeps it', () => {
    const document = documentFromEntities([
      ...rootWithTwoNotes(),
      ['board/child', { boardTitle: 'Child', snapToGrid: true, unknownField: 1 }],
      ['object/card', buildMaterial('board', 'card', { targetBoardId: 'child' })],
      ['project/p', { id: 'p', rootBoardId: 'child', title: 'Project' }],
      ['relationship/r', { id: 'r', from: 'a', to: 'b', type: 'supports' }],
      ['trash/b', '2024-05-01T10:00:00.000Z'],
      ['placements/child/c1', listEntry(0, buildPlacement('c1', 'a'))],
      ['placements/child/c2', listEntry(1, buildPlacement('c2', 'b'))],
      ['edges/child/e1', listEntry(0, buildEdge('e1', 'c1', 'c2'))],
      ['sections/child/s1', listEntry(0, buildSection('s1'))],
      ['inbox/b', 1],
      ['inbox/a', 1],
      ['inbox/card', 0],
      ['canvas/view', { anything: true }],
    ]);

    expect(document).toMatchObject({
      version: 1,
      boardTitle: 'Field notes',
      placements: [],
      edges: [],
      sections: [],
      boards: { child: { boardTitle: 'Child', snapToGrid: true, placements: [{ id: 'c1' }, { id: 'c2' }], edges: [{ id: 'e1' }], sections: [{ id: 's1' }] } },
      projects: { p: { rootBoardId: 'child' } },
      relationships: { r: { type: 'supports' } },
      trash: { b: '2024-05-01T10:00:00.000Z' },
      inbox: ['card', 'a', 'b'],
    });
    expect(Object.keys(document.objects)).toEqual(['a', 'b', 'card']);
    expect(document.boards?.child).not.toHaveProperty('unknownField');
    for (const viewField of ['boardId', 'libraryId', 'boardViews', 'boardTrail', 'lastScreen']) {
      expect(document).not.toHaveProperty(viewField);
    }
  });

  test('a map without "board/root" gives an untitled, empty root board', () => {
    const document = documentFromEntities([
      ['object/a', buildMaterial('note', 'a')],
      ['board/other', { boardTitle: 'Other' }],
    ]);

    expect(document).toMatchObject({ boardTitle: '', placements: [], edges: [], boards: { other: { boardTitle: 'Other' } } });
    expect(document).not.toHaveProperty('sections');
  });

  test.each<[string, string]>([
    ['a placement', 'placements/ghost/p1'],
    ['an edge', 'edges/ghost/e1'],
    ['a section', 'sections/ghost/s1'],
    ['a placement of the root when "board/root" is missing', 'placements/root/p1'],
  ])('%s on a board the map lacks fails the whole snapshot', (_name, key) => {
    const boards = key.includes('/root/') ? [] : [['board/root', { boardTitle: 'Field notes' }] as [string, unknown]];
    const entries: Entries = [...boards, ['object/a', buildMaterial('note', 'a')], [key, listEntry(0, buildPlacement('p1', 'a'))]];

    const failure = (() => {
      try {
        documentFromEntities(entries);
        return undefined;
      } catch (error) {
        return error;
      }
    })();
    expect(failure).toBeInstanceOf(WebApiError);
    expect(failure).toMatchObject({ status: 422, code: 'invalid_workspace' });
  });

  test.each<[string, Entries, 1 | 2]>([
    ['plain content', [], 1],
    ['"canvas/schema" 2', [['canvas/schema', 2]], 2],
    ['"canvas/schema" of another value', [['canvas/schema', 3]], 1],
    ['a checklist', [['object/c', buildMaterial('checklist', 'c', { items: [] })]], 2],
    ['a swatch', [['object/s', buildMaterial('swatch', 's', { color: '#a0b0c0' })]], 2],
    ['an image with slot false', [['object/i', buildMaterial('image', 'i', { slot: false })]], 2],
    ['a column on the root board', [['sections/root/col', listEntry(0, buildColumn('col', []))]], 2],
    [
      'a column on another board',
      [
        ['board/other', { boardTitle: 'Other' }],
        ['sections/other/col', listEntry(0, buildColumn('col', []))],
      ],
      2,
    ],
    ['a freeform section', [['sections/root/s', listEntry(0, buildSection('s'))]], 1],
  ])('version with %s', (_name, extra, version) => {
    expect(documentFromEntities([...rootWithTwoNotes(), ...extra]).version).toBe(version);
  });

  test('the assembled document must pass the workspace checks', () => {
    const entries: Entries = [...rootWithTwoNotes(), ['placements/root/p1', listEntry(0, buildPlacement('p1', 'missing'))]];
    expect(() => documentFromEntities(entries)).toThrow(/^Invalid Mivora archive\. A placement/);
  });

  test('hostile keys and values end in a refusal, never in a crash or a changed prototype', () => {
    const entries: Entries = [
      ...rootWithTwoNotes(),
      ['object/__proto__', { polluted: true }],
      ['board/', null],
      ['inbox/a', 'not a number'],
      ['sections/root/s', null],
    ];
    expect(() => documentFromEntities(entries)).toThrow(/^Invalid Mivora archive\./);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
