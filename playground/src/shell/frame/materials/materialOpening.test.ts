// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { materialLink } from '../../../model/document';
import {
  boardPlacementEntries,
  linkedMaterials,
  linkedMaterialsToggleLabel,
  openTarget,
  placementCount,
  readerTitle,
  trashConsequence,
  trashEntries,
} from './materialOpening';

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

  const media = buildDocument({
    objects: byId(
      buildMaterial('audio', 'talk', { mediaHash: 'a'.repeat(64), mediaType: 'audio/mp4' }),
      buildMaterial('audio', 'voice', { mediaHash: 'b'.repeat(64), role: 'Voice note' }),
      buildMaterial('audio', 'take', { role: 'Voice note' }),
      buildMaterial('video', 'unstored'),
      buildMaterial('pdf', 'paper'),
      buildMaterial('file', 'sheet'),
      buildMaterial('note', 'mark', { role: 'Bookmark', url: 'https://example.org/' }),
      buildMaterial('source', 'article', { activeRevisionId: 'r1' }),
      buildMaterial('source', 'lead'),
    ),
  });

  it.each([
    ['talk', { desktop: true }, 'player'],
    ['talk', { desktop: true, mode: 'read' }, 'source'],
    ['voice', { desktop: true }, 'source'],
    ['take', { desktop: true }, 'unsavedVoiceNote'],
    ['take', { desktop: true, mode: 'read' }, 'unsavedVoiceNote'],
    ['unstored', { desktop: true, mode: 'read' }, 'player'],
    ['talk', { desktop: false }, 'source'],
    ['paper', { desktop: true }, 'source'],
    ['sheet', { desktop: false }, 'source'],
    ['mark', { desktop: true }, 'source'],
    ['article', { desktop: true }, 'source'],
    ['lead', { desktop: true }, 'reader'],
  ] as const)('%s opened with %j shows the %s view', (id, context, kind) => {
    expect(openTarget(media, id, context)).toEqual({ kind, materialId: id });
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

describe('linked materials', () => {
  const linking = buildDocument({
    objects: byId(
      buildMaterial('excerpt', 'quote', { sourceId: 'origin' }),
      buildMaterial('source', 'origin'),
      buildMaterial('note', 'related'),
      buildMaterial('note', 'binned'),
      buildMaterial('document', 'essay', { body: `See [it](${materialLink('quote')}) twice [again](${materialLink('quote', 'source')})` }),
      buildMaterial('note', 'jotting', { body: materialLink('quote') }),
    ),
    relationships: {
      r1: { id: 'r1', from: 'quote', to: 'related', type: 'supports' },
      r2: { id: 'r2', from: 'related', to: 'quote', type: 'contradicts' },
      r3: { id: 'r3', from: 'quote', to: 'binned', type: 'supports' },
      r4: { id: 'r4', from: 'origin', to: 'quote', type: 'derived_from' },
    },
    trash: { binned: '2026-12-01T10:00:00.000Z' },
  });

  it('lists each related material and linking document once, leaving out trashed ends and its own source', () => {
    expect(linkedMaterials(linking, 'quote')).toEqual(['related', 'essay']);
  });

  it('shows the count of the hidden rest, then "Show less"', () => {
    expect(linkedMaterialsToggleLabel(7, false)).toBe('Show 4 more');
    expect(linkedMaterialsToggleLabel(7, true)).toBe('Show less');
  });
});

describe('"Show on board"', () => {
  it('lists every placement, numbering those that share a board', () => {
    expect(boardPlacementEntries(document, 'n1')).toEqual([
      { boardId: 'root', placementId: 'p1', label: 'Main · Placement 1' },
      { boardId: 'root', placementId: 'p2', label: 'Main · Placement 2' },
      { boardId: 'inner', placementId: 'p3', label: 'Inner' },
    ]);
    expect(boardPlacementEntries(document, 's1')).toEqual([]);
  });
});
