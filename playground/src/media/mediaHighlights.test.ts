import { describe, expect, it } from 'vitest';
import type { MediaLocator, SourceRevision } from '../model/material';
import { highlightCommand, momentLocator, rangeLocator, type MediaDestination } from './mediaHighlights';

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
    const command = highlightCommand({ revision: REVISION, locator: locator as MediaLocator, place: PLACE, newId: () => `id-${(ids += 1)}` });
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
});
