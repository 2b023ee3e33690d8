// @vitest-environment node
import { describe, expect, it } from 'vitest';
import currentBoardVectors from '../../../tests/vectors/document/current_board.json';
import idVectors from '../../../tests/vectors/document/ids.json';
import versionVectors from '../../../tests/vectors/document/version.json';
import {
  allBoards,
  boardOf,
  boardPathFrom,
  currentBoardId,
  isValidId,
  linkedMaterialIds,
  MATERIAL_LINK_BASE,
  materialLink,
  newDocument,
  newId,
  ownMember,
  parseMaterialLink,
  projectRoots,
  remapMaterialLinks,
  requiresVersion2,
  switchBoard,
  withLibraryId,
  withRequiredVersion,
  type WorkspaceDocument,
} from './document';
import {
  buildBoard,
  buildBoardCard,
  buildColumn,
  buildDocument,
  buildMaterial,
  buildPlacement,
  buildSection,
  byId,
  frontendExpectation,
  type SplitExpectation,
  vectorFile,
} from './testing';

type CurrentBoard = { id: string; boardTitle: string };

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const APPEARANCE = { version: 1, surface: 'sand', texture: 'grid', intensity: 0.2 } as const;
const TEMPLATE_ORIGIN = { id: 'tpl', version: 3, createdAt: '2024-05-01T10:00:00.000Z' };

describe('isValidId (shared vectors)', () => {
  const vectors = vectorFile<unknown, boolean>(idVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidId(input)).toBe(expected);
  });
});

describe('new ids and documents', () => {
  it('makes distinct version-4 UUIDs that pass the id rule', () => {
    const first = newId();
    const second = newId();
    expect(first).toMatch(UUID_V4);
    expect(isValidId(first)).toBe(true);
    expect(second).not.toBe(first);
  });

  it('starts a workspace as version 1 with an empty root board and a fresh library id', () => {
    const document = newDocument();
    expect(document).toEqual({
      version: 1,
      libraryId: expect.stringMatching(UUID_V4),
      boardTitle: '',
      objects: {},
      placements: [],
      edges: [],
    });
    expect(newDocument().libraryId).not.toBe(document.libraryId);
    expect(currentBoardId(document)).toBe('root');
    expect(boardOf(document)).toEqual({ boardTitle: '', placements: [], edges: [] });
  });

  it('gives a loaded document without a library id a new one and keeps every other record', () => {
    const { libraryId: _, ...loaded } = buildDocument({ objects: byId(buildMaterial('note', 'n1')) });
    const identified = withLibraryId(loaded);
    expect(identified.libraryId).toMatch(UUID_V4);
    expect(identified.objects).toBe(loaded.objects);
  });

  it('keeps the same document when it has a library id', () => {
    const document = buildDocument();
    expect(withLibraryId(document)).toBe(document);
  });
});

describe('version 2 (shared vectors)', () => {
  const vectors = vectorFile<WorkspaceDocument, number>(versionVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(withRequiredVersion(input).version).toBe(expected);
  });
});

describe('withRequiredVersion', () => {
  it('returns the same document when the version already fits', () => {
    const plain = buildDocument({ objects: byId(buildMaterial('note', 'n1')) });
    const raised = buildDocument({ version: 2, sections: [buildColumn('c1', [])] });
    expect(withRequiredVersion(plain)).toBe(plain);
    expect(withRequiredVersion(raised)).toBe(raised);
  });

  it('raises the version and shares every record', () => {
    const document = buildDocument({ objects: byId(buildMaterial('swatch', 's1', { color: '#aabbcc' })) });
    const raised = withRequiredVersion(document);
    expect(raised).toEqual({ ...document, version: 2 });
    expect(raised.objects).toBe(document.objects);
  });

  it('counts a column on a board that is not current', () => {
    const document = buildDocument({
      boards: byIdEntries([['b2', buildBoard({ sections: [buildSection('s1'), buildColumn('c1', [])] })]]),
    });
    expect(requiresVersion2(document)).toBe(true);
  });
});

describe('current board (shared vectors)', () => {
  const vectors = vectorFile<WorkspaceDocument, CurrentBoard | SplitExpectation<CurrentBoard>>(currentBoardVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    const { id, boardTitle } = frontendExpectation(expected);
    expect(currentBoardId(input)).toBe(id);
    expect(boardOf(input)?.boardTitle).toBe(boardTitle);
  });
});

describe('boardOf', () => {
  it.each([
    { name: 'a null template origin is left out', top: { templateOrigin: null }, board: {} },
    { name: 'a template origin is included', top: { templateOrigin: TEMPLATE_ORIGIN }, board: { templateOrigin: TEMPLATE_ORIGIN } },
    { name: 'a null appearance is included', top: { appearance: null }, board: { appearance: null } },
    { name: 'snapping off is included', top: { snapToGrid: false }, board: { snapToGrid: false } },
    { name: 'absent sections stay absent', top: {}, board: {} },
    { name: 'sections are included', top: { sections: [buildSection('s1')] }, board: { sections: [buildSection('s1')] } },
  ])('current board: $name', ({ top, board }) => {
    const document = buildDocument(top as Partial<WorkspaceDocument>);
    expect(boardOf(document)).toEqual({ boardTitle: 'Root', placements: [], edges: [], ...board });
  });

  it('returns the stored record of another board, and nothing for a board that is not there', () => {
    const other = buildBoard({ boardTitle: 'Other' });
    const document = buildDocument({ boards: byIdEntries([['b2', other]]) });
    expect(boardOf(document, 'b2')).toBe(other);
    expect(boardOf(document, 'b3')).toBeUndefined();
  });

  it.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty'])(
    'does not take the prototype member %s of boards for a board',
    (name) => {
      expect(boardOf(buildDocument({ boards: {} }), name)).toBeUndefined();
      expect(ownMember(buildDocument().objects, name)).toBeUndefined();
    },
  );

  it('reads a board stored under "__proto__" in parsed JSON as an ordinary member', () => {
    const document = documentWithProtoBoard();
    expect(boardOf(document, '__proto__')?.boardTitle).toBe('Odd');
  });
});

describe('allBoards', () => {
  it('lists the current board first, then the other boards in their order', () => {
    const document = buildDocument({
      boardId: 'b1',
      boards: byIdEntries([
        ['root', buildBoard({ boardTitle: 'Root board' })],
        ['b2', buildBoard({ boardTitle: 'Second' })],
      ]),
    });
    expect(allBoards(document).map(([id, board]) => [id, board.boardTitle])).toEqual([
      ['b1', 'Root'],
      ['root', 'Root board'],
      ['b2', 'Second'],
    ]);
  });
});

describe('switchBoard', () => {
  const target = buildBoard({
    boardTitle: 'Target',
    placements: [buildPlacement('p2', 'n1')],
    edges: [],
  });
  const bystander = buildBoard({ boardTitle: 'Bystander' });
  const decorated = buildDocument({
    templateOrigin: TEMPLATE_ORIGIN,
    appearance: APPEARANCE,
    snapToGrid: true,
    sections: [buildSection('s1')],
    placements: [buildPlacement('p1', 'n1')],
    objects: byId(buildMaterial('note', 'n1')),
    boards: byIdEntries([
      ['b2', target],
      ['b3', bystander],
    ]),
    boardViews: { root: { x: 1, y: 2, zoom: 1 } },
  });

  it.each([
    { name: 'the current board', id: 'root' },
    { name: 'a board that does not exist', id: 'nowhere' },
    { name: 'a prototype member name', id: '__proto__' },
    { name: 'another prototype member name', id: 'toString' },
  ])('returns the same document when switching to $name', ({ id }) => {
    expect(switchBoard(decorated, id)).toBe(decorated);
  });

  it('returns the same document for "root" when no boardId is stored', () => {
    const document = buildDocument({ boards: byIdEntries([['root', buildBoard()]]) });
    expect(switchBoard(document, 'root')).toBe(document);
  });

  it('lifts the target board and leaves none of the previous board at the top level', () => {
    const switched = switchBoard(decorated, 'b2');
    expect(switched).toEqual({
      version: 1,
      libraryId: 'library-test',
      boardId: 'b2',
      boardTitle: 'Target',
      placements: target.placements,
      edges: [],
      objects: decorated.objects,
      boardViews: decorated.boardViews,
      boards: {
        b3: bystander,
        root: {
          boardTitle: 'Root',
          templateOrigin: TEMPLATE_ORIGIN,
          appearance: APPEARANCE,
          snapToGrid: true,
          placements: decorated.placements,
          edges: [],
          sections: decorated.sections,
        },
      },
    });
  });

  it('shares every record it does not move', () => {
    const switched = switchBoard(decorated, 'b2');
    expect(switched.objects).toBe(decorated.objects);
    expect(switched.boardViews).toBe(decorated.boardViews);
    expect(switched.placements).toBe(target.placements);
    expect(boardOf(switched, 'b3')).toBe(bystander);
    expect(boardOf(switched, 'root')?.placements).toBe(decorated.placements);
  });

  it('switching back restores the previous board at the top level', () => {
    const back = switchBoard(switchBoard(decorated, 'b2'), 'root');
    expect(back).toEqual({ ...decorated, boardId: 'root' });
  });

  it('stores the computed title of a board that had none', () => {
    const { boardTitle: _, ...untitled } = buildDocument({
      objects: byId(buildMaterial('note', 'question', { title: 'Why?' })),
      boards: byIdEntries([['b2', target]]),
    });
    expect(boardOf(switchBoard(untitled, 'b2'), 'root')?.boardTitle).toBe('Why?');
  });

  it('moves boards named like prototype members as own members, without touching any prototype', () => {
    const document = documentWithProtoBoard();
    const switched = switchBoard(document, '__proto__');
    expect(currentBoardId(switched)).toBe('__proto__');
    expect(switched.boardTitle).toBe('Odd');
    expect(Object.keys(switched.boards ?? {})).toEqual(['root']);
    const back = switchBoard(switched, 'root');
    expect(Object.keys(back.boards ?? {})).toEqual(['__proto__']);
    expect(Object.getPrototypeOf(back.boards)).toBe(Object.prototype);
    expect(boardOf(back, '__proto__')?.boardTitle).toBe('Odd');
  });
});

describe('projectRoots', () => {
  it('puts the root board first, titled by its board, then the projects in their order', () => {
    const document = buildDocument({
      boardTitle: 'Home',
      projects: {
        pB: { id: 'pB', rootBoardId: 'bB', title: 'Beta' },
        pA: { id: 'pA', rootBoardId: 'bA', title: 'Alpha' },
      },
    });
    expect(projectRoots(document).map((project) => project.title)).toEqual(['Home', 'Beta', 'Alpha']);
    expect(projectRoots(document)[0]).toEqual({ id: 'root', rootBoardId: 'root', title: 'Home' });
  });

  it('titles the root Research board when the root board has no record', () => {
    const document = buildDocument({ boardId: 'b1', boards: {} });
    expect(projectRoots(document)[0]?.title).toBe('Research board');
  });
});

describe('boardPathFrom', () => {
  /** Boards given as lists of the boards their cards open, in card order. */
  function nestingDocument(
    nesting: Record<string, string[]>,
    extra: Partial<WorkspaceDocument> = {},
  ): WorkspaceDocument {
    const cards = Object.values(nesting)
      .flat()
      .map((boardId) => buildBoardCard(`card-${boardId}`, boardId));
    const board = (id: string) =>
      buildBoard({ placements: (nesting[id] ?? []).map((to, index) => buildPlacement(`${id}-${index}`, `card-${to}`)) });
    const boardIds = new Set(['root', ...Object.keys(nesting), ...Object.values(nesting).flat()]);
    boardIds.delete('root');
    return buildDocument({
      placements: board('root').placements,
      objects: byId(...cards),
      boards: byIdEntries([...boardIds].map((id) => [id, board(id)])),
      ...extra,
    });
  }

  const paths: { name: string; nesting: Record<string, string[]>; target: string; path: string[] }[] = [
    { name: 'the root itself', nesting: {}, target: 'root', path: ['root'] },
    { name: 'a board nested twice', nesting: { root: ['a'], a: ['b'] }, target: 'b', path: ['root', 'a', 'b'] },
    { name: 'the shorter of two ways', nesting: { root: ['a', 'b'], a: ['c'], b: ['x'], c: ['x'] }, target: 'x', path: ['root', 'b', 'x'] },
    { name: 'the earlier card of two equal ways', nesting: { root: ['a', 'b'], a: ['x'], b: ['x'] }, target: 'x', path: ['root', 'a', 'x'] },
    { name: 'a board no root reaches', nesting: { root: ['a'] }, target: 'lost', path: ['lost'] },
    { name: 'a board inside a cycle', nesting: { root: ['a'], a: ['b'], b: ['a'] }, target: 'b', path: ['root', 'a', 'b'] },
    { name: 'no way to a board when the tree holds a cycle', nesting: { root: ['a'], a: ['b'], b: ['a'] }, target: 'lost', path: ['lost'] },
  ];
  it.each(paths)('finds $name', ({ nesting, target, path }) => {
    expect(boardPathFrom(nestingDocument(nesting), target)).toEqual(path);
  });

  it('ignores a card whose material is in the Trash', () => {
    const document = nestingDocument({ root: ['a'] }, { trash: { 'card-a': '2024-05-01T10:00:00.000Z' } });
    expect(boardPathFrom(document, 'a')).toEqual(['a']);
  });

  it('searches from the start first, then "root", then the project roots', () => {
    const document = nestingDocument(
      { root: ['a'], s: ['x'], p: ['a', 'y'] },
      { projects: { proj: { id: 'proj', rootBoardId: 'p', title: 'Project' } } },
    );
    expect(boardPathFrom(document, 'a', 's')).toEqual(['root', 'a']);
    expect(boardPathFrom(document, 'x', 's')).toEqual(['s', 'x']);
    expect(boardPathFrom(document, 'y')).toEqual(['p', 'y']);
  });

  it('reads the current board from the top level when it is not "root"', () => {
    const document = switchBoard(nestingDocument({ root: ['a'], a: ['b'] }), 'a');
    expect(boardPathFrom(document, 'b')).toEqual(['root', 'a', 'b']);
  });
});

describe('material links', () => {
  const link = materialLink('m1');
  const sourceLink = materialLink('m1', 'source');

  it('builds links from the base address, the kind and the id', () => {
    expect(link).toBe(`${MATERIAL_LINK_BASE}material/m1`);
    expect(sourceLink).toBe(`${MATERIAL_LINK_BASE}source/m1`);
    expect(MATERIAL_LINK_BASE.startsWith('https://')).toBe(true);
    expect(MATERIAL_LINK_BASE.endsWith('/')).toBe(true);
  });

  it.each([
    { name: 'a material link', text: link, parsed: { id: 'm1', source: false } },
    { name: 'a source link', text: sourceLink, parsed: { id: 'm1', source: true } },
    { name: 'an id of 100 characters', text: materialLink('a'.repeat(100)), parsed: { id: 'a'.repeat(100), source: false } },
    { name: 'a trailing space', text: `${link} `, parsed: undefined },
    { name: 'a leading space', text: ` ${link}`, parsed: undefined },
    { name: 'a further "/"', text: `${link}/`, parsed: undefined },
    { name: 'a query', text: `${link}?page=2`, parsed: undefined },
    { name: 'a fragment', text: `${link}#top`, parsed: undefined },
    { name: 'an id of 101 characters', text: materialLink('a'.repeat(101)), parsed: undefined },
    { name: 'the base in other letter case', text: link.toUpperCase(), parsed: undefined },
    { name: 'another kind', text: `${MATERIAL_LINK_BASE}board/m1`, parsed: undefined },
    { name: 'an empty id', text: materialLink(''), parsed: undefined },
    { name: 'no text', text: null, parsed: undefined },
  ])('parseMaterialLink: $name', ({ text, parsed }) => {
    expect(parseMaterialLink(text)).toEqual(parsed);
  });

  it.each([
    { name: 'a repeated link counts once', text: `See ${link} and ${link}.`, ids: ['m1'] },
    { name: 'a link followed by "/" is no link', text: `${materialLink('m2')}/x then ${link}`, ids: ['m1'] },
    { name: 'ids come in order of first appearance', text: `${materialLink('b')} ${sourceLink} ${materialLink('b', 'source')}`, ids: ['b', 'm1'] },
    { name: 'links inside Markdown and sentences count', text: `[Open](${link}), and ${materialLink('m2')}.`, ids: ['m1', 'm2'] },
    { name: 'links glued to text before them count', text: `x${link}`, ids: ['m1'] },
    { name: 'plain web links do not count', text: 'https://example.com/material/m1', ids: [] },
  ])('linkedMaterialIds: $name', ({ text, ids }) => {
    expect(linkedMaterialIds(text)).toEqual(ids);
  });

  const idMap = new Map([
    ['m1', 'n1'],
    ['m2', 'n2'],
  ]);
  const fallback = (oldId: string) => (oldId === 'm3' || oldId === 'm1' ? `f-${oldId}` : undefined);

  it.each([
    { name: 'a mapped material link', text: `(${link})`, result: `(${materialLink('n1')})` },
    { name: 'a source link stays a source link', text: sourceLink, result: materialLink('n1', 'source') },
    { name: 'the map comes before the fallback', text: `${link} ${materialLink('m3')}`, result: `${materialLink('n1')} ${materialLink('f-m3')}` },
    { name: 'an unknown id stays unchanged', text: `${materialLink('m9')} and text`, result: `${materialLink('m9')} and text` },
    { name: 'a link followed by "/" stays unchanged', text: `${link}/more`, result: `${link}/more` },
    { name: 'every occurrence is rewritten', text: `${link}\n${materialLink('m2')}\n${link}`, result: `${materialLink('n1')}\n${materialLink('n2')}\n${materialLink('n1')}` },
  ])('remapMaterialLinks: $name', ({ text, result }) => {
    expect(remapMaterialLinks(text, idMap, fallback)).toBe(result);
  });

  it('remapMaterialLinks without a fallback uses the map alone', () => {
    expect(remapMaterialLinks(materialLink('m3'), idMap)).toBe(materialLink('m3'));
  });

  it('does not map an id through a prototype member name', () => {
    expect(remapMaterialLinks(materialLink('constructor'), new Map())).toBe(materialLink('constructor'));
  });
});

/** A map keyed by any ids, built as parsed JSON builds one. */
function byIdEntries<T>(entries: [string, T][]): Record<string, T> {
  return Object.fromEntries(entries);
}

/** Parsed JSON holds "__proto__" as an own member, which no object literal can express. */
function documentWithProtoBoard(): WorkspaceDocument {
  return JSON.parse(
    '{"version":1,"boardTitle":"Root","objects":{},"placements":[],"edges":[],' +
      '"boards":{"__proto__":{"boardTitle":"Odd","placements":[],"edges":[]}}}',
  ) as WorkspaceDocument;
}
