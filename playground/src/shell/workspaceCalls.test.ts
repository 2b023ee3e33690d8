import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalHistory, WorkspaceDocument } from '../model/document';
import { buildDocument, buildMaterial, byId } from '../model/testing';
import { withoutInlineImages, withoutLocalHistory, type UndoHistory } from '../model/undo';
import { deferred, installBridgeDouble, settle, type BridgeDouble, type Deferred } from './testing/bridgeDouble';

type CallsModule = typeof import('./workspaceCalls');

let double: BridgeDouble;
let calls: CallsModule;

// Each test gets a fresh call layer: revision 0 and a settled save chain.
beforeEach(async () => {
  vi.resetModules();
  double = installBridgeDouble();
  calls = await import('./workspaceCalls');
});

afterEach(() => double.uninstall());

const kHash = 'a'.repeat(64);
const kNoHistory: LocalHistory = { past: [], future: [] };

function sentArgs(command: string, index = 0): Record<string, unknown> {
  return double.callsTo(command)[index]?.args as Record<string, unknown>;
}

/** Answers each `save_workspace` with the next deferred, in order of arrival. */
function heldSaves(count: number): Deferred<number>[] {
  const answers = Array.from({ length: count }, () => deferred<number>());
  let next = 0;
  double.handle('save_workspace', () => answers[next++]?.promise);
  return answers;
}

function answerSavesWith(...revisions: (number | string)[]) {
  let next = 0;
  double.handle('save_workspace', () => {
    const answer = revisions[next++];
    if (typeof answer === 'string') throw answer;
    return answer;
  });
}

describe('loadWorkspace', () => {
  it('starts a new workspace when nothing is stored and saves it against revision 0', async () => {
    double.handle('load_workspace', () => null);
    answerSavesWith(1);
    const document = await calls.loadWorkspace();
    expect(document).toMatchObject({ version: 1, boardTitle: '', objects: {}, placements: [], edges: [] });
    expect(document.libraryId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    await calls.saveWorkspace(document, kNoHistory);
    expect(sentArgs('save_workspace').revision).toBe(0);
  });

  it('keeps the stored revision, gives a library id when missing and returns the saved undo states', async () => {
    const stored = buildDocument({ libraryId: undefined, localHistory: { past: [buildDocument()], future: [] } });
    double.handle('load_workspace', () => ({ revision: 12, document: stored }));
    answerSavesWith(13);
    const document = await calls.loadWorkspace();
    expect(document.libraryId).toEqual(expect.any(String));
    expect(document.localHistory?.past).toHaveLength(1);

    await calls.saveWorkspace(document, kNoHistory);
    expect(sentArgs('save_workspace').revision).toBe(12);
  });

  it('passes a load failure on unchanged', async () => {
    double.handle('load_workspace', () => {
      throw 'the local database is unavailable';
    });
    await expect(calls.loadWorkspace()).rejects.toBe('the local database is unavailable');
  });
});

describe('the save as the window opens', () => {
  const kView = { boardViews: { root: { x: 10, y: 20, zoom: 0.8 } }, boardTrail: ['root'], lastScreen: 'board' } as const;
  const kStoredHistory: LocalHistory = { past: [buildDocument({ boardTitle: 'before' })], future: [] };

  function storedDocument(localHistory?: LocalHistory): WorkspaceDocument {
    return {
      ...buildDocument({ boardTitle: 'Field notes', objects: byId(buildMaterial('note', 'n1', { body: 'kept' })) }),
      libraryId: 'library-1',
      ...kView,
      ...(localHistory !== undefined && { localHistory }),
    };
  }

  /** Loads `stored` at revision 7, then saves what the window would make of it. */
  async function loadThenSave(
    stored: WorkspaceDocument,
    change: (loaded: WorkspaceDocument) => WorkspaceDocument,
    history: (loaded: WorkspaceDocument) => UndoHistory,
  ): Promise<number> {
    double.handle('load_workspace', () => ({ revision: 7, document: stored }));
    answerSavesWith(8, 9);
    const loaded = await calls.loadWorkspace();
    // The window saves its shown document with the view members written afresh.
    const shown = change({ ...withoutLocalHistory(loaded), ...structuredClone(kView) });
    return calls.saveWorkspace(shown, history(loaded));
  }

  const asLoaded = (loaded: WorkspaceDocument) => loaded;
  const loadedHistory = (loaded: WorkspaceDocument): UndoHistory => loaded.localHistory ?? kNoHistory;

  it('sends nothing when the save would write back what was loaded, and the next save goes out', async () => {
    for (const history of [undefined, kStoredHistory]) {
      double.uninstall();
      vi.resetModules();
      double = installBridgeDouble();
      calls = await import('./workspaceCalls');
      await expect(loadThenSave(storedDocument(history), asLoaded, loadedHistory)).resolves.toBe(7);
      expect(double.callsTo('save_workspace')).toHaveLength(0);

      await expect(calls.saveWorkspace(storedDocument(), kNoHistory)).resolves.toBe(8);
      expect(sentArgs('save_workspace').revision).toBe(7);
    }
  });

  it.each([
    ['a material changed', (loaded: WorkspaceDocument) => ({ ...loaded, objects: { ...loaded.objects } }), loadedHistory],
    ['the camera moved', (loaded: WorkspaceDocument) => ({ ...loaded, boardViews: { root: { x: 0, y: 0, zoom: 1 } } }), loadedHistory],
    ['an undo step was added', asLoaded, (loaded: WorkspaceDocument) => ({ past: [loaded], future: [] })],
    ['a member was added', (loaded: WorkspaceDocument) => ({ ...loaded, trash: {} }), loadedHistory],
  ])('sends the save when %s', async (_case, change, history) => {
    await loadThenSave(storedDocument(), change, history);
    expect(double.callsTo('save_workspace')).toHaveLength(1);
  });

  it('sends the save of a workspace the load completed', async () => {
    await loadThenSave({ ...storedDocument(), libraryId: undefined }, asLoaded, loadedHistory);
    expect(double.callsTo('save_workspace')).toHaveLength(1);
    expect((sentArgs('save_workspace').document as WorkspaceDocument).libraryId).toEqual(expect.any(String));
  });
});

describe('the save chain', () => {
  it('sends a second save only after the first answered, with the revision it returned', async () => {
    const [first, second] = heldSaves(2);
    const firstSave = calls.saveWorkspace(buildDocument({ boardTitle: 'one' }), kNoHistory);
    const secondSave = calls.saveWorkspace(buildDocument({ boardTitle: 'two' }), kNoHistory);
    await settle();
    expect(double.callsTo('save_workspace')).toHaveLength(1);

    first?.resolve(7);
    await expect(firstSave).resolves.toBe(7);
    await settle();
    expect(sentArgs('save_workspace', 1)).toMatchObject({ revision: 7, document: { boardTitle: 'two' } });
    second?.resolve(8);
    await expect(secondSave).resolves.toBe(8);
  });

  it('captures the document when the save is requested, not when it is sent', async () => {
    const [first] = heldSaves(2);
    calls.saveWorkspace(buildDocument(), kNoHistory);
    const history = { past: [buildDocument({ boardTitle: 'before' })], future: [] };
    calls.saveWorkspace(buildDocument({ boardTitle: 'requested' }), history);
    history.past.push(buildDocument({ boardTitle: 'later' }));
    first?.resolve(1);
    await settle();
    const document = sentArgs('save_workspace', 1).document as WorkspaceDocument;
    expect(document.boardTitle).toBe('requested');
    expect(document.localHistory?.past.map((entry) => entry.boardTitle)).toEqual(['before']);
  });

  it('reports a failed save to its caller, keeps the revision and still runs the next save', async () => {
    answerSavesWith(5, 'the workspace changed in another window or process', 6);
    await calls.saveWorkspace(buildDocument(), kNoHistory);
    const failed = calls.saveWorkspace(buildDocument(), kNoHistory);
    const next = calls.saveWorkspace(buildDocument(), kNoHistory);
    await expect(failed).rejects.toBe('the workspace changed in another window or process');
    await expect(next).resolves.toBe(6);
    expect(double.callsTo('save_workspace').map((call) => (call.args as { revision: number }).revision)).toEqual([0, 5, 5]);
  });

  it('tells only the latest save that it is the latest', () => {
    const first = calls.nextSaveTicket();
    expect(first.isLatest()).toBe(true);
    const second = calls.nextSaveTicket();
    expect([first.isLatest(), second.isLatest()]).toEqual([false, true]);
  });
});

describe('image stripping', () => {
  const stored = buildMaterial('image', 'photo', { mediaHash: kHash, image: 'data:image/png;base64,AAAA' });
  const inline = buildMaterial('image', 'sketch', { image: 'data:image/png;base64,BBBB' });
  const withImages = buildDocument({ objects: byId(stored, inline) });

  it('drops the inline copy of stored images in the document and every history entry', async () => {
    answerSavesWith(1);
    const history = { past: [withImages, withImages], future: [withImages] };
    await calls.saveWorkspace(withImages, history);
    const sent = sentArgs('save_workspace').document as WorkspaceDocument;
    for (const document of [sent, ...(sent.localHistory?.past ?? []), ...(sent.localHistory?.future ?? [])]) {
      expect(document.objects.photo).not.toHaveProperty('image');
      expect(document.objects.photo?.mediaHash).toBe(kHash);
      expect(document.objects.sketch?.image).toBe('data:image/png;base64,BBBB');
    }
    expect(withImages.objects.photo?.image).toBe('data:image/png;base64,AAAA');
  });

  it('keeps only the newest 20 undo and redo states, without their own history', async () => {
    answerSavesWith(1);
    const states = Array.from({ length: 25 }, (_, index) =>
      buildDocument({ boardTitle: `state ${index}`, localHistory: kNoHistory }),
    );
    await calls.saveWorkspace(buildDocument(), { past: states, future: states.slice(0, 3) });
    const saved = (sentArgs('save_workspace').document as WorkspaceDocument).localHistory;
    expect(saved?.past.map((entry) => entry.boardTitle)).toEqual(states.slice(5).map((state) => state.boardTitle));
    expect(saved?.future).toHaveLength(3);
    expect(saved?.past.some((entry) => 'localHistory' in entry)).toBe(false);
  });

  it('leaves a document without stored images as the same object', () => {
    const plain = buildDocument({ objects: byId(inline) });
    expect(withoutInlineImages(plain)).toBe(plain);
  });
});

describe('searchWorkspace', () => {
  it('waits for a pending save and converts the cursor both ways', async () => {
    const [save] = heldSaves(1);
    double.handle('search_workspace', () => ({ hits: [], next_cursor: 60, pdf: false }));
    calls.saveWorkspace(buildDocument(), kNoHistory);
    const search = calls.searchWorkspace('field notes', false, '40');
    await settle();
    expect(double.callsTo('search_workspace')).toHaveLength(0);

    save?.resolve(1);
    await expect(search).resolves.toEqual({ hits: [], next_cursor: '60', pdf: false });
    expect(sentArgs('search_workspace')).toEqual({ query: 'field notes', inbox: false, cursor: 40, content: false });
  });

  it.each([
    ['null', { hits: [], next_cursor: null }],
    ['absent', { hits: [] }],
  ])('gives no next cursor when the answer has it %s', async (_, page) => {
    double.handle('search_workspace', () => page);
    await expect(calls.searchWorkspace('q', true, undefined, true)).resolves.toMatchObject({ next_cursor: null });
    expect(sentArgs('search_workspace')).toMatchObject({ cursor: 0, inbox: true, content: true });
  });

  it('fails with the failure of the save before it', async () => {
    answerSavesWith('Free up space on this computer, then retry saving.');
    double.handle('search_workspace', () => ({ hits: [], next_cursor: null }));
    calls.saveWorkspace(buildDocument(), kNoHistory).catch(() => undefined);
    await expect(calls.searchWorkspace('q', false)).rejects.toBe('Free up space on this computer, then retry saving.');
    expect(double.callsTo('search_workspace')).toHaveLength(0);
  });
});

describe('saveSyncedWorkspace', () => {
  const projection = { revision: 4, document: buildDocument({ boardTitle: 'projected' }) };

  async function loadAtRevision(revision: number) {
    double.handle('load_workspace', () => ({ revision, document: buildDocument() }));
    await calls.loadWorkspace();
  }

  it('stores the built document, stripped, against the projection revision', async () => {
    await loadAtRevision(4);
    double.handle('save_synced_workspace', () => 5);
    answerSavesWith(6);
    const built = buildDocument({ objects: byId(buildMaterial('image', 'photo', { mediaHash: kHash, image: 'data:x' })) });
    await expect(calls.saveSyncedWorkspace(projection, () => built)).resolves.toBe(built);
    const sent = sentArgs('save_synced_workspace');
    expect(sent.revision).toBe(4);
    expect((sent.document as WorkspaceDocument).objects.photo).not.toHaveProperty('image');

    await calls.saveWorkspace(built, kNoHistory);
    expect(sentArgs('save_workspace').revision).toBe(5);
  });

  it('skips the projection once a local save has moved the revision', async () => {
    await loadAtRevision(4);
    answerSavesWith(5);
    const build = vi.fn(() => projection.document);
    calls.saveWorkspace(buildDocument(), kNoHistory);
    await expect(calls.saveSyncedWorkspace(projection, build)).resolves.toBeNull();
    expect(build).not.toHaveBeenCalled();
    expect(double.callsTo('save_synced_workspace')).toHaveLength(0);
  });

  it('skips the projection when the builder gives nothing', async () => {
    await loadAtRevision(4);
    await expect(calls.saveSyncedWorkspace(projection, () => null)).resolves.toBeNull();
    expect(double.callsTo('save_synced_workspace')).toHaveLength(0);
  });

  it('fails with the failure of the save before it, and the chain goes on', async () => {
    await loadAtRevision(4);
    answerSavesWith('the workspace format or size is unsupported', 5);
    calls.saveWorkspace(buildDocument(), kNoHistory).catch(() => undefined);
    await expect(calls.saveSyncedWorkspace(projection, () => projection.document)).rejects.toBe(
      'the workspace format or size is unsupported',
    );
    await expect(calls.saveWorkspace(buildDocument(), kNoHistory)).resolves.toBe(5);
  });
});

describe('documents from outside the editor', () => {
  const kInvalid = 'Invalid Mivora archive. Unsupported workspace format.';
  const refuse = () => {
    throw new Error(kInvalid);
  };

  it('cancels an archive whose document fails validation and passes the failure on', async () => {
    double.handle('prepare_archive_import', () => ({ id: 'import-1', document: { version: 9 }, project_root: null }));
    double.handle('cancel_archive_import', () => {
      throw 'Open the archive again to import it.';
    });
    await expect(calls.prepareArchiveImport(refuse)).rejects.toThrow(kInvalid);
    expect(sentArgs('cancel_archive_import')).toEqual({ id: 'import-1' });
  });

  it('returns a valid preview with the validated document, and null when the user cancelled', async () => {
    const document = buildDocument();
    double.handle('prepare_archive_import', () => ({ id: 'import-2', document, project_root: 'Project' }));
    const validated = buildDocument({ boardTitle: 'validated' });
    await expect(calls.prepareArchiveImport(() => validated)).resolves.toEqual({
      id: 'import-2',
      document: validated,
      project_root: 'Project',
    });
    double.handle('prepare_archive_import', () => null);
    await expect(calls.prepareArchiveImport(refuse)).resolves.toBeNull();
    expect(double.callsTo('cancel_archive_import')).toHaveLength(0);
  });

  it('drops the saved undo states of recovery documents before anything sees them', async () => {
    const withHistory = buildDocument({ localHistory: { past: [buildDocument()], future: [] } });
    double.handle('recovery_document', () => withHistory);
    double.handle('sync_recovery_document', () => withHistory);
    expect(await calls.recoveryVersionDocument(3)).not.toHaveProperty('localHistory');
    expect(sentArgs('recovery_document')).toEqual({ revision: 3 });

    const validate = vi.fn((document: unknown) => document as WorkspaceDocument);
    expect(await calls.syncRecoveryDocument('copy-1', validate)).not.toHaveProperty('localHistory');
    expect(validate.mock.calls[0]?.[0]).not.toHaveProperty('localHistory');
    await expect(calls.syncRecoveryDocument('copy-1', refuse)).rejects.toThrow(kInvalid);
  });

  it('validates a sync projection without calling native code', async () => {
    const projection = { revision: 2, document: buildDocument() };
    await expect(calls.syncProjectionDocument(projection, refuse)).rejects.toThrow(kInvalid);
    await expect(calls.syncProjectionDocument(projection, (document) => document as WorkspaceDocument)).resolves.toBe(
      projection.document,
    );
    expect(double.calls).toHaveLength(0);
  });
});

describe('thin wrappers', () => {
  it.each<[string, (module: CallsModule) => Promise<unknown>, string, unknown]>([
    ['sync issues from the start', (module) => module.syncIssues(), 'sync_issues', { after: 0 }],
    ['sync issues after a cursor', (module) => module.syncIssues(-1), 'sync_issues', { after: -1 }],
    ['an archive without a project root', (module) => module.exportArchive(buildDocument()), 'export_archive', { document: buildDocument() }],
    ['a PDF range', (module) => module.readPdfRange(kHash, 10, 20), 'read_pdf_range', { hash: kHash, start: 10, end: 20 }],
    ['an original export', (module) => module.exportOriginal(kHash, 'Notes.pdf'), 'export_original', { hash: kHash, filename: 'Notes.pdf' }],
    ['a connection', (module) => module.connectSync('https://sync.test', 'code'), 'connect_sync', { origin: 'https://sync.test', token: 'code' }],
    ['captures to acknowledge', (module) => module.quickCaptureAck(['c1', 'c2']), 'quick_capture_ack', { ids: ['c1', 'c2'] }],
    ['an archive import', (module) => module.finishArchiveImport('import-1', true), 'finish_archive_import', { id: 'import-1', isolated: true }],
    ['the close', (module) => module.closeWorkspace(), 'close_workspace', {}],
  ])('sends %s under its argument keys', async (_, call, command, args) => {
    double.handle(command, () => null);
    await call(calls);
    expect(double.calls.map((sent) => sent.command)).toEqual([command]);
    expect(sentArgs(command)).toEqual(args);
  });

  it('opens Quick Capture after reporting the destination, even when the report fails', async () => {
    double.handle('set_quick_capture_target', () => {
      throw 'Workspace window required';
    });
    double.handle('quick_capture_open', () => null);
    const target = { boardId: 'root', name: 'Root', point: { x: 1, y: 2 } };
    await calls.openQuickCapture(target);
    expect(double.calls.map((sent) => sent.command)).toEqual(['set_quick_capture_target', 'quick_capture_open']);
    expect(sentArgs('set_quick_capture_target')).toEqual({ target });
  });
});
