import { describe, expect, it } from 'vitest';
import { boardOf, currentBoardId, type WorkspaceDocument } from '../../../model/document';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { validateWorkspace } from '../../../model/validate';
import { boardEntry } from '../screens';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { windowArchiveHosts } from './windowArchives';

function harness() {
  const saved: WorkspaceDocument[] = [];
  const controllers = createFrameControllers(
    quietFrameHost({ save: async (document) => saved.push(document) }),
    buildDocument({ objects: byId(buildMaterial('note', 'note', { body: 'old' })), placements: [buildPlacement('p-note', 'note')] }),
    { past: [], future: [] },
  );
  const { workspace, views } = controllers;
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => undefined, pendingSyncedSave: () => undefined });
  return { ...controllers, saved, hosts: windowArchiveHosts({ workspace, views, notices, guards }) };
}

const ARCHIVE = validateWorkspace(
  buildDocument({
    boardTitle: 'Field notes',
    objects: byId(buildMaterial('note', 'one')),
    placements: [buildPlacement('p-one', 'one')],
    boardViews: { root: { x: 7, y: 8, zoom: 1.5 } },
  }),
);

describe('archives in the window', () => {
  it('lands an archive under the board shown with its camera, keeps the text being written as its own step, and saves it as it stands', async () => {
    const { workspace, views, saved, hosts } = harness();
    workspace.draftText('note', { body: 'typed' });

    hosts.archiveImport.addImportedDocument(ARCHIVE, true);
    const entry = currentBoardId(workspace.document);
    expect(boardOf(workspace.document)?.boardTitle).toBe('Field notes');
    expect(views.shown).toEqual(boardEntry(entry, ['root', entry]));
    expect(views.camera.get()).toEqual({ x: 7, y: 8, zoom: 1.5 });

    await hosts.archiveImport.saveNow();
    expect(saved.at(-1)).toMatchObject({ boardId: entry, boardTitle: 'Field notes' });
    expect(saved.at(-1)?.boardViews?.[entry]).toEqual({ x: 7, y: 8, zoom: 1.5 });

    workspace.undo();
    expect(workspace.document.boards?.[entry]).toBeUndefined();
    expect(workspace.document.objects.note?.body).toBe('typed');
  });

  it('hands the project export the document as it would be saved, once the text being written is ended', () => {
    const { workspace, views, hosts } = harness();
    views.camera.set({ x: 3, y: 4, zoom: 2 });
    workspace.draftText('note', { body: 'typed' });
    hosts.projectExport.endText();
    expect(workspace.history.past).toHaveLength(1);
    expect(hosts.projectExport.currentDocument()).toMatchObject({ boardViews: { root: { x: 3, y: 4, zoom: 2 } } });
    expect(hosts.projectExport.currentDocument().objects.note?.body).toBe('typed');
  });
});
