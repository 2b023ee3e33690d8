import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import type { PdfSelector } from '../../../model/material';
import { buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { settle } from '../../testing/bridgeDouble';
import { openOnlyCard, startWindow, type WindowHarness } from '../../testing/windowHarness';

// The window's part of the reader's edits: what it commits, announces and
// lets the user undo. pdf.js has no part in that: the PDF view shows only the
// reader's tools and their feedback.
vi.mock('./PdfSource', () => ({ PdfSource: ({ selectionTools }: { selectionTools?: ReactNode }) => <>{selectionTools}</> }));

let harness: WindowHarness;

// A fresh module graph imports slowly on a loaded machine; the limits only bound a hang.
vi.setConfig({ testTimeout: 60_000 });

beforeEach(async () => {
  harness = await startWindow();
}, 120_000);

afterEach(() => {
  cleanup();
  harness.double.uninstall();
  window.localStorage.clear();
});

function lastSaved(): WorkspaceDocument | undefined {
  return (harness.double.callsTo('save_workspace').at(-1)?.args as { document: WorkspaceDocument } | undefined)?.document;
}

async function openReader(initial: WorkspaceDocument) {
  await openOnlyCard(harness, initial);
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
    const reader = await openReader(buildDocument({ boardTitle: 'Field notes', objects: byId(reference), placements: [buildPlacement('p-ref', 'ref')] }));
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
    const reader = await openReader(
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
