// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ownMember, type WorkspaceDocument } from '../../../model/document';
import type { MediaLocator } from '../../../model/material';
import { buildColumn, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { momentLocator, NO_PLACE_FOR_CAPTURE, SAVED_TO_HIGHLIGHTS, type MediaDestination } from '../../../media/mediaHighlights';
import { boardDestinationFor, captureLocator, captureQuote, type MediaPlacement } from './mediaHighlights';
import type { BoardInView } from './pdfExtract';
import { CLIP_HASH as HASH, clipBoard as board, clipRevision as revision, clipVideo as video, committingWindow, storedCaptures } from '../../../media/mediaTestSupport';

const FRAME = 'f'.repeat(64);
const VIEW: BoardInView = { camera: { x: 0, y: 0, zoom: 1 }, window: { width: 1000, height: 800 }, selection: [] };

const locators: { readonly moment: MediaLocator; readonly range: MediaLocator; readonly still: MediaLocator } = {
  moment: { kind: 'media', assetHash: HASH, startMs: 12_346 },
  range: { kind: 'media', assetHash: HASH, startMs: 65_000, endMs: 70_000, track: 2 },
  still: { kind: 'media', assetHash: HASH, startMs: 83_042, frameHash: FRAME },
};

/** The workspace window with the destination it offers, keeping what it announces. */
function host(start: WorkspaceDocument, destination?: MediaDestination | ((document: WorkspaceDocument) => MediaDestination | undefined)): MediaPlacement & { readonly announced: string[] } {
  const window = committingWindow(start);
  const announced: string[] = [];
  return {
    ...window,
    destinationFor: () => (typeof destination === 'function' ? destination(window.document()) : destination),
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

describe('a quote taken from a transcript', () => {
  const quote = {
    text: 'the tide\nturns',
    locator: { kind: 'media', assetHash: HASH, track: 1, startMs: 4_000, endMs: 9_500, quote: { transcriptId: 't', startId: 's1', endId: 's2', startOffset: 4, endOffset: 5 } },
  } as const;
  const transcribed = {
    ...revision,
    transcripts: [
      {
        id: 't',
        model: 'tiny',
        createdAt: '2026-01-02T10:00:00Z',
        durationMs: 12_000,
        track: 1,
        raw: [
          { id: 's1', startMs: 4_000, endMs: 6_000, text: 'See the tide' },
          { id: 's2', startMs: 6_000, endMs: 9_500, text: 'turns back' },
        ],
      },
    ],
  };
  const inColumn = () =>
    board({
      sourceRevisions: byId(transcribed),
      objects: byId(video, buildMaterial('note', 'other')),
      placements: [buildPlacement('p-clip', 'clip', { x: 100, y: 50, w: 320, h: 240 }), buildPlacement('p-other', 'other')],
      sections: [buildColumn('reading', ['p-clip', 'p-other'], { title: 'Reading' })],
    });

  it('placed, becomes a quotation note right after the source card in its column, and says where it went', () => {
    const window = host(inColumn(), (document) => boardDestinationFor(document, 'clip', VIEW));
    const outcome = captureQuote(window, transcribed, quote, true);
    expect(outcome).toEqual({ saved: true, text: 'Added to Estuary / Reading' });
    expect(window.announced).toEqual(['Added to Estuary / Reading']);
    const [capture] = storedCaptures(window);
    expect(capture).toMatchObject({ label: 'Quote', locator: quote.locator, text: quote.text });
    const card = window.document().placements.find((placement) => placement.id !== 'p-clip' && placement.id !== 'p-other');
    const material = card === undefined ? undefined : ownMember(window.document().objects, card.objectId);
    expect(material).toMatchObject({
      kind: 'note',
      role: 'Quotation',
      title: 'Harbour at dawn · Quote',
      body: quote.text,
      sourceId: 'clip',
      locator: '0:04–0:09',
      evidence: { revisionId: 'rev', selector: quote.locator, selectedText: quote.text, mode: 'quotation' },
    });
    expect(card).toMatchObject({ w: 340, h: 205, rotation: 0 });
    expect(window.document().sections?.[0]?.children).toEqual(['p-clip', card?.id, 'p-other']);
  });

  it('kept only, is a "Quote" highlight with no card; without a board, placing it is refused and said', () => {
    const kept = host(board({ sourceRevisions: byId(transcribed) }));
    expect(captureQuote(kept, transcribed, quote, false)).toEqual({ saved: true, text: SAVED_TO_HIGHLIGHTS });
    expect(kept.announced).toEqual([SAVED_TO_HIGHLIGHTS]);
    expect(kept.document().placements).toHaveLength(1);
    const refused = host(board({ sourceRevisions: byId(transcribed) }));
    expect(captureQuote(refused, transcribed, quote, true)).toEqual({ saved: false, text: NO_PLACE_FOR_CAPTURE });
    expect(refused.announced).toEqual([]);
    expect(storedCaptures(refused)).toEqual([]);
  });
});
