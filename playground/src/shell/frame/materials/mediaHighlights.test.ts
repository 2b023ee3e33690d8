import { describe, expect, it } from 'vitest';
import { ownMember, type Id, type WorkspaceDocument } from '../../../model/document';
import type { MediaCapture, MediaLocator } from '../../../model/material';
import { CommandReducer, type Command } from '../../../model/reducer';
import { buildColumn, buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import {
  boardDestinationFor,
  captureLocator,
  highlightLabel,
  momentLocator,
  NO_BOARD_FOR_STILL,
  NO_PLACE_FOR_CAPTURE,
  placeStill,
  rangeLocator,
  STILL_NOT_PLACED,
  SAVED_TO_HIGHLIGHTS,
  saveMediaHighlight,
  type HighlightDestination,
  type MediaPlacement,
} from './mediaHighlights';
import type { BoardInView } from './pdfExtract';

const HASH = 'c'.repeat(64);
const FRAME = 'f'.repeat(64);
const video = buildMaterial('video', 'clip', { title: 'Harbour', mediaHash: HASH, mediaType: 'video/mp4', activeRevisionId: 'rev' });
const revision = buildRevision('rev', 'clip', { kind: 'video', title: 'Harbour at dawn', mediaHash: HASH, mediaType: 'video/mp4', text: undefined });
const VIEW: BoardInView = { camera: { x: 0, y: 0, zoom: 1 }, window: { width: 1000, height: 800 }, selection: [] };

const locators: { readonly moment: MediaLocator; readonly range: MediaLocator; readonly still: MediaLocator } = {
  moment: { kind: 'media', assetHash: HASH, startMs: 12_346 },
  range: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 70_000, track: 2 },
  still: { kind: 'media', assetHash: HASH, startMs: 83_042, frameHash: FRAME },
};

function board(overrides: Partial<WorkspaceDocument> = {}): WorkspaceDocument {
  return buildDocument({
    version: 2,
    boardTitle: 'Estuary',
    objects: byId(video),
    sourceRevisions: byId(revision),
    placements: [buildPlacement('p-clip', 'clip', { x: 100, y: 50, w: 320, h: 240 })],
    ...overrides,
  });
}

/** A window that applies commands as the workspace window does, counting ids as it hands them out. */
function host(start: WorkspaceDocument, destination?: HighlightDestination): MediaPlacement & { readonly announced: string[] } {
  let document = start;
  let next = 0;
  const announced: string[] = [];
  return {
    document: () => document,
    commit: (command: Command) => {
      const before = document;
      document = CommandReducer(document, command);
      return document !== before;
    },
    destinationFor: () => destination,
    announce: (text) => announced.push(text),
    newId: (): Id => `id-${(next += 1)}`,
    announced,
  };
}

const storedCaptures = (window: MediaPlacement) => ownMember(window.document().sourceRevisions, 'rev')?.mediaCaptures ?? [];

describe('naming a new highlight', () => {
  it.each([
    ['moment', locators.moment, 'Moment'],
    ['range', locators.range, 'Range'],
    ['still', locators.still, 'Still'],
    ['quote over a range', { ...locators.range, quote: { transcriptId: 't', startId: 's', endId: 's', startOffset: 0, endOffset: 3 } }, 'Quote'],
  ] satisfies [string, MediaLocator, string][])('a %s is called %j', (_name, locator, label) => {
    expect(highlightLabel(locator)).toBe(label);
  });
});

describe('where a highlight card goes', () => {
  it('nowhere unless a board is shown, else beside the source card', () => {
    expect(boardDestinationFor(board(), 'clip', undefined)).toBeUndefined();
    expect(boardDestinationFor(board(), 'clip', VIEW)).toMatchObject({ name: 'Estuary', point: { x: 452, y: 50 } });
    expect(boardDestinationFor(board({ placements: [] }), 'clip', VIEW)).toMatchObject({ point: { x: 335, y: 300 } });
  });
});

describe('keeping and placing a highlight', () => {
  const spot: HighlightDestination = { boardId: 'root', name: 'Estuary', point: { x: 452, y: 50 } };

  it('kept without a card says "Saved to Highlights" and stores the moment with its label', () => {
    const window = host(board());
    const outcome = captureLocator(window, revision, locators.moment, undefined, false);
    expect(outcome).toEqual({ saved: true, text: SAVED_TO_HIGHLIGHTS });
    expect(storedCaptures(window)).toEqual([{ id: 'id-1', label: 'Moment', locator: locators.moment }]);
    expect(window.document().placements).toHaveLength(1);
  });

  const unusable: readonly [string, WorkspaceDocument, HighlightDestination | undefined][] = [
    ['no destination', board(), undefined],
    ['a board that is gone', board(), { ...spot, boardId: 'gone' }],
    ['a section that is gone', board(), { ...spot, sectionId: 'col-gone', sectionIndex: 0 }],
  ];
  it.each(unusable)('placing with %s saves nothing and asks for a board or section', (_name, document, destination) => {
    const window = host(document, destination);
    const outcome = captureLocator(window, revision, locators.moment, undefined, true);
    expect(outcome).toEqual({ saved: false, text: NO_PLACE_FOR_CAPTURE });
    expect(window.document()).toBe(document);
  });

  it.each([
    ['moment', locators.moment, { kind: 'excerpt', role: 'Timecode', locator: '0:12', title: 'Harbour at dawn · Moment' }, { w: 340, h: 205 }],
    ['range', locators.range, { kind: 'excerpt', role: 'Media excerpt', locator: '1:05–1:10' }, { w: 340, h: 205 }],
    [
      'still',
      locators.still,
      { kind: 'image', role: 'Video still', locator: '1:23.042', mediaHash: FRAME, mediaType: 'image/png', filename: 'Frame 83042.png' },
      { w: 460, h: 350 },
    ],
  ])('a %s placed becomes its own kind of card at the destination, evidence pointing at the highlight', (_name, locator, fields, size) => {
    const window = host(board(), spot);
    const outcome = captureLocator(window, revision, locator, undefined, true);
    expect(outcome).toEqual({ saved: true, text: 'Added to Estuary' });
    const [capture] = storedCaptures(window);
    const card = window.document().placements.find((placement) => placement.id !== 'p-clip');
    const material = card === undefined ? undefined : ownMember(window.document().objects, card.objectId);
    expect(material).toMatchObject({ ...fields, sourceId: 'clip', body: '', evidence: { revisionId: 'rev', selector: capture?.locator, selectedText: '', mode: 'marker' } });
    expect(card).toMatchObject({ x: 452, y: 50, ...size, rotation: 0 });
  });

  it('an existing highlight goes onto the board without a second copy; into a column right after the source card', () => {
    const capture: MediaCapture = { id: 'h1', label: 'Harbour mouth', locator: locators.range };
    const start = board({
      sourceRevisions: byId({ ...revision, mediaCaptures: [capture] }),
      sections: [buildColumn('col', ['p-clip'], { title: 'Shots' })],
    });
    const window = host(start);
    const into: HighlightDestination = { ...spot, name: 'Estuary / Shots', sectionId: 'col', sectionIndex: 1 };
    const outcome = saveMediaHighlight(window, { ...revision, mediaCaptures: [capture] }, capture, true, true, into);
    expect(outcome).toEqual({ saved: true, text: 'Added to Estuary / Shots' });
    expect(storedCaptures(window)).toEqual([capture]);
    const card = window.document().placements.find((placement) => placement.id !== 'p-clip');
    expect(window.document().sections?.[0]?.children).toEqual(['p-clip', card?.id]);
    expect(ownMember(window.document().objects, card?.objectId ?? '')?.title).toBe('Harbour at dawn · Harbour mouth');
  });
});

describe('what the players mark', () => {
  it('a moment at 12.3456 s is kept at 12,346 ms on the player\'s track and labelled 0:12', () => {
    const window = host(board());
    captureLocator(window, revision, momentLocator(HASH, 12.3456, 2), undefined, false);
    expect(storedCaptures(window)).toEqual([{ id: 'id-1', label: 'Moment', locator: { kind: 'media', assetHash: HASH, startMs: 12_346, track: 2 } }]);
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

describe('a still from the video player', () => {
  const spot: HighlightDestination = { boardId: 'root', name: 'Estuary', point: { x: 452, y: 50 } };

  it('without a board takes nothing and says so', async () => {
    let taken = false;
    const take = async () => {
      taken = true;
      return { ms: 0, hash: FRAME };
    };
    await expect(placeStill(host(board()), revision, take)).rejects.toThrow(NO_BOARD_FOR_STILL);
    expect(taken).toBe(false);
  });

  it('a frame drawn in the page is stored first, then placed as a still card and announced', async () => {
    const window = host(board(), spot);
    const stored: string[] = [];
    const store = async (file: File) => {
      stored.push(file.name);
      return { hash: FRAME };
    };
    await placeStill(window, revision, async () => ({ ms: 83_042, file: new File(['png'], 'Frame 83042.png') }), store);
    expect(stored).toEqual(['Frame 83042.png']);
    expect(storedCaptures(window)).toMatchObject([{ label: 'Still', locator: { startMs: 83_042, frameHash: FRAME } }]);
    expect(window.announced).toEqual(['Added to Estuary']);
  });

  it('a still the board refuses is reported as not placed', async () => {
    const window = host(board(), { ...spot, sectionId: 'gone' });
    await expect(placeStill(window, revision, async () => ({ ms: 10, hash: FRAME }))).rejects.toThrow(STILL_NOT_PLACED);
    expect(storedCaptures(window)).toEqual([]);
  });
});
