import type { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { zoomBand } from '../../board/cards';
import { writePdfViewState } from '../../media/pdfView';
import { newDocument, type Placement, type WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';
import { buildMaterial, buildPlacement, byId } from '../../model/testing';
import { CanvasContext, type CanvasContextValue } from '../CanvasContext';
import type { CardActions } from '../engineInput';
import { PlacementCard } from './PlacementCard';

const shell = vi.hoisted(() => ({ desktop: false }));
vi.mock('../../shell/bridge', async (original) => ({
  ...(await original<typeof import('../../shell/bridge')>()),
  isDesktopShell: () => shell.desktop,
  mediaUrl: (hash: string) => (shell.desktop ? `http://media.test/${hash}` : undefined),
}));

afterEach(() => {
  cleanup();
  shell.desktop = false;
});

const PICTURE = 'data:image/png;base64,iVBORw0KGgo=';

function actionsDouble(): CardActions {
  return {
    open: vi.fn(),
    openReference: vi.fn(),
    editNote: vi.fn(),
    toggleStack: vi.fn(),
    beginText: vi.fn(),
    draftText: vi.fn(),
    endText: vi.fn(),
    growNote: vi.fn(),
    editCanvasObject: vi.fn(),
    fillSlot: vi.fn(),
    resize: vi.fn(),
  };
}

function drawCards(
  materials: readonly Material[],
  options: {
    zoom?: number;
    selected?: readonly string[];
    editing?: string;
    hand?: boolean;
    recording?: string;
    revisions?: WorkspaceDocument['sourceRevisions'];
  } = {},
) {
  const placements: Placement[] = materials.map((material, index) =>
    buildPlacement(`p-${material.id}`, material.id, { x: index * 300 }),
  );
  const doc: WorkspaceDocument = {
    ...newDocument(),
    placements,
    objects: byId(...materials),
    ...(options.revisions === undefined ? {} : { sourceRevisions: options.revisions }),
  };
  const actions = actionsDouble();
  const context: CanvasContextValue = {
    engine: 'dom',
    doc,
    board: doc,
    columnMembers: new Set(),
    stackSizes: new Map(),
    zoomBand: zoomBand(options.zoom ?? 1),
    selected: options.selected ?? [],
    selectedEdge: undefined,
    hand: options.hand ?? false,
    editing: options.editing,
    focusBody: options.editing,
    stackTarget: undefined,
    recording: options.recording,
    actions,
  };
  const cards = (drawn: readonly Material[]) => (
    <CanvasContext.Provider value={{ ...context, doc: { ...doc, objects: byId(...drawn) } }}>
      {placements.map((placement, index) => (
        <PlacementCard key={placement.id} placement={placement} material={drawn[index] as Material} />
      ))}
    </CanvasContext.Provider>
  );
  const view = render(cards(materials));
  return { actions, redraw: (drawn: readonly Material[]) => view.rerender(cards(drawn)) };
}

function drawnAs(id: string): string {
  const element = document.querySelector(`[data-placement="p-${id}"]`);
  if (element === null) return 'missing';
  return element.classList.contains('overview-card')
    ? 'tile'
    : element.classList.contains('compact')
      ? 'compact card'
      : 'card';
}

describe('zoom bands', () => {
  it.each([
    [0.2, ['p-a'], { a: 'compact card', b: 'tile' }],
    [0.2, ['p-a', 'p-b'], { a: 'tile', b: 'tile' }],
    [0.25, [], { a: 'compact card', b: 'compact card' }],
    [0.32, [], { a: 'card', b: 'card' }],
  ])('at zoom %d with %j selected the cards are drawn as %j', (zoom, selected, expected) => {
    drawCards([buildMaterial('source', 'a'), buildMaterial('source', 'b')], { zoom, selected });
    expect({ a: drawnAs('a'), b: drawnAs('b') }).toEqual(expected);
  });

  it.each([
    [0.15, false],
    [0.16, true],
    [0.21, true],
  ])('at zoom %d an image tile shows its picture: %s', (zoom, shown) => {
    drawCards([buildMaterial('image', 'photo', { image: PICTURE })], { zoom });
    expect(document.querySelector('.overview-card img') !== null).toBe(shown);
  });
});

describe('pictures', () => {
  it.each([
    ['an image', {}, true, null],
    ['an empty image slot', { slot: true, image: undefined }, false, 'Add image'],
    ['a filled image slot', { slot: true }, true, 'Replace image'],
  ])('%s card shows its picture: %s', (_case, overrides, shown, slotButton) => {
    drawCards([buildMaterial('image', 'photo', { image: PICTURE, ...overrides })]);
    expect(document.querySelector('.material img.card-image')?.getAttribute('src') ?? null).toBe(shown ? PICTURE : null);
    expect(screen.queryByRole('button', { name: /image$/ })?.textContent ?? null).toBe(slotButton);
  });

  it('draws the picture of a far-out tile only from a poster or a picture in the document', () => {
    drawCards(
      [
        buildMaterial('image', 'inline', { image: PICTURE }),
        buildMaterial('image', 'original', { mediaHash: 'a'.repeat(64), mediaType: 'image/png' }),
      ],
      { zoom: 0.18 },
    );
    expect([...document.querySelectorAll('.overview-card')].map((tile) => tile.querySelector('img, .photo-placeholder') !== null)).toEqual([true, false]);
  });
});

describe('tones', () => {
  it.each([
    [buildMaterial('note', 'n', { tone: 'coral', body: 'x' }), 'clay'],
    [buildMaterial('image', 'i', { tone: 'sage', image: PICTURE }), null],
    [buildMaterial('image', 'slot', { tone: 'sage', slot: true }), 'sage'],
    [buildMaterial('note', 't', { tone: 'sage', presentation: 'title' }), null],
  ])('%#: the card is drawn with the tone %s', (material, tone) => {
    drawCards([material]);
    expect(document.querySelector('[data-placement]')?.getAttribute('data-tone')).toBe(tone);
  });
});

describe('swatch hex field', () => {
  it.each([
    ['#ABCDEF', '#abcdef', 'ABCDEF'],
    ['12ab9F', '#12ab9f', '12AB9F'],
  ])('stores %j as %j', (typed, stored) => {
    const { actions } = drawCards([buildMaterial('swatch', 's', { color: '#b8735b' })]);
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Hex color' });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(actions.editCanvasObject).toHaveBeenCalledWith('s', { color: stored });
  });

  it.each(['#ABCDE', 'GGGGGG', ''])('reverts %j to the colour it had', (typed) => {
    const { actions } = drawCards([buildMaterial('swatch', 's', { color: '#b8735b' })]);
    const field = screen.getByRole<HTMLInputElement>('textbox', { name: 'Hex color' });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(field.value).toBe('#B8735B');
    expect(actions.editCanvasObject).not.toHaveBeenCalled();
  });
});

describe('checklist editor', () => {
  const items = (count: number) =>
    Array.from({ length: count }, (_, index) => ({ id: `i${index}`, text: `item ${index}`, checked: false }));

  it.each([
    [199, false],
    [200, true],
  ])('with %d items "Add item" is disabled: %s', (count, disabled) => {
    drawCards([buildMaterial('checklist', 'c', { items: items(count) })]);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Add item' }).disabled).toBe(disabled);
  });

  it('cuts a pasted 300-character item at 240 characters when it is committed', () => {
    const { actions } = drawCards([buildMaterial('checklist', 'c', { items: items(1) })]);
    const field = screen.getByRole('textbox', { name: 'Checklist item 1' });
    fireEvent.change(field, { target: { value: 'x'.repeat(300) } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    expect(actions.editCanvasObject).toHaveBeenCalledWith('c', {
      items: [{ id: 'i0', text: 'x'.repeat(240), checked: false }],
    });
  });

  it('moves, toggles and removes items by their row actions', () => {
    const { actions } = drawCards([buildMaterial('checklist', 'c', { items: items(2) })]);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Move item 1 up' }).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Move item 1 down' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'item 1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove item 1' }));
    expect(
      vi
        .mocked(actions.editCanvasObject)
        .mock.calls.map(([, fields]) => fields.items?.map((item) => `${item.id}${item.checked ? '+' : ''}`)),
    ).toEqual([['i1', 'i0'], ['i0', 'i1+'], ['i1']]);
  });
});

describe('double click on a card', () => {
  it.each([
    [1, 'editNote'],
    [0.3, 'open'],
  ] as const)('on a note at zoom %d calls %s', (zoom, action) => {
    const { actions } = drawCards([buildMaterial('note', 'n', { body: 'text' })], { zoom });
    fireEvent.doubleClick(document.querySelector('[data-placement="p-n"]') as Element);
    expect(actions[action]).toHaveBeenCalledTimes(1);
  });
});

describe('media on cards', () => {
  afterEach(() => localStorage.clear());

  it.each([
    [{ page: 3, zoom: 1.25, rotation: 90, pageCount: 12 }, ['report.pdf', '12 pages']],
    [{ page: 0, zoom: 1, rotation: 0, pageCount: 1 }, ['report.pdf', '1 page']],
    [{ page: 0, zoom: 3, rotation: 0, pageCount: 12 }, ['report.pdf']],
    ['not json', ['report.pdf']],
  ])('a PDF card whose reader saved %j shows %j, each part apart', (saved, shown) => {
    localStorage.setItem('mivora-pdf-view-h1', typeof saved === 'string' ? saved : JSON.stringify(saved));
    drawCards([buildMaterial('pdf', 'p', { mediaHash: 'h1', mediaType: 'application/pdf', filename: 'report.pdf' })]);
    const button = screen.getByRole('button', { name: 'Open PDF report.pdf' });
    expect(button.classList.contains('pdf-card-source')).toBe(true);
    expect([...button.querySelectorAll('span')].map((part) => part.textContent)).toEqual(shown);
  });

  it('a PDF card drawn before its reader first opened shows the page count the reader learns', () => {
    drawCards([buildMaterial('pdf', 'p', { mediaHash: 'h1', mediaType: 'application/pdf', filename: 'report.pdf' })]);
    expect(document.querySelector('.pdf-pages')).toBeNull();
    act(() => writePdfViewState('h1', { page: 0, zoom: 1, rotation: 0, pageCount: 2 }));
    expect(document.querySelector('.pdf-pages')?.textContent).toBe('2 pages');
  });

  it('links an image to its credited source in a new window', () => {
    const credit = { author: 'A. Maker', source: 'https://example.org/photo', license: 'CC BY 4.0' };
    drawCards([buildMaterial('image', 'i', { image: PICTURE, credit })]);
    const link = screen.getByRole('link', { name: 'Photo credit: A. Maker, CC BY 4.0' });
    expect(link.getAttribute('href')).toBe(credit.source);
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('title')).toBe('A. Maker · CC BY 4.0');
  });

  it('opens a video outside the desktop shell', () => {
    const { actions } = drawCards([
      buildMaterial('video', 'v', { title: 'Night shift', mediaHash: 'h2', mediaType: 'video/mp4' }),
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Open video Night shift' }));
    expect(actions.open).toHaveBeenCalledWith('v');
  });
});

type EditorElement = HTMLElement & { editor: Editor };

function cardEditor(): Editor {
  const field = document.querySelector<EditorElement>('.ProseMirror');
  if (field === null) throw new Error('no editor on the board');
  return field.editor;
}

describe('note text on cards', () => {
  const bold = {
    version: 1 as const,
    doc: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'tide', marks: [{ type: 'bold' }] }] }] },
  };

  it('draws every card that is not written in without an editor, rich text included', () => {
    drawCards([buildMaterial('note', 'a', { body: '**tide**', richText: bold }), buildMaterial('note', 'b', { body: 'plain' })]);
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(0);
    expect(screen.getAllByRole('textbox', { name: 'Note text' })).toHaveLength(2);
    expect(document.querySelector('[data-placement="p-a"] strong')?.textContent).toBe('tide');
  });

  it('puts one editor on the card that takes the focus, merges what is typed and draws it again once the edit ends', () => {
    const { actions } = drawCards([buildMaterial('note', 'a', { body: 'low' }), buildMaterial('note', 'b', { body: 'high' })]);
    const [first] = screen.getAllByRole('textbox', { name: 'Note text' });
    act(() => first?.focus());
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(1);
    // The page has no layout here, so the editor's own focus is announced by hand.
    fireEvent.focus(cardEditor().view.dom);
    act(() => {
      cardEditor().chain().focus('end').insertContent(' water').selectAll().toggleBold().run();
    });
    expect(actions.beginText).toHaveBeenCalledWith('a', 'p-a');
    expect(vi.mocked(actions.draftText).mock.calls.at(-1)).toEqual(['a', { body: '**low water**', richText: expect.objectContaining({ version: 1 }) }]);
    act(() => {
      fireEvent.blur(cardEditor().view.dom);
    });
    expect(actions.endText).toHaveBeenCalledTimes(1);
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(0);
  });

  it('edits a text with a code block as typed, so the editor never rewrites it, and clears a stale stored value', () => {
    const body = '```\nlet tide = 1;\n```';
    const { actions } = drawCards([buildMaterial('note', 'n', { body })], { editing: 'p-n' });
    const field = screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Note text' });
    expect(field.tagName).toBe('TEXTAREA');
    fireEvent.change(field, { target: { value: `${body}\nmore` } });
    expect(actions.draftText).toHaveBeenCalledWith('n', { body: `${body}\nmore`, richText: undefined });
  });

  it('keeps the text drawn and out of the tab order in hand mode', () => {
    drawCards([buildMaterial('note', 'n', { body: 'low' })], { editing: 'p-n', hand: true });
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(0);
    expect(screen.getByRole('textbox', { name: 'Note text' }).tabIndex).toBe(-1);
  });
});

describe('a plain note being written', () => {
  afterEach(() => {
    for (const name of ['scrollHeight', 'offsetWidth', 'offsetTop']) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });

  // The editor reports its content height with room for the caret below it.
  it.each([
    [500, [['p-n', 504]]],
    [164, [['p-n', 168]]],
    [163, []],
    [1600, []],
  ])('with %d units of text asks to grow: %j', (contentHeight, calls) => {
    const measured = { scrollHeight: contentHeight - 28, offsetWidth: 300, offsetTop: 0 };
    for (const [name, value] of Object.entries(measured)) {
      Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => value });
    }
    const note = buildMaterial('note', 'n', { body: 'first line' });
    const { actions } = drawCards([note], { editing: 'p-n' });
    act(() => {
      cardEditor().chain().focus('end').insertContent(' and more').run();
    });
    expect(vi.mocked(actions.growNote).mock.calls).toEqual(calls);
  });
});

describe('audio, voice and excerpt cards', () => {
  const recorded = buildMaterial('audio', 'talk', {
    title: 'Harbour talk',
    role: 'Voice note',
    mediaHash: 'a'.repeat(64),
    mediaType: 'audio/mp4',
  });
  const unsaved = buildMaterial('audio', 'draft', { title: 'Draft take', role: 'Voice note' });

  function card(): HTMLElement {
    return document.querySelector('[data-placement]') as HTMLElement;
  }

  it('draws a saved recording as an audio note card whose title opens it, with its options in place of the move handle', () => {
    shell.desktop = true;
    const { actions } = drawCards([recorded]);
    expect(card().classList.contains('audio-note-card')).toBe(true);
    expect(card().querySelector('.move-handle')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Harbour talk' }));
    expect(actions.open).toHaveBeenCalledWith('talk');
    fireEvent.click(screen.getByRole('button', { name: 'Audio note options' }));
    expect(actions.openReference).toHaveBeenCalledWith('talk', false, 'options');
  });

  it.each([
    { name: 'outside the desktop shell', desktop: false, options: {} },
    { name: 'in the compact band', desktop: true, options: { zoom: 0.25 } },
    { name: 'while it is still recording', desktop: true, options: { recording: 'talk' } },
  ])('draws a plain card with a move handle $name', ({ desktop, options }) => {
    shell.desktop = desktop;
    drawCards([recorded], options);
    expect(card().classList.contains('audio-note-card')).toBe(false);
    expect(card().querySelector('.move-handle')).not.toBeNull();
    expect(screen.queryByRole('button', { name: 'Audio note options' })).toBeNull();
  });

  it('keeps the title and drops the options of an audio note card in hand mode', () => {
    shell.desktop = true;
    drawCards([recorded], { hand: true });
    expect(card().classList.contains('audio-note-card')).toBe(true);
    expect(card().querySelector('h3.material-title')?.textContent).toBe('Harbour talk');
    expect(screen.queryByRole('button', { name: 'Audio note options' })).toBeNull();
  });

  it.each([
    { name: 'while it records', recording: 'draft', label: 'Save pending' },
    { name: 'once the recording was left unfinished', recording: undefined, label: 'Unfinished recording' },
  ])('offers a voice note without its original $name as "$label", which opens it', ({ recording, label }) => {
    shell.desktop = true;
    const { actions } = drawCards([unsaved], { recording });
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(actions.open).toHaveBeenCalledWith('draft');
  });

  describe('the player of a saved recording', () => {
    const transcribed = { ...recorded, activeRevisionId: 'r-talk' };
    const revisions = (transcripts: readonly unknown[]) =>
      ({ 'r-talk': { id: 'r-talk', sourceId: 'talk', title: 'Harbour talk', capturedAt: '', kind: 'audio', transcripts } }) as unknown as WorkspaceDocument['sourceRevisions'];

    it('plays through the shared strip, with the player and the transcript of the shown revision a click away', () => {
      shell.desktop = true;
      const { actions } = drawCards([transcribed], { revisions: revisions([{ id: 't1' }]) });
      expect(card().querySelector('.audio-card-media audio, .audio-card-media video')).toBeNull();
      expect(screen.getByRole('button', { name: 'Play media' })).not.toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Open transcript of Harbour talk' }));
      expect(actions.openReference).toHaveBeenCalledWith('talk', false, 'transcript');
      fireEvent.click(screen.getByRole('button', { name: 'Open player' }));
      expect(actions.openReference).toHaveBeenCalledWith('talk', false, 'open-player');
    });

    it.each([
      { name: 'offers no transcript when the shown revision has none', options: { revisions: revisions([]) }, player: true },
      { name: 'is absent in hand mode', options: { hand: true }, player: false },
      { name: 'is absent while the note still records', options: { recording: 'talk' }, player: false },
    ])('$name', ({ options, player }) => {
      shell.desktop = true;
      drawCards([transcribed], options);
      expect(card().querySelector('.audio-card-media') !== null).toBe(player);
      expect(screen.queryByRole('button', { name: 'Open transcript of Harbour talk' })).toBeNull();
    });
  });

  it('shows no recording button in hand mode or far out', () => {
    shell.desktop = true;
    drawCards([unsaved], { hand: true });
    expect(screen.queryByRole('button', { name: 'Unfinished recording' })).toBeNull();
    cleanup();
    drawCards([unsaved], { zoom: 0.25 });
    expect(screen.queryByRole('button', { name: 'Unfinished recording' })).toBeNull();
  });

  const excerpt = (endMs: number | undefined) =>
    buildMaterial('excerpt', 'quote', {
      title: 'Quote',
      sourceId: 'talk',
      locator: '01:05',
      evidence: {
        revisionId: 'r1',
        mode: 'marker',
        selectedText: '',
        selector: { kind: 'media', assetHash: 'a'.repeat(64), startMs: 65000, ...(endMs !== undefined && { endMs }) },
      },
    });

  it('plays a stretch of a recording from its excerpt and opens the source at it', () => {
    shell.desktop = true;
    const { actions } = drawCards([excerpt(70000)]);
    fireEvent.click(screen.getByRole('button', { name: 'Play excerpt' }));
    expect(actions.openReference).toHaveBeenCalledWith('quote', true, 'play');
    fireEvent.click(screen.getByRole('button', { name: 'Open source 01:05' }));
    expect(actions.openReference).toHaveBeenCalledWith('quote', true, 'open');
  });

  it.each([
    { name: 'a moment without an end', endMs: undefined, desktop: true, hand: false, play: 'absent' },
    { name: 'the browser', endMs: 70000, desktop: false, hand: false, play: 'absent' },
    { name: 'hand mode', endMs: 70000, desktop: true, hand: true, play: 'disabled' },
  ])('an excerpt in $name: Play is $play', ({ endMs, desktop, hand, play }) => {
    shell.desktop = desktop;
    drawCards([excerpt(endMs)], { hand });
    const button = screen.queryByRole<HTMLButtonElement>('button', { name: 'Play excerpt' });
    expect(button === null ? 'absent' : button.disabled ? 'disabled' : 'enabled').toBe(play);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Open source 01:05' }).disabled).toBe(hand);
  });
});
