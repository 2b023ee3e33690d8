import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import { articleSelector, type EvidenceSelector, type Material, type SourceRevision } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import { installDialogSupport } from '../../controls/testSupport';
import { ExcerptDialog } from './ExcerptDialog';
import { MaterialReader } from './MaterialDialogs';
import { articleSelection } from './SourceReaderParts';

const TEXT = 'The heron waited by the weir. Then it flew upstream.';
const revision: SourceRevision = { id: 'rev', sourceId: 'src', title: 'River diary', capturedAt: '2026-01-02T10:00:00Z', kind: 'article', text: TEXT };
const source = { id: 'src', kind: 'source', title: 'River diary', activeRevisionId: 'rev' } as Material;
const recording: SourceRevision = { id: 'rec', sourceId: 'memo', title: 'Memo', capturedAt: '2026-01-02T10:00:00Z', kind: 'audio', mediaHash: 'a'.repeat(64), mediaType: 'audio/wav' };
const memo = { id: 'memo', kind: 'audio', title: 'Memo', mediaHash: 'a'.repeat(64), mediaType: 'audio/wav', activeRevisionId: 'rec' } as Material;
const board = {
  version: 1,
  boardTitle: 'Estuary',
  objects: { src: source, memo },
  sourceRevisions: { rev: revision, rec: recording },
  placements: [{ id: 'p-src', objectId: 'src', x: 10, y: 20, w: 300, h: 200, rotation: 0 }],
  edges: [],
} as unknown as WorkspaceDocument;

afterEach(() => {
  cleanup();
  window.getSelection()?.removeAllRanges();
});

function show(selector: EvidenceSelector = articleSelector(TEXT, 4, 9)!, text = 'heron', shownRevision = revision) {
  installDialogSupport();
  let shown = board;
  const onCommand = vi.fn((command: Command) => {
    const next = CommandReducer(shown, command);
    const changed = next !== shown;
    shown = next;
    return changed;
  });
  const onSaved = vi.fn();
  render(<ExcerptDialog document={board} choice={{ revision: shownRevision, selector, text }} onCommand={onCommand} onSaved={onSaved} onClose={() => undefined} />);
  return { onCommand, onSaved, saved: () => shown };
}

describe('saving an excerpt', () => {
  it('places a quotation card beside the source', () => {
    const { onSaved, saved } = show();
    fireEvent.click(screen.getByRole('button', { name: 'Place excerpt on board' }));
    expect(onSaved).toHaveBeenCalled();
    const excerpt = Object.values(saved().objects).find((material) => material.kind === 'excerpt');
    expect(excerpt).toMatchObject({ title: 'River diary · ' + excerpt?.locator, body: 'heron', role: 'Quotation', sourceId: 'src' });
    expect(saved().placements.find((placement) => placement.objectId === excerpt?.id)).toMatchObject({ x: 350, y: 20, w: 340, h: 230 });
  });

  it('refuses a paraphrase without text, then keeps the paraphrase as the card text', () => {
    const { onCommand, saved } = show();
    fireEvent.change(screen.getByRole('combobox', { name: 'Excerpt type' }), { target: { value: 'paraphrase' } });
    fireEvent.click(screen.getByRole('button', { name: 'Place excerpt on board' }));
    expect(screen.getByRole('alert').textContent).toBe('Write the paraphrase to save it.');
    expect(onCommand).not.toHaveBeenCalled();
    fireEvent.change(screen.getByRole('textbox', { name: 'Paraphrase or comment' }), { target: { value: '  A bird waits.  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Place excerpt on board' }));
    const excerpt = Object.values(saved().objects).find((material) => material.kind === 'excerpt');
    expect(excerpt).toMatchObject({ body: 'A bird waits.', role: 'Paraphrase', evidence: { mode: 'paraphrase', interpretation: 'A bird waits.', selectedText: 'heron' } });
  });

  it('saves a timecode as a marker without a type to choose', () => {
    const { saved } = show({ kind: 'time', seconds: 12.5 }, '', recording);
    expect(screen.queryByRole('combobox', { name: 'Excerpt type' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Place excerpt on board' }));
    const excerpt = Object.values(saved().objects).find((material) => material.kind === 'excerpt');
    expect(excerpt).toMatchObject({ role: 'Timecode', evidence: { mode: 'marker', selectedText: '' } });
  });
});

describe('an article selection', () => {
  it('is measured in characters from the start of the text, and a blank one gives nothing', () => {
    const element = document.createElement('div');
    element.append(TEXT.slice(0, 10), TEXT.slice(10));
    document.body.append(element);
    const select = (node: Node, from: number, other: Node, to: number) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(other, to);
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(range);
      return window.getSelection();
    };
    const [first, second] = Array.from(element.childNodes) as unknown as [Node, Node];
    expect(articleSelection(element, TEXT, select(first, 4, second, 6))).toEqual({ selector: articleSelector(TEXT, 4, 16), text: 'heron waited' });
    expect(articleSelection(element, TEXT, select(first, 3, first, 4))).toBeUndefined();
    element.remove();
  });
});

describe('moving an excerpt pin from the dialog', () => {
  const evidence = { revisionId: 'rev', selector: articleSelector(TEXT, 4, 9)!, selectedText: 'heron', mode: 'quotation' as const, interpretation: 'a bird' };
  const excerpt = { id: 'ex', kind: 'excerpt', title: 'River diary · Saved article', body: 'heron', sourceId: 'src', evidence } as Material & { evidence: typeof evidence };

  function showPin(current: Material) {
    installDialogSupport();
    const document = { ...board, objects: { ...board.objects, ex: current } } as WorkspaceDocument;
    let shown = document;
    const onCommand = vi.fn((command: Command) => {
      const next = CommandReducer(shown, command);
      const changed = next !== shown;
      shown = next;
      return changed;
    });
    const onSaved = vi.fn();
    const choice = { revision, selector: articleSelector(TEXT, 30, 52)!, text: TEXT.slice(30, 52) };
    render(<ExcerptDialog document={document} choice={choice} reanchoring={excerpt} onCommand={onCommand} onSaved={onSaved} onClose={() => undefined} />);
    return { onSaved, saved: () => shown };
  }

  it('shows the previous selection, keeps the earlier reading, and moves the evidence', () => {
    const { onSaved, saved } = showPin(excerpt);
    expect(screen.getByRole('dialog', { name: 'Update source pin' })).toBeTruthy();
    expect(screen.getByText('Previous selection')).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'Paraphrase or comment' }) as HTMLTextAreaElement).value).toBe('a bird');
    fireEvent.click(screen.getByRole('button', { name: 'Update source pin' }));
    expect(onSaved).toHaveBeenCalled();
    expect((saved().objects.ex as Material).evidence?.selectedText).toBe('Then it flew upstream.');
  });

  it('refuses with its message when the excerpt changed since it was opened', () => {
    const { onSaved } = showPin({ ...excerpt, evidence: { ...evidence, interpretation: 'changed elsewhere' } } as Material);
    fireEvent.click(screen.getByRole('button', { name: 'Update source pin' }));
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('The excerpt or source changed. Close this preview and reopen the excerpt to try again.');
  });

  it('offers "Change source pin…" in the excerpt’s reader only while its pin can move', () => {
    installDialogSupport();
    const timecode = { ...excerpt, evidence: { ...evidence, selector: { kind: 'media', startMs: 0, endMs: 1000 } as EvidenceSelector } } as Material;
    for (const [current, offered] of [
      [excerpt, true],
      [timecode, false],
    ] as const) {
      const onChangePin = vi.fn();
      render(
        <MaterialReader
          document={{ ...board, objects: { ...board.objects, ex: current } } as WorkspaceDocument}
          material={current}
          editing={{ beginText: vi.fn(), draftText: vi.fn(), endText: vi.fn() }}
          onOpenInEditor={vi.fn()}
          onReference={vi.fn()}
          onChangePin={onChangePin}
          onOptions={vi.fn()}
          onClose={vi.fn()}
        />,
      );
      const entry = screen.queryByRole('button', { name: 'Change source pin…' });
      expect(entry !== null).toBe(offered);
      if (entry !== null) fireEvent.click(entry);
      expect(onChangePin).toHaveBeenCalledTimes(offered ? 1 : 0);
      cleanup();
    }
  });
});
