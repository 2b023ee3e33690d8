// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Id, WorkspaceDocument } from '../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildEdge, buildMaterial, buildPlacement, buildSection, byId } from '../model/testing';
import {
  backToLabel,
  isBoardAvailable,
  isPlainLeftClick,
  kRecentBoardsMax,
  normalizeRecentBoards,
  parseRoute,
  pushScreen,
  recentBoards,
  recentBoardsScope,
  screenRoute,
  trailParents,
  validTrail,
  withRecentBoard,
  type ScreenEntry,
  type ScreenHistory,
} from './navigation';
import { memoryPreferences } from './testing';

/** A card on a board that opens `target`, its material named after the target. */
function cardTo(target: Id) {
  return buildPlacement(`p-${target}`, `card-${target}`);
}

/**
 * root → a → b → c, with b leading back to a (a cycle); e nested in root only
 * through a trashed card; the project "proj" has its own root board "pr" that
 * opens d. The root also holds a card whose material is gone.
 */
const NESTED: WorkspaceDocument = buildDocument({
  boardTitle: 'Root',
  placements: [buildPlacement('dangling', 'no-such-material'), cardTo('a'), cardTo('e')],
  objects: byId(
    buildBoardCard('card-a', 'a'),
    buildBoardCard('card-b', 'b'),
    buildBoardCard('card-c', 'c'),
    buildBoardCard('card-d', 'd'),
    buildBoardCard('card-e', 'e'),
  ),
  trash: { 'card-e': '2024-05-01T10:00:00.000Z' },
  boards: {
    a: buildBoard({ boardTitle: '', placements: [cardTo('b')] }),
    b: buildBoard({ boardTitle: 'B', placements: [cardTo('a'), cardTo('c')] }),
    c: buildBoard({ boardTitle: 'C' }),
    e: buildBoard({ boardTitle: 'E' }),
    pr: buildBoard({ boardTitle: 'Project', placements: [cardTo('d')] }),
    d: buildBoard({ boardTitle: 'D' }),
  },
  projects: byId({ id: 'proj', rootBoardId: 'pr', title: 'Project' }),
});

const UNTOUCHED = buildDocument({ boardTitle: '' });

describe('isBoardAvailable', () => {
  it.each([
    { name: 'the untouched empty root', document: UNTOUCHED, board: 'root', available: false },
    { name: 'a root with a title', document: buildDocument({ boardTitle: 'Mine' }), board: 'root', available: true },
    {
      name: 'a root whose title comes from the question material',
      document: buildDocument({ boardTitle: undefined, objects: byId(buildMaterial('note', 'question')) }),
      board: 'root',
      available: true,
    },
    {
      name: 'an untitled root with a card',
      document: buildDocument({ boardTitle: '', placements: [buildPlacement('p1', 'm1')] }),
      board: 'root',
      available: true,
    },
    {
      name: 'an untitled root with a connection only',
      document: buildDocument({ boardTitle: '', edges: [buildEdge('e1', 'x', 'y')] }),
      board: 'root',
      available: true,
    },
    {
      name: 'an untitled root with a section only',
      document: buildDocument({ boardTitle: '', sections: [buildSection('s1')] }),
      board: 'root',
      available: true,
    },
    {
      name: 'an untouched root that is not the current board',
      document: buildDocument({ boardId: 'x', boards: { root: buildBoard({ boardTitle: '' }) } }),
      board: 'root',
      available: false,
    },
    { name: 'an untitled, empty nested board', document: NESTED, board: 'a', available: true },
    { name: 'a missing board', document: NESTED, board: 'gone', available: false },
    { name: 'a prototype member name', document: NESTED, board: 'constructor', available: false },
  ])('$name', ({ document, board, available }) => {
    expect(isBoardAvailable(document, board)).toBe(available);
  });
});

describe('validTrail', () => {
  it.each([
    { name: 'a missing board has no path', board: 'gone', stored: ['root', 'gone'], expected: [] },
    { name: 'the root board stands alone', board: 'root', stored: ['a', 'root'], expected: ['root'] },
    { name: 'a project root stands alone', board: 'pr', stored: ['root', 'pr'], expected: ['pr'] },
    { name: 'an intact stored path is kept', board: 'c', stored: ['root', 'a', 'b', 'c'], expected: ['root', 'a', 'b', 'c'] },
    { name: 'a path that goes round the cycle is replaced', board: 'a', stored: ['root', 'a', 'b', 'a'], expected: ['root', 'a'] },
    {
      name: 'a middle board without the opening card is replaced',
      board: 'b',
      stored: ['root', 'c', 'b'],
      expected: ['root', 'a', 'b'],
    },
    { name: 'a path that repeats a board is replaced', board: 'b', stored: ['root', 'a', 'b', 'a', 'b'], expected: ['root', 'a', 'b'] },
    { name: 'a path that does not end at the board is extended', board: 'b', stored: ['root', 'a'], expected: ['root', 'a', 'b'] },
    { name: 'a path through a missing board is replaced', board: 'b', stored: ['root', 'gone', 'b'], expected: ['root', 'a', 'b'] },
    { name: 'no stored path searches from the roots', board: 'd', stored: [], expected: ['pr', 'd'] },
    { name: 'a stored path from a missing board searches from the roots', board: 'c', stored: ['gone', 'c'], expected: ['root', 'a', 'b', 'c'] },
    { name: 'the stored first board is searched from first', board: 'c', stored: ['a', 'c'], expected: ['a', 'b', 'c'] },
    { name: 'a lone stored entry is searched from', board: 'c', stored: ['c'], expected: ['c'] },
    { name: 'a board reached only through a trashed card stands alone', board: 'e', stored: ['root', 'e'], expected: ['e'] },
  ])('$name', ({ board, stored, expected }) => {
    expect(validTrail(NESTED, board, stored)).toEqual(expected);
  });

  it('gives the untouched empty root no path', () => {
    expect(validTrail(UNTOUCHED, 'root', ['root'])).toEqual([]);
  });

  it('keeps a stored path that starts below a root while every step holds', () => {
    expect(validTrail(NESTED, 'c', ['b', 'c'])).toEqual(['b', 'c']);
  });

  it('replaces a path whose step went through a card now in the Trash', () => {
    const trashed: WorkspaceDocument = { ...NESTED, trash: { 'card-c': '2024-05-02T10:00:00.000Z' } };
    expect(validTrail(NESTED, 'c', ['root', 'a', 'b', 'c'])).toEqual(['root', 'a', 'b', 'c']);
    expect(validTrail(trashed, 'c', ['root', 'a', 'b', 'c'])).toEqual(['c']);
  });

  it('replaces a path through a board that became the untouched empty root', () => {
    const emptied = buildDocument({
      boardId: 'b',
      boardTitle: 'B',
      placements: [cardTo('c')],
      objects: NESTED.objects,
      boards: { root: buildBoard({ boardTitle: '' }), c: buildBoard({ boardTitle: 'C' }) },
    });
    expect(validTrail(emptied, 'c', ['root', 'b', 'c'])).toEqual(['c']);
    expect(validTrail(emptied, 'c', ['b', 'c'])).toEqual(['b', 'c']);
  });

  it('defaults to an empty stored path', () => {
    expect(validTrail(NESTED, 'b')).toEqual(['root', 'a', 'b']);
  });
});

describe('routes', () => {
  it.each([
    { path: '/', expected: { kind: 'boards' } },
    { path: '/studio', expected: { kind: 'boards' } },
    { path: '/studio/', expected: { kind: 'boards' } },
    { path: '/boards', expected: { kind: 'boards' } },
    { path: '/boards/', expected: { kind: 'boards' } },
    { path: '/inbox', expected: { kind: 'inbox' } },
    { path: '/library', expected: { kind: 'library' } },
    { path: '/boards/b-1_X', expected: { kind: 'board', id: 'b-1_X', path: [] } },
    { path: '/boards/b1/', expected: { kind: 'board', id: 'b1', path: [] } },
    { path: '/boards/b1//', expected: undefined },
    { path: '/boards/a%20b', expected: undefined },
    { path: '/boards/a/b', expected: undefined },
    { path: '/boards/a.b', expected: undefined },
    { path: '/inbox/', expected: undefined },
    { path: '/library/x', expected: undefined },
    { path: '/studio/x', expected: undefined },
    { path: '/BOARDS', expected: undefined },
    { path: '', expected: undefined },
    { path: '/boards/b1?x=1', expected: undefined },
  ])('parses "$path"', ({ path, expected }) => {
    expect(parseRoute(path)).toEqual(expected);
  });

  it.each([
    { entry: { kind: 'board', id: 'b-1', path: ['root', 'b-1'] }, route: '/boards/b-1' },
    { entry: { kind: 'boards' }, route: '/boards' },
    { entry: { kind: 'inbox' }, route: '/inbox' },
    { entry: { kind: 'library' }, route: '/library' },
  ] as const)('gives $entry.kind the route $route, which reads back as the same screen', ({ entry, route }) => {
    expect(screenRoute(entry)).toBe(route);
    expect(parseRoute(route)?.kind).toBe(entry.kind);
  });

  it('encodes a board id that is no valid id rather than build another route', () => {
    expect(screenRoute({ kind: 'board', id: 'a/b c', path: [] })).toBe('/boards/a%2Fb%20c');
  });
});

describe('pushScreen', () => {
  const overview: ScreenEntry = { kind: 'boards' };
  const inbox: ScreenEntry = { kind: 'inbox' };
  const boardA: ScreenEntry = { kind: 'board', id: 'a', path: ['root', 'a'] };

  it.each([
    { name: 'the shown screen again', history: { entries: [overview, inbox], index: 1 }, entry: { kind: 'inbox' } },
    {
      name: 'the shown board with another path',
      history: { entries: [boardA], index: 0 },
      entry: { kind: 'board', id: 'a', path: ['a'] },
    },
  ] as const)('adds no entry for $name', ({ history, entry }) => {
    expect(pushScreen(history, entry)).toBe(history);
  });

  it.each([
    {
      name: 'appends after the shown entry',
      history: { entries: [overview], index: 0 },
      expected: { entries: [overview, boardA], index: 1 },
    },
    {
      name: 'drops the forward entries after moving back',
      history: { entries: [overview, inbox, { kind: 'library' }], index: 0 },
      expected: { entries: [overview, boardA], index: 1 },
    },
    {
      name: 'adds to a screen shown earlier in the history',
      history: { entries: [boardA, inbox], index: 1 },
      expected: { entries: [boardA, inbox, boardA], index: 2 },
    },
    { name: 'starts an empty history', history: { entries: [], index: 0 }, expected: { entries: [boardA], index: 0 } },
  ] as const)('$name', ({ history, expected }) => {
    expect(pushScreen(history as ScreenHistory, boardA)).toEqual(expected);
  });
});

describe('path links', () => {
  it('lists the parents from the root down, each opening with the path cut after it', () => {
    expect(trailParents(NESTED, ['root', 'a', 'b', 'c'])).toEqual([
      { id: 'root', title: 'Root', path: ['root'] },
      { id: 'a', title: 'Untitled board', path: ['root', 'a'] },
      { id: 'b', title: 'B', path: ['root', 'a', 'b'] },
    ]);
  });

  it.each([{ trail: ['root'] }, { trail: [] }])('has no parents for $trail', ({ trail }) => {
    expect(trailParents(NESTED, trail)).toEqual([]);
  });

  it('names a board that has since gone "Untitled board"', () => {
    expect(trailParents(NESTED, ['gone', 'b'])).toEqual([{ id: 'gone', title: 'Untitled board', path: ['gone'] }]);
  });

  it('labels the way back', () => {
    expect(backToLabel('Research')).toBe('Back to Research');
  });

  const plain = { button: 0, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false };
  it.each([
    { name: 'a plain left click', click: plain, handled: true },
    { name: 'a middle click', click: { ...plain, button: 1 }, handled: false },
    { name: 'Command', click: { ...plain, metaKey: true }, handled: false },
    { name: 'Control', click: { ...plain, ctrlKey: true }, handled: false },
    { name: 'Shift', click: { ...plain, shiftKey: true }, handled: false },
    { name: 'Option', click: { ...plain, altKey: true }, handled: false },
  ])('leaves $name to the browser unless it is plain', ({ click, handled }) => {
    expect(isPlainLeftClick(click)).toBe(handled);
  });
});

describe('recent boards', () => {
  const key = 'mivora-recent-boards:mac:lib-1';
  const numbered = (count: number, prefix = 'b'): string[] => Array.from({ length: count }, (_, index) => `${prefix}${index}`);

  it.each([
    { mode: 'desktop', library: 'lib-1', scope: 'mac:lib-1' },
    { mode: 'benchmark', library: undefined, scope: 'bench:local' },
    { mode: 'benchmark', library: 'lib-1', scope: 'bench:lib-1' },
    { mode: 'browser-only', library: undefined, scope: 'preview:local' },
    { mode: 'web-edition', library: 'lib-1', scope: undefined },
  ] as const)('scopes $mode with library $library as $scope', ({ mode, library, scope }) => {
    expect(recentBoardsScope(mode, library)).toBe(scope);
  });

  it.each([
    { name: 'nothing', value: undefined, expected: [] },
    { name: 'an object', value: { root: 1 }, expected: [] },
    { name: 'a text', value: 'root', expected: [] },
    { name: 'non-string entries', value: ['a', 1, null, ['b'], 'c'], expected: ['a', 'c'] },
    { name: 'repeats, kept at their newest place', value: ['a', 'b', 'a', 'c', 'b'], expected: ['a', 'b', 'c'] },
    { name: 'too many entries', value: numbered(150), expected: numbered(100) },
  ])('reads $name', ({ value, expected }) => {
    expect(normalizeRecentBoards(value)).toEqual(expected);
  });

  it.each([
    { name: 'a new board goes first', recent: ['a', 'b'], board: 'c', expected: ['c', 'a', 'b'] },
    { name: 'a listed board moves first', recent: ['a', 'b', 'c'], board: 'c', expected: ['c', 'a', 'b'] },
    { name: 'the newest board stays', recent: ['a', 'b'], board: 'a', expected: ['a', 'b'] },
    { name: 'a full list drops its oldest', recent: numbered(100), board: 'new', expected: ['new', ...numbered(99)] },
    { name: 'a full list holding the board keeps every other', recent: numbered(100), board: 'b99', expected: ['b99', ...numbered(99)] },
  ])('$name', ({ recent, board, expected }) => {
    const recorded = withRecentBoard(recent, board);
    expect(recorded).toEqual(expected);
    expect(recorded.length).toBeLessThanOrEqual(kRecentBoardsMax);
  });

  it('records the shown root in its scope and reads it back', () => {
    const store = memoryPreferences({ [key]: JSON.stringify(['pr', 'root', 7]) });
    expect(recentBoards(store, 'mac:lib-1', 'root')).toEqual(['root', 'pr']);
    expect(JSON.parse(store.stored[key] ?? 'null')).toEqual(['root', 'pr']);
    expect(recentBoards(store, 'mac:lib-2', undefined)).toEqual([]);
    expect(recentBoards(store, 'mac:lib-1', undefined)).toEqual(['root', 'pr']);
  });

  it('reads malformed text as empty and replaces it when a board is shown', () => {
    const store = memoryPreferences({ [key]: '["root"' });
    expect(recentBoards(store, 'mac:lib-1', undefined)).toEqual([]);
    expect(store.stored[key]).toBe('["root"');
    expect(recentBoards(store, 'mac:lib-1', 'pr')).toEqual(['pr']);
  });

  it('still answers when the write is refused', () => {
    expect(recentBoards(memoryPreferences({}, true), 'mac:lib-1', 'root')).toEqual(['root']);
  });
});
