// @vitest-environment node
import { describe, expect, it } from 'vitest';
import utf16Vectors from '../../../tests/vectors/text/utf16.json';
import { vectorFile } from './testing';
import { cutUtf16, splitsSurrogatePair, utf16Length, utf8Length } from './text';

const vectors = vectorFile<{ text: string; limit: number }, { length: number; cut: string }>(utf16Vectors);

describe('shared UTF-16 vectors', () => {
  it.each(vectors.cases)('$name', ({ input, expected }) => {
    expect(utf16Length(input.text)).toBe(expected.length);
    expect(cutUtf16(input.text, input.limit)).toBe(expected.cut);
  });
});

describe('cutUtf16', () => {
  it.each([
    { name: 'a lone high surrogate at the cut is dropped', text: 'a\ud800bc', limit: 2, cut: 'a' },
    { name: 'a lone low surrogate at the cut stays', text: 'a\udc00bc', limit: 2, cut: 'a\udc00' },
    { name: 'a text that fits is returned as it is', text: 'ab\ud800', limit: 3, cut: 'ab\ud800' },
    { name: 'a negative limit gives nothing', text: 'abc', limit: -1, cut: '' },
    { name: 'a fractional limit counts whole units', text: 'abc', limit: 2.9, cut: 'ab' },
  ])('$name', ({ text, limit, cut }) => {
    expect(cutUtf16(text, limit)).toBe(cut);
  });
});

describe('splitsSurrogatePair', () => {
  const text = 'a\ud83d\ude00\ud83d\ude00b';
  it.each([
    { position: 0, splits: false },
    { position: 1, splits: false },
    { position: 2, splits: true },
    { position: 3, splits: false },
    { position: 4, splits: true },
    { position: 5, splits: false },
    { position: 6, splits: false },
    { position: 7, splits: false },
  ])('position $position of a text of two emoji: $splits', ({ position, splits }) => {
    expect(splitsSurrogatePair(text, position)).toBe(splits);
  });

  it('does not count two lone surrogates in the wrong order as a pair', () => {
    expect(splitsSurrogatePair('\ude00\ud83d', 1)).toBe(false);
  });
});

describe('utf8Length', () => {
  it.each([
    { name: 'empty', text: '', bytes: 0 },
    { name: 'ASCII up to DEL', text: 'a\u007f', bytes: 2 },
    { name: 'two-byte letters from U+0080 to U+07FF', text: '\u0080\u07ff', bytes: 4 },
    { name: 'three-byte characters from U+0800 to U+FFFF', text: '\u0800\uffff', bytes: 6 },
    { name: 'a surrogate pair is one four-byte character', text: '\ud83d\ude00', bytes: 4 },
    { name: 'a lone high surrogate counts as a replacement character', text: '\ud83da', bytes: 4 },
    { name: 'a lone low surrogate counts as a replacement character', text: '\ude00', bytes: 3 },
    { name: 'a low surrogate before a high one is two lone halves', text: '\ude00\ud83d', bytes: 6 },
  ])('$name', ({ text, bytes }) => {
    expect(utf8Length(text)).toBe(bytes);
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });

  it('stops counting once past the limit', () => {
    const counted = utf8Length('\u00e9'.repeat(1000), 10);
    expect(counted).toBeGreaterThan(10);
    expect(counted).toBeLessThan(16);
  });
});
