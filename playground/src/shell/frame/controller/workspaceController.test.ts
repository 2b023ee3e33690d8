// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildBoard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId, type WorkspaceDocument } from '../../../model/document';
import type { UndoHistory } from '../../../model/undo';
import { SAVE_STATUS } from '../statusLine';
import { WorkspaceController, type WorkspaceHost } from './workspaceController';

function workspace(): WorkspaceDocument {
  return buildDocument({
    objects: byId(buildMaterial('note', 'a', { body: 'first' }), buildMaterial('note', 'b')),
    placements: [buildPlacement('pa', 'a')],
    boards: { other: buildBoard({ boardTitle: 'Other', placements: [buildPlacement('pb', 'b')] }) },
  });
}

interface Save {
  readonly document: WorkspaceDocument;
  readonly history: UndoHistory;
  resolve(): void;
  reject(failure: unknown): void;
}

/** A controller whose saves wait until the test settles them. */
function harness(overrides: Partial<WorkspaceHost> = {}) {
  const saves: Save[] = [];
  const replacements: WorkspaceDocument[] = [];
  const announced: string[] = [];
  const host: WorkspaceHost = {
    mode: 'desktop',
    viewState: () => ({ savedCameras: {}, camera: { x: 0, y: 0, zoom: 1 }, boardTrail: ['root'], lastScreen: 'board' }),
    save: (document, history) =>
      new Promise<void>((resolve, reject) => saves.push({ document, history, resolve, reject })),
    storeInPage: () => true,
    boardCreationRunning: () => false,
    closing: () => false,
    syncedSavePending: () => false,
    boardChanging: () => undefined,
    showReplacement: (next) => {
      replacements.push(next);
      controller.show(next);
    },
    announce: (text) => announced.push(text),
    ...overrides,
  };
  const controller = new WorkspaceController(host, workspace(), { past: [], future: [] });
  return { controller, saves, replacements, announced };
}

const rename = (title: string) => ({ type: 'renameBoard', title }) as const;

describe('the workspace controller', () => {
  it('commits a change as one undo step with a save request, and leaves a change that does nothing alone', () => {
    const { controller } = harness();
    const listener = vi.fn();
    controller.subscribe(listener);
    const before = controller.document;

    controller.commitCommand(rename('Plans'));
    expect(controller.document.boardTitle).toBe('Plans');
    expect(controller.history.past).toEqual([before]);
    expect(controller.snapshot().saveRequests).toBe(1);
    expect(listener).toHaveBeenCalled();

    const changed = controller.document;
    expect(controller.commitChanged(rename('Plans'))).toBe(false);
    expect(controller.document).toBe(changed);
    expect(controller.history.past).toHaveLength(1);
    expect(controller.snapshot().saveRequests).toBe(1);
  });

  it('runs a command on another board while the shown board stays', () => {
    const { controller } = harness();
    controller.commitCommand(rename('Renamed'), 'other');
    expect(currentBoardId(controller.document)).toBe('root');
    expect(controller.document.boardTitle).toBe('Root');
    expect(controller.document.boards?.other?.boardTitle).toBe('Renamed');

    const unchanged = controller.document;
    controller.commitCommand(rename('Nowhere'), 'missing');
    expect(controller.document).toBe(unchanged);
  });

  it('keeps what arrived by itself out of the undo history but saves it', () => {
    const { controller } = harness();
    controller.applyWithoutUndo({ type: 'editCanvasObject', id: 'a', fields: { body: 'preview' } });
    expect(controller.document.objects.a?.body).toBe('preview');
    expect(controller.history.past).toEqual([]);
    expect(controller.snapshot().saveRequests).toBe(1);
  });

  it('undoes and redoes through the window, announcing each move', () => {
    const { controller, replacements, announced } = harness();
    const start = controller.document;
    controller.commitCommand(rename('Plans'));
    const renamed = controller.document;

    controller.undo();
    expect(replacements).toEqual([start]);
    expect(controller.history).toEqual({ past: [], future: [renamed] });
    controller.redo();
    expect(replacements).toEqual([start, renamed]);
    expect(controller.history.past).toEqual([start]);
    expect(announced).toEqual(['Undid last canvas command', 'Redid last canvas command']);

    controller.redo();
    expect(replacements).toHaveLength(2);
  });

  it('turns a run of typing into one undo step, and typing that changed nothing into none', () => {
    const { controller } = harness();
    const before = controller.document;
    controller.draftText('a', { body: 'firs' });
    expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saving);
    controller.draftText('a', { body: 'first draft' });
    expect(controller.editingText).toBe(true);
    controller.endText();
    expect(controller.editingText).toBe(false);
    expect(controller.history.past).toEqual([before]);

    controller.beginText('a');
    controller.draftText('a', { body: 'first dra' });
    controller.draftText('a', { body: 'first draft' });
    controller.endText();
    expect(controller.history.past).toHaveLength(1);
  });

  it('serves the requests made before a save with one save of the latest document and history', async () => {
    const { controller, saves } = harness();
    controller.commitCommand(rename('One'));
    controller.commitCommand(rename('Two'));
    controller.saveRequested();
    expect(saves).toHaveLength(1);
    expect(saves[0]!.document.boardTitle).toBe('Two');
    expect(saves[0]!.document.boardTrail).toEqual(['root']);
    expect(saves[0]!.history.past).toHaveLength(2);
    expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saving);
    saves[0]!.resolve();
    await vi.waitFor(() => expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saved));
  });

  it('writes the board a drag started from while the drag runs', () => {
    const { controller, saves } = harness();
    const before = controller.document;
    controller.dragBase.current = before;
    controller.show({ ...before, boardTitle: 'Half dragged' });
    expect(controller.gestureRunning).toBe(true);
    controller.saveRequested();
    expect(saves[0]!.document.boardTitle).toBe('Root');
  });

  it('lets only the newest save report, and "saved" only when nothing changed while it ran', async () => {
    const { controller, saves } = harness();
    controller.commitCommand(rename('One'));
    const first = controller.saveNow();
    controller.commitCommand(rename('Two'));
    const second = controller.saveNow();
    saves[1]!.resolve();
    await second;
    expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saved);
    saves[0]!.reject(new Error('late failure'));
    await expect(first).rejects.toThrow('late failure');
    expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saved);
    expect(controller.snapshot().saveError).toBe('');

    const third = controller.saveNow();
    controller.commitCommand(rename('Three'));
    saves[2]!.resolve();
    await third;
    expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saving);
  });

  it('keeps the change when a save fails, shows why, and the next request retries', async () => {
    const { controller, saves } = harness();
    controller.commitCommand(rename('Kept'));
    controller.saveRequested();
    saves[0]!.reject('The disk is full.');
    await vi.waitFor(() => expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.failed));
    expect(controller.snapshot().saveError).toBe('The disk is full.');
    expect(controller.document.boardTitle).toBe('Kept');
    expect(controller.history.past).toHaveLength(1);

    controller.saveRequested();
    expect(saves[1]!.document.boardTitle).toBe('Kept');
    saves[1]!.resolve();
    await vi.waitFor(() => expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saved));
    expect(controller.snapshot().saveError).toBe('');
  });

  it('raises the search version only when the searched content of a save changed', async () => {
    const { controller, saves } = harness();
    const saveAll = async () => {
      controller.saveRequested();
      saves.at(-1)!.resolve();
      await vi.waitFor(() => expect(controller.snapshot().saveStatus).toBe(SAVE_STATUS.saved));
    };
    await saveAll();
    expect(controller.snapshot().searchVersion).toBe(1);
    controller.commitCommand(rename('Only the title'));
    await saveAll();
    expect(controller.snapshot().searchVersion).toBe(1);
    controller.commitCommand({ type: 'editCanvasObject', id: 'a', fields: { body: 'searched text' } });
    await saveAll();
    expect(controller.snapshot().searchVersion).toBe(2);
  });

  it.each([
    { case: 'a board creation runs', host: { boardCreationRunning: () => true }, status: SAVE_STATUS.saved },
    { case: 'the window closes', host: { closing: () => true }, status: SAVE_STATUS.saved },
    { case: 'a synced save runs', host: { syncedSavePending: () => true }, status: SAVE_STATUS.saved },
    { case: 'the page benchmarks', host: { mode: 'benchmark' as const }, status: SAVE_STATUS.benchmark },
    { case: 'the page keeps its own copy', host: { mode: 'browser-only' as const }, status: SAVE_STATUS.savedInBrowser },
    {
      case: 'the page cannot keep its copy',
      host: { mode: 'browser-only' as const, storeInPage: () => false },
      status: SAVE_STATUS.browserFailed,
    },
  ])('writes nothing to the desktop store when $case', ({ host, status }) => {
    const { controller, saves } = harness(host);
    controller.commitCommand(rename('Held'));
    controller.saveRequested();
    expect(saves).toHaveLength(0);
    expect(controller.snapshot().saveStatus).toBe(status);
  });
});
