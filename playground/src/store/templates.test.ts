// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { allBoards, boardOf, currentBoardId, type WorkspaceDocument } from '../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import { validateWorkspace } from '../model/validate';
import { EXAMPLE_IMAGES, TEMPLATE_CATALOG, type TemplateEntry } from './templateCatalog';
import {
  INVALID_TEMPLATE_REQUEST,
  NESTED_TEMPLATE_PARENT_MISSING,
  TEMPLATE_REQUEST_IN_USE,
  TEMPLATE_UNAVAILABLE,
  buildTemplateDocument,
  findTemplates,
  freeLinkPosition,
  getTemplate,
  instantiateTemplate,
  latestTemplates,
  templateExampleMedia,
  validateTemplateCatalog,
} from './templates';
import { EXAMPLE_IMAGE_DATA } from './templates/exampleImageData';

const workspace = buildDocument({
  boardTitle: 'Field notes',
  objects: byId(buildMaterial('note', 'n1')),
  placements: [buildPlacement('p-n1', 'n1')],
});

const REQUEST_ID = '0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9';

/** Fresh version-4-shaped ids, distinct on every call. */
function uuids(): () => string {
  let next = 0;
  return () => `00000000-0000-4000-8000-${(next += 1).toString(16).padStart(12, '0')}`;
}

function cardBodies(document: WorkspaceDocument, boardId: string): string[] {
  return (boardOf(document, boardId)?.placements ?? []).map((placement) => document.objects[placement.objectId]?.body ?? '');
}

describe('the catalog', () => {
  it('lists the newest version of every public template once, in catalog order', () => {
    expect(latestTemplates).toHaveLength(22);
    expect(new Set(latestTemplates.map((entry) => entry.id)).size).toBe(22);
    const moodboards = latestTemplates.filter((entry) => entry.id === 'film-moodboard');
    expect(moodboards.map((entry) => [entry.version, entry.title])).toEqual([[3, 'Filmmaking Moodboard']]);
    expect(latestTemplates.slice(0, 4).map((entry) => entry.id)).toEqual(['documentary-film', 'film-plan', 'storyboard', 'mind-map']);
    expect(new Set(TEMPLATE_CATALOG.map((entry) => entry.id)).size).toBe(41);
    expect(TEMPLATE_CATALOG).toHaveLength(61);
    const children = new Set(TEMPLATE_CATALOG.flatMap((entry) => (entry.children ?? []).map((child) => `${child.id}@${child.version}`)));
    const orphans = TEMPLATE_CATALOG.filter((entry) => entry.hidden === true && !children.has(`${entry.id}@${entry.version}`));
    expect(orphans).toEqual([]);
  });

  it('hands out no hidden recipe on its own', () => {
    expect(() => getTemplate('photo-shotlist', 2)).toThrow(TEMPLATE_UNAVAILABLE);
    expect(() => buildTemplateDocument('voice', 1, 'structure')).toThrow(TEMPLATE_UNAVAILABLE);
    expect(() => buildTemplateDocument('mind-map', 1, 'fancy' as never)).toThrow('Unknown template content mode.');
  });

  it('carries example images whose bytes hash to the names templates use', async () => {
    for (const image of EXAMPLE_IMAGES) {
      const bytes = Uint8Array.from(atob(EXAMPLE_IMAGE_DATA[image.key].dataUrl.split(',')[1]!), (char) => char.charCodeAt(0));
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      expect([...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('')).toBe(image.hash);
      expect([...bytes.slice(0, 3)]).toEqual([0xff, 0xd8, 0xff]);
    }
  });

  const mindMap = TEMPLATE_CATALOG.find((entry) => entry.id === 'mind-map')!;
  const documentary = TEMPLATE_CATALOG.find((entry) => entry.id === 'documentary-film' && entry.version === 2)!;
  const withCards = (entry: TemplateEntry, change: (cards: TemplateEntry['layout']['cards']) => unknown[]): TemplateEntry =>
    ({ ...entry, layout: { ...entry.layout, cards: change(entry.layout.cards) } }) as TemplateEntry;
  it.each<[string, TemplateEntry[], string]>([
    ['a repeated identity', [mindMap, mindMap], 'Template mind-map: invalid or duplicate identity.'],
    ['a bad id', [{ ...mindMap, id: 'Mind map' }], 'Template (unknown): invalid or duplicate identity.'],
    ['an unknown filter', [{ ...mindMap, techniques: ['juggling' as never] }], 'Template mind-map: unknown catalog filter.'],
    ['a recipe with children', [{ ...mindMap, children: documentary.children! }], 'Template mind-map: invalid child list.'],
    ['no cards', [withCards(mindMap, () => [])], 'Template mind-map: invalid card list.'],
    ['a schema-2 card in schema 1', [withCards(mindMap, (cards) => [{ ...cards[0], kind: 'swatch', color: '#000000' }])], 'Template mind-map: invalid card.'],
    ['a card target on a note', [withCards(mindMap, (cards) => [{ ...cards[0], target: 'x' }])], 'Template mind-map: unexpected board target.'],
    ['a lone group member', [withCards(mindMap, (cards) => [{ ...cards[0], group: 'pair' }, ...cards.slice(1)])], 'Template mind-map: unlinked child or incomplete group.'],
    ['an edge to nowhere', [{ ...mindMap, layout: { ...mindMap.layout, edges: [{ from: 'topic', to: 'nowhere' }] } }], 'Template mind-map: invalid edge.'],
    ['an unresolved child', [documentary], 'Template documentary-film: child dependency must resolve to a versioned recipe.'],
  ])('refuses %s', (_case, catalog, message) => {
    expect(() => validateTemplateCatalog(catalog)).toThrow(message);
  });
});

describe('finding templates', () => {
  it.each([
    [{ query: 'photo  PLAN ' }, ['shotlist', 'photo-shoot']],
    [{ query: 'mind mapping', project: 'planning' as const }, ['mind-map']],
    [{ featured: true, project: 'photo' as const }, ['photo-shoot', 'photo-moodboard']],
    [{ technique: 'naming' as const }, ['brand-strategy', 'brand-naming']],
    [{ child: true, project: 'content' as const }, ['storyboard', 'shotlist', 'video-research', 'video-script']],
    [{ query: 'nothing like this' }, []],
  ])('%j finds %j', (filter, ids) => {
    expect(findTemplates(filter).map((entry) => entry.id)).toEqual(ids);
  });
});

describe('every template', () => {
  // Hidden recipes are built through the kits that use them.
  const listed = TEMPLATE_CATALOG.filter((entry) => entry.hidden !== true);
  const cases = listed.flatMap((entry) => (['structure', 'example'] as const).map((mode) => [`${entry.id}@${entry.version}`, mode, entry] as const));
  it.each(cases)('%s in %s mode makes a valid workspace, root and nested', (_name, mode, entry) => {
    const fragment = buildTemplateDocument(entry.id, entry.version, mode);
    expect(allBoards(fragment)).toHaveLength(1 + (entry.children?.length ?? 0));
    const made = instantiateTemplate(workspace, { id: entry.id, version: entry.version, title: entry.title, contentMode: mode, requestId: REQUEST_ID, createdAt: '2026-01-02T03:04:05.678Z' }, uuids());
    expect(() => validateWorkspace(made.doc)).not.toThrow();
    expect(allBoards(made.doc)).toHaveLength(2 + (entry.children?.length ?? 0));
    if (entry.kind === 'recipe') {
      const nested = instantiateTemplate(workspace, { id: entry.id, version: entry.version, title: entry.title, contentMode: mode, requestId: REQUEST_ID, parent: 'root', point: { x: 0, y: 0 } }, uuids());
      expect(() => validateWorkspace(nested.doc)).not.toThrow();
    }
  });
});

describe('a board from a template', () => {
  const request = { id: 'second-brain', version: 1, title: ' Reading ', contentMode: 'example' as const, requestId: REQUEST_ID, createdAt: '2026-01-02T03:04:05.678Z' };

  it('becomes a new project with fresh ids, its origin recorded and the shown board unchanged', () => {
    const made = instantiateTemplate(workspace, request, uuids());
    expect(made).toMatchObject({ entry: REQUEST_ID, created: true });
    expect(currentBoardId(made.doc)).toBe(currentBoardId(workspace));
    expect(made.doc.projects?.[REQUEST_ID]).toEqual({ id: REQUEST_ID, rootBoardId: REQUEST_ID, title: 'Reading' });
    const board = boardOf(made.doc, REQUEST_ID)!;
    expect(board.templateOrigin).toEqual({ id: 'second-brain', version: 1, createdAt: '2026-01-02T03:04:05.678Z' });
    expect(board.boardTitle).toBe('Reading');
    expect(cardBodies(made.doc, REQUEST_ID)[0]).toBe('Talk notes: “Most things fail at the joints.”');
    expect(board.placements.every((placement) => placement.id.startsWith('00000000-'))).toBe(true);
    expect(Object.values(made.doc.relationships ?? {})).toEqual([expect.objectContaining({ type: 'custom', label: 'Becomes' })]);
    expect(board.edges[0]?.relationshipId).toBe(Object.keys(made.doc.relationships ?? {})[0]);
  });

  it('does nothing the second time the same request is made, and refuses the id for anything else', () => {
    const first = instantiateTemplate(workspace, request, uuids());
    const again = instantiateTemplate(first.doc, request, uuids());
    expect(again).toEqual({ doc: first.doc, entry: REQUEST_ID, created: false });
    expect(() => instantiateTemplate(first.doc, { ...request, id: 'mind-map' }, uuids())).toThrow(TEMPLATE_REQUEST_IN_USE);
    expect(() => instantiateTemplate(first.doc, { ...request, parent: 'root', point: { x: 0, y: 0 } }, uuids())).toThrow(TEMPLATE_REQUEST_IN_USE);
  });

  it('nests a recipe through a link card and refuses a kit, a missing parent or position', () => {
    const made = instantiateTemplate(workspace, { ...request, id: 'mind-map', contentMode: 'structure', parent: 'root', point: { x: 900, y: 60 } }, uuids());
    const link = boardOf(made.doc, 'root')!.placements.at(-1)!;
    expect(link).toMatchObject({ x: 900, y: 60, w: 315, h: 175 });
    expect(made.doc.objects[link.objectId]).toMatchObject({ kind: 'board', title: 'Reading', role: 'Nested board', targetBoardId: REQUEST_ID });
    expect(cardBodies(made.doc, REQUEST_ID)[0]).toBe('Name the question or idea at the centre of this map.');
    const nested = { ...request, parent: 'root', point: { x: 0, y: 0 } };
    expect(() => instantiateTemplate(workspace, { ...nested, id: 'film-plan', version: 2 }, uuids())).toThrow(NESTED_TEMPLATE_PARENT_MISSING);
    expect(() => instantiateTemplate(workspace, { ...nested, parent: 'gone' }, uuids())).toThrow(NESTED_TEMPLATE_PARENT_MISSING);
    expect(() => instantiateTemplate(workspace, { ...nested, point: { x: Number.NaN, y: 0 } }, uuids())).toThrow('The new board link needs a position.');
  });

  it('links a recipe from a parent that is not the shown board, which stays shown', () => {
    const twoBoards = { ...workspace, boards: { shelf: { boardTitle: 'Shelf', placements: [buildPlacement('p-s', 'n1')], edges: [] } } };
    const made = instantiateTemplate(twoBoards, { ...request, id: 'mind-map', parent: 'shelf', point: { x: 0, y: 0 } }, uuids());
    expect(currentBoardId(made.doc)).toBe('root');
    expect(made.doc.placements).toEqual(workspace.placements);
    const link = boardOf(made.doc, 'shelf')!.placements.at(-1)!;
    expect(made.doc.objects[link.objectId]).toMatchObject({ role: 'Nested board', targetBoardId: REQUEST_ID });
    expect(link).toMatchObject({ x: 0, y: 184 });
    expect(() => validateWorkspace(made.doc)).not.toThrow();
  });

  it.each([
    ['an upper-case request id', { requestId: REQUEST_ID.toUpperCase() }],
    ['a blank title', { title: '   ' }],
    ['a title over 100 characters', { title: 'x'.repeat(101) }],
  ])('refuses %s', (_case, change) => {
    expect(() => instantiateTemplate(workspace, { ...request, ...change }, uuids())).toThrow(INVALID_TEMPLATE_REQUEST);
  });

  it('refuses an identity source that hands out an id already in use', () => {
    expect(() => instantiateTemplate(workspace, request, () => 'n1')).toThrow('Could not allocate template identities.');
  });

  it('makes a kit with a nested board per child, example links rewritten to the new materials', () => {
    const made = instantiateTemplate(workspace, { ...request, id: 'documentary-film', version: 2, title: 'Second Life' }, uuids());
    const main = boardOf(made.doc, REQUEST_ID)!;
    const links = main.placements.map((placement) => made.doc.objects[placement.objectId]!).filter((material) => material.kind === 'board');
    expect(links.map((material) => material.title)).toEqual(['Research', 'Interviews', 'Story Plan', 'Filmmaking Moodboard', 'Shotlist', 'Post & Delivery']);
    for (const link of links) expect(boardOf(made.doc, link.targetBoardId!)?.boardTitle).toBe(link.title);
    const brief = made.doc.objects[main.placements[0]!.objectId]!;
    const [, target] = /\[The question behind the film\]\(.*\/material\/([^)]+)\)/.exec(brief.body) ?? [];
    const research = boardOf(made.doc, links[0]!.targetBoardId!)!;
    expect(research.placements.map((placement) => placement.objectId)).toContain(target);
    expect(made.doc.version).toBe(2);
  });

  it('names each example image once, and in example mode gives image slots the stored hash or the inline picture', () => {
    expect(templateExampleMedia('documentary-film', 2).map((image) => image.key)).toEqual(['workshop']);
    expect(templateExampleMedia('film-plan', 2).map((image) => image.key)).toEqual(['workshop']);
    expect(templateExampleMedia('storyboard', 1)).toEqual([]);
    const workshop = EXAMPLE_IMAGES[0]!;
    const stored = instantiateTemplate(workspace, { ...request, id: 'film-moodboard', version: 3 }, uuids());
    const slot = Object.values(stored.doc.objects).find((material) => material.kind === 'image')!;
    expect(slot).toMatchObject({ mediaHash: workshop.hash, mediaType: 'image/jpeg', filename: 'workshop-at-dawn.jpg', slot: true });
    const inline = instantiateTemplate(workspace, { ...request, id: 'film-moodboard', version: 3, inlineMedia: new Map([[workshop.hash, 'data:image/jpeg;base64,AA==']]) }, uuids());
    const inlineSlot = Object.values(inline.doc.objects).find((material) => material.kind === 'image')!;
    expect(inlineSlot.mediaHash).toBeUndefined();
    expect(inlineSlot.image).toBe('data:image/jpeg;base64,AA==');
    const structure = instantiateTemplate(workspace, { ...request, id: 'film-moodboard', version: 3, contentMode: 'structure' }, uuids());
    expect(Object.values(structure.doc.objects).some((material) => material.mediaHash !== undefined)).toBe(false);
  });
});

describe('placing a board link', () => {
  const board = { boardTitle: '', edges: [], placements: [buildPlacement('a', 'a', { x: 0, y: 0, w: 300, h: 200 })] };
  it.each([
    ['keeps a free point', { x: 1000, y: 0 }, { x: 1000, y: 0 }],
    ['moves off a card to the nearest side with room', { x: 100, y: 20 }, { x: 100, y: 224 }],
    ['moves off a card toward its right', { x: 250, y: 20 }, { x: 324, y: 20 }],
  ])('%s', (_case, point, expected) => {
    expect(freeLinkPosition(board, point)).toEqual(expected);
  });
});
