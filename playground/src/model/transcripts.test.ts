// @vitest-environment node
import { describe, expect, it } from 'vitest';
import hashVectors from '../../../tests/vectors/media/valid_hash.json';
import captureVectors from '../../../tests/vectors/transcripts/media_capture.json';
import evidenceVectors from '../../../tests/vectors/transcripts/media_evidence.json';
import locatorVectors from '../../../tests/vectors/transcripts/media_locator.json';
import transcriptVectors from '../../../tests/vectors/transcripts/transcript.json';
import type { Segment, Transcript } from './material';
import { type SplitExpectation, vectorFile } from './testing';
import {
  isEvidenceId,
  isMediaHash,
  isTrackNumber,
  isValidMediaCapture,
  isValidMediaEvidence,
  isValidMediaLocator,
  isValidTranscript,
  MAX_MEDIA_CAPTURES,
  MAX_TRANSCRIPT_SEGMENTS,
  MAX_TRANSCRIPTS,
  SEGMENT_TEXT_MAX_CODE_UNITS,
  segmentText,
  trackKey,
} from './transcripts';

const HASH = 'a'.repeat(64);
const VIDEO_HASH = 'b'.repeat(64);
const EMOJI = '\u{1F600}';
const SEGMENT_LENGTH_MS = 10;

/** The front end's side of a case, whether shared or split. */
function frontendSide<T>(expected: T | SplitExpectation<T>): T {
  const isSplit = typeof expected === 'object' && expected !== null && 'frontend' in expected;
  return isSplit ? (expected as SplitExpectation<T>).frontend : (expected as T);
}

const audio = { kind: 'audio', mediaHash: HASH };

function segment(id: string, startMs: number, text = 'Words'): Segment {
  return { id, startMs, endMs: startMs + SEGMENT_LENGTH_MS, text };
}

function segments(count: number): Segment[] {
  return Array.from({ length: count }, (_, index) => segment(`s${index}`, index * SEGMENT_LENGTH_MS));
}

function transcript(id: string, raw: Segment[] = [], overrides: Partial<Transcript> = {}): Transcript {
  return {
    id,
    model: 'base.en',
    createdAt: '2024-05-01T10:00:00.000Z',
    durationMs: (raw.length + 1) * SEGMENT_LENGTH_MS,
    raw,
    ...overrides,
  };
}

function momentCapture(id: string): Record<string, unknown> {
  return { id, label: 'Chorus', locator: { kind: 'media', assetHash: HASH, startMs: 0 } };
}

type Validity = boolean | SplitExpectation<boolean>;

describe('isMediaHash (shared vectors)', () => {
  const vectors = vectorFile<string, boolean>(hashVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isMediaHash(input)).toBe(expected);
  });

  it('refuses a hash followed by a line feed and values that are not strings', () => {
    expect(isMediaHash(`${HASH}\n`)).toBe(false);
    expect(isMediaHash(null)).toBe(false);
    expect(isMediaHash(['a'.repeat(64)])).toBe(false);
  });
});

describe('isValidTranscript (shared vectors)', () => {
  const vectors = vectorFile<unknown, Validity>(transcriptVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidTranscript(input)).toBe(frontendSide(expected));
  });
});

describe('isValidMediaLocator (shared vectors)', () => {
  const vectors = vectorFile<{ revision: unknown; locator: unknown }, Validity>(locatorVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidMediaLocator(input.revision, input.locator)).toBe(frontendSide(expected));
  });
});

describe('isValidMediaCapture (shared vectors)', () => {
  const vectors = vectorFile<{ revision: unknown; capture: unknown }, Validity>(captureVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidMediaCapture(input.revision, input.capture)).toBe(frontendSide(expected));
  });
});

describe('isValidMediaEvidence (shared vectors)', () => {
  const vectors = vectorFile<{ revision: unknown; sourceRevisions: unknown }, Validity>(evidenceVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(isValidMediaEvidence(input.revision, input.sourceRevisions)).toBe(frontendSide(expected));
  });
});

describe('isEvidenceId', () => {
  it.each([
    { value: 'a', expected: true },
    { value: 'x'.repeat(200), expected: true },
    { value: 'x'.repeat(201), expected: false },
    { value: '__proto__', expected: true },
    { value: 'constructor', expected: true },
    { value: 'prototype', expected: true },
    { value: 'A-z_09', expected: true },
    { value: '', expected: false },
    { value: 'a.b', expected: false },
    { value: 'a/b', expected: false },
    { value: '\u00e9', expected: false },
    { value: 'a\n', expected: false },
    { value: 7, expected: false },
    { value: null, expected: false },
  ])('$value → $expected', ({ value, expected }) => {
    expect(isEvidenceId(value)).toBe(expected);
  });
});

describe('isTrackNumber', () => {
  it.each([
    { value: 1, expected: true },
    { value: 2_147_483_647, expected: true },
    { value: 2_147_483_648, expected: false },
    { value: 0, expected: false },
    { value: -1, expected: false },
    { value: 1.5, expected: false },
    { value: Number.NaN, expected: false },
    { value: Number.POSITIVE_INFINITY, expected: false },
    { value: '1', expected: false },
    { value: undefined, expected: false },
  ])('$value → $expected', ({ value, expected }) => {
    expect(isTrackNumber(value)).toBe(expected);
  });
});

describe('trackKey', () => {
  it('names the primary track and numbered tracks', () => {
    expect(trackKey(undefined)).toBe('primary');
    expect(trackKey(2)).toBe('2');
    expect(trackKey(2_147_483_647)).toBe('2147483647');
  });
});

describe('segmentText', () => {
  const raw = [segment('s1', 0, 'Raw one'), segment('s2', 10, 'Raw two')];

  it('shows the correction of a segment, else its own text', () => {
    const corrected = transcript('t1', raw, { edits: { s1: 'Fixed one' } });
    expect(segmentText(corrected, raw[0] as Segment)).toBe('Fixed one');
    expect(segmentText(corrected, raw[1] as Segment)).toBe('Raw two');
  });

  it('shows an empty correction as it is', () => {
    const emptied = transcript('t1', raw, { edits: { s1: '' } });
    expect(segmentText(emptied, raw[0] as Segment)).toBe('');
  });

  it('never takes a prototype member for a correction', () => {
    const named = segment('constructor', 0, 'Own text');
    expect(segmentText(transcript('t1', [named], { edits: {} }), named)).toBe('Own text');
    expect(segmentText(transcript('t1', [named]), named)).toBe('Own text');
  });

  it('reads a correction that JSON gives under __proto__', () => {
    const parsed = JSON.parse(
      '{"id": "t1", "model": "m", "createdAt": "2024-05-01T10:00:00.000Z", "durationMs": 100,' +
        ' "raw": [{"id": "__proto__", "startMs": 0, "endMs": 10, "text": "Raw"}], "edits": {"__proto__": "Fixed"}}',
    ) as Transcript;
    expect(isValidTranscript(parsed)).toBe(true);
    expect(segmentText(parsed, parsed.raw[0] as Segment)).toBe('Fixed');
  });
});

describe('isValidTranscript', () => {
  it('holds up to 24,000 segments', () => {
    const raw = segments(MAX_TRANSCRIPT_SEGMENTS);
    expect(isValidTranscript(transcript('t1', raw))).toBe(true);
    const more = [...raw, segment('extra', MAX_TRANSCRIPT_SEGMENTS * SEGMENT_LENGTH_MS)];
    expect(isValidTranscript(transcript('t1', more))).toBe(false);
  });

  it('counts segment texts in UTF-16 code units', () => {
    const longest = 'x'.repeat(SEGMENT_TEXT_MAX_CODE_UNITS);
    expect(isValidTranscript(transcript('t1', [segment('s1', 0, longest)]))).toBe(true);
    const pairPastLimit = `${longest.slice(1)}${EMOJI}`;
    expect(isValidTranscript(transcript('t1', [segment('s1', 0, pairPastLimit)]))).toBe(false);
  });

  it('takes a lone surrogate as text that is not blank', () => {
    expect(isValidTranscript(transcript('t1', [segment('s1', 0, '\udc00')]))).toBe(true);
  });

  it.each([
    { name: 'NaN', value: Number.NaN },
    { name: 'infinity', value: Number.POSITIVE_INFINITY },
    { name: 'a negative time', value: -10 },
    { name: 'a fraction', value: 0.5 },
    { name: 'past the safe range', value: 2 ** 53 },
  ])('refuses a segment start or a duration of $name', ({ value }) => {
    expect(isValidTranscript(transcript('t1', [{ id: 's1', startMs: value, endMs: 10, text: 'Words' }]))).toBe(false);
    expect(isValidTranscript(transcript('t1', [], { durationMs: value }))).toBe(false);
  });

  it('reads only the transcript’s own members', () => {
    const inherited = Object.create(transcript('t1')) as object;
    expect(isValidTranscript(inherited)).toBe(false);
  });
});

describe('isValidMediaEvidence', () => {
  it('holds up to 32 transcripts', () => {
    const transcripts = Array.from({ length: MAX_TRANSCRIPTS }, (_, index) => transcript(`t${index}`));
    expect(isValidMediaEvidence({ ...audio, transcripts }, {})).toBe(true);
    expect(isValidMediaEvidence({ ...audio, transcripts: [...transcripts, transcript('extra')] }, {})).toBe(false);
  });

  it('holds up to 2,000 captures', () => {
    const captures = Array.from({ length: MAX_MEDIA_CAPTURES }, (_, index) => momentCapture(`c${index}`));
    expect(isValidMediaEvidence({ ...audio, mediaCaptures: captures }, {})).toBe(true);
    const more = [...captures, momentCapture('extra')];
    expect(isValidMediaEvidence({ ...audio, mediaCaptures: more }, {})).toBe(false);
  });

  it('takes every member of a revision built in code with the value undefined as absent', () => {
    const built = { ...audio, transcripts: undefined, activeTranscripts: undefined, mediaCaptures: undefined, derivedAudio: undefined };
    expect(isValidMediaEvidence({ ...built, kind: 'pdf' }, {})).toBe(true);
  });

  describe('derived audio', () => {
    const derived = { revisionId: 'constructor', track: 1, assetHash: VIDEO_HASH };
    const video = { id: 'v1', sourceId: 'm1', kind: 'video', mediaHash: VIDEO_HASH };

    it('finds the video revision only as an own member of sourceRevisions', () => {
      expect(isValidMediaEvidence({ ...audio, derivedAudio: derived }, {})).toBe(false);
      expect(isValidMediaEvidence({ ...audio, derivedAudio: derived }, { constructor: video })).toBe(true);
    });

    it('refuses a derived audio when sourceRevisions is missing', () => {
      expect(isValidMediaEvidence({ ...audio, derivedAudio: { ...derived, revisionId: 'v1' } }, undefined)).toBe(false);
    });
  });

  it('refuses a quote nested 100,000 levels deep without running out of stack', () => {
    let nested: Record<string, unknown> = {};
    for (let depth = 0; depth < 100_000; depth += 1) nested = { quote: nested };
    const locator = { kind: 'media', assetHash: HASH, startMs: 0, endMs: 10, quote: nested };
    expect(isValidMediaLocator(audio, locator)).toBe(false);
    expect(isValidMediaEvidence({ ...audio, mediaCaptures: [{ id: 'c1', label: 'Deep', locator, text: 'x' }] }, {})).toBe(false);
  });

  it('reads only own entries of activeTranscripts', () => {
    const inherited = Object.create({ primary: 't9' }) as Record<string, string>;
    expect(isValidMediaEvidence({ ...audio, transcripts: [transcript('t1')], activeTranscripts: inherited }, {})).toBe(true);
  });
});
