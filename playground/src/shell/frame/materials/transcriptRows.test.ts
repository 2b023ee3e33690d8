// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MediaCapture, SourceRevision, Transcript } from '../../../model/material';
import { activeRowIndex, highlightRanges, matchingRows, quoteText, shownTranscript, transcriptQuote } from './transcriptRows';

const HASH = 'b'.repeat(64);

function transcript(id: string, texts: readonly string[], extra: Partial<Transcript> = {}): Transcript {
  return {
    id,
    model: 'tiny',
    createdAt: '2026-01-02T10:00:00Z',
    durationMs: texts.length * 1000,
    raw: texts.map((text, at) => ({ id: `s${at}`, startMs: at * 1000, endMs: at * 1000 + 800, text })),
    ...extra,
  };
}

function revision(transcripts: readonly Transcript[], extra: Partial<SourceRevision> = {}): SourceRevision {
  return { id: 'r1', sourceId: 'm1', title: 'Interview', capturedAt: '2026-01-02T10:00:00Z', kind: 'audio', mediaHash: HASH, transcripts, ...extra };
}

describe('which transcript shows', () => {
  const first = transcript('t1', ['a']);
  const second = transcript('t2', ['b']);
  const third = transcript('t3', ['c'], { track: 2 });
  const shown = revision([first, second, third], { activeTranscripts: { primary: 't1' } });
  it.each([
    ['the chosen one first', ['t2', 't3', 't1'], 't2'],
    ["then the target's", [undefined, 't3', 't2'], 't3'],
    ["then the cue's", [undefined, undefined, 't2'], 't2'],
    ['then the active one of its track', [undefined, 'gone', undefined], 't1'],
  ] as const)('%s', (_name, [chosen, targetId, cueId], expected) => {
    const target = targetId === undefined ? undefined : { kind: 'media' as const, assetHash: HASH, startMs: 0, quote: { transcriptId: targetId, startId: 's0', endId: 's0', startOffset: 0, endOffset: 1 } };
    const cue = cueId === undefined ? undefined : { transcriptId: cueId, segmentId: 's0' };
    expect(shownTranscript(shown, chosen, target, cue)?.id).toBe(expected);
  });
  it('else the last', () => {
    expect(shownTranscript(revision([first, second]))?.id).toBe('t2');
  });
});

describe('the playing row', () => {
  const rows = transcript('t', ['zero', 'one', 'two']);
  it.each([
    [0, 0],
    [799, 0],
    [800, undefined],
    [1000, 1],
    [2799.9, 2],
    [5000, undefined],
  ])('at %d ms is row %s', (position, expected) => {
    expect(activeRowIndex(rows, position)).toBe(expected);
  });
});

describe('search', () => {
  it('finds rows by their corrected text, in any case', () => {
    const rows = transcript('t', ['The River', 'a bend', 'river again'], { edits: { s1: 'a RIVER bend' } });
    expect(matchingRows(rows, '  river ')).toEqual([0, 1, 2]);
    expect(matchingRows(rows, 'bend')).toEqual([1]);
    expect(matchingRows(rows, '   ')).toEqual([]);
  });

  it('looks at the first 24,000 rows only', () => {
    const many = transcript('t', Array.from({ length: 24_001 }, (_, at) => (at === 24_000 ? 'needle' : 'hay')));
    expect(matchingRows(many, 'needle')).toEqual([]);
  });
});

describe('quotes', () => {
  const rows = transcript('t', ['first words here', 'second line', 'third'], { track: 3 });
  it('joins the selected rows with line feeds, cut at the offsets', () => {
    expect(transcriptQuote(rows, HASH, { row: 0, offset: 6 }, { row: 1, offset: 6 })).toEqual({
      text: 'words here\nsecond',
      locator: {
        kind: 'media',
        assetHash: HASH,
        track: 3,
        startMs: 0,
        endMs: 1800,
        quote: { transcriptId: 't', startId: 's0', endId: 's1', startOffset: 6, endOffset: 6 },
      },
    });
  });
  it.each([
    ['an end row before the start row', { row: 1, offset: 0 }, { row: 0, offset: 3 }],
    ['a start not before the end in one row', { row: 0, offset: 4 }, { row: 0, offset: 4 }],
    ['an offset beyond its row', { row: 2, offset: 0 }, { row: 2, offset: 6 }],
    ['white space only', { row: 0, offset: 5 }, { row: 0, offset: 6 }],
  ])('makes none from %s', (_name, start, end) => {
    expect(quoteText(rows, start, end)).toBeUndefined();
  });
  it('refuses more than 12,000 characters', () => {
    const long = transcript('t', ['x'.repeat(12_001)]);
    expect(quoteText(long, { row: 0, offset: 0 }, { row: 0, offset: 12_001 })).toBeUndefined();
    expect(quoteText(long, { row: 0, offset: 1 }, { row: 0, offset: 12_001 })).toHaveLength(12_000);
  });
});

describe('saved quotes in the rows', () => {
  const capture = (id: string, startId: string, startOffset: number, endId: string, endOffset: number, text: string): MediaCapture => ({
    id,
    label: 'Quote',
    text,
    locator: { kind: 'media', assetHash: HASH, startMs: 0, quote: { transcriptId: 't', startId, endId, startOffset, endOffset } },
  });

  it('marks each quote, merging ranges that overlap or touch', () => {
    const rows = transcript('t', ['alpha beta gamma', 'delta']);
    const { marks, stale } = highlightRanges(rows, [
      capture('c1', 's0', 0, 's0', 5, 'alpha'),
      capture('c2', 's0', 5, 's0', 10, ' beta'),
      capture('c3', 's0', 11, 's1', 2, 'gamma\nde'),
    ]);
    expect(stale).toBe(false);
    expect(marks.get(0)).toEqual([[0, 10], [11, 16]]);
    expect(marks.get(1)).toEqual([[0, 2]]);
  });

  it('stops marking a quote whose text was edited away, and marks it again once restored', () => {
    const saved = [capture('c1', 's0', 6, 's0', 10, 'beta')];
    const edited = transcript('t', ['alpha beta'], { edits: { s0: 'alpha bets' } });
    expect(highlightRanges(edited, saved)).toEqual({ marks: new Map(), stale: true });
    const restored = transcript('t', ['alpha beta'], { edits: { s0: 'alpha beta' } });
    expect(highlightRanges(restored, saved).marks.get(0)).toEqual([[6, 10]]);
    expect(highlightRanges(restored, saved).stale).toBe(false);
  });
});
