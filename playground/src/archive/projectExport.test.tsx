import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../model/document';
import { buildBoard, buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import { deferred, settle, type BridgeDouble } from '../shell/testing/bridgeDouble';
import { useProjectExport } from './projectExport';
import { installBridgeForEachTest, useTestWindow } from './testSupport';

let double: BridgeDouble;
installBridgeForEachTest((installed) => (double = installed));

const HASH = 'c'.repeat(64);

const workspace: WorkspaceDocument = buildDocument({
  boardId: 'harbour',
  boardTitle: 'Harbour',
  boardTrail: ['harbour'],
  placements: [buildPlacement('p-chart', 'chart')],
  objects: byId(buildMaterial('image', 'chart', { title: 'Chart', mediaHash: HASH, filename: 'chart.png' })),
  projects: byId({ id: 'harbour-project', rootBoardId: 'harbour', title: 'Harbour' }),
  boards: { root: buildBoard({ boardTitle: 'Everything' }) },
});

/** What the window lends the flow: one busy label, the file message and a way to start the review. */
function Window({ document }: { readonly document: WorkspaceDocument }) {
  const window = useTestWindow();
  const projectExport = useProjectExport({
    ...window.host,
    endText: () => undefined,
    currentDocument: () => document,
  });
  return (
    <>
      <button type="button" onClick={() => void projectExport.review()}>
        Export project…
      </button>
      <p data-testid="status">{window.status}</p>
      {projectExport.view(window.busyLabel !== '')}
    </>
  );
}

async function openReview(document: WorkspaceDocument = workspace) {
  render(<Window document={document} />);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Export project…' })));
  await act(settle);
}

const dialog = () => screen.getByRole('dialog', { name: 'Export project' });
const status = () => screen.getByTestId('status').textContent;

describe('the project export review', () => {
  it('estimates the project document and shows its size', async () => {
    double.handle('estimate_project_archive', () => ({ minimum_bytes: 1_048_577, missing: [] }));
    await openReview();
    const [estimated] = double.callsTo('estimate_project_archive');
    expect((estimated?.args as { document: WorkspaceDocument }).document.boardId).toBe('harbour');
    expect(within(dialog()).getByRole('heading').textContent).toBe('Harbour');
    expect(within(dialog()).getByText('1 board · About 2 MiB on disk')).toBeTruthy();
    expect(within(dialog()).getByRole('button', { name: 'Export ZIP…' })).toHaveProperty('disabled', false);
  });

  it('lists missing originals by name and will not export until they are back', async () => {
    double.handle('estimate_project_archive', () => ({ minimum_bytes: 10, missing: [HASH] }));
    await openReview();
    expect(within(dialog()).getByText('Restore missing originals before exporting (1)')).toBeTruthy();
    expect(within(dialog()).getByText('chart.png')).toBeTruthy();
    expect(within(dialog()).getByRole('button', { name: 'Export ZIP…' })).toHaveProperty('disabled', true);
  });

  it.each([
    ['a board outside every project', { ...workspace, boardTrail: [] }, 'Review project archive Error: Open a project board first.'],
    ['a failing estimate', workspace, 'Review project archive disk unreadable'],
  ])('reports %s as the file message and opens nothing', async (_name, document, message) => {
    double.handle('estimate_project_archive', () => {
      throw 'disk unreadable';
    });
    await openReview(document);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(status()).toBe(message);
  });
});

describe('writing the project archive', () => {
  beforeEach(() => {
    double.handle('estimate_project_archive', () => ({ minimum_bytes: 10, missing: [] }));
  });

  it('sends the project document with its root, then closes and says it was saved', async () => {
    double.handle('export_archive', () => true);
    await openReview();
    await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Export ZIP…' })));
    await act(settle);
    const [call] = double.callsTo('export_archive');
    expect((call?.args as { projectRoot: string }).projectRoot).toBe('harbour');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(status()).toBe('Project archive saved.');
  });

  it('cancels a running export from the dialog, and keeps the dialog for another try', async () => {
    const answer = deferred<boolean>();
    double.handle('export_archive', () => answer.promise);
    double.handle('cancel_archive_export', () => {
      answer.resolve(false);
      return null;
    });
    await openReview();
    await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Export ZIP…' })));
    expect(status()).toBe('Writing project archive…');
    expect(within(dialog()).getByRole('button', { name: 'Exporting…' })).toHaveProperty('disabled', true);
    // Closing is ignored while the archive is written; only "Cancel" stops it.
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Close dialog' }));
    await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' })));
    await act(settle);
    expect(double.callsTo('cancel_archive_export')).toHaveLength(1);
    expect(within(dialog()).getByRole('button', { name: 'Export ZIP…' })).toHaveProperty('disabled', false);
    expect(status()).toBe('');
  });

  it('shows a failed export inside the dialog and ends the busy state', async () => {
    double.handle('export_archive', () => {
      throw 'Another archive is exporting.';
    });
    await openReview();
    await act(async () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Export ZIP…' })));
    await act(settle);
    expect(within(dialog()).getByRole('alert').textContent).toBe('Another archive is exporting.');
    expect(status()).toBe('');
  });

  it('closes with "Cancel" when nothing runs', async () => {
    await openReview();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(double.callsTo('cancel_archive_export')).toHaveLength(0);
  });
});
