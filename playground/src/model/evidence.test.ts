// @vitest-environment node
import { describe, expect, it } from 'vitest';
import accessibilityVectors from '../../../tests/vectors/evidence/media_accessibility.json';
import pageRegionVectors from '../../../tests/vectors/evidence/page_region.json';
import rectCountVectors from '../../../tests/vectors/evidence/pdf_rect_count.json';
import highlightVectors from '../../../tests/vectors/evidence/valid_pdf_highlights.json';
import languageVectors from '../../../tests/vectors/evidence/valid_language.json';
import {
  ACCESSIBILITY_TRANSCRIPT_MAX_BYTES,
  CAPTION_MAX_CUES,
  CAPTION_TEXT_MAX_BYTES,
  isValidAccessibility,
  isValidPdfHighlights,
  isValidPdfRegion,
  isValidPdfSelector,
  PDF_HIGHLIGHT_TEXT_MAX_CODE_UNITS,
  PDF_MAX_HIGHLIGHTS,
  PDF_MAX_REVISION_RECTS,
  PDF_REGION_MAX_RECTS,
} from './evidence';
import { type Evidence, isValidEvidence, type SelectorChecks } from './material';
import { type SplitExpectation, vectorFile } from './testing';
import { isValidMediaLocator } from './transcripts';

const HASH = 'a'.repeat(64);
const EMOJI = '\u{1F600}';
const LONE_HIGH_SURROGATE = '\ud800';

/** The front end's side of a case, whether shared or split. */
function frontendSide<T>(expected: T | SplitExpectation<T>): T {
  const isSplit = typeof expected === 'object' && expected !== null && 'frontend' in expected;
  return isSplit ? (expected as SplitExpectation<T>).frontend : (expected as T);
}

const rect = { x: 0.1, y: 0.1, w: 0.5, h: 0.05 };
const pdfRevision = { kind: 'pdf', mediaHash: HASH };

function rects(count: number): (typeof rect)[] {
  return Array.from({ length: count }, () => rect);
}

function selector(rectCount = 1, page = 0): Record<string, unknown> {
  return { kind: 'pdf', page, rects: rects(rectCount) };
}

function highlights(count: number, rectsEach = 1): Record<string, unknown>[] {
  return Array.from({ length: count }, (_, index) => ({ id: `h${index}`, text: 'Quoted words', selector: selector(rectsEach) }));
}

function captionsOf(cues: unknown[], language = 'en'): { captions: { language: string; cues: unknown[] } } {
  return { captions: { language, cues } };
}

const CUE_LENGTH_MS = 1000;

function cues(count: number, text = 'Hello'): { startMs: number; endMs: number; text: string }[] {
  return Array.from({ length: count }, (_, index) => ({
    startMs: index * CUE_LENGTH_MS,
    endMs: (index + 1) * CUE_LENGTH_MS,
    text,
  }));
}

describe('isValidPdfRegion (shared vectors)', () => {
  const vectors = vectorFile<unknown, { page: number; rects: number } | null>(pageRegionVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidPdfRegion(input)).toBe(frontendSide(expected) !== null);
  });
});

describe('isValidPdfRegion', () => {
  it('holds up to 250 rectangles', () => {
    expect(isValidPdfRegion({ page: 0, rects: rects(PDF_REGION_MAX_RECTS) })).toBe(true);
    expect(isValidPdfRegion({ page: 0, rects: rects(PDF_REGION_MAX_RECTS + 1) })).toBe(false);
  });

  it.each([
    { name: 'NaN', value: Number.NaN },
    { name: 'infinity', value: Number.POSITIVE_INFINITY },
  ])('refuses a page or coordinate of $name', ({ value }) => {
    expect(isValidPdfRegion({ page: value, rects: [rect] })).toBe(false);
    expect(isValidPdfRegion({ page: 0, rects: [{ ...rect, w: value }] })).toBe(false);
    expect(isValidPdfRegion({ page: 0, offsets: { start: 0, end: value }, rects: [rect] })).toBe(false);
  });

  it('reads only the region’s own members', () => {
    const inherited = Object.create({ page: 0, rects: [rect] }) as object;
    expect(isValidPdfRegion(inherited)).toBe(false);
  });

  it('refuses a sparse rectangle list', () => {
    expect(isValidPdfRegion({ page: 0, rects: new Array(1) })).toBe(false);
  });
});

describe('isValidPdfSelector (shared vectors)', () => {
  const vectors = vectorFile<{ revision: unknown; selector: unknown; text: unknown }, number | null | SplitExpectation<number | null>>(
    rectCountVectors,
  );
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidPdfSelector(input.revision, input.selector, input.text)).toBe(frontendSide(expected) !== null);
  });
});

describe('isValidPdfSelector', () => {
  it('counts the text in UTF-16 code units', () => {
    const longest = 'x'.repeat(PDF_HIGHLIGHT_TEXT_MAX_CODE_UNITS);
    expect(isValidPdfSelector(pdfRevision, selector(), longest)).toBe(true);
    expect(isValidPdfSelector(pdfRevision, selector(), `${longest.slice(1)}${EMOJI}`)).toBe(false);
  });

  it('counts a lone surrogate as one code unit', () => {
    const text = `${'x'.repeat(PDF_HIGHLIGHT_TEXT_MAX_CODE_UNITS - 1)}${LONE_HIGH_SURROGATE}`;
    expect(isValidPdfSelector(pdfRevision, selector(), text)).toBe(true);
  });

  it.each([
    { name: 'a number', text: 7 },
    { name: 'null', text: null },
    { name: 'missing', text: undefined },
  ])('refuses a text that is $name', ({ text }) => {
    expect(isValidPdfSelector(pdfRevision, selector(), text)).toBe(false);
  });

  it('accepts a mediaHash in any form, which the document validator checks', () => {
    expect(isValidPdfSelector({ kind: 'pdf', mediaHash: 'not checked here' }, selector(), 'Words')).toBe(true);
  });
});

describe('isValidPdfHighlights (shared vectors)', () => {
  const vectors = vectorFile<unknown, boolean | SplitExpectation<boolean>>(highlightVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidPdfHighlights(input)).toBe(frontendSide(expected));
  });
});

describe('isValidPdfHighlights', () => {
  it('holds up to 500 highlights', () => {
    expect(isValidPdfHighlights({ ...pdfRevision, pdfHighlights: highlights(PDF_MAX_HIGHLIGHTS) })).toBe(true);
    expect(isValidPdfHighlights({ ...pdfRevision, pdfHighlights: highlights(PDF_MAX_HIGHLIGHTS + 1) })).toBe(false);
  });

  it('holds up to 6,000 rectangles over all highlights and their continuations', () => {
    const rectsEach = 200;
    const atLimit = highlights(PDF_MAX_REVISION_RECTS / rectsEach, rectsEach);
    expect(isValidPdfHighlights({ ...pdfRevision, pdfHighlights: atLimit })).toBe(true);
    const [first, ...rest] = atLimit;
    const continued = { ...first, selector: { ...selector(rectsEach), continuation: [{ page: 1, rects: [rect] }] } };
    expect(isValidPdfHighlights({ ...pdfRevision, pdfHighlights: [continued, ...rest] })).toBe(false);
  });

  it('refuses an id that JSON gives as an own member named __proto__', () => {
    const parsed: unknown = JSON.parse(
      `{"kind": "pdf", "mediaHash": "${HASH}", "pdfHighlights": [{"id": "__proto__", "text": "x", "selector": ${JSON.stringify(selector())}}]}`,
    );
    expect(isValidPdfHighlights(parsed)).toBe(false);
  });
});

describe('isValidAccessibility (shared vectors)', () => {
  const vectors = vectorFile<Record<string, unknown>, boolean | SplitExpectation<boolean>>(accessibilityVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidAccessibility(input.accessibility, input.kind)).toBe(frontendSide(expected));
  });
});

describe('isValidAccessibility language tags (shared vectors)', () => {
  const vectors = vectorFile<string, boolean>(languageVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidAccessibility(captionsOf(cues(1), input), 'video')).toBe(expected);
  });
});

describe('isValidAccessibility', () => {
  it('takes a missing record as valid for any kind', () => {
    expect(isValidAccessibility(undefined, 'article')).toBe(true);
  });

  it('holds up to 3,000 cues', () => {
    expect(isValidAccessibility(captionsOf(cues(CAPTION_MAX_CUES)), 'video')).toBe(true);
    expect(isValidAccessibility(captionsOf(cues(CAPTION_MAX_CUES + 1)), 'video')).toBe(false);
  });

  it('shares one byte budget among all cue texts', () => {
    const cueCount = 4;
    const quarter = 'x'.repeat(CAPTION_TEXT_MAX_BYTES / cueCount);
    const atLimit = cues(cueCount, quarter);
    expect(isValidAccessibility(captionsOf(atLimit), 'video')).toBe(true);
    const oneByteOver = atLimit.map((cue, index) => (index === cueCount - 1 ? { ...cue, text: `${quarter}x` } : cue));
    expect(isValidAccessibility(captionsOf(oneByteOver), 'video')).toBe(false);
  });

  it.each([
    { name: 'ASCII', unit: 'x', bytes: 1 },
    { name: 'two-byte letters', unit: '\u00e9', bytes: 2 },
    { name: 'three-byte characters', unit: '\u3042', bytes: 3 },
    { name: 'emoji', unit: EMOJI, bytes: 4 },
    { name: 'lone surrogates, written as U+FFFD', unit: LONE_HIGH_SURROGATE, bytes: 3 },
  ])('measures a transcript of $name in UTF-8 bytes', ({ unit, bytes }) => {
    const fitting = unit.repeat(Math.floor(ACCESSIBILITY_TRANSCRIPT_MAX_BYTES / bytes));
    const room = ACCESSIBILITY_TRANSCRIPT_MAX_BYTES - Math.floor(ACCESSIBILITY_TRANSCRIPT_MAX_BYTES / bytes) * bytes;
    const filled = `${fitting}${'x'.repeat(room)}`;
    expect(isValidAccessibility({ transcript: filled }, 'audio')).toBe(true);
    expect(isValidAccessibility({ transcript: `${filled}x` }, 'audio')).toBe(false);
  });

  it.each([
    { name: 'NaN', startMs: Number.NaN },
    { name: 'a fraction', startMs: 0.5 },
    { name: 'infinity', startMs: Number.POSITIVE_INFINITY },
  ])('refuses a cue start of $name', ({ startMs }) => {
    expect(isValidAccessibility(captionsOf([{ startMs, endMs: 1000, text: 'Hello' }]), 'video')).toBe(false);
  });

  it('counts only own keys of a cue', () => {
    const inheritedText = Object.assign(Object.create({ text: 'Hello' }) as object, { startMs: 0, endMs: 1000 });
    expect(isValidAccessibility(captionsOf([inheritedText]), 'video')).toBe(false);
  });

  it('takes a lone surrogate as the content of a cue line', () => {
    expect(isValidAccessibility(captionsOf(cues(1, LONE_HIGH_SURROGATE)), 'video')).toBe(true);
    expect(isValidAccessibility(captionsOf(cues(1, `${LONE_HIGH_SURROGATE}\n \t`)), 'video')).toBe(false);
  });
});

describe('isValidEvidence with the PDF and media checks', () => {
  const checks: SelectorChecks = { isValidPdfSelector, isValidMediaLocator };
  const pdfExcerpt: Evidence = {
    revisionId: 'r1',
    mode: 'quotation',
    selectedText: 'Quoted words',
    selector: { kind: 'pdf', page: 3, rects: [rect], continuation: [{ page: 5, rects: [rect] }] },
  };
  const revision = { id: 'r1', sourceId: 's1', title: 'Paper', capturedAt: '2024-05-01T10:00:00.000Z', kind: 'pdf' as const, mediaHash: HASH };

  it('accepts a quotation of a PDF place', () => {
    expect(isValidEvidence(revision, pdfExcerpt, checks)).toBe(true);
  });

  it('refuses a PDF place that runs three pages past its first', () => {
    const tooFar: Evidence = { ...pdfExcerpt, selector: { kind: 'pdf', page: 3, rects: [rect], continuation: [{ page: 6, rects: [rect] }] } };
    expect(isValidEvidence(revision, tooFar, checks)).toBe(false);
  });

  it('refuses a marker of a media moment on a PDF revision', () => {
    const marker: Evidence = { revisionId: 'r1', mode: 'marker', selectedText: '', selector: { kind: 'media', assetHash: HASH, startMs: 0 } };
    expect(isValidEvidence(revision, marker, checks)).toBe(false);
    expect(isValidEvidence({ ...revision, kind: 'audio' }, marker, checks)).toBe(true);
  });
});
