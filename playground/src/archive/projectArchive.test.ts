// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { materialLink, type WorkspaceDocument } from '../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildEdge, buildMaterial, buildPlacement, buildRevision, byId } from '../model/testing';
import { archiveSizeLine, buildProjectArchive, missingOriginalNames, projectRootOf, readArchiveEstimate } from './projectArchive';

// Two projects beside "root". Harbour (root board "harbour") nests "dock";
// a dock card leads to the Tides project's root.
// An excerpt on the harbour board comes from a source placed only on "root".
const workspace: WorkspaceDocument = buildDocument({
  boardTitle: 'Everything',
  placements: [buildPlacement('p-source', 'source')],
  objects: byId(
    buildMaterial('source', 'source', { title: 'Harbour log', url: 'https://example.org/log' }),
    buildMaterial('excerpt', 'excerpt', { title: 'Low water', sourceId: 'source' }),
    buildMaterial('note', 'binned', { title: 'Binned' }),
    buildMaterial('note', 'kept', { title: 'Kept', body: `see ${materialLink('linked')}` }),
    buildMaterial('note', 'linked', { title: '' }),
    buildBoardCard('to-dock', 'dock'),
    buildBoardCard('to-tides', 'tides'),
    buildMaterial('note', 'tide-note', { title: 'Tide note' }),
  ),
  trash: { binned: '2024-05-01T10:00:00.000Z' },
  relationships: byId(
    { id: 'r-in', from: 'excerpt', to: 'kept', type: 'supports' as const, note: `and ${materialLink('tide-note')}` },
    { id: 'r-out', from: 'kept', to: 'tide-note', type: 'supports' as const },
  ),
  projects: byId(
    { id: 'harbour-project', rootBoardId: 'harbour', title: 'Harbour' },
    { id: 'tides-project', rootBoardId: 'tides', title: 'Tides' },
  ),
  boards: {
    harbour: buildBoard({
      boardTitle: 'Harbour',
      placements: [
        buildPlacement('p-excerpt', 'excerpt'),
        buildPlacement('p-binned', 'binned'),
        buildPlacement('p-kept', 'kept'),
        buildPlacement('p-dock', 'to-dock'),
      ],
      edges: [buildEdge('e-binned', 'p-excerpt', 'p-binned'), buildEdge('e-kept', 'p-excerpt', 'p-kept')],
    }),
    dock: buildBoard({
      boardTitle: 'Dock',
      placements: [buildPlacement('p-tides', 'to-tides')],
    }),
    tides: buildBoard({ boardTitle: 'Tides', placements: [buildPlacement('p-tide-note', 'tide-note')] }),
  },
});

describe('a project archive', () => {
  const built = buildProjectArchive(workspace, 'harbour');

  it('takes the boards the root reaches, with a placeholder root and the project record', () => {
    expect(built.boardCount).toBe(2);
    expect(built.document.boardId).toBe('harbour');
    expect(built.document.boardTitle).toBe('Harbour');
    expect(Object.keys(built.document.boards ?? {}).sort()).toEqual(['dock', 'root']);
    expect(built.document.boards?.root).toEqual({ boardTitle: '', placements: [], edges: [] });
    expect(built.document.projects).toEqual({ 'harbour-project': { id: 'harbour-project', rootBoardId: 'harbour', title: 'Harbour' } });
  });

  it('leaves out a trashed card with its connection and its Trash entry', () => {
    expect(built.document.placements.map((placement) => placement.id)).toEqual(['p-excerpt', 'p-kept', 'p-dock']);
    expect(built.document.edges.map((edge) => edge.id)).toEqual(['e-kept']);
    expect(built.document.objects.binned).toBeUndefined();
    expect(built.document.trash).toEqual({});
  });

  it('cuts a link into another project and keeps the ones inside it', () => {
    expect(built.document.objects['to-tides']?.targetBoardId).toBeUndefined();
    expect(built.document.objects['to-dock']?.targetBoardId).toBe('dock');
    expect(built.document.objects['tide-note']).toBeUndefined();
  });

  it('pulls in what its materials need and lists what it loses', () => {
    expect(built.document.objects.source?.title).toBe('Harbour log');
    expect(built.document.objects.linked).toBeDefined();
    expect(built.dependencies).toEqual(['Harbour log', 'Untitled']);
    expect(built.unresolved).toEqual([
      'Board outside project · Tides',
      'Relationship link outside project · Tide note',
      'Relationship outside project · Tide note',
    ]);
    expect(built.external).toEqual(['Harbour log · https://example.org/log']);
    expect(Object.keys(built.document.relationships ?? {})).toEqual(['r-in']);
  });

  it('of the board "root" has no project record and no placeholder', () => {
    const rooted = buildProjectArchive(workspace, 'root');
    expect(rooted.document.projects).toBeUndefined();
    expect(rooted.document.boards).toEqual({});
    expect(rooted.boardCount).toBe(1);
  });

  it.each([
    ['a board that is gone', (document: WorkspaceDocument) => document, 'missing', 'The project board is unavailable.'],
    [
      'a derived recording whose original revision is gone',
      (document: WorkspaceDocument): WorkspaceDocument => ({
        ...document,
        placements: [buildPlacement('p-audio', 'audio')],
        objects: { ...document.objects, audio: buildMaterial('audio', 'audio', { title: 'Shore' }) },
        sourceRevisions: byId(
          buildRevision('rev', 'audio', { kind: 'audio', mediaHash: 'a'.repeat(64), derivedAudio: { revisionId: 'gone', track: 0, assetHash: 'b'.repeat(64) } }),
        ),
      }),
      'root',
      'The original revision for “Shore” is unavailable.',
    ],
  ])('refuses %s', (_name, change, root, message) => {
    expect(() => buildProjectArchive(change(workspace), root)).toThrow(message);
  });
});

describe('the project of the shown board', () => {
  it.each([
    [['harbour', 'dock'], 'harbour'],
    [['root'], 'root'],
  ])('of the path %j is %j', (trail, root) => {
    expect(projectRootOf({ ...workspace, boardTrail: trail })).toBe(root);
  });

  it.each([[[]], [['dock']]])('is none for the path %j', (trail) => {
    expect(() => projectRootOf({ ...workspace, boardTrail: trail })).toThrow('Open a project board first.');
  });
});

describe('the review texts', () => {
  it.each([
    [1, 12, '1 board · About 1 MiB on disk'],
    [2, 1_048_576, '2 boards · About 1 MiB on disk'],
    [3, 1_048_577, '3 boards · About 2 MiB on disk'],
  ])('%d boards of %d bytes read %j', (boards, bytes, line) => {
    expect(archiveSizeLine(boards, bytes)).toBe(line);
  });

  it('names missing originals by their material, then their revision, else by hash', () => {
    const [media, poster, preview, revision, frame, unknown] = ['1', '2', '3', '4', '5', '6'].map((digit) => digit.repeat(64)) as [string, string, string, string, string, string];
    const document = buildDocument({
      objects: byId(
        buildMaterial('video', 'clip', { title: 'Clip', mediaHash: media, filename: 'clip.mp4', posterHash: poster }),
        buildMaterial('source', 'page', { title: '', previewHash: preview }),
      ),
      sourceRevisions: byId(
        buildRevision('r', 'clip', {
          kind: 'video',
          title: 'Clip at noon',
          mediaHash: revision,
          mediaCaptures: [{ id: 'c', label: '', locator: { kind: 'media', assetHash: revision, startMs: 0, frameHash: frame } }],
        }),
      ),
    });
    expect(missingOriginalNames(document, [unknown, media, poster, preview, revision, frame])).toEqual([
      `Original ${'6'.repeat(12)}`,
      'clip.mp4',
      'Clip preview',
      'Untitled web preview',
      'Clip at noon',
      'Clip at noon',
    ]);
  });

  it.each([[null], [{ minimum_bytes: -1, missing: [] }], [{ minimum_bytes: 3, missing: [4] }]])('refuses the estimate %j', (value) => {
    expect(() => readArchiveEstimate(value)).toThrow();
  });
});
