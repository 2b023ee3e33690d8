// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { pdfPassageOf, type PdfTextLayer } from './pdfSelection';

// jsdom lays nothing out: each page box is 200 by 100 at a fixed place, and a
// range's rectangles are one line box per text node it touches, as wide as the
// characters it covers (10 pixels each, 10 high, one line per node).
const BOX = { left: 0, width: 200, height: 100 };

function page(index: number, lines: readonly string[]): PdfTextLayer {
  const box = document.createElement('div');
  const layer = document.createElement('div');
  layer.className = 'textLayer';
  lines.forEach((line, at) => {
    if (at > 0) layer.append(document.createElement('br'));
    const span = document.createElement('span');
    span.textContent = line;
    span.dataset.line = String(at);
    layer.append(span);
  });
  box.append(layer);
  document.body.append(box);
  const top = index * 1000;
  box.getBoundingClientRect = () => DOMRect.fromRect({ x: BOX.left, y: top, width: BOX.width, height: BOX.height });
  box.dataset.top = String(top);
  return { page: index, layer, box };
}

function installRangeRects() {
  Range.prototype.getClientRects = function getClientRects(this: Range) {
    const rects: DOMRect[] = [];
    const walker = document.createTreeWalker(this.commonAncestorContainer.nodeType === Node.TEXT_NODE ? this.commonAncestorContainer.parentNode! : this.commonAncestorContainer, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if (!this.intersectsNode(node)) continue;
      const text = node as Text;
      const from = node === this.startContainer ? this.startOffset : 0;
      const to = node === this.endContainer ? this.endOffset : text.length;
      if (to <= from) continue;
      const box = text.parentElement!.closest('div:not(.textLayer)') as HTMLElement;
      const line = Number(text.parentElement!.dataset.line);
      rects.push(DOMRect.fromRect({ x: from * 10, y: Number(box.dataset.top) + line * 20, width: (to - from) * 10, height: 10 }));
    }
    return rects as unknown as DOMRectList;
  };
}

function select(startNode: Node, startOffset: number, endNode: Node, endOffset: number): Selection {
  const selection = window.getSelection()!;
  selection.removeAllRanges();
  const range = document.createRange();
  range.setStart(startNode, startOffset);
  range.setEnd(endNode, endOffset);
  selection.addRange(range);
  return selection;
}

const textOf = (entry: PdfTextLayer, line: number) => entry.layer.querySelectorAll('span')[line]!.firstChild!;

afterEach(() => {
  document.body.replaceChildren();
  window.getSelection()?.removeAllRanges();
});

describe('a PDF selection as a passage', () => {
  installRangeRects();

  it('spans two pages as one selector with a continuation, in fractions of the page', () => {
    const first = page(0, ['first line', 'second line']);
    const second = page(1, ['next page text']);
    const passage = pdfPassageOf(select(textOf(first, 1), 7, textOf(second, 0), 4), [first, second], 0);
    expect(passage?.text).toBe('line\n\nnext');
    const rounded = JSON.parse(JSON.stringify(passage?.selector, (_key, value: unknown) => (typeof value === 'number' ? Number(value.toFixed(6)) : value)));
    expect(rounded).toEqual({
      kind: 'pdf',
      page: 0,
      rects: [{ x: 0.35, y: 0.2, w: 0.2, h: 0.1 }],
      offsets: { start: 17, end: 21 },
      continuation: [{ page: 1, rects: [{ x: 0, y: 0, w: 0.2, h: 0.1 }], offsets: { start: 0, end: 4 } }],
    });
  });

  it('keeps line breaks between lines of one page', () => {
    const only = page(0, ['first line', 'second line']);
    expect(pdfPassageOf(select(textOf(only, 0), 6, textOf(only, 1), 6), [only], 0)?.text).toBe('line\nsecond');
  });

  it('stores rectangles of a turned page as they lie on the unturned page', () => {
    const only = page(0, ['abcdefghij']);
    // Shown at 90 degrees, a box at (0.1, 0) of 0.5 by 0.1 is (0, 0.4) of 0.1 by 0.5 on the page itself.
    const passage = pdfPassageOf(select(textOf(only, 0), 2, textOf(only, 0), 12 - 2), [only], 90);
    const [rect] = passage?.selector.rects ?? [];
    expect(rect?.x).toBeCloseTo(0);
    expect(rect?.y).toBeCloseTo(0.5);
    expect(rect?.w).toBeCloseTo(0.1);
    expect(rect?.h).toBeCloseTo(0.4);
  });

  it.each([
    ['white space only', ['   word'], 0, 3],
    ['a collapsed selection', ['word'], 2, 2],
  ])('gives nothing for %s', (_name, lines, from, to) => {
    const only = page(0, lines);
    expect(pdfPassageOf(select(textOf(only, 0), from, textOf(only, 0), to), [only], 0)).toBeUndefined();
  });

  it('gives nothing for a passage longer than 12,000 characters or one outside the pages', () => {
    const long = page(0, ['x'.repeat(12_001)]);
    expect(pdfPassageOf(select(textOf(long, 0), 0, textOf(long, 0), 12_001), [long], 0)).toBeUndefined();
    expect(pdfPassageOf(select(textOf(long, 0), 0, textOf(long, 0), 12_000), [long], 0)?.text).toHaveLength(12_000);
    const outside = document.createElement('p');
    outside.textContent = 'elsewhere';
    document.body.append(outside);
    expect(pdfPassageOf(select(outside.firstChild!, 0, outside.firstChild!, 4), [long], 0)).toBeUndefined();
  });

  it('gives nothing when a page would need more than 250 rectangles', () => {
    const crowded = page(0, Array.from({ length: 251 }, (_, at) => `line ${at}`));
    // Lines beyond the box are clipped to its edge; make every line box distinct instead.
    crowded.box.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, width: 200, height: 100_000 });
    crowded.box.dataset.top = '0';
    const lines = crowded.layer.querySelectorAll('span');
    expect(pdfPassageOf(select(lines[0]!.firstChild!, 0, lines[250]!.firstChild!, 3), [crowded], 0)).toBeUndefined();
    expect(pdfPassageOf(select(lines[0]!.firstChild!, 0, lines[249]!.firstChild!, 3), [crowded], 0)).toBeDefined();
  });
});
