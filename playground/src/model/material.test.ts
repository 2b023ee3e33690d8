// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  articleSelector,
  type Evidence,
  type EvidenceSelector,
  isValidEvidence,
  locatorLabel,
  type MediaLocator,
  type PdfSelector,
  type SelectorChecks,
  type SourceRevision,
} from './material';
import { buildRevision } from './testing';

const EMOJI = '\u{1F600}';
const HASH = 'a'.repeat(64);
const FRAME_HASH = 'b'.repeat(64);

const acceptingChecks: SelectorChecks = { isValidPdfSelector: () => true, isValidMediaLocator: () => true };
const rejectingChecks: SelectorChecks = { isValidPdfSelector: () => false, isValidMediaLocator: () => false };

describe('articleSelector', () => {
  const text = `${'a'.repeat(60)}QUOTE${'b'.repeat(60)}`;

  it('keeps up to 48 code units of context on each side', () => {
    expect(articleSelector(text, 60, 65)).toEqual({
      kind: 'article',
      start: 60,
      end: 65,
      prefix: 'a'.repeat(48),
      suffix: 'b'.repeat(48),
    });
  });

  it('gives the same selector for offsets in reverse order', () => {
    expect(articleSelector(text, 65, 60)).toEqual(articleSelector(text, 60, 65));
  });

  it('shortens the context at the edges of the text', () => {
    expect(articleSelector('ab cd ef', 3, 5)).toEqual({ kind: 'article', start: 3, end: 5, prefix: 'ab ', suffix: ' ef' });
  });

  it.each([
    { name: 'an empty range', a: 60, b: 60 },
    { name: 'a blank range', a: 0, b: 3, text: ' \n\t quote' },
    { name: 'an end beyond the text', a: 60, b: text.length + 1 },
    { name: 'a negative start', a: -1, b: 5 },
    { name: 'a fractional offset', a: 1.5, b: 5 },
    { name: 'an offset that is no number', a: Number.NaN, b: 5 },
    { name: 'an end between the halves of an emoji', a: 0, b: 2, text: `x${EMOJI}y` },
    { name: 'a start between the halves of an emoji', a: 2, b: 4, text: `x${EMOJI}y` },
  ])('gives none for $name', ({ a, b, text: ownText }) => {
    expect(articleSelector(ownText ?? text, a, b)).toBeUndefined();
  });

  it('accepts a passage of 12,000 code units and refuses one of 12,001', () => {
    const long = 'x'.repeat(12_001);
    expect(articleSelector(long, 0, 12_000)?.end).toBe(12_000);
    expect(articleSelector(long, 0, 12_001)).toBeUndefined();
  });

  it('accepts a passage that starts and ends around whole emoji', () => {
    expect(articleSelector(`x${EMOJI}y`, 1, 3)?.suffix).toBe('y');
  });

  it('moves a context edge that falls inside an emoji one unit inwards', () => {
    const before = `${EMOJI}${'a'.repeat(47)}QUOTE`;
    expect(articleSelector(before, 49, 54)?.prefix).toBe('a'.repeat(47));
    const after = `QUOTE${'b'.repeat(47)}${EMOJI}`;
    expect(articleSelector(after, 0, 5)?.suffix).toBe('b'.repeat(47));
  });
});

describe('isValidEvidence', () => {
  const articleText = 'Rivers rise after rain. Cities that pave their soil flood faster than those that do not.';
  const article = buildRevision('r1', 's1', { text: articleText });
  const selector = articleSelector(articleText, 24, 58);
  if (selector === undefined) throw new Error('fixture selector');
  const quotation: Evidence = { revisionId: 'r1', mode: 'quotation', selectedText: articleText.slice(24, 58), selector };

  const articleCases: { name: string; evidence: Evidence; revision?: SourceRevision; valid: boolean }[] = [
    { name: 'a quotation of the text at its offsets', evidence: quotation, valid: true },
    { name: 'a paraphrase with an interpretation', evidence: { ...quotation, mode: 'paraphrase', interpretation: 'Paving speeds floods.' }, valid: true },
    { name: 'a paraphrase with a blank interpretation', evidence: { ...quotation, mode: 'paraphrase', interpretation: '   ' }, valid: false },
    { name: 'a paraphrase without interpretation', evidence: { ...quotation, mode: 'paraphrase' }, valid: false },
    { name: 'a marker', evidence: { ...quotation, mode: 'marker' }, valid: false },
    { name: 'a prefix one character off', evidence: { ...quotation, selector: { ...selector, prefix: selector.prefix.replace('R', 'r') } }, valid: false },
    { name: 'a quoted text that differs from the text at the offsets', evidence: { ...quotation, selectedText: quotation.selectedText.toUpperCase() }, valid: false },
    { name: 'another revision id', evidence: { ...quotation, revisionId: 'r2' }, valid: false },
    { name: 'an unknown mode', evidence: { ...quotation, mode: 'summary' as Evidence['mode'] }, valid: false },
    { name: 'a revision whose text changed before the passage', evidence: quotation, revision: { ...article, text: `Rivers rise after rains.${articleText.slice(23)}` }, valid: false },
    { name: 'a revision without text', evidence: quotation, revision: buildRevision('r1', 's1', { text: undefined }), valid: false },
    { name: 'a PDF revision', evidence: quotation, revision: buildRevision('r1', 's1', { kind: 'pdf', mediaHash: HASH }), valid: false },
  ];

  it.each(articleCases)('article selector: $name', ({ evidence, revision, valid }) => {
    expect(isValidEvidence(revision ?? article, evidence, acceptingChecks)).toBe(valid);
  });

  it('refuses a quoted text longer than 12,000 code units', () => {
    const long = 'word '.repeat(2_401);
    const longArticle = buildRevision('r1', 's1', { text: long });
    const evidence: Evidence = { revisionId: 'r1', mode: 'quotation', selectedText: long, selector: { ...selector, start: 0, end: long.length } };
    expect(isValidEvidence(longArticle, evidence, acceptingChecks)).toBe(false);
  });

  const audio = buildRevision('r1', 's1', { kind: 'audio', mediaHash: HASH });
  const timeMarker: Evidence = { revisionId: 'r1', mode: 'marker', selectedText: '', selector: { kind: 'time', seconds: 12.5 } };
  const timeCases: { name: string; evidence: Evidence; revision?: SourceRevision; valid: boolean }[] = [
    { name: 'a marker on audio', evidence: timeMarker, valid: true },
    { name: 'a marker at 0 on video', evidence: { ...timeMarker, selector: { kind: 'time', seconds: 0 } }, revision: { ...audio, kind: 'video' }, valid: true },
    { name: 'a negative time', evidence: { ...timeMarker, selector: { kind: 'time', seconds: -1 } }, valid: false },
    { name: 'an infinite time', evidence: { ...timeMarker, selector: { kind: 'time', seconds: Infinity } }, valid: false },
    { name: 'a revision without its original', evidence: timeMarker, revision: buildRevision('r1', 's1', { kind: 'audio' }), valid: false },
    { name: 'an article revision', evidence: timeMarker, revision: article, valid: false },
    { name: 'a quotation', evidence: { ...timeMarker, mode: 'quotation', selectedText: 'words' }, valid: false },
    { name: 'a marker with text', evidence: { ...timeMarker, selectedText: 'words' }, valid: false },
  ];

  it.each(timeCases)('time selector: $name', ({ evidence, revision, valid }) => {
    expect(isValidEvidence(revision ?? audio, evidence, acceptingChecks)).toBe(valid);
  });

  const pdf = buildRevision('r1', 's1', { kind: 'pdf', mediaHash: HASH });
  const pdfSelector: PdfSelector = { kind: 'pdf', page: 2, rects: [{ x: 0.1, y: 0.1, w: 0.5, h: 0.05 }] };
  const pdfQuotation: Evidence = { revisionId: 'r1', mode: 'quotation', selectedText: 'Soil matters.', selector: pdfSelector };

  it('hands a PDF place with its quoted text to the PDF check', () => {
    const seen: unknown[] = [];
    const recording: SelectorChecks = {
      ...rejectingChecks,
      isValidPdfSelector: (...args) => {
        seen.push(args);
        return true;
      },
    };
    expect(isValidEvidence(pdf, pdfQuotation, recording)).toBe(true);
    expect(seen).toEqual([[pdf, pdfSelector, 'Soil matters.']]);
    expect(isValidEvidence(pdf, pdfQuotation, rejectingChecks)).toBe(false);
  });

  it('refuses a PDF marker whatever the PDF check says', () => {
    expect(isValidEvidence(pdf, { ...pdfQuotation, mode: 'marker', selectedText: '' }, acceptingChecks)).toBe(false);
  });

  const video = buildRevision('r1', 's1', { kind: 'video', mediaHash: HASH });
  const moment: MediaLocator = { kind: 'media', assetHash: HASH, startMs: 1_000 };
  const quoted: MediaLocator = {
    ...moment,
    endMs: 4_000,
    quote: { transcriptId: 't1', startId: 's1', endId: 's2', startOffset: 0, endOffset: 5 },
  };
  const mediaCases: { name: string; mode: Evidence['mode']; text: string; locator: MediaLocator; valid: boolean }[] = [
    { name: 'a quote as a quotation', mode: 'quotation', text: 'we paved it', locator: quoted, valid: true },
    { name: 'a quote with blank text', mode: 'quotation', text: ' ', locator: quoted, valid: false },
    { name: 'a quote as a marker', mode: 'marker', text: '', locator: quoted, valid: false },
    { name: 'a quote as a paraphrase', mode: 'paraphrase', text: 'we paved it', locator: quoted, valid: false },
    { name: 'a moment as a marker', mode: 'marker', text: '', locator: moment, valid: true },
    { name: 'a moment as a marker with text', mode: 'marker', text: 'x', locator: moment, valid: false },
    { name: 'a moment as a quotation', mode: 'quotation', text: 'x', locator: moment, valid: false },
  ];

  it.each(mediaCases)('media locator: $name', ({ mode, text, locator, valid }) => {
    const evidence: Evidence = { revisionId: 'r1', mode, selectedText: text, selector: locator, interpretation: 'reading' };
    expect(isValidEvidence(video, evidence, acceptingChecks)).toBe(valid);
  });

  it('refuses a media place that the media check refuses', () => {
    const evidence: Evidence = { revisionId: 'r1', mode: 'marker', selectedText: '', selector: moment };
    expect(isValidEvidence(video, evidence, rejectingChecks)).toBe(false);
  });

  it.each([
    { name: 'no revision', revision: null, evidence: quotation },
    { name: 'no evidence', revision: article, evidence: undefined },
    { name: 'no selector', revision: article, evidence: { ...quotation, selector: null as unknown as EvidenceSelector } },
    { name: 'an unknown selector kind', revision: article, evidence: { ...quotation, selector: { kind: 'page' } as unknown as EvidenceSelector } },
    { name: 'a quoted text that is no string', revision: article, evidence: { ...quotation, selectedText: 5 as unknown as string } },
  ])('refuses $name', ({ revision, evidence }) => {
    expect(isValidEvidence(revision, evidence, acceptingChecks)).toBe(false);
  });
});

describe('locatorLabel', () => {
  const region = { rects: [{ x: 0, y: 0, w: 1, h: 0.1 }] };
  it.each<{ name: string; selector: EvidenceSelector; label: string }>([
    { name: 'an article', selector: { kind: 'article', start: 0, end: 4, prefix: '', suffix: '' }, label: 'Saved article' },
    { name: 'a PDF page index', selector: { kind: 'pdf', page: 4, ...region }, label: 'Page 5' },
    { name: 'a PDF continuation', selector: { kind: 'pdf', page: 4, ...region, continuation: [{ page: 5, ...region }] }, label: 'Pages 5\u20136' },
    { name: 'two PDF continuations', selector: { kind: 'pdf', page: 4, ...region, continuation: [{ page: 5, ...region }, { page: 6, ...region }] }, label: 'Pages 5\u20137' },
    { name: 'a media moment', selector: { kind: 'media', assetHash: HASH, startMs: 65_250 }, label: '1:05' },
    { name: 'a media still', selector: { kind: 'media', assetHash: HASH, startMs: 65_250, frameHash: FRAME_HASH }, label: '1:05.250' },
    { name: 'a media still in the first second', selector: { kind: 'media', assetHash: HASH, startMs: 5, frameHash: FRAME_HASH }, label: '0:00.005' },
    { name: 'a media span', selector: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 130_999 }, label: '1:05\u20132:10' },
    { name: 'a time past an hour', selector: { kind: 'time', seconds: 4_503 }, label: '75:03' },
    { name: 'a fractional time', selector: { kind: 'time', seconds: 59.9 }, label: '0:59' },
    { name: 'a negative time', selector: { kind: 'time', seconds: -3 }, label: '0:00' },
  ])('$name reads $label', ({ selector, label }) => {
    expect(locatorLabel(selector)).toBe(label);
  });
});
