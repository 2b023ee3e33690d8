// pdf.js, loaded with the reader's own chunk and never before a PDF is shown.
// Its worker is served from the program's bundle like every other script.

import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export type PdfEngine = typeof import('pdfjs-dist');

let engine: Promise<PdfEngine> | undefined;

export function loadPdfEngine(): Promise<PdfEngine> {
  engine ??= import('pdfjs-dist').then((pdfjs) => {
    pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
    return pdfjs;
  });
  return engine;
}
