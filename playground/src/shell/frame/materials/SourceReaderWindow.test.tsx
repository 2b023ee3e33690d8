import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import type { PdfSelector } from '../../../model/material';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { installDialogSupport } from '../../controls/testSupport';
import { readPageOptions } from '../../runMode';
import { installBridgeDouble, settle, type BridgeDouble } from '../../testing/bridgeDouble';

// The window's part of the reader's edits: what it commits, announces and
// lets the user undo. pdf.js has no part in that: the PDF view shows only the
// reader's tools and their feedback.
vi.mock('./PdfSource', () => ({ PdfSource: ({ selectionTools }: { selectionTools?: ReactNode }) => <>{selectionTools}</> }));

type AppModule = typeof import('../App');

let double: BridgeDouble;
let app: AppModule;

// A fresh module graph imports slowly on a loaded machine; the limits only bound a hang.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(async () => {
  vi.resetModules();
  installDialogSupport();
  double = installBridgeDouble();
  double.handle('check_for_updates_on_launch', () => null);
  double.handle('transcription_model', () => ({ installed: false, name: 'Model', downloading: false, received: 0, bytes: 1 }));
  double.handle('transcription_jobs', () => []);
  let revision = 0;
  double.handle('save_workspace', () => (revision += 1));
  app = await import('../App');
}, 120_000);

afterEach(() => {
  cleanup();
  double.uninstall();
  window.localStorage.clear();
});

function lastSaved(): WorkspaceDocument | undefined {
  return (double.callsTo('save_workspace').at(-1)?.args as { document: WorkspaceDocument } | undefined)?.document;
}

async function openOnlyCard(initial: WorkspaceDocument) {
  await act(async () => {
    render(<app.App mode="desktop" options={readPageOptions('')} initial={initial} />);
  });
  await act(settle);
  await act(async () => fireEvent.keyDown(document.body, { key: 'a', code: 'KeyA', ctrlKey: true }));
  await act(async () => fireEvent.click(within(screen.getByRole('region', { name: 'Selection inspector' })).getByRole('button', { name: 'Open' })));
  await act(settle);
  return screen.getByRole('dialog', { name: 'Source reader' });
}

async function closeAndUndo(reader: HTMLElement) {
  await act(async () => fireEvent.click(within(reader).getByRole('button', { name: 'Close dialog' })));
  await act(async () => fireEvent.keyDown(document.body, { key: 'z', code: 'KeyZ', ctrlKey: true }));
  await act(settle);
}

describe('the source reader in the workspace window', () => {
  it('renames a web reference from its heading in one undo step', async () => {
    const reference = buildMaterial('source', 'ref', { title: 'news.test', role: 'Bookmark', url: 'https://news.test/estuary' });
    const reader = await openOnlyCard(buildDocument({ boardTitle: 'Field notes', objects: byId(reference), placements: [buildPlacement('p-ref', 'ref')] }));
    await act(async () => fireEvent.click(within(reader).getByRole('button', { name: 'Edit reference title' })));
    const field = within(reader).getByRole('textbox', { name: 'Reference title' });
    fireEvent.change(field, { target: { value: 'Salinity at the bar' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    await act(settle);
    expect(lastSaved()?.objects.ref?.title).toBe('Salinity at the bar');
    expect(screen.getByRole('dialog', { name: 'Source reader' })).toBe(reader);

    await closeAndUndo(reader);
    expect(lastSaved()?.objects.ref?.title).toBe('news.test');
  });

  it('puts a PDF highlight beside its source card, announces it, and undoes it in one step', async () => {
    const hash = 'b'.repeat(64);
    const selector: PdfSelector = { kind: 'pdf', page: 0, rects: [{ x: 0.1, y: 0.1, w: 0.4, h: 0.05 }], offsets: { start: 0, end: 12 } };
    const survey = buildMaterial('pdf', 'survey', { title: 'Survey', mediaHash: hash, mediaType: 'application/pdf', activeRevisionId: 'rev' });
    const revision = buildRevision('rev', 'survey', {
      kind: 'pdf',
      title: 'Survey',
      text: undefined,
      mediaHash: hash,
      mediaType: 'application/pdf',
      pdfHighlights: [{ id: 'hl', selector, text: 'A grey heron' }],
    });
    const reader = await openOnlyCard(
      buildDocument({
        boardTitle: 'Field notes',
        objects: byId(survey),
        sourceRevisions: byId(revision),
        placements: [buildPlacement('p-survey', 'survey', { x: 10, y: 20, w: 300, h: 200 })],
      }),
    );
    const extract = within(reader).getByRole('button', { name: 'Extract highlight to board' }) as HTMLButtonElement;
    expect(extract.title).toBe('Add to Field notes');
    await act(async () => fireEvent.click(extract));
    await act(settle);
    expect(within(reader).getByText('Added to Field notes.')).toBeTruthy();
    expect(screen.getAllByRole('status').some((region) => region.textContent === 'Added to Field notes')).toBe(true);
    const saved = lastSaved();
    const quotation = Object.values(saved?.objects ?? {}).find((material) => material.kind === 'excerpt');
    expect(quotation).toMatchObject({ title: 'Survey · Page 1', body: 'A grey heron', sourceId: 'survey', role: 'Quotation' });
    expect(saved?.placements.find((placement) => placement.objectId === quotation?.id)).toMatchObject({ x: 342, y: 20, w: 340, h: 205 });

    await closeAndUndo(reader);
    expect(Object.values(lastSaved()?.objects ?? {}).some((material) => material.kind === 'excerpt')).toBe(false);
    expect(lastSaved()?.placements.map((placement) => placement.id)).toEqual(['p-survey']);
  });
});
