// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { newDocument, type WorkspaceDocument } from '../../../model/document';
import type { SavedWorkspace, SyncCycle } from '../../workspaceCalls';
import { deferred } from '../../testing/bridgeDouble';
import { SyncLoop, syncActive, type SyncHost, type SyncStatus } from './syncLoop';

const STATUS: SyncStatus = { title: 'Team', pending: 0, issues: 0, restoring: false, reconnect_required: false };

function projectionOf(title: string): SavedWorkspace {
  return { revision: 7, document: { ...newDocument(), boardTitle: title } };
}

/** A window whose save chain stores a projection at once, unless the test holds it. */
function fakeWindow(cycle: Partial<SyncCycle> = {}, overrides: Partial<SyncHost> = {}) {
  const log: string[] = [];
  const state = {
    document: newDocument() as WorkspaceDocument,
    textEdit: false,
    frozen: false,
    pending: undefined as Promise<unknown> | undefined,
    status: undefined as SyncStatus | undefined,
    error: 'earlier failure',
    syncing: [] as boolean[],
  };
  const host: SyncHost = {
    recording: () => false,
    closing: () => false,
    boardCreationRunning: () => false,
    textEditOpen: () => state.textEdit,
    gestureRunning: () => false,
    nativeCallsInFlight: () => 0,
    document: () => state.document,
    saveFirst: async () => log.push('save'),
    syncWorkspace: async () => {
      log.push('sync');
      return { status: STATUS, projection: null, missing_originals: 0, ...cycle };
    },
    connect: async (origin, token, reconnect) => {
      log.push(`${reconnect ? 'reconnect' : 'connect'} ${origin} ${token}`);
      return { ...STATUS, title: 'Paired' };
    },
    readStatus: async () => {
      log.push('status');
      return { ...STATUS, restoring: false };
    },
    validate: async (projection) => projection.document,
    trailOf: () => ['root'],
    saveSynced: async (_projection, build) => {
      const built = build();
      if (built !== null) log.push(`stored ${built.boardTitle} frozen=${state.frozen}`);
      return built;
    },
    storedForm: (document) => document,
    setPendingSyncedSave: (save) => {
      state.pending = save;
    },
    freeze: (frozen) => {
      state.frozen = frozen;
    },
    applyProjection: (document) => {
      log.push(`applied ${document.boardTitle}`);
      state.document = document;
    },
    setSyncing: (syncing) => state.syncing.push(syncing),
    setStatus: (status) => {
      state.status = status;
    },
    setMissingOriginals: () => undefined,
    setError: (text) => {
      state.error = text;
    },
    ...overrides,
  };
  return { host, log, state, loop: new SyncLoop(() => host) };
}

describe('a sync cycle', () => {
  it('saves first, syncs, and applies a projection over an unchanged document', async () => {
    const fake = fakeWindow({ projection: projectionOf('From the server') });
    await fake.loop.cycle();
    expect(fake.log).toEqual(['save', 'sync', 'stored From the server frozen=true', 'applied From the server']);
    expect(fake.state.frozen).toBe(false);
    expect(fake.state.pending).toBeUndefined();
    expect(fake.state.status).toEqual(STATUS);
    expect(fake.state.error).toBe('');
    expect(fake.state.syncing).toEqual([true, false]);
  });

  it('does not apply a projection when the user typed while the cycle ran', async () => {
    const fake = fakeWindow({ projection: projectionOf('From the server') }, {
      syncWorkspace: async () => {
        fake.state.document = { ...fake.state.document, boardTitle: 'Typed meanwhile' };
        return { status: STATUS, projection: projectionOf('From the server'), missing_originals: 0 };
      },
    });
    await fake.loop.cycle();
    expect(fake.log).toEqual(['save']);
    expect(fake.state.document.boardTitle).toBe('Typed meanwhile');
  });

  it('does not store a projection when an edit opened before its turn in the save chain', async () => {
    const fake = fakeWindow({ projection: projectionOf('From the server') }, {
      saveSynced: async (_projection, build) => {
        fake.state.textEdit = true;
        return build();
      },
    });
    await fake.loop.cycle();
    expect(fake.log).toEqual(['save', 'sync']);
    expect(fake.state.frozen).toBe(false);
  });

  it.each([
    ['a recording', { recording: () => true }],
    ['closing', { closing: () => true }],
    ['a board creation', { boardCreationRunning: () => true }],
    ['a drag', { gestureRunning: () => true }],
    ['an open text edit', { textEditOpen: () => true }],
  ] as const)('does nothing during %s', async (_case, overrides) => {
    const fake = fakeWindow({}, overrides);
    await fake.loop.cycle();
    expect(fake.log).toEqual([]);
  });

  it('runs one cycle at a time', async () => {
    const held = deferred<SyncCycle>();
    const fake = fakeWindow({}, { syncWorkspace: () => held.promise });
    const first = fake.loop.cycle();
    await fake.loop.cycle();
    expect(fake.log).toEqual(['save']);
    held.resolve({ status: STATUS, projection: null, missing_originals: 0 });
    await first;
    expect(fake.loop.isSyncing()).toBe(false);
  });

  it('holds new native work while the projection is stored', async () => {
    const stored = deferred<WorkspaceDocument | null>();
    let pendingDuringSave: Promise<unknown> | undefined;
    const fake = fakeWindow({ projection: projectionOf('From the server') }, {
      saveSynced: (_projection, build) => {
        build();
        pendingDuringSave = fake.state.pending;
        return stored.promise;
      },
    });
    const cycle = fake.loop.cycle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(pendingDuringSave).toBeDefined();
    stored.resolve(null);
    await cycle;
    await expect(pendingDuringSave).resolves.toBeUndefined();
    expect(fake.state.pending).toBeUndefined();
    expect(fake.state.frozen).toBe(false);
  });

  it('reads the status again after applying a restore', async () => {
    const fake = fakeWindow({ projection: projectionOf('Restored'), status: { ...STATUS, restoring: true } });
    await fake.loop.cycle();
    expect(fake.log.at(-1)).toBe('status');
    expect(fake.state.status?.restoring).toBe(false);
  });

  it.each([
    ['the save before the cycle', { saveFirst: async () => Promise.reject('Workspace could not be saved. disk full') }, 'Workspace could not be saved. disk full'],
    ['the exchange', { syncWorkspace: async () => Promise.reject('The sync server could not be reached.') }, 'The sync server could not be reached.'],
    ['an invalid projection', { validate: async () => Promise.reject(new Error('Invalid workspace: objects')) }, 'Error: Invalid workspace: objects'],
  ] as const)('keeps a failure of %s as the sync error', async (_case, overrides, text) => {
    const fake = fakeWindow({ projection: projectionOf('From the server') }, overrides as Partial<SyncHost>);
    await fake.loop.cycle();
    expect(fake.state.error).toBe(text);
    expect(fake.log.some((line) => line.startsWith('applied'))).toBe(false);
    expect(fake.state.syncing.at(-1)).toBe(false);
  });
});

describe('pairing from the sync dialog', () => {
  it.each([false, true])('saves, pairs, keeps the status and then runs a cycle (reconnect %s)', async (reconnect) => {
    const fake = fakeWindow();
    expect(await fake.loop.pair('https://sync.test', 'CODE', reconnect)).toBe(true);
    expect(fake.state.status?.title).toBe('Paired');
    expect(fake.state.error).toBe('');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.log).toEqual(['save', `${reconnect ? 'reconnect' : 'connect'} https://sync.test CODE`, 'save', 'sync']);
    expect(fake.state.syncing).toEqual([true, false, true, false]);
  });

  it.each([
    ['the save', { saveFirst: async () => Promise.reject('Workspace could not be saved. disk full') }, 'Workspace could not be saved. disk full'],
    ['the pairing', { connect: async () => Promise.reject('The pairing code has expired.') }, 'The pairing code has expired.'],
  ] as const)('keeps a failure of %s as the sync error and runs no cycle', async (_case, overrides, text) => {
    const fake = fakeWindow({}, overrides as Partial<SyncHost>);
    expect(await fake.loop.pair('https://sync.test', 'CODE', false)).toBe(false);
    expect(fake.state.error).toBe(text);
    expect(fake.state.status).toBeUndefined();
    expect(fake.log).not.toContain('sync');
    expect(fake.loop.isSyncing()).toBe(false);
  });

  it('refuses while a cycle runs', async () => {
    const held = deferred<SyncCycle>();
    const fake = fakeWindow({}, { syncWorkspace: () => held.promise });
    const cycle = fake.loop.cycle();
    expect(await fake.loop.pair('https://sync.test', 'CODE', false)).toBe(false);
    expect(fake.log).toEqual(['save']);
    held.resolve({ status: STATUS, projection: null, missing_originals: 0 });
    await cycle;
  });
});

describe('whether cycles run', () => {
  it.each([
    [undefined, false],
    [STATUS, true],
    [{ ...STATUS, reconnect_required: true }, false],
  ] as const)('for %j: %s', (status, active) => {
    expect(syncActive(status)).toBe(active);
  });
});
