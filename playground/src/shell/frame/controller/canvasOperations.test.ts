// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { articleSelector, type Evidence } from '../../../model/material';
import { canvasOperations, type CanvasIntake, type CanvasOperationsState } from './canvasOperations';
import { createFrameControllers } from './frameControllers';
import { quietFrameHost } from './frameTesting';

const ARTICLE = 'The heron waited by the weir.';
const PIN: Evidence = { revisionId: 'rev-1', selector: articleSelector(ARTICLE, 4, 9)!, selectedText: 'heron', mode: 'quotation' };

/** A board with an audio take, and an excerpt pinned to an article. */
function workspace() {
  return buildDocument({
    objects: byId(
      buildMaterial('audio', 'take', { mediaHash: 'a'.repeat(64) }),
      buildMaterial('source', 'article', { activeRevisionId: 'rev-1' }),
      buildMaterial('excerpt', 'excerpt', { sourceId: 'article', evidence: PIN }),
    ),
    placements: [buildPlacement('p-take', 'take'), buildPlacement('p-excerpt', 'excerpt')],
  });
}

function intake(): CanvasIntake {
  return {
    addImage: vi.fn(),
    importFile: vi.fn(async () => undefined),
    importFiles: vi.fn(async () => undefined),
    importSourceFile: vi.fn(),
    queueLinkPreview: vi.fn(),
    quickCapture: vi.fn(),
  };
}

function harness(state: Partial<CanvasOperationsState> = {}) {
  const controllers = createFrameControllers(quietFrameHost(), workspace(), { past: [], future: [] });
  const newNestedBoard = vi.fn();
  const operations = canvasOperations(
    { desktop: true, busyLabel: '', history: { past: [], future: [] }, ...state },
    { views: controllers.views, materials: controllers.materials, newNestedBoard, intake: intake() },
  );
  return { ...controllers, operations, newNestedBoard };
}

describe('the canvas operations', () => {
  it.each([
    { desktop: true, offered: true },
    { desktop: false, offered: false },
  ])('offer a source file import and Quick Capture only where native code answers (desktop: $desktop)', ({ desktop, offered }) => {
    const { operations } = harness({ desktop });
    expect(operations.importSourceFile !== undefined).toBe(offered);
    expect(operations.quickCapture !== undefined).toBe(offered);
    expect(operations.addImage).toBeDefined();
    expect(operations.importFile).toBeDefined();
  });

  it('are busy while a busy notice shows, and undo and redo only what the history holds', () => {
    const document = workspace();
    expect(harness().operations).toMatchObject({ busy: false, canUndo: false, canRedo: false });
    expect(harness({ busyLabel: 'Importing…', history: { past: [document], future: [] } }).operations).toMatchObject({
      busy: true,
      canUndo: true,
      canRedo: false,
    });
    expect(harness({ history: { past: [], future: [document] } }).operations).toMatchObject({ canUndo: false, canRedo: true });
  });

  it.each([
    { control: 'an audio card’s options', id: 'take', fromExcerpt: false, action: 'options', dialog: { materialOptions: 'take' }, view: undefined },
    { control: 'an audio card’s transcript', id: 'take', fromExcerpt: false, action: 'transcript', dialog: {}, view: { kind: 'source', state: { id: 'take' } } },
    { control: 'an excerpt’s source link', id: 'excerpt', fromExcerpt: true, action: '', dialog: {}, view: { kind: 'source', state: { id: 'article', revision: 'rev-1', target: PIN.selector } } },
    { control: 'an excerpt opened as itself', id: 'excerpt', fromExcerpt: false, action: '', dialog: {}, view: { kind: 'reader', id: 'excerpt', writing: false } },
  ])('open what $control leads to', ({ id, fromExcerpt, action, dialog, view }) => {
    const { operations, views } = harness();
    operations.openReference?.(id, fromExcerpt, action);
    expect(views.dialogs).toEqual(dialog);
    expect(views.materialView).toEqual(view);
  });

  it('open the dialogs the canvas menu names for what was chosen', () => {
    const { operations, views, newNestedBoard } = harness();
    operations.moveToBoard?.('p-take');
    expect(views.dialogs.arrange).toEqual({ placementId: 'p-take', transferOnly: true });
    operations.moveToTrash?.('take');
    expect(views.dialogs.trashConfirmation).toBe('take');
    operations.editRelationship?.('relationship-1', 'edge-1');
    expect(views.dialogs.relationship).toEqual({ kind: 'edit', id: 'relationship-1', edgeId: 'edge-1' });
    operations.filmOutline?.(['take', 'excerpt']);
    expect(views.dialogs.filmOutline).toEqual(['take', 'excerpt']);
    operations.newNestedBoard?.({ x: 40, y: 60 });
    expect(newNestedBoard).toHaveBeenCalledWith({ x: 40, y: 60 });
  });
});
