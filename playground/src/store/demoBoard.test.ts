// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { allBoards, boardOf, type WorkspaceDocument } from '../model/document';
import { validateWorkspace } from '../model/validate';
import { demoDocument } from './demoBoard';

/** The demo with its inline pictures taken off, the form every stored workspace check expects. */
function withoutInlineImages(document: WorkspaceDocument): WorkspaceDocument {
  const objects = Object.fromEntries(
    Object.entries(document.objects).map(([id, { image: _image, ...rest }]) => [id, rest]),
  );
  return { ...document, objects };
}

describe('demoDocument', () => {
  it('is a coherent workspace once its inline pictures are set aside', () => {
    const demo = withoutInlineImages(demoDocument());
    expect(validateWorkspace(demo)).toBe(demo);
  });

  it('holds 15 materials, 16 placements with one stack of three, 6 labelled connections and a nested board', () => {
    const demo = demoDocument();
    expect(Object.keys(demo.objects)).toHaveLength(15);
    expect(demo.placements).toHaveLength(16);
    expect(demo.placements.filter((each) => each.stackId === 'reading-pile').map((each) => each.id)).toEqual([
      'p-pile1',
      'p-pile2',
      'p-pile3',
    ]);
    expect(demo.placements.filter((each) => each.objectId === 'counter')).toHaveLength(2);
    expect(demo.edges.every((edge) => edge.label.length > 0 && edge.relationshipId === undefined)).toBe(true);
    expect(demo.edges).toHaveLength(6);
    expect(allBoards(demo).map(([id]) => id)).toEqual(['root', 'visible-care']);
    expect(boardOf(demo, 'visible-care')?.boardTitle).toBe('An alternative: visible care');
    expect(demo.objects.future?.targetBoardId).toBe('visible-care');
  });

  it('hands out a new deep copy every time', () => {
    const first = demoDocument();
    const second = demoDocument();
    expect(second).toEqual(first);
    expect(second.placements).not.toBe(first.placements);
    expect(second.objects.question).not.toBe(first.objects.question);
  });
});
