// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  PdfFindCache,
  findOrder,
  normalizeFindText,
  pdfOutputScale,
  pdfPageCountText,
  pdfPageWidth,
  readPdfViewState,
  rotatePdfRect,
  writePdfViewState,
} from './pdfView';

function storageWith(value: string | undefined): Storage {
  const items = new Map<string, string>();
  if (value !== undefined) items.set('mivora-pdf-view-h', value);
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, item: string) => void items.set(key, item),
    removeItem: (key: string) => void items.delete(key),
    clear: () => items.clear(),
    key: () => null,
    get length() {
      return items.size;
    },
  };
}

describe('stored PDF view', () => {
  const fallback = { page: 0, zoom: 1, rotation: 0 };
  it.each([
    ['a valid view with its page count', '{"page":4,"zoom":1.5,"rotation":270,"pageCount":9}', { page: 4, zoom: 1.5, rotation: 270, pageCount: 9 }],
    ['a page count that is not a positive integer is left out', '{"page":4,"zoom":2,"rotation":90,"pageCount":0}', { page: 4, zoom: 2, rotation: 90 }],
    ['a zoom off the steps', '{"page":1,"zoom":3,"rotation":0}', fallback],
    ['a rotation off the right angles', '{"page":1,"zoom":1,"rotation":45}', fallback],
    ['a negative page', '{"page":-1,"zoom":1,"rotation":0}', fallback],
    ['a fractional page', '{"page":1.5,"zoom":1,"rotation":0}', fallback],
    ['text that is not JSON', 'not json', fallback],
    ['an array', '[1,1,0]', fallback],
    ['nothing stored', undefined, fallback],
  ])('%s', (_name, stored, expected) => {
    expect(readPdfViewState('h', storageWith(stored))).toEqual(expected);
  });

  it('reads back what it wrote, and a storage that throws gives the default view', () => {
    const storage = storageWith(undefined);
    writePdfViewState('h', { page: 2, zoom: 0.75, rotation: 180, pageCount: 3 }, storage);
    expect(readPdfViewState('h', storage)).toEqual({ page: 2, zoom: 0.75, rotation: 180, pageCount: 3 });
    const broken = { ...storage, getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } } as Storage;
    expect(() => writePdfViewState('h', { page: 0, zoom: 1, rotation: 0 }, broken)).not.toThrow();
    expect(readPdfViewState('h', broken)).toEqual(fallback);
  });

  it('counts pages in words', () => {
    expect([pdfPageCountText(undefined), pdfPageCountText(1), pdfPageCountText(12)]).toEqual([undefined, '1 page', '12 pages']);
  });
});

describe('page geometry', () => {
  it('fits the page to the reader within its bounds, then zooms', () => {
    expect(pdfPageWidth(undefined, 1)).toBe(580);
    expect(pdfPageWidth(100, 1)).toBe(160);
    expect(pdfPageWidth(2000, 2)).toBe(1660);
    expect(pdfPageWidth(630, 1.5)).toBe(900);
  });

  it('keeps canvases within twice the screen and 2592 pixels a side', () => {
    expect(pdfOutputScale(3, 500, 700)).toBe(2);
    expect(pdfOutputScale(0.5, 500, 700)).toBe(1);
    expect(pdfOutputScale(2, 1660, 2148)).toBeCloseTo(2592 / 2148);
  });

  it.each([0, 90, 180, 270])('a rectangle turned by %i degrees and back is where it was', (rotation) => {
    const rect = { x: 0.1, y: 0.2, w: 0.3, h: 0.05 };
    const back = rotatePdfRect(rotatePdfRect(rect, rotation), -rotation);
    for (const key of ['x', 'y', 'w', 'h'] as const) expect(back[key]).toBeCloseTo(rect[key]);
  });

  it('turns a rectangle clockwise', () => {
    expect(rotatePdfRect({ x: 0.1, y: 0.2, w: 0.3, h: 0.05 }, 90)).toEqual({ x: 0.75, y: 0.1, w: 0.05, h: 0.3 });
  });
});

describe('find', () => {
  it('compares texts without regard to case or runs of white space', () => {
    expect(normalizeFindText('  Field\tNOTES\n\n on   Rivers ')).toBe('field notes on rivers');
    expect(normalizeFindText('Cafe\u0301')).toBe('café');
  });

  it('starts at the current page, then after (or before) the last match, wrapping once', () => {
    expect(findOrder(4, 2, undefined, true)).toEqual([2, 3, 0, 1]);
    expect(findOrder(4, 0, 3, true)).toEqual([0, 1, 2, 3]);
    expect(findOrder(4, 0, 0, false)).toEqual([3, 2, 1, 0]);
  });

  it('keeps 24 page texts, dropping the first one kept', () => {
    const cache = new PdfFindCache();
    for (let page = 0; page < 25; page += 1) cache.set(page, `p${page}`);
    expect(cache.get(0)).toBeUndefined();
    expect(cache.get(1)).toBe('p1');
    expect(cache.get(24)).toBe('p24');
  });
});
