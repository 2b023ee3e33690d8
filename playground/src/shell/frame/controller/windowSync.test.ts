import { describe, expect, it } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { boardOf, currentBoardId, switchBoard, type WorkspaceDocument } from '../../../model/document';
import { validateWorkspace } from '../../../model/validate';
import { deferred, fakeBridge, settle } from '../background/testing/fakeBridge';
import { SyncLoop, type SyncView } from '../background/syncLoop';
import type { SyncCycle } from '../../workspaceCalls';
import { OVERVIEW, boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { SyncActivity, windowSyncDialog, windowSyncFrame } from './windowSync';

/** "Root" with a note, and a nested board "desk". */
function local(): WorkspaceDocument {
  return buildDocument({
    objects: byId(buildMaterial('note', 'note', { body: 'mine' }), buildBoardCard('card-desk', 'desk')),
    placements: [buildPlacement('p-note', 'note'), buildPlacement('p-desk', 'card-desk')],
    boards: { desk: buildBoard({ boardTitle: 'Desk' }) },
  });
}

/** The server's copy: the note as another device left it, with "Root" on top, or "desk" when asked. */
function projection(onTop = 'root'): WorkspaceDocument {
  const server = { ...local(), objects: byId(buildMaterial('note', 'note', { body: 'theirs' }), buildBoardCard('card-desk', 'desk')) };
  return onTop === 'root' ? server : switchBoard(server, onTop);
}

function harness(server: WorkspaceDocument) {
  const bridge = fakeBridge();
  const controllers = createFrameControllers(quietFrameHost(), local(), { past: [], future: [] });
  const { workspace, views } = controllers;
  const activity = new SyncActivity();
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => undefined, pendingSyncedSave: () => activity.pendingSyncedSave });
  const stored: WorkspaceDocument[] = [];
  const errors: string[] = [];
  const frame = windowSyncFrame(
    { workspace, views, guards, activity, boardCreationRunning: () => false, freeze: (frozen) => bridge.note('freeze', String(frozen)) },
    {
      recording: () => false,
      closing: () => false,
      syncWorkspace: () => bridge.call<SyncCycle>('cycle'),
      connect: () => bridge.call('connect'),
      readStatus: () => bridge.read('status'),
      validate: async (saved) => saved.document,
      saveSynced: async (_projection, build) => {
        const built = build();
        if (built !== null) stored.push(built);
        return built;
      },
      save: (document) => bridge.call('save', String(document.objects.note?.body)),
    },
  );
  const loop = new SyncLoop(() => ({ ...frame, setStatus: () => undefined, setMissingOriginals: () => undefined, setError: (text) => errors.push(text) }));
  bridge.answer('cycle', () => ({ status: {}, projection: { revision: 2, document: server }, missing_originals: 0 }));
  return { ...controllers, bridge, activity, loop, stored, errors };
}

describe('sync in the window', () => {
  it('writes local work first, stores the projection with this window’s cameras and shows it with an empty history', async () => {
    const { workspace, views, bridge, loop, stored } = harness(projection());
    views.rememberCameras({ root: { x: 5, y: 6, zoom: 1.5 } });
    workspace.commitCommand({ type: 'renameBoard', title: 'Before sync' });
    await loop.cycle();
    expect(bridge.calls).toEqual(['save mine', 'cycle', 'freeze true', 'freeze false']);
    expect(stored[0]).toMatchObject({ boardViews: { root: { x: 5, y: 6, zoom: 1.5 } }, boardTrail: ['root'], lastScreen: 'board' });
    expect(workspace.document.objects.note?.body).toBe('theirs');
    expect(workspace.history).toEqual({ past: [], future: [] });
    expect(views.shown.kind).toBe('board');
  });

  it('gives way to the overview when the projection shows another board on top', async () => {
    const { workspace, views, loop } = harness(projection('desk'));
    await loop.cycle();
    expect(currentBoardId(workspace.document)).toBe('desk');
    expect(views.shown).toEqual(OVERVIEW);
  });

  it('keeps what the user changed during the cycle and drops the projection', async () => {
    const { workspace, bridge, loop, stored } = harness(projection());
    const answer = deferred<SyncCycle>();
    bridge.answer('cycle', () => answer.promise);
    const cycle = loop.cycle();
    await settle();
    workspace.commitCommand({ type: 'renameBoard', title: 'Typed meanwhile' });
    answer.resolve({ status: {}, projection: { revision: 2, document: projection() }, missing_originals: 0 });
    await cycle;
    expect(stored).toEqual([]);
    expect(workspace.document.boardTitle).toBe('Typed meanwhile');
    expect(workspace.document.objects.note?.body).toBe('mine');
  });

  it('tells the window’s other work that a cycle runs, until it ends', async () => {
    const { bridge, activity, loop } = harness(projection());
    const answer = deferred<SyncCycle>();
    bridge.answer('cycle', () => answer.promise);
    const cycle = loop.cycle();
    await settle();
    expect(activity.syncing).toBe(true);
    expect(activity.holdsDocument(false)).toBe(true);
    answer.resolve({ status: {}, projection: null, missing_originals: 0 });
    await cycle;
    expect(activity.holdsDocument(false)).toBe(false);
  });

  it('adds a recovery copy as a separate board opened below the one shown, one Undo away, and reads a cycle started after the dialog', async () => {
    const { workspace, views, bridge, activity, loop } = harness(projection());
    const notices = new FrameNotices();
    const guards = guardsShowing(notices, { closeMenu: () => undefined, pendingSyncedSave: () => undefined });
    const dialog = windowSyncDialog({ workspace, views, guards, activity, notices }, {} as SyncView);
    const recovered = validateWorkspace(
      buildDocument({ boardTitle: 'Recovered', objects: byId(buildMaterial('note', 'lost')), placements: [buildPlacement('p-lost', 'lost')] }),
    );

    dialog.addSeparateBoard(recovered);
    const entry = currentBoardId(workspace.document);
    expect(boardOf(workspace.document)?.boardTitle).toBe('Recovered');
    expect(views.shown).toEqual(boardEntry(entry, ['root', entry]));
    workspace.undo();
    expect(currentBoardId(workspace.document)).toBe('root');
    expect(workspace.document.boards?.[entry]).toBeUndefined();

    const answer = deferred<SyncCycle>();
    bridge.answer('cycle', () => answer.promise);
    const cycle = loop.cycle();
    await settle();
    expect(dialog.syncing()).toBe(true);
    answer.resolve({ status: {}, projection: null, missing_originals: 0 });
    await cycle;
    expect(dialog.syncing()).toBe(false);
  });
});
