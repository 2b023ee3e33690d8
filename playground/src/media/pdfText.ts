// A PDF page's text as the reader's Find searches it. pdf.js streams a page's
// text; its own collector walks the stream with `for await`, which the
// program's web view cannot do on a stream, so the reader reads it here.

/** The part of a text item Find uses: its string, and whether a line ends after it. */
interface TextPiece {
  readonly str?: unknown;
  readonly hasEOL?: unknown;
}

interface TextChunk {
  readonly items: readonly object[];
}

/** The part of a readable stream this needs: a reader, and nothing iterable. */
export interface TextStream {
  getReader(): { read(): Promise<{ done: boolean; value?: TextChunk }>; releaseLock(): void };
}

/** The page's text: its items one after another, each followed by a line feed where a line ends. */
export async function streamedPageText(stream: TextStream): Promise<string> {
  const reader = stream.getReader();
  const parts: string[] = [];
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return parts.join('');
      for (const item of value?.items ?? []) {
        const piece = item as TextPiece;
        if (typeof piece.str !== 'string') continue;
        parts.push(piece.hasEOL === true ? `${piece.str}\n` : piece.str);
      }
    }
  } finally {
    reader.releaseLock();
  }
}
