import { describe, expect, it } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../../../model/document';
import type { MediaLocator } from '../../../model/material';
import { momentLocator, NO_PLACE_FOR_CAPTURE, SAVED_TO_HIGHLIGHTS, type MediaDestination } from '../../../media/mediaHighlights';
import { boardDestinationFor, captureLocator, type MediaPlacement } from './mediaHighlights';
import type { BoardInView } from './pdfExtract';
import { CLIP_HASH as HASH, clipBoard as board, clipRevision as revision, committingWindow, storedCaptures } from '../../../media/mediaTestSupport';

const FRAME = 'f'.repeat(64);
const VIEW: BoardInView = { camera: { x: 0, y: 0, zoom: 1 }, window: { width: 1000, height: 800 }, selection: [] };

const locators: { readonly moment: MediaLocator; readonly range: MediaLocator; readonly still: MediaLocator } = {
  moment: { kind: 'media', assetHash: HASH, startMs: 12_346 },
  range: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 70_000, track: 2 },
  still: { kind: 'media', assetHash: HASH, startMs: 83_042, frameHash: FRAME },
};

/** The workspace window with the destination it offers, keeping what it announces. */
function host(start: WorkspaceDocument, destination?: MediaDestination): MediaPlacement & { readonly announced: string[] } {
  const announced: string[] = [];
  return {
    ...committingWindow(start),
    destinationFor: () => destination,
    announce: (text) => announced.push(text),
    announced,
  };
}

describe('where a highlight card goes', () => {
  it('nowhere unless a board is shown, else beside the source card', () => {
    expect(boardDestinationFor(board(), 'clip', undefined)).toBeUndefined();
    expect(boardDestinationFor(board(), 'clip', VIEW)).toMatchObject({ name: 'Estuary', point: { x: 452, y: 50 } });
    expect(boardDestinationFor(board({ placements: [] }), 'clip', VIEW)).toMatchObject({ point: { x: 335, y: 300 } });
  });
});

describe('keeping and placing a highlight', () => {
  const spot: MediaDestination = { boardId: 'root', name: 'Estuary', point: { x: 452, y: 50 } };

  it('kept without a card says "Saved to Highlights" and stores the moment with its label', () => {
    const window = host(board());
    const outcome = captureLocator(window, revision, locators.moment, undefined, false);
    expect(outcome).toEqual({ saved: true, text: SAVED_TO_HIGHLIGHTS });
    expect(storedCaptures(window)).toEqual([{ id: 'id-1', label: 'Moment', locator: locators.moment }]);
    expect(window.document().placements).toHaveLength(1);
  });

  const unusable: readonly [string, WorkspaceDocument, MediaDestination | undefined][] = [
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
});

describe('what the players mark', () => {
  it('a moment at 12.3456 s is kept at 12,346 ms on the player\'s track and labelled 0:12', () => {
    const window = host(board());
    captureLocator(window, revision, momentLocator(HASH, 12.3456, 2), undefined, false);
    expect(storedCaptures(window)).toEqual([{ id: 'id-1', label: 'Moment', locator: { kind: 'media', assetHash: HASH, startMs: 12_346, track: 2 } }]);
  });
});
