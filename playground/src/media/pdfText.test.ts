// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { streamedPageText, type TextStream } from './pdfText';
import { normalizeFindText } from './pdfView';

/** A stream that only hands out a reader, as the web view's streams cannot be iterated. */
function readerOnly(chunks: readonly (readonly object[])[], failAt?: number) {
  const releaseLock = vi.fn();
  let next = 0;
  const stream: TextStream = {
    getReader: () => ({
      read: async () => {
        if (next === failAt) throw new Error('worker gone');
        const items = chunks[next];
        next += 1;
        return items === undefined ? { done: true } : { done: false, value: { items } };
      },
      releaseLock,
    }),
  };
  return { stream, releaseLock };
}

describe('a page text read from its stream', () => {
  it('joins the items of every chunk, with a line feed where a line ends, skipping marked-content items', async () => {
    const { stream, releaseLock } = readerOnly([
      [{ str: 'Survey of the', hasEOL: false }, { str: ' river', hasEOL: true }, { type: 'beginMarkedContent' }],
      [{ str: 'A grey', hasEOL: true }, { str: 'heron nests', hasEOL: false }],
    ]);
    const text = await streamedPageText(stream);
    expect(text).toBe('Survey of the river\nA grey\nheron nests');
    expect(normalizeFindText(text).includes('grey heron')).toBe(true);
    expect(releaseLock).toHaveBeenCalledOnce();
  });

  it('fails when the stream fails, and lets go of it', async () => {
    const { stream, releaseLock } = readerOnly([[{ str: 'Survey', hasEOL: true }]], 1);
    await expect(streamedPageText(stream)).rejects.toThrow('worker gone');
    expect(releaseLock).toHaveBeenCalledOnce();
  });
});
