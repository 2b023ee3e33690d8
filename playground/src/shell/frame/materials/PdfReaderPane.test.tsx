import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PdfHighlight, PdfSelector, SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import { buildRevision } from '../../../model/testing';
import type { PdfPassage } from '../../../media/pdfSelection';
import { PdfReaderPane, type PdfExtraction } from './PdfReaderPane';

// pdf.js is not run here: the stand-in shows what the reader was told to show
// and lets a test make a selection, which is all the pane adds around it.
vi.mock('./PdfSource', () => ({
  PdfSource: ({ target, targetVisit, selectionTools, onSelect }: { target?: PdfSelector; targetVisit?: number; selectionTools?: ReactNode; onSelect: (passage: PdfPassage | undefined) => void }) => (
    <div>
      <output aria-label="Shown target">{target === undefined ? 'none' : `page ${target.page + 1}, visit ${targetVisit ?? 0}`}</output>
      <button type="button" onClick={() => onSelect({ text: 'Selected words', selector: selectorOn(4) })}>
        Select on page 5
      </button>
      {selectionTools}
    </div>
  ),
}));

const HASH = 'd'.repeat(64);

function selectorOn(page: number): PdfSelector {
  return { kind: 'pdf', page, rects: [{ x: 0.1, y: 0.2, w: 0.3, h: 0.02 }], offsets: { start: 0, end: 5 } };
}

function highlight(id: string, page: number, text: string): PdfHighlight {
  return { id, selector: selectorOn(page), text };
}

const first = buildRevision('first', 'pdf', {
  kind: 'pdf',
  mediaHash: HASH,
  pdfHighlights: [highlight('h1', 0, 'The heron waits'), highlight('h2', 2, 'by the weir')],
});
const second = buildRevision('second', 'pdf', { kind: 'pdf', mediaHash: HASH, pdfHighlights: [highlight('h3', 6, 'Upstream at dusk')] });

afterEach(cleanup);

interface Shown {
  readonly revision?: SourceRevision;
  readonly extraction?: PdfExtraction;
  readonly onCommand?: (command: Command) => boolean;
}

function pane({ revision = first, extraction, onCommand = () => true }: Shown) {
  return <PdfReaderPane revision={revision} hash={HASH} onCommand={onCommand} {...(extraction === undefined ? {} : { extraction })} />;
}

function list() {
  return within(screen.getByRole('region', { name: 'Highlights' }));
}

async function shownTarget(): Promise<string> {
  return (await screen.findByRole('status', { name: 'Shown target' })).textContent ?? '';
}

function feedback(): string | undefined {
  return document.querySelector('.pdf-feedback')?.textContent ?? undefined;
}

describe('the highlights of the PDF version shown', () => {
  it('lists each highlight by page and text, jumps to it, and follows the version shown', async () => {
    const { rerender } = render(pane({}));
    expect(list().getByRole('heading').textContent).toBe('Highlights (2)');
    const entries = list().getAllByRole('button', { name: /^Page / });
    expect(entries.map((entry) => entry.textContent)).toEqual(['Page 1 The heron waits', 'Page 3 by the weir']);
    expect(await shownTarget()).toBe('none');

    fireEvent.click(list().getByRole('button', { name: 'Page 3 by the weir' }));
    expect(await shownTarget()).toBe('page 3, visit 1');
    // Choosing it again after scrolling away goes back to it.
    fireEvent.click(list().getByRole('button', { name: 'Page 3 by the weir' }));
    expect(await shownTarget()).toBe('page 3, visit 2');

    rerender(pane({ revision: second }));
    expect(list().getByRole('heading').textContent).toBe('Highlights (1)');
    expect(list().getAllByRole('button', { name: /^Page / }).map((entry) => entry.textContent)).toEqual(['Page 7 Upstream at dusk']);
    expect(await shownTarget()).toBe('none');

    rerender(pane({ revision: { ...second, pdfHighlights: [] } }));
    expect(screen.queryByRole('region', { name: 'Highlights' })).toBeNull();
  });

  it('deletes a highlight, leaving the place it showed; a refused delete changes nothing', async () => {
    const commands: Command[] = [];
    let accept = false;
    render(
      pane({
        onCommand: (command) => {
          commands.push(command);
          return accept;
        },
      }),
    );
    fireEvent.click(list().getByRole('button', { name: 'Page 1 The heron waits' }));
    fireEvent.click(list().getAllByRole('button', { name: 'Delete highlight' })[0] as HTMLElement);
    expect(await shownTarget()).toBe('page 1, visit 1');
    expect(feedback()).toBeUndefined();

    accept = true;
    fireEvent.click(list().getAllByRole('button', { name: 'Delete highlight' })[0] as HTMLElement);
    expect(commands.at(-1)).toEqual({ type: 'deletePdfHighlight', revisionId: 'first', id: 'h1' });
    expect(await shownTarget()).toBe('none');
    expect(feedback()).toBe('Highlight deleted.');
  });
});

describe('taking a PDF passage to the board', () => {
  it('places a highlight through the window and says where it went, or that it could not', async () => {
    const onExtract = vi.fn((_revision: SourceRevision, _selector: PdfSelector, _text: string) => true);
    const { rerender } = render(pane({ extraction: { destination: 'Estuary / Reading', onExtract } }));
    const extractButtons = () => list().getAllByRole('button', { name: 'Extract highlight to board' }) as HTMLButtonElement[];
    expect(extractButtons()[1]?.title).toBe('Add to Estuary / Reading');

    fireEvent.click(extractButtons()[1] as HTMLElement);
    expect(onExtract).toHaveBeenCalledWith(first, selectorOn(2), 'by the weir');
    expect(feedback()).toBe('Added to Estuary / Reading.');

    onExtract.mockReturnValue(false);
    rerender(pane({ extraction: { destination: 'Estuary / Reading', onExtract } }));
    fireEvent.click(extractButtons()[0] as HTMLElement);
    expect(feedback()).toBe('This passage could not be added to the board.');
  });

  it('offers nothing to press while no board is open', async () => {
    const onExtract = vi.fn(() => true);
    render(pane({ extraction: { destination: undefined, onExtract } }));
    for (const button of list().getAllByRole('button', { name: 'Extract highlight to board' }) as HTMLButtonElement[]) {
      expect(button.disabled).toBe(true);
      expect(button.title).toBe('Open a board first');
    }
    fireEvent.click(await screen.findByRole('button', { name: 'Select on page 5' }));
    const selected = within(screen.getByRole('group', { name: 'Selected PDF passage' }));
    const extract = selected.getByRole('button', { name: 'Extract to board' }) as HTMLButtonElement;
    expect([extract.disabled, extract.title]).toEqual([true, 'Open a board first']);
    expect(onExtract).not.toHaveBeenCalled();
  });

  it('takes a selected passage to the board and lets the selection go', async () => {
    const onExtract = vi.fn((_revision: SourceRevision, _selector: PdfSelector, _text: string) => true);
    render(pane({ extraction: { destination: 'Estuary', onExtract } }));
    fireEvent.click(await screen.findByRole('button', { name: 'Select on page 5' }));
    fireEvent.click(within(screen.getByRole('group', { name: 'Selected PDF passage' })).getByRole('button', { name: 'Extract to board' }));
    expect(onExtract).toHaveBeenCalledWith(first, selectorOn(4), 'Selected words');
    expect(feedback()).toBe('Added to Estuary.');
    expect(screen.queryByRole('group', { name: 'Selected PDF passage' })).toBeNull();
  });

  it('shows no board tools where the window offers none', () => {
    render(pane({}));
    expect(list().queryByRole('button', { name: 'Extract highlight to board' })).toBeNull();
  });
});
