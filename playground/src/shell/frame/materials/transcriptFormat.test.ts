// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Transcript } from '../../../model/material';
import { clockText, exportFailureText, formatTranscript } from './transcriptFormat';

const transcript = (raw: Transcript['raw'], edits?: Transcript['edits']): Transcript => ({
  id: 't',
  model: 'tiny',
  createdAt: '2026-12-01T10:00:00.000Z',
  durationMs: 4_000_000,
  raw,
  ...(edits === undefined ? {} : { edits }),
});

const spoken = transcript(
  [
    { id: 's1', startMs: 0, endMs: 1_250, text: ' Fish & <chips> ' },
    { id: 's2', startMs: 1_250, endMs: 2_000, text: '   ' },
    { id: 's3', startMs: 3_725_500, endMs: 3_726_000, text: 'then --> later' },
    { id: 's4', startMs: 3_726_000, endMs: 3_727_000, text: 'raw' },
  ],
  { s4: 'first line\r\n  \r\n second line' },
);

describe('transcript exports', () => {
  it.each([
    ['txt', ' Fish & <chips> '.trim() + '\nthen --> later\nfirst line\r\n  \r\n second line\n'],
    ['md', '**00:00:00.000** Fish & <chips>\n\n**01:02:05.500** then --> later\n\n**01:02:06.000** first line\r\n  \r\n second line\n'],
    [
      'srt',
      '1\n00:00:00,000 --> 00:00:01,250\nFish &amp; &lt;chips&gt;\n\n' +
        '2\n01:02:05,500 --> 01:02:06,000\nthen → later\n\n' +
        '3\n01:02:06,000 --> 01:02:07,000\nfirst line\nsecond line\n',
    ],
    [
      'vtt',
      'WEBVTT\n\n00:00:00.000 --> 00:00:01.250\nFish &amp; &lt;chips&gt;\n\n' +
        '01:02:05.500 --> 01:02:06.000\nthen → later\n\n' +
        '01:02:06.000 --> 01:02:07.000\nfirst line\nsecond line\n',
    ],
  ] as const)('as %s uses corrections, drops silent segments and cleans cues only for subtitles', (format, text) => {
    expect(formatTranscript(spoken, format)).toBe(text);
  });

  it.each([
    ['txt', '\n'],
    ['md', '\n'],
    ['srt', '\n'],
    ['vtt', 'WEBVTT\n\n\n'],
  ] as const)('of a transcript without speech as %s is %j', (format, text) => {
    expect(formatTranscript(transcript([]), format)).toBe(text);
  });
});

describe('texts around the rows', () => {
  it('shows minutes and seconds, and hours from an hour on', () => {
    expect(clockText(65_999)).toBe('01:05');
    expect(clockText(3_725_500)).toBe('01:02:05');
  });

  it('shows an export failure without its "Error:" lead-in', () => {
    expect(exportFailureText('Error:   Choose a destination folder ')).toBe('Choose a destination folder');
    expect(exportFailureText('error: disk full')).toBe('disk full');
  });
});
