import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { PdfSelector } from '../../../model/material';
import { installBridgeDouble, type BridgeDouble } from '../../testing/bridgeDouble';

// pdf.js itself is not run here: a small engine stands in for it, so the tests
// see which pages the reader asks for and what it hands pdf.js.
const engine = vi.hoisted(() => {
  interface FakeTransport {
    onDataRange(begin: number, chunk: Uint8Array | null): void;
    requestDataRange(begin: number, end: number): void;
  }
  const state = {
    pageTexts: [] as string[],
    failOpening: undefined as unknown,
    requestedPages: [] as number[],
    options: [] as Array<Record<string, unknown>>,
  };
  // A page's text stream as the program's web view has it: a reader, and nothing to iterate.
  const textStream = (text: string) => {
    let given = false;
    return {
      getReader: () => ({
        read: async (): Promise<{ done: boolean; value?: { items: { str: string; hasEOL: boolean }[] } }> => {
          if (given) return { done: true };
          given = true;
          return { done: false, value: { items: [{ str: text, hasEOL: false }] } };
        },
        releaseLock: () => undefined,
      }),
    };
  };
  class PDFDataRangeTransport {
    constructor(
      readonly length: number,
      readonly initialData: Uint8Array | null,
    ) {}
    onDataRange(): void {}
    requestDataRange(): void {}
    abort(): void {}
  }
  const page = (number: number) => ({
    rotate: 0,
    userUnit: 1,
    getViewport: ({ scale, rotation }: { scale: number; rotation: number }) =>
      rotation % 180 === 0 ? { width: 600 * scale, height: 800 * scale } : { width: 800 * scale, height: 600 * scale },
    render: () => ({ promise: Promise.resolve(), cancel: () => undefined }),
    streamTextContent: () => textStream(state.pageTexts[number - 1] ?? ''),
    cleanup: () => undefined,
  });
  const document = () => ({
    get numPages() {
      return state.pageTexts.length;
    },
    getPage: async (number: number) => {
      state.requestedPages.push(number);
      return page(number);
    },
  });
  const getDocument = (options: Record<string, unknown>) => {
    state.options.push(options);
    const promise = new Promise((resolve, reject) => {
      if (state.failOpening !== undefined) {
        reject(state.failOpening);
        return;
      }
      const range = options.range as FakeTransport | undefined;
      const length = Number(options.length);
      // Like pdf.js, ask for the rest of a file that the first bytes did not hold.
      if (range !== undefined && length > 65_536) {
        range.onDataRange = () => resolve(document());
        range.requestDataRange(65_536, length);
      } else {
        resolve(document());
      }
    });
    return { promise, destroy: async () => undefined };
  };
  class TextLayer {
    private readonly container: HTMLElement;
    private readonly source: ReturnType<typeof textStream>;
    constructor({ textContentSource, container }: { textContentSource: ReturnType<typeof textStream>; container: HTMLElement }) {
      this.container = container;
      this.source = textContentSource;
    }
    async render(): Promise<void> {
      const span = globalThis.document.createElement('span');
      const reader = this.source.getReader();
      let text = '';
      for (let chunk = await reader.read(); !chunk.done; chunk = await reader.read()) text += chunk.value?.items.map((item) => item.str).join('') ?? '';
      span.textContent = text;
      this.container.append(span);
    }
    cancel(): void {}
  }
  return { state, pdfjs: { getDocument, PDFDataRangeTransport, TextLayer, AnnotationMode: { DISABLE: 0 } } };
});

vi.mock('../../../media/pdfEngine', () => ({ loadPdfEngine: async () => engine.pdfjs }));

// Waits end on the page's own events; the limit only stops a test that would never pass.
configure({ asyncUtilTimeout: 60_000 });

const HASH = 'a'.repeat(64);
let double: BridgeDouble;
let PdfSource: typeof import('./PdfSource').PdfSource;

function serveFile(size: number, reply: (start: number, end: number) => number = (start, end) => end - start) {
  double.handle('pdf_original_size', () => size);
  double.handle('read_pdf_range', (args) => {
    const { start, end } = args as { start: number; end: number };
    return new Uint8Array(reply(start, end));
  });
}

function rangeCalls() {
  return double.callsTo('read_pdf_range').map((call) => call.args);
}

function shownPages(): string[] {
  return screen.queryAllByRole('region', { name: /^PDF page/ }).map((sheet) => sheet.getAttribute('aria-label') ?? '');
}

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  engine.state.pageTexts = ['Opening words', 'A survey of the valley', 'The river\nbend at dusk', 'Notes', 'Index'];
  engine.state.failOpening = undefined;
  engine.state.requestedPages = [];
  engine.state.options = [];
  double = installBridgeDouble();
  ({ PdfSource } = await import('./PdfSource'));
});

afterEach(() => {
  cleanup();
  double.uninstall();
});

describe('opening a PDF', () => {
  test('a small PDF is read with one range after the size, and its first three pages are drawn', async () => {
    serveFile(40_000);
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 1', 'PDF page 2', 'PDF page 3']));
    expect(double.calls.map((call) => call.command)).toEqual(['pdf_original_size', 'read_pdf_range']);
    expect(rangeCalls()).toEqual([{ hash: HASH, start: 0, end: 40_000 }]);
    expect(engine.state.options[0]).toMatchObject({
      length: 40_000,
      rangeChunkSize: 65_536,
      disableStream: true,
      disableAutoFetch: true,
      enableXfa: false,
      isOffscreenCanvasSupported: false,
    });
    expect(screen.getByText('of 5')).toBeTruthy();
    await waitFor(() => expect(document.querySelectorAll('.pdf-paper[data-ready="true"]')).toHaveLength(3));
    expect(JSON.parse(localStorage.getItem(`mivora-pdf-view-${HASH}`) ?? '{}')).toEqual({ page: 0, zoom: 1, rotation: 0, pageCount: 5 });
  });

  test('a larger PDF gets the rest in 64 KiB calls as pdf.js asks for it', async () => {
    serveFile(150_000);
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toHaveLength(3));
    expect(rangeCalls().map((args) => [(args as { start: number }).start, (args as { end: number }).end])).toEqual([
      [0, 65_536],
      [65_536, 131_072],
      [131_072, 150_000],
    ]);
  });

  test.each([
    ['a short range reply', () => serveFile(150_000, (start, end) => (start === 0 ? end - start : 10)), 'Part of this PDF could not be read. Reopen the source to try again.'],
    [
      'a missing original',
      () =>
        double.handle('pdf_original_size', () => {
          throw 'Original not found.';
        }),
      'The original PDF is missing or damaged. Saved passages remain available.',
    ],
    [
      'a locked PDF',
      () => {
        serveFile(40_000);
        engine.state.failOpening = { name: 'PasswordException' };
      },
      'This PDF needs a password. Import an unlocked copy to read and highlight it.',
    ],
    [
      'a damaged PDF',
      () => {
        serveFile(40_000);
        engine.state.failOpening = new Error('Invalid PDF structure.');
      },
      'This PDF could not be opened. The original can still be saved.',
    ],
  ])('%s shows why it cannot be read', async (_name, arrange, message) => {
    arrange();
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(shownPages()).toEqual([]);
  });

  test('a pinned page beyond the document opens page 1 and says so', async () => {
    serveFile(40_000);
    engine.state.pageTexts = Array.from({ length: 10 }, (_, at) => `Page ${at + 1}`);
    const target: PdfSelector = { kind: 'pdf', page: 11, rects: [{ x: 0.1, y: 0.1, w: 0.2, h: 0.02 }] };
    render(<PdfSource hash={HASH} target={target} onSelect={() => undefined} />);
    expect((await screen.findByRole('alert')).textContent).toBe('The pinned page is unavailable in this original. Showing page 1.');
    expect(shownPages()).toEqual(['PDF page 1', 'PDF page 2', 'PDF page 3']);
  });

  test('a passage continuing past the end is noted, and its pin is drawn on its page', async () => {
    serveFile(40_000);
    const target: PdfSelector = {
      kind: 'pdf',
      page: 3,
      rects: [{ x: 0.1, y: 0.5, w: 0.3, h: 0.02 }],
      continuation: [{ page: 5, rects: [{ x: 0.1, y: 0.1, w: 0.3, h: 0.02 }] }],
    };
    render(<PdfSource hash={HASH} target={target} onSelect={() => undefined} />);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Part of the saved passage is outside this PDF. Its captured text is still available.',
    );
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 4', 'PDF page 5']));
    expect(document.querySelectorAll('.pdf-paper[data-page="3"] .pdf-pin')).toHaveLength(1);
  });

  test('the stored page, zoom and rotation are where the PDF opens again', async () => {
    serveFile(40_000);
    localStorage.setItem(`mivora-pdf-view-${HASH}`, JSON.stringify({ page: 2, zoom: 1.5, rotation: 90, pageCount: 5 }));
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 3', 'PDF page 4', 'PDF page 5']));
    expect((screen.getByRole('combobox', { name: 'PDF zoom' }) as HTMLSelectElement).value).toBe('1.5');
    // 580 wide at 150%, turned a quarter: the page box is as wide as the page was, and shorter.
    expect((document.querySelector('.pdf-paper') as HTMLElement).style.width).toBe('870px');
    await waitFor(() => expect((document.querySelector('.pdf-paper') as HTMLElement).style.height).toBe('652.5px'));
    // Only the pages of the window are ever asked for.
    expect(new Set(engine.state.requestedPages)).toEqual(new Set([3, 4, 5]));
  });
});

describe('moving through the pages', () => {
  test('Next, the page field and the arrow keys move the window of drawn pages', async () => {
    serveFile(40_000);
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toHaveLength(3));
    expect((screen.getByRole('button', { name: 'Previous' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 2', 'PDF page 3', 'PDF page 4']));
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Page number' }), { target: { value: '5' } });
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 5']));
    expect((screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Page number' }), { target: { value: '9' } });
    expect(shownPages()).toEqual(['PDF page 5']);
    fireEvent.keyDown(document.querySelector('.pdf-scroll') as HTMLElement, { key: 'ArrowLeft' });
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 4', 'PDF page 5']));
    await waitFor(() => expect(JSON.parse(localStorage.getItem(`mivora-pdf-view-${HASH}`) ?? '{}')).toMatchObject({ page: 3 }));
  });
});

describe('going back to a target', () => {
  test('the same target goes back to its page only when asked again', async () => {
    serveFile(40_000);
    const target: PdfSelector = { kind: 'pdf', page: 3, rects: [{ x: 0.1, y: 0.5, w: 0.3, h: 0.02 }] };
    const { rerender } = render(<PdfSource hash={HASH} target={target} targetVisit={1} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 4', 'PDF page 5']));
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 3', 'PDF page 4', 'PDF page 5']));
    rerender(<PdfSource hash={HASH} target={{ ...target }} targetVisit={1} onSelect={() => undefined} />);
    expect(shownPages()).toEqual(['PDF page 3', 'PDF page 4', 'PDF page 5']);
    rerender(<PdfSource hash={HASH} target={target} targetVisit={2} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toEqual(['PDF page 4', 'PDF page 5']));
  });
});

describe('find', () => {
  test('matches across case and white space, continues after the match and wraps', async () => {
    serveFile(40_000);
    engine.state.pageTexts = ['Opening words', 'A survey of the valley', 'The river\nbend at dusk', 'Notes', 'Where the RIVER   bend widens'];
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toHaveLength(3));
    fireEvent.keyDown(document.querySelector('.pdf-reader') as HTMLElement, { key: 'f', ctrlKey: true });
    const field = await screen.findByRole('textbox', { name: 'Find in PDF' });
    await waitFor(() => expect(document.activeElement).toBe(field));
    const next = screen.getByRole('button', { name: 'Next match' }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  river\tBEND ' } });
    fireEvent.click(next);
    expect((await screen.findByText('Match on page 3')).getAttribute('role')).toBe('status');
    await waitFor(() => expect(shownPages()[0]).toBe('PDF page 3'));
    fireEvent.click(screen.getByRole('button', { name: 'Next match' }));
    await screen.findByText('Match on page 5');
    fireEvent.click(screen.getByRole('button', { name: 'Next match' }));
    await screen.findByText('Match on page 3');
    fireEvent.change(field, { target: { value: 'glacier' } });
    fireEvent.click(screen.getByRole('button', { name: 'Next match' }));
    await screen.findByText('No text matches this search.');
  });

  test('the Find button puts the cursor in the field, and closes the form again', async () => {
    serveFile(40_000);
    render(<PdfSource hash={HASH} onSelect={() => undefined} />);
    await waitFor(() => expect(shownPages()).toHaveLength(3));
    fireEvent.click(screen.getByRole('button', { name: 'Find' }));
    const field = await screen.findByRole('textbox', { name: 'Find in PDF' });
    await waitFor(() => expect(document.activeElement).toBe(field));
    fireEvent.click(screen.getByRole('button', { name: 'Find' }));
    expect(screen.queryByRole('textbox', { name: 'Find in PDF' })).toBeNull();
  });
});
