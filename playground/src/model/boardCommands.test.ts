// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { boardOf, type WorkspaceDocument } from './document';
import { type Command, CommandReducer } from './reducer';
import {
  buildReducerWorkspace,
  placementIn as placement,
  placementIds as ids,
  runCommandTable,
  sectionIn as section,
  TRASHED_AT,
} from './reducerTesting';
import { buildBoard, buildBoardCard, buildColumn, buildEdge, buildMaterial, buildPlacement, byId } from './testing';

const BASE = buildReducerWorkspace();

function with_(overrides: Partial<WorkspaceDocument>): WorkspaceDocument {
  return { ...BASE, ...overrides };
}

/** A card to add: a material and its placement under one id. */
function card(id: string, kind: Parameters<typeof buildMaterial>[0] = 'note', overrides = {}) {
  return { object: buildMaterial(kind, id, overrides), placement: buildPlacement(id, id, { x: 10, y: 20 }) };
}

const NEW_NOTE = card('n');

describe('add, placeObject and placeInbox', () => {
  runCommandTable(
    BASE,
    [
      {
        name: 'a note at the end of the board',
        command: { type: 'add', ...NEW_NOTE },
        shares: ['edges', 'sections', 'inbox', 'boards', 'relationships'],
        check: (after) => {
          expect(ids(after).at(-1)).toBe('n');
          expect(after.objects.n).toBe(NEW_NOTE.object);
        },
      },
      {
        name: 'a checklist, which raises the version to 2',
        document: with_({ version: 1 }),
        command: { type: 'add', ...card('k', 'checklist', { items: [] }) },
        check: (after) => expect(after.version).toBe(2),
      },
      {
        name: 'a slot card, which raises the version to 2',
        document: with_({ version: 1 }),
        command: { type: 'add', ...card('k', 'image', { slot: true }) },
        check: (after) => expect(after.version).toBe(2),
      },
      {
        name: 'into a collapsed column, which leaves the card free',
        document: with_({ sections: [buildColumn('col', ['m1', 'm2'], { collapsed: true })] }),
        command: { type: 'add', ...NEW_NOTE, sectionId: 'col' },
        shares: ['sections'],
      },
      {
        name: 'into an open column at an index',
        command: { type: 'add', ...NEW_NOTE, sectionId: 'col', sectionIndex: 1 },
        check: (after) => expect(section(after, 'col')?.children).toEqual(['m1', 'n', 'm2']),
      },
      {
        name: 'a card of another board',
        command: { type: 'add', object: buildBoardCard('k', 'other'), placement: buildPlacement('k', 'k') },
      },
      {
        name: 'placeObject of a material from the Inbox, which stays in the Inbox',
        command: { type: 'placeObject', placement: buildPlacement('p', 'inboxed') },
        shares: ['objects', 'inbox'],
      },
      {
        name: 'placeObject into a frame, at its corner',
        command: { type: 'placeObject', placement: buildPlacement('p', 'a', { x: 9, y: 9 }), sectionId: 'frame' },
        check: (after) => expect(placement(after, 'p')).toMatchObject({ x: 2024, y: 50 }),
      },
      {
        name: 'placeObject into a collapsed column, which files it',
        document: with_({ sections: [buildColumn('col', ['m1', 'm2'], { collapsed: true })] }),
        command: { type: 'placeObject', placement: buildPlacement('p', 'a'), sectionId: 'col' },
        check: (after) => expect(section(after, 'col')?.children).toEqual(['m1', 'm2', 'p']),
      },
      {
        name: 'placeInbox, which takes the material out of the Inbox',
        command: { type: 'placeInbox', placement: buildPlacement('p', 'inboxed') },
        shares: ['objects'],
        check: (after) => expect(after.inbox).toEqual([]),
      },
    ],
    [
      {
        name: 'add of a card whose board holds a card of the current board',
        command: { type: 'add', object: buildBoardCard('k', 'parent'), placement: buildPlacement('k', 'k') },
      },
      {
        name: 'add of a card of the current board itself',
        command: { type: 'add', object: buildBoardCard('k', 'root'), placement: buildPlacement('k', 'k') },
      },
      {
        name: 'add of a card over a stored board card that fails the check',
        command: { type: 'add', object: buildMaterial('note', 'x'), placement: buildPlacement('k', 'card-of-parent') },
      },
      {
        name: 'add of a card of a board that does not exist',
        command: { type: 'add', object: buildBoardCard('k', 'nowhere'), placement: buildPlacement('k', 'k') },
      },
      { name: 'placeObject of a missing material', command: { type: 'placeObject', placement: buildPlacement('p', 'zz') } },
      { name: 'placeObject of a trashed material', command: { type: 'placeObject', placement: buildPlacement('p', 't') } },
      {
        name: 'placeObject of a card of a board that reaches the current one',
        command: { type: 'placeObject', placement: buildPlacement('p', 'card-of-parent') },
      },
      {
        name: 'placeObject into a missing section',
        command: { type: 'placeObject', placement: buildPlacement('p', 'a'), sectionId: 'zz' },
      },
      { name: 'placeInbox of a material not in the Inbox', command: { type: 'placeInbox', placement: buildPlacement('p', 'a') } },
    ],
  );
});

describe('a board card nested through several boards', () => {
  // root ← card on "deep" ← card of "deep" on "middle": a card of "middle" would close the loop.
  const document = with_({
    objects: { ...BASE.objects, ...byId(buildBoardCard('card-of-deep', 'deep')) },
    boards: {
      ...BASE.boards,
      middle: buildBoard({ placements: [buildPlacement('x', 'card-of-deep')] }),
      deep: buildBoard({ placements: [buildPlacement('y', 'card-of-root')] }),
    },
  });

  it('is refused even when the card that closes the loop is in the Trash', () => {
    const trashed = { ...document, trash: { ...document.trash, 'card-of-deep': TRASHED_AT } };
    const command: Command = { type: 'add', object: buildBoardCard('k', 'middle'), placement: buildPlacement('k', 'k') };
    expect(CommandReducer(document, command)).toBe(document);
    expect(CommandReducer(trashed, command)).toBe(trashed);
  });
});

describe('addBoard, addProject, addLinked and reuse', () => {
  const boardCard = buildMaterial('board', 'k', { title: 'Plans' });
  runCommandTable(
    BASE,
    [
      {
        name: 'addBoard, with a board named after the card',
        command: {
          type: 'addBoard',
          boardId: 'plans',
          object: boardCard,
          placement: buildPlacement('k', 'k'),
          appearance: { version: 1, surface: 'sand', texture: 'grid', intensity: 9 },
        },
        check: (after) => {
          expect(after.boards?.plans).toEqual({
            boardTitle: 'Plans',
            placements: [],
            edges: [],
            appearance: { version: 1, surface: 'sand', texture: 'grid', intensity: 0.4 },
          });
          expect(after.boards?.other).toBe(BASE.boards?.other);
          expect(after.objects.k?.targetBoardId).toBe('plans');
        },
      },
      {
        name: 'addBoard into a column, at its end',
        command: { type: 'addBoard', boardId: 'plans', object: boardCard, placement: buildPlacement('k', 'k'), sectionId: 'col' },
        check: (after) => expect(section(after, 'col')?.children).toEqual(['m1', 'm2', 'k']),
      },
      {
        name: 'addProject',
        command: { type: 'addProject', project: { id: 'proj', rootBoardId: 'proj-root', title: 'Thesis' } },
        shares: ['objects', 'placements', 'edges'],
        check: (after) => {
          expect(after.projects?.proj).toEqual({ id: 'proj', rootBoardId: 'proj-root', title: 'Thesis' });
          expect(after.boards?.['proj-root']).toEqual({ boardTitle: 'Thesis', placements: [], edges: [] });
        },
      },
      {
        name: 'addLinked, connected to its origin',
        command: { type: 'addLinked', ...NEW_NOTE, edge: buildEdge('e-an', 'a', 'n') },
        check: (after) => {
          expect(after.edges.at(-1)).toMatchObject({ id: 'e-an', from: 'a', to: 'n' });
          expect(after.edges.at(-1)?.relationshipId).toBeDefined();
        },
      },
      {
        name: 'addLinked whose connection is refused, which keeps the card',
        command: { type: 'addLinked', ...NEW_NOTE, edge: buildEdge('e-ab2', 'a', 'b') },
        shares: ['edges', 'relationships'],
        check: (after) => expect(ids(after)).toContain('n'),
      },
      {
        name: 'reuse of a grouped card, which gives a loose copy offset by 30',
        command: { type: 'reuse', id: 'g1', newId: 'g1-copy' },
        shares: ['objects', 'edges', 'sections'],
        check: (after) =>
          expect(placement(after, 'g1-copy')).toEqual(buildPlacement('g1-copy', 'g1', { x: 30, y: 830 })),
      },
    ],
    [
      { name: 'addBoard over the current board', command: { type: 'addBoard', boardId: 'root', object: boardCard, placement: buildPlacement('k', 'k') } },
      { name: 'addBoard over an existing board', command: { type: 'addBoard', boardId: 'other', object: boardCard, placement: buildPlacement('k', 'k') } },
      { name: 'addProject "root"', command: { type: 'addProject', project: { id: 'root', rootBoardId: 'x', title: '' } } },
      { name: 'addProject over an existing board', command: { type: 'addProject', project: { id: 'p', rootBoardId: 'other', title: '' } } },
      { name: 'addProject over the current board', command: { type: 'addProject', project: { id: 'p', rootBoardId: 'root', title: '' } } },
      { name: 'addLinked from nothing', command: { type: 'addLinked', ...NEW_NOTE, edge: buildEdge('e', 'zz', 'n') } },
      { name: 'reuse of a missing card', command: { type: 'reuse', id: 'zz', newId: 'copy' } },
      {
        name: 'reuse of a card of a board that reaches the current one',
        document: with_({ placements: [...BASE.placements, buildPlacement('pc', 'card-of-parent')] }),
        command: { type: 'reuse', id: 'pc', newId: 'copy' },
      },
    ],
  );

  it('refuses addProject whose id is already a project', () => {
    const once = CommandReducer(BASE, { type: 'addProject', project: { id: 'p', rootBoardId: 'r1', title: '' } });
    expect(CommandReducer(once, { type: 'addProject', project: { id: 'p', rootBoardId: 'r2', title: '' } })).toBe(once);
  });
});

describe('remove and movePlacement', () => {
  runCommandTable(
    BASE,
    [
      {
        name: 'remove of unknown ids, as a new document that shares everything',
        command: { type: 'remove', ids: ['zz'] },
        shares: ['placements', 'edges', 'sections', 'objects'],
      },
      {
        name: 'remove of a connected card, which drops its connection and keeps the material and relationship',
        command: { type: 'remove', ids: ['a'] },
        shares: ['objects', 'relationships', 'sections'],
        check: (after) => {
          expect(ids(after)).not.toContain('a');
          expect(after.edges).toEqual([]);
        },
      },
      {
        name: 'remove of a column member, which leaves its column',
        command: { type: 'remove', ids: ['m1'] },
        check: (after) => expect(section(after, 'col')?.children).toEqual(['m2']),
      },
      {
        name: 'remove of a stack member, which leaves the other one loose',
        command: { type: 'remove', ids: ['s1'] },
        check: (after) => expect(placement(after, 's2')?.stackId).toBeUndefined(),
      },
      {
        name: 'movePlacement to another board, which keeps the id and the current board',
        command: { type: 'movePlacement', id: 'g1', boardId: 'other' },
        check: (after) => {
          expect(after.boardId).toBeUndefined();
          expect(Object.keys(after.boards ?? {})).toEqual(Object.keys(BASE.boards ?? {}));
          expect(ids(after)).not.toContain('g1');
          expect(boardOf(after, 'other')?.placements).toEqual([buildPlacement('g1', 'g1', { y: 800 })]);
          expect(after.boards?.parent).toBe(BASE.boards?.parent);
        },
      },
      {
        name: 'movePlacement of a column member, at the geometry the column draws it with',
        command: { type: 'movePlacement', id: 'm1', boardId: 'other' },
        check: (after) => {
          const moved = boardOf(after, 'other')?.placements[0];
          expect(moved).toMatchObject({ id: 'm1', x: 1214, y: 56 });
          expect(section(after, 'col')?.children).toEqual(['m2']);
        },
      },
    ],
    [
      { name: 'movePlacement to the current board', command: { type: 'movePlacement', id: 'a', boardId: 'root' } },
      { name: 'movePlacement to a missing board', command: { type: 'movePlacement', id: 'a', boardId: 'zz' } },
      { name: 'movePlacement of a missing card', command: { type: 'movePlacement', id: 'zz', boardId: 'other' } },
      { name: 'movePlacement of a trashed card', command: { type: 'movePlacement', id: 't', boardId: 'other' } },
      {
        name: 'movePlacement to a board that has a card with the same id',
        document: with_({ boards: { ...BASE.boards, other: buildBoard({ placements: [buildPlacement('a', 'b')] }) } }),
        command: { type: 'movePlacement', id: 'a', boardId: 'other' },
      },
      {
        name: 'movePlacement of a board card onto the board it shows',
        document: with_({ placements: [...BASE.placements, buildPlacement('oc', 'card-of-other')] }),
        command: { type: 'movePlacement', id: 'oc', boardId: 'other' },
      },
    ],
  );
});

describe('geometry and layer', () => {
  runCommandTable(
    BASE,
    [
      {
        name: 'moving one of three grouped cards, which moves all three',
        command: { type: 'geometry', changes: { g2: { x: 310 } } },
        shares: ['objects', 'edges', 'sections'],
        check: (after) =>
          expect(['g1', 'g2', 'g3'].map((id) => placement(after, id)?.x)).toEqual([10, 310, 610]),
      },
      {
        name: 'moving a grouped card with the group isolated, which moves it alone',
        command: { type: 'geometry', changes: { g2: { x: 310 } }, isolateGroup: true },
        check: (after) => expect(['g1', 'g2', 'g3'].map((id) => placement(after, id)?.x)).toEqual([0, 310, 600]),
      },
      {
        name: 'moving a stacked card with the group isolated, which still moves the stack',
        command: { type: 'geometry', changes: { s2: { y: 1250 } }, isolateGroup: true },
        check: (after) => expect(['s1', 's2'].map((id) => placement(after, id)?.y)).toEqual([1250, 1250]),
      },
      {
        name: 'two group members with changes of their own, each taking its own',
        command: { type: 'geometry', changes: { g1: { x: 5 }, g3: { x: 900, w: 10 } } },
        check: (after) => {
          expect(['g1', 'g2', 'g3'].map((id) => placement(after, id)?.x)).toEqual([5, 305, 900]);
          expect(placement(after, 'g3')?.w).toBe(10);
        },
      },
      {
        name: 'layer to the front, moving the whole group',
        command: { type: 'layer', ids: ['g1', 'a'], front: true },
        check: (after) => expect(ids(after).slice(-4)).toEqual(['a', 'g1', 'g2', 'g3']),
      },
      {
        name: 'layer to the back',
        command: { type: 'layer', ids: ['c'], front: false },
        check: (after) => expect(ids(after)[0]).toBe('c'),
      },
    ],
    [
      { name: 'geometry that changes nothing', command: { type: 'geometry', changes: { a: { x: 0, y: 0 } } } },
      { name: 'geometry of a missing card', command: { type: 'geometry', changes: { zz: { x: 5 } } } },
      { name: 'layer front of the top card', command: { type: 'layer', ids: ['t'], front: true } },
      { name: 'layer back of the bottom card', command: { type: 'layer', ids: ['a'], front: false } },
    ],
  );
});

describe('setCardTone and editCanvasObject', () => {
  const toned = with_({ objects: { ...BASE.objects, a: buildMaterial('note', 'a', { tone: 'sage' }) } });
  runCommandTable(
    BASE,
    [
      {
        name: 'setCardTone on notes, skipping images and trashed ones',
        command: { type: 'setCardTone', ids: ['a', 'b', 'a', 'd', 't', 'zz'], tone: 'rose' },
        shares: ['placements'],
        check: (after) => {
          expect([after.objects.a?.tone, after.objects.b?.tone]).toEqual(['rose', 'rose']);
          expect(after.objects.d?.tone).toBeUndefined();
          expect(after.objects.t?.tone).toBeUndefined();
        },
      },
      {
        name: 'setCardTone without a tone, which removes it',
        document: toned,
        command: { type: 'setCardTone', ids: ['a'] },
        check: (after) => expect(Object.hasOwn(after.objects.a ?? {}, 'tone')).toBe(false),
      },
      {
        name: 'editCanvasObject',
        command: { type: 'editCanvasObject', id: 'a', fields: { title: 'Renamed', body: '' } },
        shares: ['placements', 'edges'],
        check: (after) => expect(after.objects.a?.title).toBe('Renamed'),
      },
    ],
    [
      { name: 'setCardTone "coral"', command: { type: 'setCardTone', ids: ['a'], tone: 'coral' } },
      { name: 'setCardTone on an image only', command: { type: 'setCardTone', ids: ['d'], tone: 'rose' } },
      { name: 'setCardTone to the tone it has', document: toned, command: { type: 'setCardTone', ids: ['a'], tone: 'sage' } },
      { name: 'setCardTone removing a tone it lacks', command: { type: 'setCardTone', ids: ['a'] } },
      {
        name: 'setCardTone on a title card',
        document: with_({ objects: { ...BASE.objects, a: buildMaterial('note', 'a', { presentation: 'title' }) } }),
        command: { type: 'setCardTone', ids: ['a'], tone: 'rose' },
      },
      { name: 'editCanvasObject of a missing material', command: { type: 'editCanvasObject', id: 'zz', fields: { title: 'x' } } },
      { name: 'editCanvasObject of a trashed material', command: { type: 'editCanvasObject', id: 't', fields: { title: 'x' } } },
      { name: 'editCanvasObject with the values it has', command: { type: 'editCanvasObject', id: 'a', fields: { title: 'a' } } },
    ],
  );
});

describe('connections', () => {
  runCommandTable(
    BASE,
    [
      {
        name: 'connect two cards, through a new "related_to" relationship',
        command: { type: 'connect', edge: buildEdge('e-ac', 'a', 'c') },
        shares: ['placements', 'objects'],
        check: (after) => {
          const relationshipId = after.edges.at(-1)?.relationshipId ?? '';
          expect(after.relationships?.[relationshipId]).toMatchObject({ from: 'a', to: 'c', type: 'related_to' });
        },
      },
      {
        name: 'connect with a relationship, stored between the materials',
        command: {
          type: 'connect',
          edge: buildEdge('e-ca', 'c', 'a'),
          relationship: { id: 'r-ca', from: 'x', to: 'y', type: 'supports' },
        },
        check: (after) => {
          expect(after.relationships?.['r-ca']).toEqual({ id: 'r-ca', from: 'c', to: 'a', type: 'supports' });
          expect(after.edges.at(-1)?.relationshipId).toBe('r-ca');
        },
      },
      {
        name: 'connect to a column, which never carries a relationship',
        command: { type: 'connect', edge: buildEdge('e-col', 'a', 'col', { relationshipId: 'r-ab' }) },
        shares: ['relationships'],
        check: (after) => expect(after.edges.at(-1)).toEqual(buildEdge('e-col', 'a', 'col')),
      },
      {
        name: 'editConnection of its label, in place',
        document: with_({ edges: [...BASE.edges, buildEdge('e-bc', 'b', 'c')] }),
        command: { type: 'editConnection', id: 'e-ab', fields: { label: 'because' } },
        check: (after) => {
          expect(after.edges.map((edge) => edge.id)).toEqual(['e-ab', 'e-bc']);
          expect(after.edges[0]).toMatchObject({ label: 'because', relationshipId: 'r-ab' });
        },
      },
      {
        name: 'editConnection of an end, which links a new relationship of the same type and keeps the old one',
        command: { type: 'editConnection', id: 'e-ab', fields: { to: 'c' } },
        check: (after) => {
          const relationshipId = after.edges[0]?.relationshipId ?? '';
          expect(relationshipId).not.toBe('r-ab');
          expect(after.relationships?.[relationshipId]).toMatchObject({ from: 'a', to: 'c', type: 'related_to' });
          expect(after.relationships?.['r-ab']).toBe(BASE.relationships?.['r-ab']);
        },
      },
      {
        name: 'removeConnection, which keeps its relationship',
        command: { type: 'removeConnection', id: 'e-ab' },
        shares: ['relationships', 'placements'],
        check: (after) => expect(after.edges).toEqual([]),
      },
    ],
    [
      { name: 'connect a card to itself', command: { type: 'connect', edge: buildEdge('e', 'a', 'a') } },
      { name: 'connect two cards already joined the other way', command: { type: 'connect', edge: buildEdge('e', 'b', 'a') } },
      { name: 'connect to a trashed card', command: { type: 'connect', edge: buildEdge('e', 'a', 't') } },
      { name: 'connect to a frame', command: { type: 'connect', edge: buildEdge('e', 'a', 'frame') } },
      {
        name: 'connect with a relationship that cannot be stored',
        command: { type: 'connect', edge: buildEdge('e', 'a', 'c'), relationship: { id: 'r', from: 'a', to: 'c', type: 'custom' } },
      },
      { name: 'editConnection setting an end to its value', command: { type: 'editConnection', id: 'e-ab', fields: { from: 'a' } } },
      { name: 'editConnection to a card itself', command: { type: 'editConnection', id: 'e-ab', fields: { to: 'a' } } },
      { name: 'editConnection of a missing connection', command: { type: 'editConnection', id: 'zz', fields: { label: 'x' } } },
      { name: 'removeConnection of a missing connection', command: { type: 'removeConnection', id: 'zz' } },
    ],
  );
});

describe('groups and stacks', () => {
  runCommandTable(
    BASE,
    [
      {
        name: 'group of two loose cards',
        command: { type: 'group', ids: ['a', 'c', 'zz'], groupId: 'g-new' },
        shares: ['objects', 'edges'],
        check: (after) => expect(after.placements.filter((p) => p.groupId === 'g-new').map((p) => p.id)).toEqual(['a', 'c']),
      },
      {
        name: 'group with a member of a group, which takes in that whole group',
        command: { type: 'group', ids: ['a', 'g2'], groupId: 'g-new' },
        check: (after) =>
          expect(after.placements.filter((p) => p.groupId === 'g-new').map((p) => p.id)).toEqual(['a', 'g1', 'g2', 'g3']),
      },
      {
        name: 'ungroup of an unknown group, as a new document',
        command: { type: 'ungroup', groupId: 'zz' },
        shares: ['placements'],
      },
      {
        name: 'ungroup',
        command: { type: 'ungroup', groupId: 'grp' },
        check: (after) => expect(after.placements.some((p) => p.groupId !== undefined)).toBe(false),
      },
      {
        name: 'stack with a head, which goes first',
        command: { type: 'stack', ids: ['a', 'c'], stackId: 'st', headId: 'c' },
        check: (after) => {
          expect(ids(after).slice(0, 2)).toEqual(['c', 'a']);
          expect(after.placements.filter((p) => p.stackId === 'st')).toHaveLength(2);
        },
      },
      {
        name: 'stack onto a stack member, which takes in that whole stack',
        command: { type: 'stack', ids: ['s2', 'c'], stackId: 'st' },
        check: (after) => expect(after.placements.filter((p) => p.stackId === 'st').map((p) => p.id)).toEqual(['c', 's1', 's2']),
      },
      {
        name: 'unstack of one of two, which loosens both',
        command: { type: 'unstack', ids: ['s1'] },
        check: (after) => expect(after.placements.some((p) => p.stackId !== undefined)).toBe(false),
      },
      {
        name: 'unstack of a loose card, as a new document',
        command: { type: 'unstack', ids: ['a'] },
        shares: ['placements'],
      },
      {
        name: 'dissolve, which moves overlapping members apart',
        command: { type: 'dissolve', stackId: 'stk' },
        check: (after) => {
          expect(after.placements.some((p) => p.stackId !== undefined)).toBe(false);
          const [s1, s2] = [placement(after, 's1'), placement(after, 's2')];
          expect([s1?.x, s1?.y]).not.toEqual([s2?.x, s2?.y]);
        },
      },
    ],
    [
      { name: 'group of one card', command: { type: 'group', ids: ['a', 'zz'], groupId: 'g' } },
      { name: 'group of the same card twice', command: { type: 'group', ids: ['a', 'a'], groupId: 'g' } },
      { name: 'group with a stacked card', command: { type: 'group', ids: ['a', 's1'], groupId: 'g' } },
      { name: 'group with a column member', command: { type: 'group', ids: ['a', 'm1'], groupId: 'g' } },
      { name: 'stack with a grouped card', command: { type: 'stack', ids: ['a', 'g1'], stackId: 's' } },
      { name: 'stack with a column member', command: { type: 'stack', ids: ['a', 'm1'], stackId: 's' } },
      { name: 'dissolve of an empty stack id', command: { type: 'dissolve', stackId: '' } },
      { name: 'dissolve of an unknown stack', command: { type: 'dissolve', stackId: 'zz' } },
    ],
  );
});

describe('board settings', () => {
  const appearance = { version: 1, surface: 'paper', texture: 'dots', intensity: 0.2 } as const;
  const withAppearance = with_({ appearance });
  const namedCards = with_({
    objects: {
      ...BASE.objects,
      ...byId(
        buildMaterial('board', 'same', { targetBoardId: 'root', title: 'Root' }),
        buildMaterial('board', 'custom', { targetBoardId: 'root', title: 'My name' }),
        buildMaterial('note', 'plain', { title: 'Root' }),
      ),
    },
  });
  runCommandTable(
    BASE,
    [
      {
        name: 'setBoardAppearance',
        command: { type: 'setBoardAppearance', appearance: { ...appearance, surface: 'sand' } },
        shares: ['placements', 'objects', 'boards'],
        check: (after) => expect(after.appearance?.surface).toBe('sand'),
      },
      { name: 'setBoardSnap true', command: { type: 'setBoardSnap', enabled: true }, check: (after) => expect(after.snapToGrid).toBe(true) },
      {
        name: 'renameBoard, renaming only the cards that still carry the old title',
        document: namedCards,
        command: { type: 'renameBoard', title: '  Thesis ' },
        check: (after) => {
          expect(after.boardTitle).toBe('Thesis');
          expect([after.objects.same?.title, after.objects.custom?.title, after.objects.plain?.title]).toEqual([
            'Thesis',
            'My name',
            'Root',
          ]);
        },
      },
    ],
    [
      { name: 'setBoardAppearance that is invalid', command: { type: 'setBoardAppearance', appearance: { ...appearance, version: 2 } } },
      { name: 'setBoardAppearance equal to the current one', document: withAppearance, command: { type: 'setBoardAppearance', appearance: { ...appearance } } },
      { name: 'setBoardSnap "yes"', command: { type: 'setBoardSnap', enabled: 'yes' } },
      { name: 'setBoardSnap false while it is off', command: { type: 'setBoardSnap', enabled: false } },
      { name: 'renameBoard "  "', command: { type: 'renameBoard', title: '  ' } },
      { name: 'renameBoard to its own title', command: { type: 'renameBoard', title: ' Root' } },
    ],
  );
});

describe('ids that name prototype members', () => {
  // Parsed JSON makes "__proto__" an own member; an assignment would set the prototype instead.
  const parsed = JSON.parse('{"__proto__": {"x": 5}, "constructor": {"x": 5}}') as Record<string, { x: number }>;

  it('reads change maps by own members only', () => {
    expect(CommandReducer(BASE, { type: 'geometry', changes: parsed })).toBe(BASE);
    expect(CommandReducer(BASE, { type: 'geometry', changes: { a: { x: 5 } } })).not.toBe(BASE);
  });

  it.each(['constructor', 'toString', '__proto__'])('finds no material "%s" in a map without it', (id) => {
    expect(CommandReducer(BASE, { type: 'editCanvasObject', id, fields: { title: 'x' } })).toBe(BASE);
    expect(CommandReducer(BASE, { type: 'placeObject', placement: buildPlacement('p', id) })).toBe(BASE);
  });

  it('writes a material stored under "__proto__" as an own member', () => {
    const objects = JSON.parse(`{"__proto__": ${JSON.stringify(buildMaterial('note', '__proto__'))}}`) as WorkspaceDocument['objects'];
    const document = with_({ objects: { ...BASE.objects, ...objects } });
    const after = CommandReducer(document, { type: 'editCanvasObject', id: '__proto__', fields: { title: 'Edited' } });
    expect(Object.getPrototypeOf(after.objects)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(after.objects, '__proto__')?.value).toMatchObject({ title: 'Edited' });
  });
});
