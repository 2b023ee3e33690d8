// What the PDF reader keeps between openings of one PDF, and the small pieces
// of geometry and text it shares with the board's PDF card: zoom steps, page
// width, rectangles under rotation and the text form that find compares.

import type { PdfRect, PdfSelector } from '../model/material';

export const PDF_ZOOM_STEPS = [0.75, 1, 1.25, 1.5, 2] as const;
export const PDF_ROTATIONS = [0, 90, 180, 270] as const;
const PDF_VIEW_KEY_PREFIX = 'mivora-pdf-view-';

export interface PdfViewState {
  /** Zero-based. */
  readonly page: number;
  readonly zoom: number;
  readonly rotation: number;
  readonly pageCount?: number;
}

const DEFAULT_VIEW: PdfViewState = { page: 0, zoom: 1, rotation: 0 };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The stored view of a PDF; anything stored that is out of range counts as nothing stored. */
export function readPdfViewState(hash: string, storage: Storage | undefined = globalThis.localStorage): PdfViewState {
  try {
    const raw = storage?.getItem(PDF_VIEW_KEY_PREFIX + hash);
    if (raw === null || raw === undefined) return DEFAULT_VIEW;
    const parsed: unknown = JSON.parse(raw);
    if (!isRecord(parsed)) return DEFAULT_VIEW;
    const { page, zoom, rotation, pageCount } = parsed;
    if (!Number.isSafeInteger(page) || (page as number) < 0) return DEFAULT_VIEW;
    if (!(PDF_ZOOM_STEPS as readonly unknown[]).includes(zoom)) return DEFAULT_VIEW;
    if (!(PDF_ROTATIONS as readonly unknown[]).includes(rotation)) return DEFAULT_VIEW;
    const state: PdfViewState = { page: page as number, zoom: zoom as number, rotation: rotation as number };
    return Number.isSafeInteger(pageCount) && (pageCount as number) > 0 ? { ...state, pageCount: pageCount as number } : state;
  } catch {
    return DEFAULT_VIEW;
  }
}

const viewWatchers = new Set<() => void>();

/** Calls `listener` after every view this page writes, so that a card can show a page count learned since it was drawn. */
export function watchPdfViews(listener: () => void): () => void {
  viewWatchers.add(listener);
  return () => viewWatchers.delete(listener);
}

/** Storage may be full or refused; the view is then simply not remembered. */
export function writePdfViewState(hash: string, state: PdfViewState, storage: Storage | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(PDF_VIEW_KEY_PREFIX + hash, JSON.stringify(state));
  } catch {
    // Not remembering the page is harmless.
  }
  for (const watcher of [...viewWatchers]) watcher();
}

export function pdfPageCountText(pageCount: number | undefined): string | undefined {
  if (pageCount === undefined) return undefined;
  return pageCount === 1 ? '1 page' : `${pageCount} pages`;
}

export function zoomLabel(zoom: number): string {
  return zoom === 1 ? 'Fit width' : `${Math.round(zoom * 100)}%`;
}

const PAGE_MARGIN = 30;
const PAGE_WIDTH_MIN = 160;
const PAGE_WIDTH_MAX = 830;
const PAGE_WIDTH_UNMEASURED = 580;

/** CSS pixels of a page's width: the reader's width less its margin, bounded, times the zoom. */
export function pdfPageWidth(readerWidth: number | undefined, zoom: number): number {
  const fitted =
    readerWidth === undefined ? PAGE_WIDTH_UNMEASURED : Math.min(PAGE_WIDTH_MAX, Math.max(PAGE_WIDTH_MIN, readerWidth - PAGE_MARGIN));
  return fitted * zoom;
}

const MAX_DEVICE_SCALE = 2;
const MAX_CANVAS_SIDE = 2592;

/** Canvas pixels per CSS pixel: sharp on dense screens, but never a canvas larger than the cap. */
export function pdfOutputScale(devicePixelRatio: number, width: number, height: number): number {
  return Math.min(MAX_DEVICE_SCALE, Math.max(1, devicePixelRatio || 1), MAX_CANVAS_SIDE / Math.max(width, height));
}

function normalizedRotation(rotation: number): number {
  return ((Math.round(rotation) % 360) + 360) % 360;
}

/** A rectangle in fractions of the unrotated page, as it lies on the page turned clockwise by `rotation`. */
export function rotatePdfRect(rect: PdfRect, rotation: number): PdfRect {
  const { x, y, w, h } = rect;
  switch (normalizedRotation(rotation)) {
    case 90:
      return { x: 1 - y - h, y: x, w: h, h: w };
    case 180:
      return { x: 1 - x - w, y: 1 - y - h, w, h };
    case 270:
      return { x: y, y: 1 - x - w, w: h, h: w };
    default:
      return rect;
  }
}

/** The rectangles of a selector that lie on one page. */
export function selectorRectsOnPage(selector: PdfSelector, page: number): readonly PdfRect[] {
  const regions = [selector, ...(selector.continuation ?? [])];
  return regions.filter((region) => region.page === page).flatMap((region) => region.rects);
}

/** Every page a selector touches. */
export function selectorPages(selector: PdfSelector): readonly number[] {
  return [selector.page, ...(selector.continuation ?? []).map((region) => region.page)];
}

/** Queries and page texts compare in this form: composed, lower case, one space per run of white space. */
export function normalizeFindText(text: string): string {
  return text.normalize('NFC').toLowerCase().replace(/\s+/g, ' ').trim();
}

const FIND_CACHE_PAGES = 24;

/** Page texts already read for find; the oldest entry goes first when it is full. */
export class PdfFindCache {
  private readonly texts = new Map<number, string>();

  get(page: number): string | undefined {
    return this.texts.get(page);
  }

  set(page: number, text: string): void {
    if (!this.texts.has(page) && this.texts.size >= FIND_CACHE_PAGES) {
      const oldest = this.texts.keys().next().value;
      if (oldest !== undefined) this.texts.delete(oldest);
    }
    this.texts.set(page, text);
  }

  clear(): void {
    this.texts.clear();
  }
}

/** The order in which find visits pages: from the page after (or before) the last match, or from the current page, wrapping once. */
export function findOrder(pageCount: number, from: number, lastMatch: number | undefined, forwards: boolean): number[] {
  const step = forwards ? 1 : -1;
  const start = lastMatch === undefined ? from : lastMatch + step;
  const order: number[] = [];
  for (let visited = 0; visited < pageCount; visited += 1) {
    order.push((((start + step * visited) % pageCount) + pageCount) % pageCount);
  }
  return order;
}
