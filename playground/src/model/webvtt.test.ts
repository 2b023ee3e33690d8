// @vitest-environment node
import { describe, expect, it } from 'vitest';
import formatVectors from '../../../tests/vectors/webvtt/format.json';
import parseVectors from '../../../tests/vectors/webvtt/parse.json';
import type { Captions, Cue } from './material';
import { vectorFile } from './testing';
import {
  WEBVTT_CAPTIONS_MESSAGE,
  WEBVTT_MAX_BYTES,
  WEBVTT_TOO_LARGE_MESSAGE,
  formatWebVtt,
  parseWebVtt,
  type WebVttParse,
} from './webvtt';

type ParseExpectation = { readonly captions: Captions } | { readonly error: string };

function asExpectedParse(expected: ParseExpectation): WebVttParse {
  return 'captions' in expected ? { ok: true, captions: expected.captions } : { ok: false, message: expected.error };
}

function cues(count: number): Cue[] {
  return Array.from({ length: count }, (_, index) => ({
    startMs: index * 1000,
    endMs: index * 1000 + 500,
    text: `cue ${index}`,
  }));
}

describe('parseWebVtt', () => {
  const vectors = vectorFile<string, ParseExpectation>(parseVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(parseWebVtt(input)).toEqual(asExpectedParse(expected));
  });

  it('refuses a file over 256 KiB in UTF-8 before reading it', () => {
    const header = 'WEBVTT\n\n00:01.000 --> 00:02.000\n';
    const atLimit = header + 'a'.repeat(WEBVTT_MAX_BYTES - header.length);
    expect(parseWebVtt(atLimit).ok).toBe(true);
    expect(parseWebVtt(`${atLimit}a`)).toEqual({ ok: false, message: WEBVTT_TOO_LARGE_MESSAGE });
    // Fewer code units than the limit, but two bytes each.
    const wide = header + '\u00e9'.repeat(WEBVTT_MAX_BYTES / 2);
    expect(parseWebVtt(wide)).toEqual({ ok: false, message: WEBVTT_TOO_LARGE_MESSAGE });
  });

  it('takes 3,000 cues and refuses 3,001', () => {
    const withCues = (count: number) => formatWebVtt({ language: 'en', cues: cues(count) });
    const parsed = parseWebVtt(withCues(3000));
    expect(parsed.ok && parsed.captions.cues.length).toBe(3000);
    expect(parseWebVtt(withCues(3001))).toEqual({ ok: false, message: WEBVTT_CAPTIONS_MESSAGE });
  });

  it('reads files of unclosed tags in one pass', () => {
    const unclosed = ['<v ', '<b.', '<c.x ', '<00:01', '<v.a.'].map((tag) => tag.repeat(10_000)).join('\n');
    const parsed = parseWebVtt(`WEBVTT\n\n00:01.000 --> 00:02.000\n${unclosed}`);
    expect(parsed.ok && parsed.captions.cues[0]?.text).toBe(unclosed);
  });

  it('never throws on malformed text', () => {
    const malformed = ['\ud800', 'WEBVTT\n\n\ud800 --> \udc00', 'WEBVTT\n\n-->', 'WEBVTT\n\n00:01.000 -->', '\u0000'];
    for (const text of malformed) expect(parseWebVtt(text).ok).toBe(false);
  });
});

describe('formatWebVtt', () => {
  const vectors = vectorFile<Captions, string>(formatVectors);
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(formatWebVtt(input)).toBe(expected);
  });

  it('writes captions that read back the same, in the undetermined language', () => {
    const captions: Captions = {
      language: 'pt-BR',
      cues: [
        { startMs: 0, endMs: 1, text: 'a < b & c > d' },
        { startMs: 0, endMs: 3_723_004, text: '&amp; is\nliteral <b>markup</b> &lt;' },
        { startMs: 59_999, endMs: 3_600_000_000, text: 'NOTE\n--> \u00a0\n\ud83d\ude00' },
      ],
    };
    expect(parseWebVtt(formatWebVtt(captions))).toEqual({ ok: true, captions: { ...captions, language: 'und' } });
  });
});
