import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installDialogSupport } from '../controls/testSupport';
import { deferred } from '../testing/bridgeDouble';
import type { SyncStatus } from '../frame/background/syncLoop';
import { syncIssues, syncRecoveries } from '../workspaceCalls';
import { SyncDialog, type SyncPanelProps } from './SyncPanel';
import { missingOriginalsLine, syncStatusLine, type RecoveredDraft } from './syncRecords';

vi.mock('../workspaceCalls', () => ({ syncIssues: vi.fn(), syncRecoveries: vi.fn() }));

const issuesCall = vi.mocked(syncIssues);
const recoveriesCall = vi.mocked(syncRecoveries);

const BOUND: SyncStatus = {
  title: 'Field notes',
  pending: 0,
  issues: 0,
  origin: 'https://sync.test',
  recoveries: 0,
  restoring: false,
  reconnect_required: false,
};

function panelProps(overrides: Partial<SyncPanelProps> = {}): SyncPanelProps {
  return {
    status: BOUND,
    busy: false,
    error: '',
    missingOriginals: 0,
    onConnect: vi.fn(async () => true),
    onSync: vi.fn(),
    onRecover: vi.fn(async () => undefined),
    onExportOperations: vi.fn(async () => true),
    onExportWorkspace: vi.fn(async () => true),
    onImportRecovery: vi.fn(async () => true),
    ...overrides,
  };
}

function showPanel(overrides: Partial<SyncPanelProps> = {}) {
  const props = panelProps(overrides);
  const view = render(<SyncDialog {...props} onClose={() => undefined} />);
  return { props, rerender: (next: Partial<SyncPanelProps>) => view.rerender(<SyncDialog {...props} {...next} onClose={() => undefined} />) };
}

function issue(index: number, changes: unknown[] = [{ key: `object/m${index}`, before: null, after: { kind: 'card' } }], receipt: unknown = {}) {
  return { id: index, operation: { op_id: `op${index}`, changes }, receipt };
}

beforeAll(installDialogSupport);

beforeEach(() => {
  issuesCall.mockReset();
  recoveriesCall.mockReset();
});

afterEach(cleanup);

describe('status words', () => {
  it.each([
    ['a running call comes first', { ...BOUND, reconnect_required: true, pending: 3 }, true, 'failed', 'Checking for changes…'],
    ['a refused credential before a failure', { ...BOUND, reconnect_required: true }, false, 'failed', 'Reconnect with a fresh pairing code to sync this restored workspace.'],
    ['a failure before a restore', { ...BOUND, restoring: true }, false, 'offline', 'Sync paused'],
    ['a restore before queued changes', { ...BOUND, restoring: true, pending: 2 }, false, '', 'Preparing the restored workspace…'],
    ['one queued change reads like many', { ...BOUND, pending: 1 }, false, '', '1 changes waiting to upload'],
    ['several queued changes', { ...BOUND, pending: 12 }, false, '', '12 changes waiting to upload'],
    ['nothing queued', BOUND, false, '', 'No changes waiting to upload'],
  ])('%s', (_case, status, busy, error, expected) => {
    expect(syncStatusLine(status, busy, error)).toBe(expected);
  });

  it('counts missing originals in the singular and the plural', () => {
    expect([1, 2].map(missingOriginalsLine)).toEqual([
      '1 original is unavailable on the server.',
      '2 originals are unavailable on the server.',
    ]);
  });

  it('shows the library, its state, the missing originals and the error alert', () => {
    showPanel({ status: { ...BOUND, pending: 4 }, missingOriginals: 2, error: 'The server refused the request.' });
    const dialog = screen.getByRole('dialog', { name: 'Workspace sync' });
    expect(within(dialog).getByText('Field notes').tagName).toBe('STRONG');
    expect(within(dialog).getByText('Sync paused')).toBeTruthy();
    expect(within(dialog).getByText('2 originals are unavailable on the server.')).toBeTruthy();
    const alert = within(dialog).getByRole('alert');
    expect(alert.className).toBe('sync-error');
    expect(alert.textContent).toBe('The server refused the request.');
  });
});

describe('connecting', () => {
  it('a failed first connection keeps the address and asks for the code again', async () => {
    const user = userEvent.setup();
    const attempt = deferred<boolean>();
    const onConnect = vi.fn(() => attempt.promise);
    showPanel({ status: undefined, onConnect });
    expect(screen.getByText(/Use the code from Connect computer/)).toBeTruthy();
    const server = screen.getByLabelText('Server address') as HTMLInputElement;
    const token = screen.getByLabelText('Pairing code or device token') as HTMLInputElement;
    expect(server.value).toBe('');
    await user.type(server, 'https://sync.test');
    await user.type(token, 'ABCD-1234');
    await user.click(screen.getByRole('button', { name: 'Connect workspace' }));
    expect(onConnect).toHaveBeenCalledWith('https://sync.test', 'ABCD-1234', false);
    expect(token.value).toBe('');
    await act(async () => attempt.resolve(false));
    expect(server.value).toBe('https://sync.test');
    expect(token.value).toBe('');
  });

  it('leaves an address that is no absolute URL to the browser', async () => {
    const user = userEvent.setup();
    const onConnect = vi.fn(async () => true);
    showPanel({ status: undefined, onConnect });
    await user.type(screen.getByLabelText('Server address'), 'sync.test');
    await user.type(screen.getByLabelText('Pairing code or device token'), 'ABCD');
    await user.click(screen.getByRole('button', { name: 'Connect workspace' }));
    expect(onConnect).not.toHaveBeenCalled();
  });

  it('a busy form says so and cannot be sent', () => {
    showPanel({ status: undefined, busy: true });
    const submit = screen.getByRole('button', { name: 'Connecting…' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
  });

  it('reconnects with the bound address; cancelling or succeeding hides the form', async () => {
    const user = userEvent.setup();
    const answers = [false, true];
    const onConnect = vi.fn(async () => answers.shift() ?? true);
    showPanel({ status: { ...BOUND, reconnect_required: true }, onConnect });
    expect((screen.getByRole('button', { name: 'Sync now' }) as HTMLButtonElement).disabled).toBe(true);

    await user.click(screen.getByRole('button', { name: 'Reconnect' }));
    expect(screen.queryByRole('button', { name: 'Reconnect' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByLabelText('Server address')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Reconnect' }));
    expect(screen.getByText(/Get a fresh code from Connect computer/)).toBeTruthy();
    expect((screen.getByLabelText('Server address') as HTMLInputElement).value).toBe('https://sync.test');
    const send = async () => {
      await user.type(screen.getByLabelText('Pairing code or device token'), 'CODE');
      await user.click(screen.getByRole('button', { name: 'Save copy and reconnect' }));
    };
    await send();
    expect(screen.getByLabelText('Server address')).toBeTruthy();
    await send();
    expect(onConnect).toHaveBeenLastCalledWith('https://sync.test', 'CODE', true);
    expect(screen.queryByLabelText('Server address')).toBeNull();
    expect(screen.getByRole('button', { name: 'Reconnect' })).toBeTruthy();
  });

  it('"Sync now" runs a cycle unless one runs', async () => {
    const user = userEvent.setup();
    const { props, rerender } = showPanel();
    await user.click(screen.getByRole('button', { name: 'Sync now' }));
    expect(props.onSync).toHaveBeenCalledTimes(1);
    rerender({ busy: true });
    expect(screen.getByText('Checking for changes…')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Sync now' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Reconnect' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('changes to review', () => {
  it('pages 45 issues by 20 and stops offering more once all are listed', async () => {
    const user = userEvent.setup();
    const all = Array.from({ length: 45 }, (_, index) => issue(index + 1));
    issuesCall.mockImplementation(async (after = 0) => all.filter((each) => each.id > after).slice(0, 20));
    showPanel({ status: { ...BOUND, issues: 45 } });
    expect(await screen.findByText('45 changes to review')).toBeTruthy();
    const listed = () => document.querySelectorAll('.sync-section details').length;
    await screen.findByText('object/m20');
    expect(listed()).toBe(20);
    await user.click(screen.getByRole('button', { name: 'Show more changes' }));
    await screen.findByText('object/m40');
    expect(listed()).toBe(40);
    await user.click(screen.getByRole('button', { name: 'Show more changes' }));
    await screen.findByText('object/m45');
    expect(listed()).toBe(45);
    expect(screen.queryByRole('button', { name: 'Show more changes' })).toBeNull();
    expect(issuesCall.mock.calls.map(([after]) => after)).toEqual([0, 20, 40]);
  });

  it('lists an operation once when a later page repeats it', async () => {
    const user = userEvent.setup();
    issuesCall.mockResolvedValueOnce([issue(1), issue(2)]).mockResolvedValueOnce([issue(2), issue(3)]);
    showPanel({ status: { ...BOUND, issues: 3 } });
    await screen.findByText('object/m2');
    await user.click(screen.getByRole('button', { name: 'Show more changes' }));
    await screen.findByText('object/m3');
    expect(screen.getAllByText('object/m2')).toHaveLength(1);
  });

  it('names each issue and shows both sides of a conflict', async () => {
    issuesCall.mockResolvedValue([
      issue(1, [{ key: 'board/b1', before: null, after: {} }], { status: 'conflict', entity: 'object/m9', code: 'stale_base_revision', current: { title: 'Theirs' } }),
      issue(2, [{ key: 'board/b2', before: null, after: {} }], { status: 'rejected' }),
      issue(3, [], {}),
    ]);
    showPanel({ status: { ...BOUND, issues: 3 } });
    await screen.findByText('Workspace change');
    const summaries = [...document.querySelectorAll('.sync-entry summary')].map((each) => each.textContent);
    expect(summaries).toEqual(['object/m9', 'board/b2', 'Workspace change']);
    expect(screen.getByText('stale base revision')).toBeTruthy();
    expect(screen.getAllByText('Server version')).toHaveLength(1);
    expect(screen.getByText(/"title": "Theirs"/).textContent).toBe('{\n  "title": "Theirs"\n}');
    expect(screen.getAllByText('Your changes')).toHaveLength(3);
  });

  it('offers each draft of an issue once, one save at a time', async () => {
    const user = userEvent.setup();
    issuesCall.mockResolvedValue([
      issue(7, [
        { key: 'object/n1', before: null, after: { kind: 'note', title: 'Field idea', body: 'Moss on the north side' } },
        { key: 'object/d1', before: null, after: { kind: 'document', title: '', body: 'Draft text' } },
        { key: 'board/root', before: null, after: { kind: 'note', title: 'Not a material', body: '' } },
        { key: 'object/c1', before: null, after: { kind: 'card', title: 'Card', body: '' } },
        { key: 'object/n2', before: null, after: { kind: 'note', title: 'No body' } },
      ]),
    ]);
    const saving = deferred<undefined>();
    const onRecover = vi.fn((_draft: RecoveredDraft) => saving.promise);
    showPanel({ status: { ...BOUND, issues: 1 }, onRecover });
    const first = await screen.findByRole('button', { name: 'Save Field idea to Inbox' });
    const second = screen.getByRole('button', { name: 'Save untitled draft to Inbox' });
    expect(screen.queryAllByRole('button', { name: /^Save .* to Inbox$/ })).toHaveLength(2);

    await user.click(first);
    expect(onRecover).toHaveBeenCalledWith({ id: 'sync-op7-0', title: 'Field idea', body: 'Moss on the north side', kind: 'note' });
    expect((second as HTMLButtonElement).disabled).toBe(true);
    await user.click(second);
    expect(onRecover).toHaveBeenCalledTimes(1);

    await act(async () => saving.resolve(undefined));
    expect(first.textContent).toBe('Saved to Inbox');
    expect((first as HTMLButtonElement).disabled).toBe(true);
    expect((second as HTMLButtonElement).disabled).toBe(false);
    await user.click(first);
    expect(onRecover).toHaveBeenCalledTimes(1);
  });

  it('shows a list failure as the section alert', async () => {
    issuesCall.mockRejectedValue('The sync queue could not be read.');
    showPanel({ status: { ...BOUND, issues: 1 } });
    expect((await screen.findByRole('alert')).textContent).toBe('The sync queue could not be read.');
  });
});

describe('local recovery copies', () => {
  const COPIES = [
    { id: 'r1', created_at: '2025-01-31T09:15:02.123Z', old_epoch: 1, new_epoch: 2, operations: 1 },
    { id: 'r2', created_at: '2025-02-01T10:00:00.000Z', old_epoch: 2, new_epoch: 3, operations: 5 },
  ];

  it('lists each copy with its date and count of saved changes', async () => {
    recoveriesCall.mockResolvedValue(COPIES);
    showPanel({ status: { ...BOUND, recoveries: 2 } });
    const when = new Date(COPIES[0]!.created_at).toLocaleString();
    expect(await screen.findByText(`${when} · 1 saved change`)).toBeTruthy();
    expect(screen.getByText(/ · 5 saved changes$/)).toBeTruthy();
    expect(screen.getByText('Open a copy as a separate board to review your work alongside the restored workspace.')).toBeTruthy();
  });

  it('runs one action at a time and reports how each ended', async () => {
    const user = userEvent.setup();
    recoveriesCall.mockResolvedValue(COPIES.slice(0, 1));
    const exportRun = deferred<boolean>();
    const onExportWorkspace = vi.fn(() => exportRun.promise);
    const onExportOperations = vi.fn().mockResolvedValueOnce(true).mockRejectedValueOnce('The file could not be written.');
    showPanel({ status: { ...BOUND, recoveries: 1 }, onExportWorkspace, onExportOperations });
    const buttons = () =>
      ['Open as separate board', 'Export workspace', 'Export operations'].map(
        (name) => screen.getByRole('button', { name }) as HTMLButtonElement,
      );
    await screen.findByText(/1 saved change/);

    await user.click(buttons()[1]!);
    expect(buttons().map((button) => button.disabled)).toEqual([true, true, true]);
    await user.click(buttons()[2]!);
    expect(onExportOperations).not.toHaveBeenCalled();
    await act(async () => exportRun.resolve(false));
    expect(buttons().map((button) => button.disabled)).toEqual([false, false, false]);
    expect(screen.queryByRole('status')).toBeNull();

    await user.click(buttons()[2]!);
    expect((await screen.findByRole('status')).textContent).toBe('Operations saved.');
    await user.click(buttons()[2]!);
    await screen.findByText('The file could not be written.');
  });

  it('keeps a copy closed while the workspace is busy or still restoring', async () => {
    recoveriesCall.mockResolvedValue(COPIES.slice(0, 1));
    const { rerender } = showPanel({ status: { ...BOUND, recoveries: 1, restoring: true } });
    const open = (await screen.findByRole('button', { name: 'Open as separate board' })) as HTMLButtonElement;
    expect(open.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Export workspace' }) as HTMLButtonElement).disabled).toBe(false);
    rerender({ status: { ...BOUND, recoveries: 1 }, busy: true });
    await screen.findByText(/1 saved change/);
    expect((screen.getByRole('button', { name: 'Open as separate board' }) as HTMLButtonElement).disabled).toBe(true);
    rerender({ status: { ...BOUND, recoveries: 1 }, busy: false });
    expect((screen.getByRole('button', { name: 'Open as separate board' }) as HTMLButtonElement).disabled).toBe(false);
    expect(recoveriesCall).toHaveBeenCalledTimes(2);
  });
});
