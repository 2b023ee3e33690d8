import { describe, expect, it } from 'vitest';
import { materialLink, type WorkspaceDocument } from '../model/document';
import { validateWorkspace } from '../model/validate';
import { nestImportedDocument } from './nestImportedDocument';

function counter() {
  let next = 0;
  return () => `n${++next}`;
}

/** A workspace that is its own recovery copy: the same ids on both sides. */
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

describe('nesting a workspace in another', () => {
  const { doc, entry } = nestImportedDocument(WORKSPACE, WORKSPACE, { x: 50, y: 60 }, counter());

  it('keeps every record of the open workspace and adds a valid copy beside it', () => {
    expect(() => validateWorkspace(doc)).not.toThrow();
    for (const id of Object.keys(WORKSPACE.objects)) expect(doc.objects[id]).toEqual(WORKSPACE.objects[id]);
    expect(doc.boards?.inner).toEqual(WORKSPACE.boards?.inner);
    expect(doc.placements.slice(0, 3)).toEqual(WORKSPACE.placements);
    expect(doc.boardId).toBeUndefined();
    expect(Object.keys(doc.objects)).toHaveLength(9);
    expect(Object.keys(doc.boards ?? {})).toHaveLength(3);
  });

  it('reaches the copy through a board card at the given point', () => {
    const placement = doc.placements.at(-1);
    expect(placement).toMatchObject({ x: 50, y: 60, w: 315, h: 175, rotation: 0 });
    const card = doc.objects[placement?.objectId ?? ''];
    expect(card).toMatchObject({ kind: 'board', title: 'Home', role: 'Imported board', targetBoardId: entry, body: '' });
    expect(doc.boards?.[entry]?.boardTitle).toBe('Home');
  });

  it('points every reference inside the copy at the copy', () => {
    const board = doc.boards?.[entry];
    const [p1, p2, p3] = board?.placements ?? [];
    const copyOf = (objectId: string | undefined) => doc.objects[objectId ?? ''];
    const note = copyOf(p1?.objectId);
    const quote = copyOf(p2?.objectId);
    const card = copyOf(p3?.objectId);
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
