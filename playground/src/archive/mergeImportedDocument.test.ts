// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { allBoards, linkedMaterialIds, materialLink, type Id, type WorkspaceDocument } from '../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import { validateWorkspace } from '../model/validate';
import { mergeImportedDocument } from './mergeImportedDocument';

function counter() {
  let next = 0;
  return () => `n${++next}`;
}

/** Every id a document holds anywhere, so a test can tell old ids from new. */
function idsOf(document: WorkspaceDocument): Set<Id> {
  const ids = new Set<Id>([...Object.keys(document.objects), ...Object.keys(document.sourceRevisions ?? {})]);
  for (const id of Object.keys(document.relationships ?? {})) ids.add(id);
  for (const [boardId, board] of allBoards(document)) {
    ids.add(boardId);
    for (const placement of board.placements) ids.add(placement.id);
    for (const edge of board.edges) ids.add(edge.id);
    for (const section of board.sections ?? []) ids.add(section.id);
  }
  return ids;
}

/** A workspace that is its own archive: the same ids on both sides. */
const WORKSPACE: WorkspaceDocument = validateWorkspace({
  version: 1,
  libraryId: 'lib',
  boardTitle: 'Home',
  placements: [
    { id: 'p1', objectId: 'note', x: 0, y: 0, w: 315, h: 180, rotation: 0, stackId: 's1' },
    { id: 'p2', objectId: 'quote', x: 20, y: 20, w: 315, h: 180, rotation: 0, stackId: 's1' },
    { id: 'p3', objectId: 'card', x: 400, y: 0, w: 315, h: 175, rotation: 0 },
  ],
  edges: [{ id: 'e1', from: 'p1', to: 'p3', label: '', relationshipId: 'rel' }],
  boards: { inner: { boardTitle: 'Inner', placements: [{ id: 'p1', objectId: 'quote', x: 0, y: 0, w: 315, h: 180, rotation: 0 }], edges: [] } },
  objects: {
    note: { id: 'note', kind: 'note', title: 'Plan', body: `See ${materialLink('quote')} and ${materialLink('elsewhere')}`, role: '' },
    quote: { id: 'quote', kind: 'note', title: 'Quote', body: '', role: '' },
    card: { id: 'card', kind: 'board', title: 'Inner', body: '', role: 'Nested board', targetBoardId: 'inner' },
    loose: { id: 'loose', kind: 'note', title: 'Loose', body: '', role: '', importedFrom: 'older' },
  },
  relationships: { rel: { id: 'rel', from: 'note', to: 'card', type: 'related_to' } },
  inbox: ['loose'],
  trash: { loose: '2025-01-01T00:00:00.000Z' },
  boardViews: { inner: { x: 1, y: 2, zoom: 1 } },
});

describe('a workspace archive merged into the workspace it came from', () => {
  const { doc, entry, restored } = mergeImportedDocument(WORKSPACE, WORKSPACE, { x: 50, y: 60 }, counter(), { alwaysNest: true });

  it('keeps every record of the open workspace and adds a valid copy under ids it did not have', () => {
    expect(restored).toBe(false);
    expect(() => validateWorkspace(doc)).not.toThrow();
    for (const id of Object.keys(WORKSPACE.objects)) expect(doc.objects[id]).toEqual(WORKSPACE.objects[id]);
    expect(doc.boards?.inner).toEqual(WORKSPACE.boards?.inner);
    expect(doc.placements.slice(0, 3)).toEqual(WORKSPACE.placements);
    expect(doc.relationships?.rel).toEqual(WORKSPACE.relationships?.rel);
    expect(doc.boardId).toBeUndefined();
    const before = idsOf(WORKSPACE);
    const added = [...idsOf(doc)].filter((id) => !before.has(id));
    expect(added.length).toBe(idsOf(doc).size - before.size);
    expect(Object.keys(doc.objects)).toHaveLength(9);
    expect(Object.keys(doc.boards ?? {})).toHaveLength(3);
  });

  it('reaches the copy through an "Imported board" card at the given point', () => {
    const placement = doc.placements.at(-1);
    expect(placement).toMatchObject({ x: 50, y: 60, w: 315, h: 175, rotation: 0 });
    const card = doc.objects[placement?.objectId ?? ''];
    expect(card).toMatchObject({ kind: 'board', title: 'Home', role: 'Imported board', targetBoardId: entry, body: '' });
    expect(doc.boards?.[entry]?.boardTitle).toBe('Home');
    expect(doc.projects).toEqual({});
  });

  it('points every reference inside the copy at the copy', () => {
    const board = doc.boards?.[entry];
    const [p1, p2, p3] = board?.placements ?? [];
    const copyOf = (objectId: string | undefined) => doc.objects[objectId ?? ''];
    const note = copyOf(p1?.objectId);
    const quote = copyOf(p2?.objectId);
    const card = copyOf(p3?.objectId);
    // Without a project root a link to a material the archive lacks stays as it was.
    expect(note?.body).toBe(`See ${materialLink(quote?.id ?? '')} and ${materialLink('elsewhere')}`);
    expect(note?.importedFrom).toBe('note');
    expect(p1?.stackId).toBeDefined();
    expect(p1?.stackId).toBe(p2?.stackId);
    expect(p1?.stackId).not.toBe('s1');
    const innerCopy = card?.targetBoardId ?? '';
    expect(doc.boards?.[innerCopy]?.placements[0]?.objectId).toBe(quote?.id);
    expect(doc.boardViews?.[innerCopy]).toEqual({ x: 1, y: 2, zoom: 1 });
    const edge = board?.edges[0];
    expect([edge?.from, edge?.to]).toEqual([p1?.id, p3?.id]);
    const relationship = doc.relationships?.[edge?.relationshipId ?? ''];
    expect(relationship?.type).toBe('related_to');
    expect([relationship?.from, relationship?.to]).toEqual([note?.id, card?.id].sort());
  });

  it('files the copy of an Inbox or trashed material the same way', () => {
    const looseCopy = Object.values(doc.objects).find((material) => material.title === 'Loose' && material.id !== 'loose');
    expect(looseCopy?.importedFrom).toBe('older');
    expect(doc.inbox).toEqual(['loose', looseCopy?.id]);
    expect(doc.trash?.[looseCopy?.id ?? '']).toBe('2025-01-01T00:00:00.000Z');
  });
});

describe('a board card for a board that is not shown', () => {
  it('goes after that board’s placements and leaves the shown board as it was', () => {
    const { doc, entry } = mergeImportedDocument(WORKSPACE, WORKSPACE, { x: 7, y: 8 }, counter(), { alwaysNest: true, linkBoard: 'inner' });
    expect(() => validateWorkspace(doc)).not.toThrow();
    expect(doc.boardId).toBe(WORKSPACE.boardId);
    expect(doc.boardTitle).toBe('Home');
    expect(doc.placements).toEqual(WORKSPACE.placements);
    const inner = doc.boards?.inner;
    expect(inner?.placements.slice(0, 1)).toEqual(WORKSPACE.boards?.inner?.placements);
    const placement = inner?.placements[1];
    expect(placement).toMatchObject({ x: 7, y: 8, w: 315, h: 175, rotation: 0 });
    expect(doc.objects[placement?.objectId ?? '']).toMatchObject({ kind: 'board', role: 'Imported board', targetBoardId: entry });
  });

  it('is refused for a board the workspace lacks', () => {
    expect(() => mergeImportedDocument(WORKSPACE, WORKSPACE, { x: 0, y: 0 }, counter(), { alwaysNest: true, linkBoard: 'gone' })).toThrow(
      'The board for the link card is unavailable.',
    );
  });
});

describe('an empty workspace', () => {
  const empty = buildDocument({ libraryId: 'mine' });

  it('is replaced by the added workspace only when no option asks to nest', () => {
    const replaced = mergeImportedDocument(empty, WORKSPACE, { x: 0, y: 0 }, counter());
    expect(replaced).toEqual({ doc: WORKSPACE, entry: 'root', restored: true });

    const nested = mergeImportedDocument(empty, WORKSPACE, { x: 0, y: 0 }, counter(), { alwaysNest: true });
    expect(nested.restored).toBe(false);
    expect(nested.doc.libraryId).toBe('mine');
    expect(nested.doc.placements).toHaveLength(1);
    expect(nested.doc.objects[nested.doc.placements[0]?.objectId ?? '']?.targetBoardId).toBe(nested.entry);
  });

  it('with anything on its current board or another board is merged into', () => {
    const withBoard = buildDocument({ boards: { other: buildBoard() } });
    expect(mergeImportedDocument(withBoard, WORKSPACE, { x: 0, y: 0 }, counter()).restored).toBe(false);
  });
});

/**
 * A project archive as the export cuts it: the project's root board is
 * current, "root" an empty stand-in; a note and a relationship still link to
 * "ledger", a material of the workspace it came from that the archive lacks.
 */
const LEDGER_LINK = materialLink('ledger');
const PROJECT: WorkspaceDocument = validateWorkspace(
  buildDocument({
    boardId: 'harbour',
    boardTitle: 'Harbour survey',
    placements: [buildPlacement('p-log', 'log'), buildPlacement('p-card', 'card-docks')],
    objects: byId(
      buildMaterial('note', 'log', { body: `First ${LEDGER_LINK}, again ${LEDGER_LINK}` }),
      buildMaterial('note', 'tide'),
      buildBoardCard('card-docks', 'docks'),
    ),
    boards: { root: buildBoard({ boardTitle: '' }), docks: buildBoard({ boardTitle: 'Docks', placements: [buildPlacement('p-tide', 'tide')] }) },
    projects: byId({ id: 'harbour', rootBoardId: 'harbour', title: 'Harbour survey' }),
    relationships: byId({ id: 'r', from: 'log', to: 'tide', type: 'supports', note: `Per ${LEDGER_LINK}` }),
  }),
);

describe('a project archive', () => {
  const current = buildDocument({
    boardTitle: 'Desk',
    placements: [buildPlacement('p-ledger', 'ledger')],
    objects: byId(buildMaterial('note', 'ledger')),
  });
  const { doc, entry } = mergeImportedDocument(current, PROJECT, { x: 5, y: 5 }, counter(), { alwaysNest: true, projectRoot: 'harbour' });

  it('becomes a new project whose root is the copy of the archive root, without a card or the stand-in', () => {
    expect(() => validateWorkspace(doc)).not.toThrow();
    expect(doc.projects).toEqual({ [entry]: { id: entry, rootBoardId: entry, title: 'Harbour survey' } });
    expect(doc.placements).toEqual(current.placements);
    expect(doc.boards?.[entry]?.boardTitle).toBe('Harbour survey');
    // The copy of the root, the copy of "docks"; the empty "root" is not taken.
    expect(Object.keys(doc.boards ?? {})).toHaveLength(2);
    expect(doc.boards?.root).toBeUndefined();
  });

  it('gives a link to a material it left behind one new id, never the open workspace’s material', () => {
    const log = Object.values(doc.objects).find((material) => material.importedFrom === 'log');
    const [ledgerCopy, ...others] = linkedMaterialIds(log?.body ?? '');
    expect(others).toEqual([]);
    expect(ledgerCopy).not.toBe('ledger');
    expect(doc.objects[ledgerCopy ?? '']).toBeUndefined();
    expect(log?.body).toBe(`First ${materialLink(ledgerCopy ?? '')}, again ${materialLink(ledgerCopy ?? '')}`);
    const relationship = Object.values(doc.relationships ?? {})[0];
    expect(relationship?.note).toBe(`Per ${materialLink(ledgerCopy ?? '')}`);
  });

  it('keeps the archive’s other projects under new ids', () => {
    const withTwo = validateWorkspace({ ...PROJECT, projects: { ...PROJECT.projects, docks: { id: 'docks', rootBoardId: 'docks', title: 'Docks' } } });
    const merged = mergeImportedDocument(current, withTwo, undefined, counter(), { projectRoot: 'harbour' });
    expect(() => validateWorkspace(merged.doc)).not.toThrow();
    const projects = Object.values(merged.doc.projects ?? {});
    expect(projects.map((project) => project.title).sort()).toEqual(['Docks', 'Harbour survey']);
    expect(projects.every((project) => project.id !== 'docks' && project.rootBoardId !== 'docks')).toBe(true);
  });
});

describe('a template', () => {
  const template = validateWorkspace(
    buildDocument({
      boardTitle: 'Interview kit',
      placements: [buildPlacement('p-q', 'question')],
      objects: byId(buildMaterial('note', 'question', { importedFrom: 'somewhere' })),
    }),
  );

  it('opens under the requested id and carries no import trace', () => {
    const { doc, entry } = mergeImportedDocument(WORKSPACE, template, { x: 1, y: 2 }, counter(), { template: { entry: 'request-1' } });
    expect(entry).toBe('request-1');
    expect(doc.boards?.['request-1']?.boardTitle).toBe('Interview kit');
    const card = doc.objects[doc.placements.at(-1)?.objectId ?? ''];
    expect(card).toMatchObject({ role: 'Nested board', targetBoardId: 'request-1', title: 'Interview kit' });
    const question = Object.values(doc.objects).find((material) => material.title === 'question');
    expect(question).toBeDefined();
    expect(question).not.toHaveProperty('importedFrom');
  });

  it('without a point becomes a project of its own', () => {
    const { doc } = mergeImportedDocument(WORKSPACE, template, undefined, counter(), { template: { entry: 'request-2' } });
    expect(() => validateWorkspace(doc)).not.toThrow();
    expect(doc.projects?.['request-2']).toEqual({ id: 'request-2', rootBoardId: 'request-2', title: 'Interview kit' });
    expect(doc.placements).toEqual(WORKSPACE.placements);
  });
});
