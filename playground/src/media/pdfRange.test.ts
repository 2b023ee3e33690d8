// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { INCOMPLETE_PDF_RANGE, createPdfRangeTransport, readPdfPieces, type RangeTransportBase } from './pdfRange';

function fileReader(size: number) {
  return vi.fn(async (_hash: string, start: number, end: number) => {
    const bytes = new Uint8Array(Math.min(end, size) - start);
    bytes.forEach((_, at) => (bytes[at] = (start + at) % 251));
    return bytes.buffer;
  });
}

describe('reading a PDF in pieces', () => {
  it('reads a range in 64 KiB calls, the last one short', async () => {
    const read = fileReader(200_000);
    const bytes = await readPdfPieces(read, 'h', 10, 150_000, () => false);
    expect(read.mock.calls.map(([, start, end]) => [start, end])).toEqual([
      [10, 65_546],
      [65_546, 131_082],
      [131_082, 150_000],
    ]);
    expect(bytes?.length).toBe(149_990);
    expect(bytes?.[65_536]).toBe(65_546 % 251);
  });

  it('fails a reply shorter than its piece', async () => {
    await expect(readPdfPieces(fileReader(70_000), 'h', 0, 131_072, () => false)).rejects.toThrow(INCOMPLETE_PDF_RANGE);
  });

  it('asks for no further piece once stopped', async () => {
    let stopped = false;
    const read = vi.fn(async (_hash: string, start: number, end: number) => {
      stopped = true;
      return new ArrayBuffer(end - start);
    });
    expect(await readPdfPieces(read, 'h', 0, 200_000, () => stopped)).toBeUndefined();
    expect(read).toHaveBeenCalledTimes(1);
  });
});

class FakeBase implements RangeTransportBase {
  readonly delivered: Array<[number, number]> = [];
  constructor(
    readonly length: number,
    readonly initial: Uint8Array | null,
  ) {}
  onDataRange(begin: number, chunk: Uint8Array | null): void {
    this.delivered.push([begin, chunk?.length ?? 0]);
  }
  requestDataRange(): void {}
  abort(): void {}
}

describe('the range transport', () => {
  it('hands pdf.js each range it asked for', async () => {
    const transport = createPdfRangeTransport(FakeBase, 200_000, new Uint8Array(65_536), 'h', fileReader(200_000), vi.fn());
    transport.requestDataRange(65_536, 140_000);
    await vi.waitFor(() => expect((transport as unknown as FakeBase).delivered).toEqual([[65_536, 74_464]]), { timeout: 60_000 });
  });

  it('reports a failed transfer, but nothing once stopped', async () => {
    const onFailure = vi.fn();
    const failing = vi.fn(async () => Promise.reject(new Error('gone')));
    const transport = createPdfRangeTransport(FakeBase, 200_000, new Uint8Array(65_536), 'h', failing, onFailure);
    transport.requestDataRange(65_536, 131_072);
    await vi.waitFor(() => expect(onFailure).toHaveBeenCalledTimes(1), { timeout: 60_000 });
    transport.stop();
    transport.requestDataRange(65_536, 131_072);
    await Promise.resolve();
    expect(failing).toHaveBeenCalledTimes(1);
    expect(onFailure).toHaveBeenCalledTimes(1);
  });
});
