// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Material } from '../model/material';
import {
  addChecklistItem,
  bodyLines,
  cardBand,
  cardBandIn,
  cardLabel,
  commitChecklistText,
  grownNoteHeight,
  hexLabel,
  importedCardSize,
  moveChecklistItem,
  parseHexColor,
  readPdfViewState,
  toneOf,
  excerptPlayable,
  isAudioNoteCard,
  mediaCardControl,
  VOICE_NOTE_ROLE,
  WRITE_IN_PLACE_FROM_ZOOM,
  zoomBand,
} from './cards';
import { buildMaterial } from '../model/testing';

function material(kind: Material['kind'], extra: Partial<Material> = {}): Material {
  return { id: 'm1', kind, title: '', body: '', role: '', ...extra };
}

describe('cardBand', () => {
  it.each([
    ['full from 0.32', { zoom: 0.32, writing: false, soleSelection: false }, 'full'],
    ['compact below 0.32', { zoom: 0.31, writing: false, soleSelection: false }, 'compact'],
    ['a tile with its image from 0.16', { zoom: 0.2, writing: false, soleSelection: false }, 'overview-images'],
    ['a tile without image at 0.15', { zoom: 0.15, writing: false, soleSelection: false }, 'overview'],
    ['the only selected card at 0.2 is a card, not a tile', { zoom: 0.2, writing: false, soleSelection: true }, 'compact'],
    ['a card being written is always full', { zoom: 0.1, writing: true, soleSelection: false }, 'full'],
  ] as const)('%s', (_name, context, band) => {
    expect(cardBand(context)).toBe(band);
  });
});

describe('zoomBand', () => {
  // Cards read only the band; it must decide everything the zoom itself would, on both sides of every limit.
  const zooms = [0.1, 0.159, 0.16, 0.219, 0.22, 0.319, 0.32, 0.449, 0.45, 2.5];
  it.each(zooms)('at zoom %d gives every card the look and the double click the zoom gives', (zoom) => {
    for (const writing of [false, true]) {
      for (const soleSelection of [false, true]) {
        expect(cardBandIn(zoomBand(zoom), writing, soleSelection)).toBe(cardBand({ zoom, writing, soleSelection }));
      }
    }
    expect(zoomBand(zoom) === 'write-in-place').toBe(zoom >= WRITE_IN_PLACE_FROM_ZOOM);
  });
});

describe('toneOf', () => {
  it.each([
    ['a known tone', material('note', { tone: 'sage' }), 'sage'],
    ['a stored "coral" reads as clay', material('note', { tone: 'coral' }), 'clay'],
    ['an unknown tone', material('note', { tone: 'teal' }), undefined],
    ['a tone on an image', material('image', { tone: 'sage' }), undefined],
    ['a tone on a title card', material('note', { tone: 'sage', presentation: 'title' }), undefined],
    ['an empty image slot shows its own tone', material('image', { tone: 'rose', slot: true }), 'rose'],
    ['a filled image slot does not', material('image', { tone: 'rose', slot: true, mediaHash: 'a'.repeat(64) }), undefined],
    ['an inherited name is no tone', material('note', { tone: 'constructor' }), undefined],
  ])('%s', (_name, each, tone) => {
    expect(toneOf(each)).toBe(tone);
  });
});

describe('card texts', () => {
  it('labels a plain note by its first line, cut to 100 characters', () => {
    expect(cardLabel(material('note', { body: `${'x'.repeat(120)}\nsecond` }))).toBe('x'.repeat(100));
    expect(cardLabel(material('note'))).toBe('Note');
    expect(cardLabel(material('document'))).toBe('Untitled');
    expect(cardLabel(material('note', { presentation: 'title', title: 'Question' }))).toBe('Question');
  });

  it('draws headings, bullets and bold runs of a plain body', () => {
    expect(bodyLines('# Plan\n- **one** two\nplain **open')).toEqual([
      { kind: 'heading', spans: [{ text: 'Plan', bold: false }] },
      {
        kind: 'bullet',
        spans: [
          { text: '• ', bold: false },
          { text: 'one', bold: true },
          { text: ' two', bold: false },
        ],
      },
      { kind: 'paragraph', spans: [{ text: 'plain **open', bold: false }] },
    ]);
  });

  it.each([
    ['#ABCDEF', '#abcdef'],
    ['A0b1C2', '#a0b1c2'],
    ['#ABCDE', undefined],
    ['#ABCDEG', undefined],
    ['##ABCDEF', undefined],
  ])('the hex field takes %s as %s', (typed, stored) => {
    expect(parseHexColor(typed)).toBe(stored);
  });

  it('shows a swatch without colour as the fallback, in capitals', () => {
    expect(hexLabel(undefined)).toBe('#B6E1EA');
    expect(hexLabel('#b8735b')).toBe('#B8735B');
  });

  it('sizes imported originals by their type', () => {
    expect(importedCardSize('image/png')).toEqual({ w: 460, h: 350 });
    expect(importedCardSize('video/mp4')).toEqual({ w: 360, h: 272 });
    expect(importedCardSize('application/pdf')).toEqual({ w: 315, h: 180 });
  });
});

describe('checklist edits', () => {
  const items = [
    { id: 'a', text: 'One', checked: false },
    { id: 'b', text: 'Two', checked: true },
  ];

  it('adds no item past 200', () => {
    const full = Array.from({ length: 200 }, (_, index) => ({ id: `i${index}`, text: '', checked: false }));
    expect(addChecklistItem(full, 'new')).toBe(full);
    expect(addChecklistItem(items, 'c').at(-1)).toEqual({ id: 'c', text: '', checked: false });
  });

  it('cuts a pasted text at 240 characters and keeps the list when nothing changed', () => {
    expect(commitChecklistText(items, 0, 'y'.repeat(300))[0]?.text).toHaveLength(240);
    expect(commitChecklistText(items, 0, '  One ')).toBe(items);
  });

  it('moves an item past its neighbour, never past either end', () => {
    expect(moveChecklistItem(items, 0, 'down').map((item) => item.id)).toEqual(['b', 'a']);
    expect(moveChecklistItem(items, 0, 'up')).toBe(items);
    expect(moveChecklistItem(items, 1, 'down')).toBe(items);
  });
});

describe('growing notes and PDF view state', () => {
  it.each([
    ['content 3 above the card keeps it', 200, 203, undefined],
    ['content past that grows to a multiple of 8', 200, 204, 208],
    ['content at 1600 or more keeps it', 200, 1600, undefined],
  ])('%s', (_name, height, content, grown) => {
    expect(grownNoteHeight(height, content)).toBe(grown);
  });

  it.each([
    ['a valid state', { page: 3, zoom: 1.25, rotation: 90, pageCount: 12 }, { page: 3, zoom: 1.25, rotation: 90, pageCount: 12 }],
    ['a page count of 0 is dropped', { page: 0, zoom: 1, rotation: 0, pageCount: 0 }, { page: 0, zoom: 1, rotation: 0 }],
    ['a zoom not offered', { page: 0, zoom: 1.1, rotation: 0 }, { page: 0, zoom: 1, rotation: 0 }],
    ['a negative page', { page: -1, zoom: 1, rotation: 0 }, { page: 0, zoom: 1, rotation: 0 }],
    ['a rotation of 45', { page: 1, zoom: 1, rotation: 45 }, { page: 0, zoom: 1, rotation: 0 }],
    ['not an object', 'x', { page: 0, zoom: 1, rotation: 0 }],
  ])('reads %s', (_name, stored, state) => {
    expect(readPdfViewState(stored)).toEqual(state);
  });
});

describe('audio, voice and excerpt cards', () => {
  const desktop = { desktop: true, hand: false, compact: false, recording: undefined };
  const recorded = buildMaterial('audio', 'a1', { mediaHash: 'h1', mediaType: 'audio/mp4', role: VOICE_NOTE_ROLE });
  const unsaved = buildMaterial('audio', 'a2', { role: VOICE_NOTE_ROLE });
  const video = buildMaterial('video', 'v1', { mediaHash: 'h2', mediaType: 'video/mp4' });

  it.each([
    { name: 'a saved recording in the desktop shell', material: recorded, context: desktop, audioNote: true, control: 'player' },
    { name: 'the same card compact', material: recorded, context: { ...desktop, compact: true }, audioNote: false, control: 'none' },
    { name: 'the same card in hand mode', material: recorded, context: { ...desktop, hand: true }, audioNote: true, control: 'none' },
    { name: 'the same card outside the shell', material: recorded, context: { ...desktop, desktop: false }, audioNote: false, control: 'none' },
    { name: 'a voice note still recording', material: recorded, context: { ...desktop, recording: 'a1' }, audioNote: false, control: 'none' },
    { name: 'a voice note recording with nothing saved', material: unsaved, context: { ...desktop, recording: 'a2' }, audioNote: false, control: 'save-pending' },
    { name: 'a voice note left without its original', material: unsaved, context: desktop, audioNote: false, control: 'unfinished-recording' },
    { name: 'a video with its original', material: video, context: desktop, audioNote: false, control: 'player' },
    { name: 'an audio without an original that is no voice note', material: buildMaterial('audio', 'a3'), context: desktop, audioNote: false, control: 'none' },
  ] as const)('$name', ({ material, context, audioNote, control }) => {
    expect(isAudioNoteCard(material, context)).toBe(audioNote);
    expect(mediaCardControl(material, context)).toBe(control);
  });

  const excerptWith = (selector: unknown) =>
    buildMaterial('excerpt', 'x1', {
      sourceId: 's1',
      evidence: { revisionId: 'r1', mode: 'marker', selectedText: '', selector } as never,
    });

  it.each([
    { name: 'a stretch of a recording', selector: { kind: 'media', assetHash: 'h', startMs: 1000, endMs: 4000 }, desktop: true, playable: true },
    { name: 'a moment without an end', selector: { kind: 'media', assetHash: 'h', startMs: 1000 }, desktop: true, playable: false },
    { name: 'a stretch outside the shell', selector: { kind: 'media', assetHash: 'h', startMs: 0, endMs: 10 }, desktop: false, playable: false },
    { name: 'a passage of an article', selector: { kind: 'article', start: 0, end: 4, prefix: '', suffix: '' }, desktop: true, playable: false },
  ])('an excerpt of $name is playable: $playable', ({ selector, desktop: inShell, playable }) => {
    expect(excerptPlayable(excerptWith(selector), inShell)).toBe(playable);
  });
});
