import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { newDocument, type WorkspaceDocument } from '../../model/document';
import type { Command } from '../../model/reducer';
import { installDialogSupport } from '../controls/testSupport';
import type { SyncView } from '../frame/background/syncLoop';
import { syncRecoveries, syncRecoveryDocument } from '../workspaceCalls';
import { RECOVERY_ADDED, SYNC_RUNNING_REFUSAL, recoveredMaterial, useSyncDialog, type SyncDialogFrame } from './useSyncDialog';

vi.mock('../workspaceCalls', () => ({
  syncIssues: vi.fn(),
  syncRecoveries: vi.fn(),
  syncRecoveryDocument: vi.fn(),
  exportArchive: vi.fn(),
  exportSyncRecovery: vi.fn(),
}));

const COPY: WorkspaceDocument = { ...newDocument(), boardTitle: 'Before the restore' };

const SYNC: SyncView = {
  status: { title: 'Field notes', pending: 0, issues: 0, recoveries: 1, restoring: false, reconnect_required: false },
  busy: false,
  error: '',
  missingOriginals: 0,
  syncNow: async () => undefined,
  pair: async () => true,
};

function Harness({ frame }: { readonly frame: SyncDialogFrame }) {
  const dialog = useSyncDialog(frame);
  return (
    <>
      <button type="button" onClick={dialog.openSync}>
        Open sync
      </button>
      {dialog.view}
    </>
  );
}

function frameDouble(syncing: boolean) {
  const log: string[] = [];
  const frame: SyncDialogFrame = {
    sync: SYNC,
    syncing: () => syncing,
    trackNativeCall: async (task) => {
      log.push('tracked');
      return task();
    },
    endText: () => log.push('end text'),
    commit: (command: Command) => log.push(`commit ${JSON.stringify(command)}`),
    saveNow: async () => {
      log.push('save');
    },
    announce: (text) => log.push(`announce ${text}`),
    addSeparateBoard: (document) => log.push(`nest ${document.boardTitle}`),
  };
  return { frame, log };
}

beforeAll(installDialogSupport);

beforeEach(() => {
  vi.mocked(syncRecoveries).mockResolvedValue([{ id: 'r1', created_at: '2025-01-31T09:15:02.123Z', operations: 2 }]);
  vi.mocked(syncRecoveryDocument).mockResolvedValue(COPY);
});

afterEach(cleanup);

describe('a recovery copy opened as a separate board', () => {
  it('is nested, saved and announced, and the dialog closes', async () => {
    const user = userEvent.setup();
    const { frame, log } = frameDouble(false);
    render(<Harness frame={frame} />);
    await user.click(screen.getByRole('button', { name: 'Open sync' }));
    expect(log).toEqual(['end text']);
    await user.click(await screen.findByRole('button', { name: 'Open as separate board' }));
    await act(async () => undefined);
    expect(log).toEqual(['end text', 'tracked', 'nest Before the restore', 'save', `announce ${RECOVERY_ADDED}`]);
    expect(vi.mocked(syncRecoveryDocument).mock.calls[0]?.[0]).toBe('r1');
    expect(screen.queryByRole('dialog', { name: 'Workspace sync' })).toBeNull();
  });

  it('is refused while a sync call runs, leaving the workspace alone', async () => {
    const user = userEvent.setup();
    const { frame, log } = frameDouble(true);
    render(<Harness frame={frame} />);
    await user.click(screen.getByRole('button', { name: 'Open sync' }));
    await user.click(await screen.findByRole('button', { name: 'Open as separate board' }));
    expect((await screen.findByRole('status')).textContent).toBe(SYNC_RUNNING_REFUSAL);
    expect(log).toEqual(['end text', 'tracked']);
    expect(screen.getByRole('dialog', { name: 'Workspace sync' })).toBeTruthy();
  });
});

describe('a recovered draft', () => {
  it.each([
    ['Harbour notes', 'Harbour notes (recovered draft)'],
    ['', 'Recovered draft'],
  ])('titled "%s" goes to the Inbox as "%s"', (title, expected) => {
    expect(recoveredMaterial({ id: 'sync-op1-0', title, body: 'Text', kind: 'document' })).toEqual({
      id: 'sync-op1-0',
      kind: 'document',
      title: expected,
      body: 'Text',
      role: 'Recovered draft',
    });
  });
});
