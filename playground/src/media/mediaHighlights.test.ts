// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../model/document';
import type { MediaCapture, MediaLocator, SourceRevision } from '../model/material';
import { buildColumn, byId } from '../model/testing';
import {
  highlightCommand,
  highlightLabel,
  momentLocator,
  NO_BOARD_FOR_STILL,
  placeStill,
  rangeLocator,
  saveMediaHighlight,
  STILL_NOT_PLACED,
  type MediaDestination,
  type StillHost,
} from './mediaHighlights';
import { CLIP_HASH as CLIP, clipBoard as board, clipRevision as revision, committingWindow, storedCaptures } from './mediaTestSupport';

const HASH = 'a'.repeat(64);
const REVISION: SourceRevision = { id: 'rev', sourceId: 'film', kind: 'video', title: 'Weir at dusk', capturedAt: '2026-01-02T10:00:00.000Z', mediaHash: HASH, mediaType: 'video/mp4' };
const PLACE: MediaDestination = { boardId: 'board', name: 'Board / Shelf', point: { x: 40, y: 60 }, sectionId: 'shelf', sectionIndex: 2 };
const QUOTE = { transcriptId: 't', startId: 's1', endId: 's2', startOffset: 0, endOffset: 5 };

describe('the card made from a highlight', () => {
  it.each([
    { name: 'a moment', locator: { kind: 'media', assetHash: HASH, startMs: 12346 }, label: 'Moment', kind: 'excerpt', role: 'Timecode', size: { w: 340, h: 205 } },
    { name: 'a range', locator: { kind: 'media', assetHash: HASH, startMs: 5000, endMs: 8000 }, label: 'Range', kind: 'excerpt', role: 'Media excerpt', size: { w: 340, h: 205 } },
    { name: 'a still', locator: { kind: 'media', assetHash: HASH, startMs: 83042, frameHash: 'f'.repeat(64) }, label: 'Still', kind: 'image', role: 'Video still', size: { w: 460, h: 350 } },
    { name: 'a quote', locator: { kind: 'media', assetHash: HASH, startMs: 1000, endMs: 2000, quote: QUOTE }, label: 'Quote', kind: 'note', role: 'Quotation', size: { w: 340, h: 205 } },
  ] as const)('is labelled, kinded and sized for $name', ({ locator, label, kind, role, size }) => {
    let ids = 0;
    const newId = () => `id-${(ids += 1)}`;
    const capture: MediaCapture = { id: newId(), label: highlightLabel(locator as MediaLocator), locator: locator as MediaLocator };
    const command = highlightCommand({ revision: REVISION, capture, place: PLACE, newId });
    expect(command.capture.label).toBe(label);
    expect(command.object).toMatchObject({ kind, role, title: `Weir at dusk · ${label}`, sourceId: 'film', evidence: { revisionId: 'rev', selector: locator, mode: label === 'Quote' ? 'quotation' : 'marker' } });
    expect(command.placement).toMatchObject({ x: 40, y: 60, ...size, objectId: command.object?.id });
    expect(command).toMatchObject({ sectionId: 'shelf', sectionIndex: 2 });
  });
});

describe('locators from a player', () => {
  it.each([
    { start: 5, end: 8.5, kept: { startMs: 5000, endMs: 8500 } },
    { start: 5.0004, end: 5.0002, kept: undefined },
    { start: 5, end: 5.0004, kept: undefined },
  ])('a range from $start to $end keeps $kept', ({ start, end, kept }) => {
    const locator = rangeLocator(HASH, start, end, 2);
    expect(locator).toEqual(kept === undefined ? undefined : { kind: 'media', assetHash: HASH, ...kept, track: 2 });
  });

  it('rounds a moment to whole milliseconds and leaves out an unknown track', () => {
    expect(momentLocator(HASH, 12.3456, undefined)).toEqual({ kind: 'media', assetHash: HASH, startMs: 12346 });
  });

  it.each([
    [1.2, 3.4, { startMs: 1200, endMs: 3400 }],
    [2, 2.0004, undefined],
    [5, 4, undefined],
  ])('a range from %d to %d s is %j', (start, end, times) => {
    const locator = rangeLocator(HASH, start, end, undefined);
    expect(locator === undefined ? undefined : { startMs: locator.startMs, endMs: locator.endMs }).toEqual(times);
  });
});

const FRAME = 'f'.repeat(64);
const range: MediaLocator = { kind: 'media', assetHash: CLIP, startMs: 65_000, endMs: 70_000, track: 2 };
const spot: MediaDestination = { boardId: 'root', name: 'Estuary', point: { x: 452, y: 50 } };

function host(start: WorkspaceDocument, upload: StillHost['upload'] = async () => ({ hash: FRAME })): StillHost {
  return { ...committingWindow(start), upload };
}

describe('placing a kept highlight', () => {
  it('an existing highlight goes onto the board without a second copy; into a column right after the source card', () => {
    const capture: MediaCapture = { id: 'h1', label: 'Harbour mouth', locator: range };
    const start = board({
      sourceRevisions: byId({ ...revision, mediaCaptures: [capture] }),
      sections: [buildColumn('col', ['p-clip'], { title: 'Shots' })],
    });
    const window = host(start);
    const into: MediaDestination = { ...spot, name: 'Estuary / Shots', sectionId: 'col', sectionIndex: 1 };
    const outcome = saveMediaHighlight(window, { ...revision, mediaCaptures: [capture] }, capture, true, true, into);
    expect(outcome).toEqual({ saved: true, text: 'Added to Estuary / Shots' });
    expect(storedCaptures(window)).toEqual([capture]);
    const card = window.document().placements.find((placement) => placement.id !== 'p-clip');
    expect(window.document().sections?.[0]?.children).toEqual(['p-clip', card?.id]);
    expect(ownMember(window.document().objects, card?.objectId ?? '')?.title).toBe('Harbour at dawn · Harbour mouth');
  });
});

describe('a still from the video player', () => {
  it('without a board takes nothing and says so', async () => {
    let taken = false;
    const take = async () => {
      taken = true;
      return { ms: 0, hash: FRAME };
    };
    await expect(placeStill(host(board()), revision, take, undefined)).rejects.toBe(NO_BOARD_FOR_STILL);
    expect(taken).toBe(false);
  });

  it('a frame drawn in the page is stored first, then placed as a still card and announced', async () => {
    const stored: string[] = [];
    const store = async (file: File) => {
      stored.push(file.name);
      return { hash: FRAME };
    };
    const window = host(board(), store);
    const announced = await placeStill(window, revision, async () => ({ ms: 83_042, file: new File(['png'], 'Frame 83042.png') }), spot);
    expect(stored).toEqual(['Frame 83042.png']);
    expect(storedCaptures(window)).toMatchObject([{ label: 'Still', locator: { startMs: 83_042, frameHash: FRAME } }]);
    expect(announced).toBe('Added to Estuary');
  });

  it('a still the board refuses is reported as not placed', async () => {
    const window = host(board());
    // The reducer refuses a highlight of a version the document does not hold.
    await expect(placeStill(window, { ...revision, id: 'rev-gone' }, async () => ({ ms: 10, hash: FRAME }), spot)).rejects.toBe(STILL_NOT_PLACED);
    expect(storedCaptures(window)).toEqual([]);
  });
});

describe('naming a new highlight', () => {
  it.each([
    ['moment', { kind: 'media', assetHash: CLIP, startMs: 12_346 }, 'Moment'],
    ['range', range, 'Range'],
    ['still', { kind: 'media', assetHash: CLIP, startMs: 83_042, frameHash: FRAME }, 'Still'],
    ['quote over a range', { ...range, quote: { transcriptId: 't', startId: 's', endId: 's', startOffset: 0, endOffset: 3 } }, 'Quote'],
  ] satisfies [string, MediaLocator, string][])('a %s is called %j', (_name, locator, label) => {
    expect(highlightLabel(locator)).toBe(label);
  });
});
