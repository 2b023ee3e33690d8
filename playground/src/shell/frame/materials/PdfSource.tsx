// The PDF reader: three drawn pages with selectable text at a time, page
// navigation, zoom, rotation and find, the user's highlights and the pinned
// passage drawn over the pages. In the program it reads the original in
// ranges as pdf.js asks for them, so a large PDF never sits in the page whole.

import 'pdfjs-dist/web/pdf_viewer.css';
import { useCallback, useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy, RenderTask, TextLayer } from 'pdfjs-dist';
import type { PdfHighlight, PdfRect, PdfSelector } from '../../../model/material';
import { loadPdfEngine, type PdfEngine } from '../../../media/pdfEngine';
import { createPdfRangeTransport, PDF_RANGE_PIECE, type PdfRangeTransport } from '../../../media/pdfRange';
import { pdfPassageOf, type PdfPassage, type PdfTextLayer } from '../../../media/pdfSelection';
import { streamedPageText } from '../../../media/pdfText';
import {
  PDF_ROTATIONS,
  PDF_ZOOM_STEPS,
  PdfFindCache,
  findOrder,
  normalizeFindText,
  pdfOutputScale,
  pdfPageWidth,
  readPdfViewState,
  rotatePdfRect,
  selectorPages,
  selectorRectsOnPage,
  writePdfViewState,
  zoomLabel,
} from '../../../media/pdfView';
import { isDesktopShell } from '../../bridge';
import { pdfOriginalSize, readOriginal, readPdfRange } from '../../workspaceCalls';

export const OPENING_PDF = 'Opening PDF…';
const PDF_MISSING = 'The original PDF is missing or damaged. Saved passages remain available.';
const PDF_NEEDS_PASSWORD = 'This PDF needs a password. Import an unlocked copy to read and highlight it.';
const PDF_UNOPENABLE = 'This PDF could not be opened. The original can still be saved.';
const PDF_RANGE_FAILED = 'Part of this PDF could not be read. Reopen the source to try again.';
const PINNED_PAGE_UNAVAILABLE = 'The pinned page is unavailable in this original. Showing page 1.';
const PASSAGE_OUTSIDE = 'Part of the saved passage is outside this PDF. Its captured text is still available.';
const SEARCHING = 'Searching PDF…';
const NO_MATCH = 'No text matches this search.';
const SEARCH_FAILED = 'This part of the PDF could not be searched.';
const MAX_QUERY = 240;
const PAGE_WINDOW = 3;
const SELECTION_SETTLE_MS = 75;
const SCROLL_TOP_GAP = 12;
const CURRENT_PAGE_LINE = 32;
/** A page's height before it is measured: a portrait sheet. */
const UNMEASURED_ASPECT = 1.294;

type PageState = 'loading' | 'text' | 'image' | 'failed';

export interface PdfSourceProps {
  readonly hash: string;
  /** Where pdf.js loads the file itself, outside the program. */
  readonly remoteUrl?: string;
  readonly target?: PdfSelector;
  /** Counts requests to show the target; a new count goes back to an unchanged target the user scrolled away from. */
  readonly targetVisit?: number;
  readonly highlights?: readonly PdfHighlight[];
  readonly selectionTools?: ReactNode;
  readonly onSelect: (passage: PdfPassage | undefined) => void;
}

interface OpenedPdf {
  readonly pdfjs: PdfEngine;
  readonly document: PDFDocumentProxy;
}

interface PendingScroll {
  readonly page: number;
  readonly pinned: boolean;
}

function isPasswordFailure(reason: unknown): boolean {
  return typeof reason === 'object' && reason !== null && (reason as { name?: unknown }).name === 'PasswordException';
}

function targetMessage(target: PdfSelector | undefined, pageCount: number): string {
  if (target === undefined) return '';
  if (target.page >= pageCount) return PINNED_PAGE_UNAVAILABLE;
  return selectorPages(target).some((page) => page >= pageCount) ? PASSAGE_OUTSIDE : '';
}

interface PdfPageProps {
  readonly opened: OpenedPdf;
  readonly index: number;
  readonly width: number;
  readonly rotation: number;
  readonly state: PageState;
  readonly highlights: readonly PdfRect[];
  readonly pins: readonly PdfRect[];
  readonly onState: (index: number, state: PageState) => void;
}

function rectStyle(rect: PdfRect, rotation: number) {
  const shown = rotatePdfRect(rect, rotation);
  return { left: `${shown.x * 100}%`, top: `${shown.y * 100}%`, width: `${shown.w * 100}%`, height: `${shown.h * 100}%` };
}

function PdfPage({ opened, index, width, rotation, state, highlights, pins, onState }: PdfPageProps) {
  const paperRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(width * UNMEASURED_ASPECT);

  useEffect(() => {
    const canvas = canvasRef.current;
    const layer = layerRef.current;
    if (canvas === null || layer === null) return undefined;
    let cancelled = false;
    let page: PDFPageProxy | undefined;
    let render: RenderTask | undefined;
    let text: TextLayer | undefined;
    onState(index, 'loading');
    layer.replaceChildren();
    opened.document
      .getPage(index + 1)
      .then((loaded) => {
        page = loaded;
        if (cancelled) return undefined;
        const total = (loaded.rotate + rotation) % 360;
        const scale = width / loaded.getViewport({ scale: 1, rotation: total }).width;
        const viewport = loaded.getViewport({ scale, rotation: total });
        const output = pdfOutputScale(window.devicePixelRatio, viewport.width, viewport.height);
        setHeight(viewport.height);
        layer.style.setProperty('--total-scale-factor', String(scale * loaded.userUnit));
        layer.style.setProperty('--scale-factor', String(scale));
        canvas.width = Math.ceil(viewport.width * output);
        canvas.height = Math.ceil(viewport.height * output);
        render = loaded.render({
          canvas,
          viewport,
          annotationMode: opened.pdfjs.AnnotationMode.DISABLE,
          ...(output === 1 ? {} : { transform: [output, 0, 0, output, 0, 0] }),
        });
        text = new opened.pdfjs.TextLayer({ textContentSource: loaded.streamTextContent(), container: layer, viewport });
        return Promise.all([render.promise, text.render()]);
      })
      .then(
        () => {
          if (!cancelled) onState(index, (layer.textContent ?? '').trim() === '' ? 'image' : 'text');
        },
        () => {
          if (!cancelled) onState(index, 'failed');
        },
      );
    return () => {
      cancelled = true;
      render?.cancel();
      text?.cancel();
      const settled = render?.promise ?? Promise.resolve();
      settled.catch(() => undefined).finally(() => page?.cleanup());
      canvas.width = 0;
      canvas.height = 0;
    };
  }, [opened, index, width, rotation, onState]);

  const ready = state === 'text' || state === 'image';
  return (
    <section className="pdf-sheet" aria-label={`PDF page ${index + 1}`}>
      <div ref={paperRef} className="pdf-paper" data-page={index} data-ready={ready ? 'true' : undefined} style={{ width, height }}>
        <canvas ref={canvasRef} hidden={state === 'failed'} style={{ width, height }} />
        {highlights.map((rect, at) => (
          <div key={`h${at}`} className="pdf-highlight" style={rectStyle(rect, rotation)} />
        ))}
        {pins.map((rect, at) => (
          <div key={`p${at}`} className="pdf-pin" style={rectStyle(rect, rotation)} />
        ))}
        <div ref={layerRef} className="textLayer" tabIndex={0} aria-label={`Page ${index + 1} text`} />
      </div>
      {state === 'image' ? <p className="pdf-page-note">{`No selectable text on page ${index + 1}.`}</p> : null}
      {state === 'failed' ? <p className="pdf-page-note">{`Page ${index + 1} could not be rendered.`}</p> : null}
    </section>
  );
}

/** Opens the PDF of `hash`; the answer is undefined while it opens or after it failed, with the failure as the message. */
function useOpenedPdf(hash: string, remoteUrl: string | undefined, onReset: () => void) {
  const [opened, setOpened] = useState<OpenedPdf | undefined>(undefined);
  const [opening, setOpening] = useState(true);
  const [failure, setFailure] = useState('');
  useEffect(() => {
    let live = true;
    let transport: PdfRangeTransport | undefined;
    let task: PDFDocumentLoadingTask | undefined;
    setOpened(undefined);
    setFailure('');
    setOpening(true);
    onReset();
    let rangeFailed = false;
    const fail = (text: string) => {
      if (!live || rangeFailed) return;
      setOpened(undefined);
      setOpening(false);
      setFailure(text);
    };
    const open = async () => {
      const pdfjs = await loadPdfEngine();
      const common = { enableXfa: false, isOffscreenCanvasSupported: false, isEvalSupported: false };
      if (remoteUrl !== undefined) {
        task = pdfjs.getDocument({ ...common, url: remoteUrl });
      } else if (isDesktopShell()) {
        let size: number;
        try {
          size = await pdfOriginalSize(hash);
        } catch {
          fail(PDF_MISSING);
          return;
        }
        const first = new Uint8Array(await readPdfRange(hash, 0, Math.min(size, PDF_RANGE_PIECE)));
        if (!live) return;
        transport = createPdfRangeTransport(pdfjs.PDFDataRangeTransport, size, first, hash, readPdfRange, () => {
          fail(PDF_RANGE_FAILED);
          rangeFailed = true;
          void task?.destroy();
        });
        task = pdfjs.getDocument({
          ...common,
          range: transport as unknown as InstanceType<PdfEngine['PDFDataRangeTransport']>,
          length: size,
          rangeChunkSize: PDF_RANGE_PIECE,
          disableStream: true,
          disableAutoFetch: true,
        });
      } else {
        const bytes = await readOriginal(hash);
        if (!live) return;
        task = pdfjs.getDocument({ ...common, data: new Uint8Array(bytes) });
      }
      const document = await task.promise;
      if (!live) return;
      setOpened({ pdfjs, document });
      setOpening(false);
    };
    open().catch((reason: unknown) => fail(isPasswordFailure(reason) ? PDF_NEEDS_PASSWORD : PDF_UNOPENABLE));
    return () => {
      live = false;
      transport?.stop();
      void task?.destroy();
    };
  }, [hash, remoteUrl]);
  return { opened, opening, failure };
}

export function PdfSource({ hash, remoteUrl, target, targetVisit, highlights = [], selectionTools, onSelect }: PdfSourceProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const findInputRef = useRef<HTMLInputElement>(null);
  const findCache = useRef(new PdfFindCache());
  const findGeneration = useRef(0);
  const pageStates = useRef(new Map<number, PageState>());
  const handledTarget = useRef<string | undefined>(undefined);
  const [, setRendered] = useState(0);
  const [readerWidth, setReaderWidth] = useState<number | undefined>(undefined);
  const [view, setView] = useState({ page: 0, first: 0, zoom: 1, rotation: 0 });
  const [pending, setPending] = useState<PendingScroll | undefined>(undefined);
  const [message, setMessage] = useState('');
  const [pageDraft, setPageDraft] = useState('1');
  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [findStatus, setFindStatus] = useState('');
  const [searching, setSearching] = useState(false);
  const lastMatch = useRef<number | undefined>(undefined);

  const resetFind = () => {
    findGeneration.current += 1;
    lastMatch.current = undefined;
    setQuery('');
    setFindStatus('');
    setSearching(false);
  };
  // The document the view below was set up for: until then neither pages are drawn nor the view stored.
  const [viewDocument, setViewDocument] = useState<OpenedPdf | undefined>(undefined);
  const { opened, opening, failure } = useOpenedPdf(hash, remoteUrl, () => {
    setMessage('');
    resetFind();
    findCache.current.clear();
  });
  const pageCount = opened?.document.numPages ?? 0;

  const clearSelection = useCallback(() => {
    window.getSelection()?.removeAllRanges();
    onSelect(undefined);
  }, [onSelect]);

  const goTo = useCallback(
    (page: number, pinned: boolean) => {
      if (page < 0 || page >= pageCount) return;
      clearSelection();
      setView((shown) => ({ ...shown, page, first: page }));
      setPending({ page, pinned });
    },
    [pageCount, clearSelection],
  );

  // A newly opened document starts on the pinned page, else where the user left it.
  useEffect(() => {
    if (opened === undefined) return;
    const stored = readPdfViewState(hash);
    const count = opened.document.numPages;
    const wanted = target?.page ?? stored.page;
    const page = wanted < count ? wanted : 0;
    handledTarget.current = JSON.stringify([target, targetVisit]);
    setView({ page, first: page, zoom: stored.zoom, rotation: stored.rotation });
    setViewDocument(opened);
    setPending({ page, pinned: target !== undefined && target.page < count });
    setMessage(targetMessage(target, count));
  }, [opened]);

  useEffect(() => {
    const key = JSON.stringify([target, targetVisit]);
    if (opened === undefined || key === handledTarget.current) return;
    handledTarget.current = key;
    if (target !== undefined && target.page < pageCount) goTo(target.page, true);
  }, [opened, target, targetVisit, pageCount, goTo]);

  useEffect(() => {
    if (opened === undefined || viewDocument !== opened) return;
    writePdfViewState(hash, { page: view.page, zoom: view.zoom, rotation: view.rotation, pageCount: opened.document.numPages });
    setPageDraft(String(view.page + 1));
  }, [opened, viewDocument, hash, view.page, view.zoom, view.rotation]);

  useEffect(() => {
    const region = scrollRef.current;
    if (region === null || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => setReaderWidth(region.clientWidth));
    observer.observe(region);
    return () => observer.disconnect();
  }, []);

  const onPageState = useCallback((index: number, state: PageState) => {
    pageStates.current.set(index, state);
    if (state !== 'loading') setRendered((count) => count + 1);
  }, []);

  // Once the page asked for is drawn, bring it (or its pinned passage) into view.
  const pendingState = pending === undefined ? undefined : pageStates.current.get(pending.page);
  useEffect(() => {
    const region = scrollRef.current;
    if (pending === undefined || region === null || (pendingState !== 'text' && pendingState !== 'image')) return;
    const paper = region.querySelector<HTMLElement>(`.pdf-paper[data-page="${pending.page}"]`);
    if (paper === null) return;
    const anchor = (pending.pinned ? paper.querySelector<HTMLElement>('.pdf-pin') : null) ?? paper;
    const frame = region.getBoundingClientRect();
    const box = anchor.getBoundingClientRect();
    const gap = pending.pinned ? region.clientHeight / 3 : SCROLL_TOP_GAP;
    region.scrollTop += box.top - frame.top - gap;
    region.scrollLeft = pending.pinned ? region.scrollLeft + box.left - frame.left - region.clientWidth / 3 : 0;
    setPending(undefined);
  }, [pending, pendingState]);

  const onScroll = () => {
    const region = scrollRef.current;
    if (pending !== undefined || region === null) return;
    const top = region.getBoundingClientRect().top;
    for (const paper of Array.from(region.querySelectorAll<HTMLElement>('.pdf-paper'))) {
      if (paper.getBoundingClientRect().bottom > top + CURRENT_PAGE_LINE) {
        const page = Number(paper.dataset.page);
        setView((shown) => (shown.page === page ? shown : { ...shown, page }));
        return;
      }
    }
  };

  const examineSelection = useCallback(() => {
    const region = scrollRef.current;
    if (region === null) return;
    const layers: PdfTextLayer[] = Array.from(region.querySelectorAll<HTMLElement>('.pdf-paper')).flatMap((box) => {
      const layer = box.querySelector<HTMLElement>('.textLayer');
      return layer === null ? [] : [{ page: Number(box.dataset.page), layer, box }];
    });
    onSelect(pdfPassageOf(window.getSelection(), layers, view.rotation));
  }, [onSelect, view.rotation]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const settle = () => {
      clearTimeout(timer);
      timer = setTimeout(examineSelection, SELECTION_SETTLE_MS);
    };
    document.addEventListener('selectionchange', settle);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('selectionchange', settle);
    };
  }, [examineSelection]);

  const readPageText = async (document: PDFDocumentProxy, index: number): Promise<string> => {
    const cached = findCache.current.get(index);
    if (cached !== undefined) return cached;
    const page = await document.getPage(index + 1);
    const raw = await streamedPageText(page.streamTextContent());
    if (index < view.first || index >= view.first + PAGE_WINDOW) page.cleanup();
    const text = normalizeFindText(raw);
    findCache.current.set(index, text);
    return text;
  };

  const search = async (forwards: boolean) => {
    if (opened === undefined) return;
    const generation = ++findGeneration.current;
    const wanted = normalizeFindText(query);
    setSearching(true);
    setFindStatus(SEARCHING);
    try {
      for (const index of findOrder(pageCount, view.page, lastMatch.current, forwards)) {
        const text = await readPageText(opened.document, index);
        if (generation !== findGeneration.current) return;
        if (text.includes(wanted)) {
          lastMatch.current = index;
          goTo(index, false);
          setFindStatus(`Match on page ${index + 1}`);
          return;
        }
      }
      setFindStatus(NO_MATCH);
    } catch {
      if (generation === findGeneration.current) setFindStatus(SEARCH_FAILED);
    } finally {
      if (generation === findGeneration.current) setSearching(false);
    }
  };

  const toggleFind = () => {
    if (findOpen) resetFind();
    else requestAnimationFrame(() => findInputRef.current?.focus());
    setFindOpen(!findOpen);
  };

  const onReaderKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if ((event.metaKey || event.ctrlKey) && event.key.toLowerCase() === 'f' && opened !== undefined) {
      event.preventDefault();
      setFindOpen(true);
      requestAnimationFrame(() => findInputRef.current?.focus());
    }
  };

  const onRegionKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || event.shiftKey || event.metaKey || event.ctrlKey) return;
    if (event.key === 'ArrowLeft') goTo(view.page - 1, false);
    else if (event.key === 'ArrowRight') goTo(view.page + 1, false);
  };

  const width = pdfPageWidth(readerWidth, view.zoom);
  const pages = opened === undefined || viewDocument !== opened ? [] : Array.from({ length: Math.min(PAGE_WINDOW, pageCount - view.first) }, (_, at) => view.first + at);
  const shownMessage = failure !== '' ? failure : message;
  const blankQuery = query.trim() === '';

  return (
    <div className="pdf-reader" onKeyDown={onReaderKey}>
      {opened === undefined ? null : (
        <div className="pdf-toolbar" role="toolbar" aria-label="PDF pages">
          <button type="button" disabled={view.page <= 0} onClick={() => goTo(view.page - 1, false)}>
            Previous
          </button>
          <input
            type="number"
            aria-label="Page number"
            min={1}
            max={pageCount}
            value={pageDraft}
            onChange={(event) => {
              setPageDraft(event.target.value);
              const wanted = Number(event.target.value);
              if (Number.isInteger(wanted)) goTo(wanted - 1, false);
            }}
          />
          <span>{` of ${pageCount}`}</span>
          <button type="button" disabled={view.page >= pageCount - 1} onClick={() => goTo(view.page + 1, false)}>
            Next
          </button>
          <select
            aria-label="PDF zoom"
            value={view.zoom}
            onChange={(event) => {
              clearSelection();
              setView((shown) => ({ ...shown, zoom: Number(event.target.value) }));
            }}
          >
            {PDF_ZOOM_STEPS.map((zoom) => (
              <option key={zoom} value={zoom}>
                {zoomLabel(zoom)}
              </option>
            ))}
          </select>
          <button
            type="button"
            onClick={() => {
              clearSelection();
              setView((shown) => ({ ...shown, rotation: PDF_ROTATIONS[((shown.rotation / 90 + 1) % 4) as 0 | 1 | 2 | 3] }));
            }}
          >
            Rotate
          </button>
          <button type="button" aria-expanded={findOpen} onClick={toggleFind}>
            Find
          </button>
        </div>
      )}
      {findOpen && opened !== undefined ? (
        <form
          className="pdf-find"
          role="search"
          onSubmit={(event: FormEvent) => {
            event.preventDefault();
            void search(true);
          }}
        >
          <input
            ref={findInputRef}
            // A plain field: a search field takes Escape for itself, which would keep the reader open.
            type="text"
            aria-label="Find in PDF"
            maxLength={MAX_QUERY}
            value={query}
            onChange={(event) => {
              findGeneration.current += 1;
              lastMatch.current = undefined;
              setSearching(false);
              setQuery(event.target.value);
            }}
          />
          <button type="button" disabled={blankQuery || searching} onClick={() => void search(false)}>
            Previous match
          </button>
          <button type="submit" disabled={blankQuery || searching}>
            Next match
          </button>
          {findStatus === '' ? null : (
            <span className="pdf-find-status" role="status">
              {findStatus}
            </span>
          )}
        </form>
      ) : null}
      {opening ? <p className="pdf-status">{OPENING_PDF}</p> : null}
      {shownMessage === '' ? null : (
        <p className="pdf-message" role="alert">
          {shownMessage}
        </p>
      )}
      {selectionTools}
      <div
        ref={scrollRef}
        className="pdf-scroll"
        tabIndex={0}
        onScroll={onScroll}
        onKeyDown={onRegionKey}
        onPointerUp={examineSelection}
        onKeyUp={examineSelection}
      >
        {opened === undefined
          ? null
          : pages.map((index) => (
              <PdfPage
                key={index}
                opened={opened}
                index={index}
                width={width}
                rotation={view.rotation}
                state={pageStates.current.get(index) ?? 'loading'}
                highlights={highlights.flatMap((highlight) => selectorRectsOnPage(highlight.selector, index))}
                pins={target === undefined ? [] : selectorRectsOnPage(target, index)}
                onState={onPageState}
              />
            ))}
      </div>
    </div>
  );
}
