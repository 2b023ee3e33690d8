import { describe, expect, it } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { openTarget, placementCount, readerTitle, trashConsequence, trashEntries } from './materialOpening';

const document = buildDocument({
  boardTitle: 'Main',
  objects: byId(
    buildMaterial('note', 'n1'),
    buildMaterial('note', 'gone'),
    buildBoardCard('card', 'inner'),
    buildBoardCard('lost', 'nowhere'),
    buildMaterial('source', 's1'),
  ),
  placements: [buildPlacement('p1', 'n1'), buildPlacement('p2', 'n1')],
  boards: { inner: buildBoard({ boardTitle: 'Inner', placements: [buildPlacement('p3', 'n1')] }) },
  trash: { gone: '2026-12-01T10:00:00.000Z' },
});

describe('opening a material', () => {
  it.each([
    ['missing', { kind: 'none' }],
    ['gone', { kind: 'trash' }],
    ['card', { kind: 'board', boardId: 'inner' }],
    ['lost', { kind: 'reader', materialId: 'lost' }],
    ['n1', { kind: 'reader', materialId: 'n1' }],
  ])('%s opens %j', (id, target) => {
    expect(openTarget(document, id)).toEqual(target);
  });

  it('titles the reader by what it shows', () => {
    expect(readerTitle(buildMaterial('source', 's'))).toBe('Source lead');
    expect(readerTitle(buildMaterial('note', 'n'))).toBe('Note');
    expect(readerTitle(buildMaterial('note', 'n', { presentation: 'title' }))).toBe('Reading room');
    expect(readerTitle(buildMaterial('document', 'd'))).toBe('Reading room');
  });
});

describe('the Trash', () => {
  it('counts placements on every board, and says "placement" only for exactly one', () => {
    expect(placementCount(document, 'n1')).toBe(3);
    expect(trashConsequence(1)).toContain(' and 1 placement. ');
    expect(trashConsequence(0)).toContain(' and 0 placements. ');
    expect(trashConsequence(3)).toContain(' and 3 placements. ');
  });

  it('lists the most recently trashed first and leaves out missing materials', () => {
    const trashed = {
      ...document,
      objects: { ...document.objects, s1: buildMaterial('source', 's1', { title: '' }) },
      trash: { gone: '2026-12-01T10:00:00.000Z', s1: '2026-12-02T10:00:00.000Z', missing: '2026-12-03T10:00:00.000Z' },
    };
    expect(trashEntries(trashed).map((entry) => [entry.id, entry.title])).toEqual([
      ['s1', 'Untitled'],
      ['gone', document.objects.gone!.title || 'Untitled'],
    ]);
  });
});
