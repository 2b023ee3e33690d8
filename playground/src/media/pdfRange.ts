// Reading a stored PDF piece by piece, so a large original never has to be in
// the page whole: pdf.js asks for ranges and each is read in 64 KiB calls.

export const PDF_RANGE_PIECE = 65_536;
export const INCOMPLETE_PDF_RANGE = 'Incomplete PDF range';

export type PdfRangeReader = (hash: string, start: number, end: number) => Promise<ArrayBuffer>;

/**
 * The bytes from `start` to `end`, read one piece after another. Undefined when
 * the reading was stopped meanwhile: no further piece is asked for then.
 */
export async function readPdfPieces(
  read: PdfRangeReader,
  hash: string,
  start: number,
  end: number,
  isStopped: () => boolean,
): Promise<Uint8Array | undefined> {
  const bytes = new Uint8Array(Math.max(0, end - start));
  for (let piece = start; piece < end; piece += PDF_RANGE_PIECE) {
    if (isStopped()) return undefined;
    const pieceEnd = Math.min(piece + PDF_RANGE_PIECE, end);
    const reply = await read(hash, piece, pieceEnd);
    if (reply.byteLength !== pieceEnd - piece) throw new Error(INCOMPLETE_PDF_RANGE);
    bytes.set(new Uint8Array(reply), piece - start);
  }
  return isStopped() ? undefined : bytes;
}

/** The part of pdf.js's range transport this program uses. */
export interface RangeTransportBase {
  onDataRange(begin: number, chunk: Uint8Array | null): void;
  requestDataRange(begin: number, end: number): void;
  abort(): void;
}

export type RangeTransportClass = new (length: number, initialData: Uint8Array | null) => RangeTransportBase;

export interface PdfRangeTransport extends RangeTransportBase {
  stop(): void;
}

/**
 * A range transport over `read`. A failed transfer calls `onFailure` once per
 * failure, unless the transport was stopped; a stopped one delivers nothing.
 */
export function createPdfRangeTransport(
  Base: RangeTransportClass,
  length: number,
  initial: Uint8Array,
  hash: string,
  read: PdfRangeReader,
  onFailure: (reason: unknown) => void,
): PdfRangeTransport {
  class Transport extends Base implements PdfRangeTransport {
    private stopped = false;

    override requestDataRange(begin: number, end: number): void {
      readPdfPieces(read, hash, begin, end, () => this.stopped).then(
        (bytes) => {
          if (bytes !== undefined && !this.stopped) this.onDataRange(begin, bytes);
        },
        (reason: unknown) => {
          if (!this.stopped) onFailure(reason);
        },
      );
    }

    stop(): void {
      this.stopped = true;
    }
  }
  return new Transport(length, initial);
}
