import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Id, WorkspaceDocument } from '../model/document';
import { buildBoard, buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import { deferred, settle, type BridgeDouble } from '../shell/testing/bridgeDouble';
import { useArchiveImport } from './archiveImport';
import { installBridgeForEachTest, useTestWindow } from './testSupport';

let double: BridgeDouble;
installBridgeForEachTest((installed) => (double = installed));

const ARCHIVED: WorkspaceDocument = buildDocument({
  boardTitle: 'Field notes',
  placements: [buildPlacement('p-a', 'a')],
  objects: byId(buildMaterial('note', 'a')),
});

const PROJECT: WorkspaceDocument = buildDocument({
  boardId: 'harbour',
  boardTitle: 'Harbour',
  boards: { root: buildBoard({ boardTitle: '' }) },
  projects: byId({ id: 'harbour', rootBoardId: 'harbour', title: 'Harbour' }),
});

/** What the window lends the flow: one busy label, the file message, and the import's effects on the workspace. */
function Window({ added, saveNow }: { readonly added: (document: WorkspaceDocument, alwaysNest: boolean, projectRoot?: Id) => void; readonly saveNow: () => Promise<void> }) {
  const window = useTestWindow();
  const archiveImport = useArchiveImport({ ...window.host, addImportedDocument: added, saveNow });
  return (
    <>
      <button type="button" onClick={() => void archiveImport.read()}>
        Import archive…
      </button>
      <p data-testid="status">{window.status}</p>
      {archiveImport.view(window.busyLabel)}
    </>
  );
}

function renderWindow() {
  const added = vi.fn();
  const saveNow = vi.fn(() => Promise.resolve());
  render(<Window added={added} saveNow={saveNow} />);
  return { added, saveNow };
}

async function readArchive(document: unknown, projectRoot: string | null = null) {
  double.handle('prepare_archive_import', () => ({ id: 'import-1', document, project_root: projectRoot }));
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Import archive…' })));
  await act(settle);
}

const dialog = () => screen.getByRole('dialog', { name: 'Import archive' });
const status = () => screen.getByTestId('status').textContent;
const click = async (name: string) => {
  await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name })));
  await act(settle);
};
const finishCalls = () => double.callsTo('finish_archive_import').map((call) => call.args);

describe('reading an archive', () => {
  it('shows the archive by its board title, or as "Mivora workspace" when it has none', async () => {
    renderWindow();
    await readArchive(ARCHIVED);
    expect(within(dialog()).getByRole('heading').textContent).toBe('Field notes');
    cleanup();
    renderWindow();
    await readArchive({ ...ARCHIVED, boardTitle: '' });
    expect(within(dialog()).getByRole('heading').textContent).toBe('Mivora workspace');
  });

  it('never shows a document the validator refuses, and lets the native side drop the archive', async () => {
    double.handle('cancel_archive_import', () => null);
    renderWindow();
    await readArchive({ ...ARCHIVED, placements: [buildPlacement('p-a', 'missing')] });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(double.callsTo('cancel_archive_import').map((call) => call.args)).toEqual([{ id: 'import-1' }]);
    expect(status()).toMatch(/^Read archive Error: Invalid Mivora archive\. /);
  });

  it('opens nothing when the open dialog was dismissed', async () => {
    renderWindow();
    double.handle('prepare_archive_import', () => null);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Import archive…' })));
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(status()).toBe('');
  });
});

describe('completing the import', () => {
  it('keeps the dialog after a dismissed folder dialog, then imports a copy of the same archive', async () => {
    double.handle('finish_archive_import', () => null);
    const { added, saveNow } = renderWindow();
    await readArchive(ARCHIVED);
    await click('Restore separately…');
    expect(dialog()).toBeTruthy();
    expect(added).not.toHaveBeenCalled();

    double.handle('finish_archive_import', () => '');
    await click('Import a copy');
    expect(finishCalls()).toEqual([
      { id: 'import-1', isolated: true },
      { id: 'import-1', isolated: false },
    ]);
    expect(added).toHaveBeenCalledWith(ARCHIVED, true, undefined);
    expect(saveNow).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(status()).toBe('Archive added as a nested board.');
  });

  it('adds a project archive as a project', async () => {
    double.handle('finish_archive_import', () => '');
    const { added } = renderWindow();
    await readArchive(PROJECT, 'harbour');
    await click('Import a copy');
    expect(added).toHaveBeenCalledWith(PROJECT, true, 'harbour');
    expect(status()).toBe('Project added as a new board.');
  });

  it('restores separately without touching the open workspace', async () => {
    double.handle('finish_archive_import', () => 'Workspace restored to /tmp/Copy.');
    const { added, saveNow } = renderWindow();
    await readArchive(ARCHIVED);
    await click('Restore separately…');
    expect(added).not.toHaveBeenCalled();
    expect(saveNow).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(status()).toBe('Workspace restored to /tmp/Copy.');
  });

  it('ignores closing while the import runs, and shows its failure in the dialog and as the file message', async () => {
    const answer = deferred<string>();
    double.handle('finish_archive_import', () => answer.promise);
    double.handle('cancel_archive_import', () => null);
    const { added } = renderWindow();
    await readArchive(ARCHIVED);
    await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Import a copy' })));
    expect(status()).toBe('Importing an archive copy…');
    expect(within(dialog()).getByRole('status').textContent).toBe('Importing an archive copy…');
    expect(within(dialog()).getByRole('button', { name: 'Restore separately…' })).toHaveProperty('disabled', true);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Close dialog' }));
    expect(double.callsTo('cancel_archive_import')).toHaveLength(0);

    await act(async () => answer.reject('archive checksum mismatch'));
    await act(settle);
    expect(within(dialog()).getByRole('alert').textContent).toBe('archive checksum mismatch');
    expect(status()).toBe('archive checksum mismatch');
    expect(within(dialog()).getByRole('button', { name: 'Import a copy' })).toHaveProperty('disabled', false);
    expect(added).not.toHaveBeenCalled();
  });

  it('drops the pending archive when closed, and reports a failed drop', async () => {
    double.handle('cancel_archive_import', () => {
      throw 'poisoned lock: another task failed inside';
    });
    renderWindow();
    await readArchive(ARCHIVED);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Close dialog' }));
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(double.callsTo('cancel_archive_import').map((call) => call.args)).toEqual([{ id: 'import-1' }]);
    expect(status()).toBe('poisoned lock: another task failed inside');
  });
});
