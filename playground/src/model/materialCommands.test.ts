// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { currentBoardId, type WorkspaceDocument } from './document';
import { reduceMaterialCommand } from './materialCommands';
import {
  ARTICLE_URL,
  changedMembers,
  deepFreeze,
  HASH_PREVIEW,
  materialWorkspace,
  randomMaterialCommand,
  seededRandom,
  TRASHED_AT,
  refusalTable,
} from './materialCommands.testing';
import { CommandReducer } from './reducer';
import { buildBoard, buildDocument, buildEdge, buildMaterial, buildPlacement, buildRevision, byId } from './testing';
import { validateWorkspace } from './validate';

const WORKSPACE = deepFreeze(materialWorkspace());

function withTrash(document: WorkspaceDocument, ...ids: string[]): WorkspaceDocument {
  return deepFreeze({ ...document, trash: Object.fromEntries(ids.map((id) => [id, TRASHED_AT])) });
}

describe('material command dispatch', () => {
  it.each(['constructor', '__proto__', 'toString', 'hasOwnProperty'])('treats %s as no command', (type) => {
    expect(reduceMaterialCommand(WORKSPACE, { type })).toBeUndefined();
    expect(() => CommandReducer(WORKSPACE, { type } as never)).toThrow(`Unknown command: ${type}`);
  });

  it('leaves board commands to the board reducer', () => {
    expect(reduceMaterialCommand(WORKSPACE, { type: 'remove' })).toBeUndefined();
  });
});

describe('edit', () => {
  it.each([
    ['a title keeps the link preview', { title: 'Renamed' }, { title: 'Renamed', previewHash: HASH_PREVIEW }],
    ['the same url keeps the link preview', { url: ARTICLE_URL }, { previewHash: HASH_PREVIEW }],
    [
      'a new url drops the preview and its image',
      { url: `${ARTICLE_URL}/2` },
      { linkPreview: undefined, previewHash: undefined },
    ],
    ['an undefined field removes the member', { role: undefined }, { role: undefined }],
    ['an id among the fields never renames the material', { id: 'other', title: 'T' }, { id: 's1', title: 'T' }],
  ] as const)('%s', (_name, fields, expected) => {
    const result = CommandReducer(WORKSPACE, { type: 'edit', id: 's1', fields });
    for (const [name, value] of Object.entries(expected)) {
      expect(Object.hasOwn(result.objects.s1 ?? {}, name)).toBe(value !== undefined);
      expect(result.objects.s1?.[name as 'title']).toEqual(value);
    }
    expect(changedMembers(WORKSPACE, result)).toEqual(['objects']);
    expect(changedMembers(WORKSPACE.objects, result.objects)).toEqual(['s1']);
  });

  it('accepts an edit that changes nothing, and one of a trashed material, as a new document', () => {
    expect(CommandReducer(WORKSPACE, { type: 'edit', id: 'n1', fields: { title: 'n1' } })).not.toBe(WORKSPACE);
    const trashed = withTrash(WORKSPACE, 'n1');
    expect(CommandReducer(trashed, { type: 'edit', id: 'n1', fields: { title: 'T' } }).objects.n1?.title).toBe('T');
  });

  refusalTable(WORKSPACE, [
    ['an unknown material', { type: 'edit', id: 'missing', fields: { title: 'T' } }],
    ['a prototype member name', { type: 'edit', id: 'constructor', fields: { title: 'T' } }],
  ]);
});

describe('trashObject and restoreObject', () => {
  it('trashes a material and leaves its cards on their boards', () => {
    const result = CommandReducer(WORKSPACE, { type: 'trashObject', id: 'n1', at: TRASHED_AT });
    expect(result.trash).toEqual({ n1: TRASHED_AT });
    expect(changedMembers(WORKSPACE, result)).toEqual(['trash']);
  });

  it('restores a trashed material and keeps the other Trash entries', () => {
    const trashed = withTrash(WORKSPACE, 'n1', 'n2');
    const result = CommandReducer(trashed, { type: 'restoreObject', id: 'n1' });
    expect(result.trash).toEqual({ n2: TRASHED_AT });
    expect(changedMembers(trashed, result)).toEqual(['trash']);
  });

  const trashed = withTrash(WORKSPACE, 'n1');
  refusalTable(trashed, [
    ['trashing an unknown material', { type: 'trashObject', id: 'missing', at: TRASHED_AT }],
    ['trashing a material already in the Trash', { type: 'trashObject', id: 'n1', at: '2025-01-01T00:00:00.000Z' }],
    ['restoring a material not in the Trash', { type: 'restoreObject', id: 'n2' }],
    ['restoring a prototype member name', { type: 'restoreObject', id: 'constructor' }],
  ]);
});

describe('independentCopy', () => {
  it('copies a PDF with its active revision and files the copy at the end of the Inbox', () => {
    const result = CommandReducer(WORKSPACE, { type: 'independentCopy', sourceId: 'pdf1', objectId: 'copy' });
    expect(result.objects.copy).toEqual({
      ...WORKSPACE.objects.pdf1,
      id: 'copy',
      importedFrom: 'pdf1',
      activeRevisionId: 'revision-copy',
    });
    expect(result.sourceRevisions?.['revision-copy']).toEqual({
      ...WORKSPACE.sourceRevisions?.['r-pdf'],
      id: 'revision-copy',
      sourceId: 'copy',
    });
    expect(result.inbox).toEqual(['n3', 'voice2', 'copy']);
    expect(changedMembers(WORKSPACE, result)).toEqual(['inbox', 'objects', 'sourceRevisions']);
    expect(validateWorkspace(result)).toBe(result);
  });

  it('places a copy on the current board without group or stack, and a copy without revision has none', () => {
    const placement = buildPlacement('p-copy', 'n1', { groupId: 'g', stackId: 's' });
    const result = CommandReducer(WORKSPACE, { type: 'independentCopy', sourceId: 'n1', objectId: 'copy', placement });
    expect(result.placements.at(-1)).toEqual(buildPlacement('p-copy', 'copy'));
    expect(Object.hasOwn(result.objects.copy ?? {}, 'activeRevisionId')).toBe(false);
    expect(changedMembers(WORKSPACE, result)).toEqual(['objects', 'placements']);
  });

  const longId = 'x'.repeat(100);
  refusalTable(
    deepFreeze({
      ...withTrash(WORKSPACE, 'n2'),
      sourceRevisions: { ...WORKSPACE.sourceRevisions, 'revision-taken': buildRevision('revision-taken', 's1') },
    }),
    [
      ['an unknown source', { type: 'independentCopy', sourceId: 'missing', objectId: 'copy' }],
      ['a trashed source', { type: 'independentCopy', sourceId: 'n2', objectId: 'copy' }],
      ['a board card', { type: 'independentCopy', sourceId: 'bc1', objectId: 'copy' }],
      ['an id already in use', { type: 'independentCopy', sourceId: 'n1', objectId: 'n3' }],
      [
        'a placement id used on the board',
        { type: 'independentCopy', sourceId: 'n1', objectId: 'copy', placement: buildPlacement('p-n2', 'n1') },
      ],
      [
        'a placement id used by a column',
        { type: 'independentCopy', sourceId: 'n1', objectId: 'copy', placement: buildPlacement('col1', 'n1') },
      ],
      [
        'a revision copy that would replace another revision',
        { type: 'independentCopy', sourceId: 'pdf1', objectId: 'taken' },
      ],
      ['a revision copy whose id would be too long', { type: 'independentCopy', sourceId: 'pdf1', objectId: longId }],
    ],
  );
});

describe('capture', () => {
  it('adds only the new materials, in order and once each, and appends them to the Inbox', () => {
    const objects = [
      buildMaterial('note', 'c1'),
      buildMaterial('note', 'n1'),
      buildMaterial('note', 'c2'),
      buildMaterial('note', 'c1', { title: 'again' }),
    ];
    const result = CommandReducer(WORKSPACE, { type: 'capture', objects });
    expect(result.inbox).toEqual(['n3', 'voice2', 'c1', 'c2']);
    expect(result.objects.c1?.title).toBe('c1');
    expect(result.objects.n1).toBe(WORKSPACE.objects.n1);
    expect(changedMembers(WORKSPACE, result)).toEqual(['inbox', 'objects']);
  });

  refusalTable(WORKSPACE, [
    ['materials that all exist', { type: 'capture', objects: [buildMaterial('note', 'n1')] }],
    ['an empty list', { type: 'capture', objects: [] }],
  ]);
});

describe('commitCaptures', () => {
  const note = (id: string) => buildMaterial('note', id);
  const item = (id: string, destination?: { boardId: string; sectionId?: string; sectionIndex?: number }) => ({
    object: note(id),
    placement: buildPlacement(`p-${id}`, id),
    ...(destination !== undefined && { destination }),
  });

  it('places a capture on another board and keeps the current board and the board order', () => {
    const document = deepFreeze({ ...WORKSPACE, boards: { ...WORKSPACE.boards, b3: buildBoard() } });
    const result = CommandReducer(document, { type: 'commitCaptures', items: [item('c1', { boardId: 'b2' })] });
    expect(currentBoardId(result)).toBe('root');
    expect(Object.keys(result.boards ?? {})).toEqual(['b2', 'b3']);
    expect(result.boards?.b2?.placements.at(-1)?.id).toBe('p-c1');
    expect(result.boards?.b3).toBe(document.boards?.b3);
    expect(result.inbox).toEqual(document.inbox);
    expect(result.placements).toBe(document.placements);
    expect(validateWorkspace(result)).toBe(result);
  });

  it('files a capture into a column of the current board at its index', () => {
    const result = CommandReducer(WORKSPACE, {
      type: 'commitCaptures',
      items: [item('c1', { boardId: 'root', sectionId: 'col1', sectionIndex: 0 })],
    });
    expect(result.sections?.[0]?.children).toEqual(['p-c1', 'p-n2']);
    expect(result.inbox).toEqual(['n3', 'voice2']);
  });

  it.each([
    ['no destination', undefined],
    ['an unknown board', { boardId: 'missing' }],
    ['a section that no longer exists', { boardId: 'root', sectionId: 'gone' }],
  ])('leaves a capture with %s in the Inbox', (_name, destination) => {
    const result = CommandReducer(WORKSPACE, { type: 'commitCaptures', items: [item('c1', destination)] });
    expect(result.inbox).toEqual(['n3', 'voice2', 'c1']);
    expect(result.placements).toBe(WORKSPACE.placements);
  });

  it('leaves a capture for the untouched empty root board in the Inbox', () => {
    const empty = deepFreeze(buildDocument({ boardTitle: '' }));
    const result = CommandReducer(empty, { type: 'commitCaptures', items: [item('c1', { boardId: 'root' })] });
    expect(result.inbox).toEqual(['c1']);
    expect(result.placements).toEqual([]);
  });

  it('stores a revision with its source, skips materials that exist, and handles items in order', () => {
    const source = buildMaterial('source', 'c2', { url: ARTICLE_URL });
    const revision = buildRevision('r-c2', 'c2', { text: 'Captured' });
    const result = CommandReducer(WORKSPACE, {
      type: 'commitCaptures',
      items: [item('n1', { boardId: 'root' }), { object: source, revision, placement: buildPlacement('p-c2', 'c2') }],
    });
    expect(result.objects.n1).toBe(WORKSPACE.objects.n1);
    expect(result.objects.c2?.activeRevisionId).toBe('r-c2');
    expect(result.sourceRevisions?.['r-c2']).toBe(revision);
    expect(result.placements).toBe(WORKSPACE.placements);
  });

  refusalTable(WORKSPACE, [
    ['items whose materials all exist', { type: 'commitCaptures', items: [item('n1', { boardId: 'root' })] }],
    ['no items', { type: 'commitCaptures', items: [] }],
  ]);
});

describe('linkPreview', () => {
  const ready = { url: ARTICLE_URL, status: 'ready', imageUrl: 'https://example.com/new.png' } as const;
  const unavailable = { url: ARTICLE_URL, status: 'unavailable' } as const;
  const bookmark = (title: string, role = 'Bookmark') =>
    deepFreeze({ ...WORKSPACE, objects: { ...WORKSPACE.objects, s1: { ...WORKSPACE.objects.s1!, title, role } } });

  it.each([
    [
      'a ready preview with its image',
      bookmark('Example'),
      { preview: ready, previewHash: 'f'.repeat(64) },
      { previewHash: 'f'.repeat(64) },
    ],
    [
      'a ready preview without image drops the old one',
      bookmark('Example'),
      { preview: ready },
      { previewHash: undefined },
    ],
    [
      'a fetched title over the first title',
      bookmark('Example'),
      { preview: ready, title: 'Fetched', defaultTitle: 'Example' },
      { title: 'Fetched' },
    ],
    [
      'no fetched title over a title the user changed',
      bookmark('Mine'),
      { preview: ready, title: 'Fetched', defaultTitle: 'Example' },
      { title: 'Mine' },
    ],
    [
      'no fetched title on a source that is no bookmark',
      bookmark('Example', 'Article'),
      { preview: ready, title: 'Fetched', defaultTitle: 'Example' },
      { title: 'Example' },
    ],
  ] as const)('stores %s', (_name, document, fields, expected) => {
    const result = CommandReducer(document, { type: 'linkPreview', id: 's1', ...fields });
    expect(result.objects.s1?.linkPreview).toBe(fields.preview);
    for (const [name, value] of Object.entries(expected)) expect(result.objects.s1?.[name as 'title']).toBe(value);
    expect(changedMembers(document, result)).toEqual(['objects']);
    expect(changedMembers(document.objects, result.objects)).toEqual(['s1']);
  });

  it('lets an unavailable preview replace an unavailable one', () => {
    const stale = deepFreeze({
      ...WORKSPACE,
      objects: {
        ...WORKSPACE.objects,
        s1: { ...buildMaterial('source', 's1', { url: ARTICLE_URL }), linkPreview: unavailable },
      },
    });
    const fresh = { ...unavailable, site: 'Example' };
    expect(CommandReducer(stale, { type: 'linkPreview', id: 's1', preview: fresh }).objects.s1?.linkPreview).toBe(
      fresh,
    );
  });

  refusalTable(withTrash(WORKSPACE, 'x1'), [
    ['an unknown material', { type: 'linkPreview', id: 'missing', preview: ready }],
    ['a material that is no link source', { type: 'linkPreview', id: 'pdf1', preview: ready }],
    ['a preview of another address', { type: 'linkPreview', id: 's1', preview: { ...ready, url: `${ARTICLE_URL}/2` } }],
    ['a failed refresh over a ready preview', { type: 'linkPreview', id: 's1', preview: unavailable }],
  ]);

  it('refuses a preview for a trashed source', () => {
    const trashed = withTrash(WORKSPACE, 's1');
    expect(CommandReducer(trashed, { type: 'linkPreview', id: 's1', preview: ready })).toBe(trashed);
  });
});

describe('relationship commands', () => {
  it('adds a directed relationship against an existing one', () => {
    const relationship = { id: 'rel2', from: 'n2', to: 'n1', type: 'supports' } as const;
    const result = CommandReducer(WORKSPACE, { type: 'addRelationship', relationship });
    expect(result.relationships?.rel2).toEqual(relationship);
    expect(changedMembers(WORKSPACE, result)).toEqual(['relationships']);
  });

  it('edits a relationship and lets its connections follow', () => {
    const result = CommandReducer(WORKSPACE, { type: 'editRelationship', id: 'rel1', fields: { type: 'contradicts' } });
    expect(result.relationships?.rel1?.type).toBe('contradicts');
    expect(result.edges).toBe(WORKSPACE.edges);
  });

  it('removes a relationship with its connections on every board', () => {
    const document = deepFreeze({
      ...WORKSPACE,
      boards: {
        b2: {
          ...WORKSPACE.boards!.b2!,
          placements: [...WORKSPACE.boards!.b2!.placements, buildPlacement('q-n2', 'n2')],
          edges: [buildEdge('f1', 'q-n1', 'q-n2', { relationshipId: 'rel1' })],
        },
      },
    });
    const result = CommandReducer(document, { type: 'removeRelationship', id: 'rel1' });
    expect(result.relationships).toEqual({});
    expect(result.edges).toEqual([]);
    expect(result.boards?.b2?.edges).toEqual([]);
  });

  const related = deepFreeze({
    ...WORKSPACE,
    relationships: byId({ id: 'rel1', from: 'n1', to: 'n2', type: 'related_to' as const }),
    edges: [],
  });
  refusalTable(related, [
    [
      'the reverse of an undirected relationship',
      { type: 'addRelationship', relationship: { id: 'rel2', from: 'n2', to: 'n1', type: 'related_to' } },
    ],
    [
      'a relationship to an unknown material',
      { type: 'addRelationship', relationship: { id: 'rel2', from: 'n1', to: 'missing', type: 'supports' } },
    ],
    ['an edit of an unknown relationship', { type: 'editRelationship', id: 'missing', fields: { type: 'supports' } }],
    ['an edit that changes nothing', { type: 'editRelationship', id: 'rel1', fields: { type: 'related_to' } }],
    ['a removal of an unknown relationship', { type: 'removeRelationship', id: 'missing' }],
  ]);
});

describe('random material commands', () => {
  it.each([11, 23, 47])(
    'keep every result valid and never write into their input (seed %i)',
    (seed) => {
      const random = seededRandom(seed);
      let document = deepFreeze(materialWorkspace());
      for (let step = 0; step < 500; step += 1) {
        const command = randomMaterialCommand(document, random);
        const result = CommandReducer(document, command);
        const stored = JSON.parse(JSON.stringify(result)) as WorkspaceDocument;
        expect(() => validateWorkspace(stored), `step ${step}: ${JSON.stringify(command)}`).not.toThrow();
        document = deepFreeze(result);
      }
    },
    60_000,
  );
});
