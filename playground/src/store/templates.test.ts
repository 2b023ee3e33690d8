import { describe, expect, it } from 'vitest';
import { boardOf, currentBoardId, type BoardAppearance } from '../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import { validateWorkspace } from '../model/validate';
import { TEMPLATE_UNAVAILABLE, findTemplates, instantiateTemplate } from './templates';

const appearance: BoardAppearance = { version: 1, surface: 'paper', texture: 'dots', intensity: 0.1 };
const workspace = buildDocument({
  boardTitle: 'Field notes',
  objects: byId(buildMaterial('note', 'n1')),
  placements: [buildPlacement('p-n1', 'n1')],
});

function counter(): () => string {
  let next = 0;
  return () => `t${(next += 1)}`;
}

describe('finding templates', () => {
  it.each([
    [{ query: 'MIND mapping' }, ['mind-map', 'second-brain']],
    [{ query: 'sequence shots' }, ['storyboard']],
    [{ featured: true }, ['mind-map', 'storyboard']],
    [{ project: 'film' as const }, ['storyboard']],
    [{ query: 'nothing like this' }, []],
  ])('%j finds %j', (filter, ids) => {
    expect(findTemplates(filter).map((entry) => entry.id)).toEqual(ids);
  });
});

describe('a board from a template', () => {
  it('becomes a new project holding the template’s cards, sections and connections, the shown board unchanged', () => {
    const made = instantiateTemplate(
      workspace,
      { id: 'second-brain', version: 1, title: ' Reading ', contentMode: 'example', requestId: 'new-board', appearance },
      counter(),
    );
    expect(made.entry).toBe('new-board');
    expect(currentBoardId(made.doc)).toBe(currentBoardId(workspace));
    expect(Object.values(made.doc.projects ?? {})).toEqual([expect.objectContaining({ title: 'Reading', rootBoardId: 'new-board' })]);
    const board = boardOf(made.doc, 'new-board');
    expect(board?.placements).toHaveLength(3);
    expect(board?.sections).toHaveLength(3);
    expect(board?.edges).toEqual([expect.objectContaining({ label: 'Becomes' })]);
    const bodies = board?.placements.map((placement) => made.doc.objects[placement.objectId]?.body);
    expect(bodies?.[0]).toBe('Talk notes: “Most things fail at the joints.”');
    expect(Object.values(made.doc.relationships ?? {})).toEqual([expect.objectContaining({ type: 'custom', label: 'Becomes' })]);
    expect(() => validateWorkspace(made.doc)).not.toThrow();
  });

  it('nests in the parent through a board card at the point, with prompts in structure mode', () => {
    const made = instantiateTemplate(
      workspace,
      { id: 'mind-map', version: 1, title: 'Ideas', contentMode: 'structure', requestId: 'nested', parent: { boardId: 'root', point: { x: 40, y: 60 } }, appearance },
      counter(),
    );
    const card = boardOf(made.doc, 'root')?.placements.find((placement) => made.doc.objects[placement.objectId]?.kind === 'board');
    expect(card).toMatchObject({ x: 40, y: 60, w: 315, h: 175 });
    expect(made.doc.objects[card!.objectId]).toMatchObject({ title: 'Ideas', role: 'Nested board', targetBoardId: 'nested' });
    const topic = boardOf(made.doc, 'nested')?.placements[0];
    expect(made.doc.objects[topic!.objectId]?.body).toBe('Name the question or idea at the centre of this map.');
  });

  it('refuses an unknown template, a blank title and a missing parent', () => {
    const request = { id: 'mind-map', version: 1, title: 'Ideas', contentMode: 'structure' as const, requestId: 'x', appearance };
    expect(() => instantiateTemplate(workspace, { ...request, version: 9 }, counter())).toThrow(TEMPLATE_UNAVAILABLE);
    expect(() => instantiateTemplate(workspace, { ...request, title: '  ' }, counter())).toThrow('Invalid template request.');
    expect(() => instantiateTemplate(workspace, { ...request, parent: { boardId: 'gone', point: { x: 0, y: 0 } } }, counter())).toThrow(
      'Choose a board template for an existing parent.',
    );
  });
});
