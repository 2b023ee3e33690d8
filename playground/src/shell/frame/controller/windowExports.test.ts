import { describe, expect, it } from 'vitest';
import { addImportedDocument } from '../../../archive/addImportedDocument';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { currentBoardId, type WorkspaceDocument } from '../../../model/document';
import { fakeBridge, settle } from '../background/testing/fakeBridge';
import { exportedAnnouncement } from '../../actions';
import { archiveTarget } from './archiveTarget';
import { createFrameControllers } from './frameControllers';
import { FrameNotices, guardsShowing } from './frameNotices';
import { quietFrameHost } from './frameTesting';
import { WindowExports } from './windowExports';

const body = (document: WorkspaceDocument) => String(document.objects.note?.body);

function harness(desktop: boolean) {
  const bridge = fakeBridge({ json: () => true, markdown: () => true, transcript: () => true, archive: () => true });
  const downloads: string[] = [];
  const controllers = createFrameControllers(
    quietFrameHost({ save: (document) => bridge.call('save', body(document)) }),
    buildDocument({ objects: byId(buildMaterial('note', 'note', { body: 'draft' })), placements: [buildPlacement('p-note', 'note')] }),
    { past: [], future: [] },
  );
  const { workspace } = controllers;
  const notices = new FrameNotices();
  const guards = guardsShowing(notices, { closeMenu: () => undefined, pendingSyncedSave: () => undefined });
  const exports = new WindowExports(workspace, notices, guards, desktop, {
    download: (text, type, filename) => downloads.push(`${filename} ${type} ${text.length > 0}`),
    exportWorkspaceJson: (filename, text) => bridge.call('json', filename, JSON.parse(text).boardTrail),
    exportDocumentMarkdown: (filename) => bridge.call('markdown', filename),
    exportTranscriptText: (filename) => bridge.call('transcript', filename),
    exportArchive: (document) => bridge.call('archive', body(document)),
  });
  return { ...controllers, bridge, downloads, notices, exports };
}

describe('the window’s exports', () => {
  it('writes the workspace before a Markdown file, and writes no file when that save fails', async () => {
    const { bridge, exports } = harness(true);
    await expect(exports.exportMarkdown('Notes.md', '# Notes')).resolves.toBe(true);
    expect(bridge.calls).toEqual(['save draft', 'markdown Notes.md']);

    bridge.refuse('save', 'disk full');
    await expect(exports.exportMarkdown('Notes.md', '# Notes')).rejects.toBe('disk full');
    expect(bridge.calls).toEqual(['save draft', 'markdown Notes.md', 'save draft']);
  });

  it('exports the workspace as it is written, with its board path, and says so only for a written file', async () => {
    const { bridge, notices, exports } = harness(true);
    bridge.answer('json', () => false);
    exports.exportJson();
    await settle();
    expect(notices.snapshot().announcement).toBe('');
    bridge.answer('json', () => true);
    exports.exportJson();
    await settle();
    expect(bridge.calls).toEqual(['json mivora-workspace.json root', 'json mivora-workspace.json root']);
    expect(notices.snapshot().announcement).toBe(exportedAnnouncement(true));
  });

  it('downloads each file in a page without the desktop shell', async () => {
    const { bridge, downloads, exports } = harness(false);
    exports.exportJson();
    await exports.exportMarkdown('Notes.md', '# Notes');
    await exports.exportTranscript('Talk.txt', 'hello');
    expect(downloads).toEqual([
      'mivora-playground.json application/json true',
      'Notes.md text/markdown;charset=utf-8 true',
      'Talk.txt text/plain;charset=utf-8 true',
    ]);
    expect(bridge.calls).toEqual([]);
  });

  it('archives the text being written, and reports a failed archive with its task', async () => {
    const { workspace, bridge, notices, exports } = harness(true);
    workspace.draftText('note', { body: 'typed' });
    await exports.exportArchive();
    expect(bridge.calls).toEqual(['archive typed']);
    expect(workspace.history.past).toHaveLength(1);
    expect(notices.snapshot().fileMessage).toBe('Mivora archive saved.');

    bridge.refuse('archive', 'The folder is read-only.');
    await exports.exportArchive();
    expect(notices.snapshot()).toMatchObject({ busyLabel: '', fileMessage: 'Export archive The folder is read-only.' });
  });
});

describe('an imported archive in the window', () => {
  it('opens as a nested board one Undo away from the workspace before it', () => {
    const { workspace, views } = harness(true);
    const imported = buildDocument({ boardTitle: 'Field trip', objects: byId(buildMaterial('note', 'far')), placements: [buildPlacement('p-far', 'far')] });
    const result = addImportedDocument(archiveTarget(workspace, views), imported, true);
    expect(views.shown).toMatchObject({ kind: 'board', id: result.entry });
    expect(currentBoardId(workspace.document)).toBe(result.entry);
    expect(workspace.document.boardTitle).toBe('Field trip');

    workspace.undo();
    expect(boardCount(workspace.document)).toBe(1);
  });
});

function boardCount(document: WorkspaceDocument): number {
  return 1 + Object.keys(document.boards ?? {}).length;
}

