// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId, switchBoard, type WorkspaceDocument } from '../../../model/document';
import type { SavedRevision } from '../../../store/savedVersions';
import { deferred } from '../../testing/bridgeDouble';
import { OVERVIEW, boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { SavedVersionsFlow, type SavedVersionsHost } from './savedVersionsFlow';

const versions: readonly SavedRevision[] = [{ revision: 7, materials: 1, board_title: 'Shelf' }];

/** The open workspace: "Root" with a note the saved version does not have. */
function openWorkspace(): WorkspaceDocument {
  return buildDocument({ objects: byId(buildMaterial('note', 'written-since')) });
}

/** A saved version showing "Nested", inside "Shelf", which has no library of its own. */
function savedVersion(): WorkspaceDocument {
  const shelf = buildDocument({
    boardTitle: 'Shelf',
    objects: byId(buildBoardCard('card-nested', 'nested')),
    placements: [buildPlacement('p-nested', 'card-nested')],
    boards: { nested: buildBoard({ boardTitle: 'Nested' }) },
  });
  return {
    ...switchBoard(shelf, 'nested'),
    boardTrail: ['root', 'nested'],
    boardViews: { nested: { x: 40, y: 50, zoom: 2 } },
    libraryId: undefined,
  };
}

function harness(overrides: Partial<SavedVersionsHost> = {}) {
  const { workspace, views } = createFrameControllers(quietFrameHost(), openWorkspace(), { past: [], future: [] });
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => views.setMenuOpen(false), pendingSyncedSave: () => undefined });
  const flow = new SavedVersionsFlow(workspace, views, {
    runBusyTask: (label, task) => guards.runBusyTask(label, task),
    listVersions: async () => versions,
    fetchVersion: async () => savedVersion(),
    showFileMessage: notices.showFileMessage,
    ...overrides,
  });
  return { workspace, views, notices, flow };
}

describe('saved versions', () => {
  it('restores a version on its own board and camera, keeping the workspace it left one Undo away', async () => {
    const { workspace, views, notices, flow } = harness();
    await flow.open();
    expect(views.dialogs.savedVersions).toBe(versions);

    await flow.restore(7);
    expect(currentBoardId(workspace.document)).toBe('nested');
    expect(workspace.document.libraryId).toBe('library-test');
    expect(views.shown).toEqual(boardEntry('nested', ['root', 'nested']));
    expect(views.camera.get()).toEqual({ x: 40, y: 50, zoom: 2 });
    expect(views.dialogs.savedVersions).toBeUndefined();
    expect(notices.snapshot()).toMatchObject({ busyLabel: '', fileMessage: 'Restored revision 7. Undo brings back the workspace you just left.' });

    workspace.undo();
    expect(Object.keys(workspace.document.objects)).toEqual(['written-since']);
  });

  it('shows the overview when the version has no board to show', async () => {
    const { views, flow } = harness({ fetchVersion: async () => buildDocument({ boardTitle: '' }) });
    await flow.restore(3);
    expect(views.shown).toEqual(OVERVIEW);
  });

  it('keeps the open workspace and the list when the version cannot be read', async () => {
    const { workspace, views, notices, flow } = harness({ fetchVersion: () => Promise.reject('The version is damaged.') });
    await flow.open();
    const before = workspace.document;
    await flow.restore(7);
    expect(workspace.document).toBe(before);
    expect(workspace.history.past).toEqual([]);
    expect(views.dialogs.savedVersions).toBe(versions);
    expect(notices.snapshot()).toMatchObject({ busyLabel: '', fileMessage: 'Restore version The version is damaged.' });
  });

  it('holds the busy label while a restore runs, so a second one is not started over it', async () => {
    const reading = deferred<WorkspaceDocument>();
    let reads = 0;
    const { notices, flow } = harness({
      fetchVersion: () => {
        reads += 1;
        return reading.promise;
      },
    });
    const first = flow.restore(7);
    expect(notices.busyLabel).toBe('Restore version');
    await flow.restore(6);
    reading.resolve(savedVersion());
    await first;
    expect(reads).toBe(1);
    expect(notices.snapshot().fileMessage).toMatch(/^Restored revision 7\./);
  });
});
