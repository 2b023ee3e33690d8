// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Section, WorkspaceDocument } from './document';
import { CommandReducer } from './reducer';
import {
  buildReducerWorkspace,
  expectUnchangedShared,
  placementIn as placement,
  placementIds as ids,
  runCommandTable,
  sectionIn as section,
} from './reducerTesting';
import { buildColumn, buildEdge, buildMaterial, buildPlacement, buildRevision, byId } from './testing';

const BASE = buildReducerWorkspace();

function with_(overrides: Partial<WorkspaceDocument>): WorkspaceDocument {
  return { ...BASE, ...overrides };
}

describe('sections and columns', () => {
  const collapsed = with_({ sections: [buildColumn('col', ['m1', 'm2'], { x: 1200, collapsed: true })] });
  runCommandTable(
    BASE,
    [
      {
        name: 'section moving a frame, which carries the card inside it',
        command: { type: 'section', section: { ...(section(BASE, 'frame') as Section), x: 2100 } },
        shares: ['objects', 'edges'],
        check: (after) => {
          expect(placement(after, 'f')?.x).toBe(2150);
          expect(placement(after, 'a')).toBe(placement(BASE, 'a'));
        },
      },
      {
        name: 'section turning a frame into a column, which raises the version',
        document: with_({ version: 1, sections: [section(BASE, 'frame') as Section] }),
        command: { type: 'section', section: buildColumn('frame', ['f'], { x: 2000 }) },
        shares: ['placements'],
        check: (after) => expect(after.version).toBe(2),
      },
      {
        name: 'section adding a new frame at the end',
        command: { type: 'section', section: buildColumn('new', []) },
        check: (after) => expect(after.sections?.map((s) => s.id)).toEqual(['col', 'frame', 'new']),
      },
      {
        name: 'reparentSection into a column',
        command: { type: 'reparentSection', ids: ['a'], sectionId: 'col', index: 0 },
        check: (after) => expect(section(after, 'col')?.children).toEqual(['a', 'm1', 'm2']),
      },
      {
        name: 'reparentSection out of a column, where it was drawn',
        command: { type: 'reparentSection', ids: ['m2'] },
        check: (after) => expect(placement(after, 'm2')).toMatchObject({ x: 1214, y: 227 }),
      },
      {
        name: 'removeSection of a column with its cards',
        command: { type: 'removeSection', id: 'col', removeChildren: true },
        check: (after) => {
          expect(ids(after)).not.toContain('m1');
          expect(section(after, 'col')).toBeUndefined();
        },
      },
      {
        name: 'removeSection of a collapsed column, leaving its cards where the open column draws them',
        document: { ...collapsed, edges: [...BASE.edges, buildEdge('e-col', 'a', 'col')] },
        command: { type: 'removeSection', id: 'col' },
        check: (after) => {
          expect(placement(after, 'm1')).toMatchObject({ x: 1214, y: 56, w: 252 });
          expect(after.sections).toEqual([]);
          expect(after.edges.map((edge) => edge.id)).toEqual(['e-ab']);
        },
      },
      {
        name: 'removeSection of a frame, which leaves what lies in it',
        command: { type: 'removeSection', id: 'frame' },
        shares: ['placements', 'edges'],
      },
    ],
    [
      { name: 'section identical to the stored one', command: { type: 'section', section: { ...(section(BASE, 'col') as Section) } } },
      { name: 'reparentSection into a missing column', command: { type: 'reparentSection', ids: ['a'], sectionId: 'zz' } },
      { name: 'reparentSection of a grouped card', command: { type: 'reparentSection', ids: ['g1'], sectionId: 'col' } },
      { name: 'reparentSection into a collapsed column', document: collapsed, command: { type: 'reparentSection', ids: ['a'], sectionId: 'col' } },
      { name: 'removeSection of a missing section', command: { type: 'removeSection', id: 'zz' } },
    ],
  );
});

describe('duplicateSection', () => {
  function counter(): () => string {
    let next = 0;
    return () => {
      next += 1;
      return `id${next}`;
    };
  }
  const source = buildMaterial('pdf', 'src', { activeRevisionId: 'rev' });
  const linking = buildMaterial('note', 'm1', { body: 'see https://materials.mivora.invalid/material/src' });
  const document = with_({
    objects: { ...BASE.objects, src: source, m1: linking },
    placements: [...BASE.placements, buildPlacement('m3', 'src'), buildPlacement('m4', 'm2')],
    sections: [buildColumn('col', ['m1', 'm2', 'm3', 'm4', 'zz'], { x: 1200, w: 300 }), ...(BASE.sections ?? []).slice(1)],
    sourceRevisions: byId(buildRevision('rev', 'src', { kind: 'pdf', mediaHash: 'a'.repeat(64) })),
    edges: [...BASE.edges, buildEdge('e-13', 'm1', 'm3'), buildEdge('e-col', 'col', 'm2'), buildEdge('e-out', 'a', 'm1')],
  });

  it('copies the column, its cards, their materials and revisions and the connections inside it', () => {
    const after = CommandReducer(document, { type: 'duplicateSection', id: 'col', newId: 'copy', nextId: counter() });
    // Placements id1–id4, materials id5–id7 (m2 once), revision id8, then connection ids and relationships.
    expect(section(after, 'copy')).toMatchObject({ x: 1538, collapsed: false, children: ['id1', 'id2', 'id3', 'id4'] });
    expect(after.placements.slice(-4).map((p) => [p.id, p.objectId])).toEqual([
      ['id1', 'id5'],
      ['id2', 'id6'],
      ['id3', 'id7'],
      ['id4', 'id6'],
    ]);
    expect(after.objects.id5?.body).toBe('see https://materials.mivora.invalid/material/id7');
    expect(after.objects.id7).toMatchObject({ kind: 'pdf', activeRevisionId: 'id8' });
    expect(after.sourceRevisions?.id8).toMatchObject({ id: 'id8', sourceId: 'id7' });
    const copiedEdges = after.edges.slice(document.edges.length);
    expect(copiedEdges.map((edge) => [edge.from, edge.to])).toEqual([
      ['id1', 'id3'],
      ['copy', 'id2'],
    ]);
    expect(copiedEdges[1]?.relationshipId).toBeUndefined();
    expectUnchangedShared(document, after);
  });

  it('places the copy at the given x, 0 included', () => {
    const after = CommandReducer(document, { type: 'duplicateSection', id: 'col', newId: 'copy', x: 0, nextId: counter() });
    expect(section(after, 'copy')?.x).toBe(0);
  });

  it.each(['zz', 'frame'])('refuses %s, which is no column', (id) => {
    expect(CommandReducer(document, { type: 'duplicateSection', id, newId: 'copy', nextId: counter() })).toBe(document);
  });
});
