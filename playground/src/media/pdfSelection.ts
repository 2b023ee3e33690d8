// The user's selection over the PDF's text layers, turned into a selector that
// stays true to the page whatever the zoom or rotation it was made under.

import type { PdfRect, PdfRegion, PdfSelector } from '../model/material';
import { rotatePdfRect } from './pdfView';

const MAX_PASSAGE_CHARACTERS = 12_000;
const MAX_RECTS_PER_PAGE = 250;
const PAGE_SEPARATOR = '\n\n';

export interface PdfPassage {
  readonly text: string;
  readonly selector: PdfSelector;
}

/** One page's text layer and the page box its rectangles are measured against. */
export interface PdfTextLayer {
  readonly page: number;
  readonly layer: HTMLElement;
  readonly box: HTMLElement;
}

interface PageRegion extends PdfRegion {
  readonly text: string;
}

const clip = (value: number) => Math.min(1, Math.max(0, value));
const rounded = (value: number) => value.toFixed(4);

/** The text of a range, with a line break for every `br` the pdf.js layer puts between lines. */
function rangeText(range: Range): string {
  const fragment = range.cloneContents();
  let text = '';
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) text += node.nodeValue ?? '';
    else if (node.nodeName === 'BR') text += '\n';
    node.childNodes.forEach(walk);
  };
  walk(fragment);
  return text;
}

function pageRects(part: Range, box: HTMLElement, rotation: number): PdfRect[] {
  const frame = box.getBoundingClientRect();
  if (frame.width <= 0 || frame.height <= 0) return [];
  const seen = new Set<string>();
  const rects: PdfRect[] = [];
  for (const client of Array.from(part.getClientRects())) {
    const left = clip((client.left - frame.left) / frame.width);
    const top = clip((client.top - frame.top) / frame.height);
    const right = clip((client.right - frame.left) / frame.width);
    const bottom = clip((client.bottom - frame.top) / frame.height);
    const shown = { x: left, y: top, w: right - left, h: bottom - top };
    if (shown.w <= 0 || shown.h <= 0) continue;
    const key = [shown.x, shown.y, shown.w, shown.h].map(rounded).join(',');
    if (seen.has(key)) continue;
    seen.add(key);
    const page = rotatePdfRect(shown, -rotation);
    rects.push({ ...page, x: Math.max(0, page.x), y: Math.max(0, page.y) });
  }
  return rects;
}

function layerRegion(selected: Range, entry: PdfTextLayer, first: boolean, last: boolean, rotation: number): PageRegion | 'too many' {
  const part = document.createRange();
  part.selectNodeContents(entry.layer);
  if (first) part.setStart(selected.startContainer, selected.startOffset);
  if (last) part.setEnd(selected.endContainer, selected.endOffset);
  const before = document.createRange();
  before.setStart(entry.layer, 0);
  before.setEnd(part.startContainer, part.startOffset);
  const start = before.toString().length;
  const rects = pageRects(part, entry.box, rotation);
  if (rects.length > MAX_RECTS_PER_PAGE) return 'too many';
  return { page: entry.page, rects, offsets: { start, end: start + part.toString().length }, text: rangeText(part) };
}

/**
 * The passage the selection covers, or undefined when there is none the
 * reader can keep: outside the text layers, reversed, empty, too long, or
 * drawn with more rectangles on a page than a selector may hold.
 */
export function pdfPassageOf(selection: Selection | null, layers: readonly PdfTextLayer[], rotation: number): PdfPassage | undefined {
  if (selection === null || selection.rangeCount === 0 || selection.isCollapsed || layers.length === 0) return undefined;
  const selected = selection.getRangeAt(0);
  const startIndex = layers.findIndex((entry) => entry.layer.contains(selected.startContainer));
  const endIndex = layers.findIndex((entry) => entry.layer.contains(selected.endContainer));
  if (startIndex < 0 || endIndex < 0 || endIndex < startIndex) return undefined;
  const regions: PageRegion[] = [];
  for (const [index, entry] of layers.entries()) {
    if (index < startIndex || index > endIndex) continue;
    const region = layerRegion(selected, entry, index === startIndex, index === endIndex, rotation);
    if (region === 'too many') return undefined;
    if (region.text.trim() !== '' && region.rects.length > 0) regions.push(region);
  }
  const text = regions.map((region) => region.text).join(PAGE_SEPARATOR);
  if (regions.length === 0 || text.length > MAX_PASSAGE_CHARACTERS) return undefined;
  const [head, ...rest] = regions.map(({ page, rects, offsets }): PdfRegion => ({ page, rects, ...(offsets === undefined ? {} : { offsets }) }));
  if (head === undefined) return undefined;
  const selector: PdfSelector = { kind: 'pdf', ...head, ...(rest.length === 0 ? {} : { continuation: rest }) };
  return { text, selector };
}
