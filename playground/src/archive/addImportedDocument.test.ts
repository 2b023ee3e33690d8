import { describe, expect, it } from 'vitest';
import { type BoardView, type Id, type IdMap, type WorkspaceDocument } from '../model/document';
import { buildBoard, buildBoardCard, buildDocument, buildEdge, buildMaterial, buildPlacement, byId } from '../model/testing';
import { validateWorkspace } from '../model/validate';
import { addImportedDocument, type ImportTarget } from './addImportedDocument';

/** The window's side of an import, recording what it was asked to do. */
function targetOver(current: WorkspaceDocument, camera: BoardView, trail: readonly Id[]) {
  const seen = {
    endedText: false,
    cameras: {} as IdMap<BoardView>,
    shown: undefined as { document: WorkspaceDocument; entry: Id; trail: readonly Id[] } | undefined,
    undoSteps: [] as WorkspaceDocument[],
  };
  const target: ImportTarget = {
    endText: () => {
      seen.endedText = true;
    },
    currentDocument: () => current,
    camera: () => camera,
    boardTrail: () => trail,
    rememberCameras: (views) => {
      seen.cameras = views;
    },
    showDocument: (document, entry, shownTrail) => {
      seen.shown = { document, entry, trail: shownTrail };
    },
    recordUndoStep: (before) => {
      seen.undoSteps.push(before);
    },
  };
  return { target, seen };
}

const OPEN = validateWorkspace(
  buildDocument({
    boardId: 'desk',
    boardTitle: 'Desk',
    placements: [buildPlacement('p-a', 'a')],
    objects: byId(buildMaterial('note', 'a'), buildBoardCard('card-desk', 'desk')),
    boards: { root: buildBoard({ boardTitle: 'Home', placements: [buildPlacement('p-card', 'card-desk')] }) },
    boardViews: { desk: { x: 0, y: 0, zoom: 1 } },
  }),
);

describe('adding an imported workspace to the open one', () => {
  const camera = { x: 100, y: -40, zoom: 2 };

  it('nests it at the middle of the window, opens it below the current path, and is one undo step', () => {
    const imported = validateWorkspace(
      buildDocument({
        boardTitle: 'Field notes',
        placements: [buildPlacement('p-1', 'one'), buildPlacement('p-2', 'two')],
        edges: [buildEdge('e', 'p-1', 'p-2')],
        objects: byId(buildMaterial('note', 'one'), buildMaterial('note', 'two')),
        boardViews: { root: { x: 7, y: 8, zoom: 1.5 } },
      }),
    );
    const { target, seen } = targetOver(OPEN, camera, ['root', 'desk']);
    const result = addImportedDocument(target, imported, true);

    expect(seen.endedText).toBe(true);
    expect(seen.undoSteps).toEqual([OPEN]);
    expect(seen.shown).toEqual({ document: result.doc, entry: result.entry, trail: ['root', 'desk', result.entry] });
    expect(seen.cameras[result.entry]).toEqual({ x: 7, y: 8, zoom: 1.5 });
    expect(seen.cameras.desk).toEqual({ x: 0, y: 0, zoom: 1 });

    const card = result.doc.placements.at(-1);
    expect(card).toMatchObject({ x: (window.innerWidth / 2 - 100) / 2, y: (window.innerHeight / 2 + 40) / 2 });
    // The connection took its relationship before the merge, so the copy has one too.
    const edge = result.doc.boards?.[result.entry]?.edges[0];
    expect(result.doc.relationships?.[edge?.relationshipId ?? '']?.type).toBe('related_to');
    expect(() => validateWorkspace(result.doc)).not.toThrow();
  });

  it('opens a project archive as a new project with only its root on the path', () => {
    const project = validateWorkspace(
      buildDocument({
        boardId: 'harbour',
        boardTitle: 'Harbour',
        boards: { root: buildBoard({ boardTitle: '' }) },
        projects: byId({ id: 'harbour', rootBoardId: 'harbour', title: 'Harbour' }),
      }),
    );
    const { target, seen } = targetOver(OPEN, camera, ['root', 'desk']);
    const result = addImportedDocument(target, project, true, 'harbour');
    expect(seen.shown?.trail).toEqual([result.entry]);
    expect(result.doc.projects?.[result.entry]?.rootBoardId).toBe(result.entry);
  });

  it('takes an empty workspace over with its own path when nesting is not asked for', () => {
    const imported = validateWorkspace(
      buildDocument({ boardId: 'b', boardTrail: ['root', 'b'], boards: { root: buildBoard({ placements: [buildPlacement('p', 'card')] }) }, objects: byId(buildBoardCard('card', 'b')) }),
    );
    const { target, seen } = targetOver(buildDocument(), camera, []);
    const result = addImportedDocument(target, imported, false);
    expect(result.restored).toBe(true);
    expect(seen.shown).toEqual({ document: imported, entry: 'b', trail: ['root', 'b'] });
  });
});
