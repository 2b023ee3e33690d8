import { describe, expect, it } from 'vitest';
import { buildBoardCard, buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../model/testing';
import type { Evidence } from '../../model/material';
import { BoardCameras, boardViewKey, storedBoardView } from './boardCameras';
import { ANNOTATION_TOO_LONG, CAPTURE_TOO_LONG, FILE_REFUSED, annotationRefusal, checkComposer } from './composerRules';
import { pendingText } from './NoticeLine';
import { PINNED_VERSION, SAVED_VERSION, readerSource, versionLine } from './readerSource';
import { opensSearch } from './searchShortcut';
import { openedBoardPath, routeOfLocation } from './studioRoutes';

function fileOf(size: number, name = 'scan.png'): File {
  const file = new File(['x'], name, { type: 'image/png' });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

describe('composer rules', () => {
  const mib = 1024 * 1024;
  it.each([
    ['blank text without a file', '  \n ', undefined, { kind: 'empty' }],
    ['text alone, trimmed', '  a note \n', undefined, { kind: 'ok', body: 'a note' }],
    ['a file without text', '', fileOf(10), { kind: 'ok', body: '' }],
    ['an empty file', 'note', fileOf(0), { kind: 'refused', text: FILE_REFUSED }],
    ['a file of exactly 64 MiB', '', fileOf(64 * mib), { kind: 'ok', body: '' }],
    ['a file one byte over 64 MiB', '', fileOf(64 * mib + 1), { kind: 'refused', text: FILE_REFUSED }],
    ['a 255-byte name', '', fileOf(10, `${'é'.repeat(125)}x.png`), { kind: 'ok', body: '' }],
    ['a 256-byte name', '', fileOf(10, `${'é'.repeat(125)}xy.png`), { kind: 'refused', text: FILE_REFUSED }],
    ['100,000 bytes of text', 'a'.repeat(100_000), undefined, { kind: 'ok', body: 'a'.repeat(100_000) }],
    ['text over 100,000 bytes in UTF-8', 'é'.repeat(50_001), undefined, { kind: 'refused', text: CAPTURE_TOO_LONG }],
  ])('%s', (_name, text, file, expected) => {
    expect(checkComposer(text, file)).toEqual(expected);
  });

  it('refuses an annotation over 100,000 bytes only', () => {
    expect(annotationRefusal('é'.repeat(50_000))).toBeUndefined();
    expect(annotationRefusal('é'.repeat(50_001))).toBe(ANNOTATION_TOO_LONG);
  });
});

describe('board cameras', () => {
  function memoryStorage(entries: Record<string, string> = {}, refuseWrites = false) {
    return {
      entries,
      getItem: (key: string) => entries[key] ?? null,
      setItem: (key: string, value: string) => {
        if (refuseWrites) throw new DOMException('full', 'QuotaExceededError');
        entries[key] = value;
      },
    };
  }

  it('keys a camera by library and board', () => {
    expect(boardViewKey('lib-1', 'b2')).toBe('mivora-board-view:lib-1:b2');
  });

  it.each([
    ['a camera inside the limits', '{"x":10,"y":-4,"zoom":1.2}', { x: 10, y: -4, zoom: 1.2 }],
    ['the smallest zoom', '{"x":0,"y":0,"zoom":0.04}', { x: 0, y: 0, zoom: 0.04 }],
    ['the largest zoom', '{"x":0,"y":0,"zoom":2.5}', { x: 0, y: 0, zoom: 2.5 }],
    ['a zoom of 3', '{"x":0,"y":0,"zoom":3}', undefined],
    ['a zoom below 0.04', '{"x":0,"y":0,"zoom":0.03}', undefined],
    ['a position that is no number', '{"x":"1","y":0,"zoom":1}', undefined],
    ['text that is no JSON', 'not json', undefined],
    ['nothing stored', null, undefined],
  ])('%s', (_name, stored, expected) => {
    expect(storedBoardView(stored)).toEqual(expected);
  });

  it('prefers the camera in memory, falls back to the tab storage, and survives a refused write', () => {
    const storage = memoryStorage({ 'mivora-board-view:lib-1:b1': '{"x":1,"y":2,"zoom":0.5}' });
    const cameras = new BoardCameras('lib-1', storage);
    expect(cameras.remembered('b1')).toEqual({ x: 1, y: 2, zoom: 0.5 });
    cameras.remember('b1', { x: 7, y: 8, zoom: 1 });
    expect(JSON.parse(storage.entries['mivora-board-view:lib-1:b1'] ?? '')).toEqual({ x: 7, y: 8, zoom: 1 });

    const refusing = new BoardCameras('lib-1', memoryStorage({}, true));
    refusing.remember('b1', { x: 3, y: 3, zoom: 2 });
    expect(refusing.remembered('b1')).toEqual({ x: 3, y: 3, zoom: 2 });
    expect(new BoardCameras('lib-1', memoryStorage()).remembered('b1')).toBeUndefined();
  });
});

describe('routes', () => {
  it.each([
    ['/studio', null, { kind: 'boards' }],
    ['/boards/', null, { kind: 'boards' }],
    ['/inbox', null, { kind: 'inbox' }],
    ['/library', null, { kind: 'library' }],
    ['/boards/b_2-x/', { boardPath: ['root', 'b_2-x'] }, { kind: 'board', id: 'b_2-x', path: ['root', 'b_2-x'] }],
    ['/boards/b2', { boardPath: ['root', 7] }, { kind: 'board', id: 'b2', path: [] }],
    ['/boards/b2', { boardPath: 'root' }, { kind: 'board', id: 'b2', path: [] }],
    ['/boards/b%202', null, { kind: 'missing' }],
    ['/settings', null, { kind: 'missing' }],
  ])('%s with %j', (path, state, expected) => {
    expect(routeOfLocation(path, state)).toEqual(expected);
  });

  it('extends the shown path from a card on the shown board, and works it out afresh otherwise', () => {
    const document = buildDocument({
      boardTitle: 'Root',
      objects: byId(buildBoardCard('to-a', 'a'), buildBoardCard('to-b', 'b')),
      placements: [buildPlacement('p-a', 'to-a')],
      boards: {
        a: { boardTitle: 'A', placements: [buildPlacement('p-b', 'to-b')], edges: [] },
        b: { boardTitle: 'B', placements: [], edges: [] },
      },
    });
    const onA = { kind: 'board', id: 'a', path: ['root', 'a'] } as const;
    expect(openedBoardPath(document, onA, 'b', 'a')).toEqual(['root', 'a', 'b']);
    expect(openedBoardPath(document, { kind: 'boards' }, 'b', undefined)).toEqual(['root', 'a', 'b']);
    expect(openedBoardPath(document, onA, 'a', undefined)).toEqual(['root', 'a']);
  });
});

describe('search shortcut', () => {
  const field = document.createElement('textarea');
  const dialog = document.createElement('dialog');
  const inDialog = document.createElement('button');
  dialog.append(inDialog);
  const plain = { key: 'k', metaKey: false, ctrlKey: true, altKey: false, defaultPrevented: false, isComposing: false, target: document.body };
  it.each([
    ['Control-K on the page', plain, true],
    ['Command-K on the page', { ...plain, ctrlKey: false, metaKey: true }, true],
    ['upper-case K', { ...plain, key: 'K' }, true],
    ['K alone', { ...plain, ctrlKey: false }, false],
    ['a press already handled', { ...plain, defaultPrevented: true }, false],
    ['text composition', { ...plain, isComposing: true }, false],
    ['inside a text area', { ...plain, target: field }, false],
    ['inside a dialog', { ...plain, target: inDialog }, false],
  ])('%s', (_name, press, expected) => {
    expect(opensSearch(press)).toBe(expected);
  });
});

describe('reader source', () => {
  const text = 'The harbour was quiet before dawn.';
  const revision = buildRevision('r1', 'src', { kind: 'article', text, capturedAt: '2024-03-05T10:00:00Z', metadata: { author: 'Kim', publisher: 'Gazette' }, filename: 'harbour.html' });
  const source = buildMaterial('source', 'src', { activeRevisionId: 'r1' });
  const document = buildDocument({ objects: byId(source), sourceRevisions: byId(revision) });
  const pin: Evidence = { revisionId: 'r1', mode: 'quotation', selectedText: 'quiet', selector: { kind: 'article', start: 16, end: 21, prefix: 'The harbour was ', suffix: ' before dawn.' } };

  it('shows a pin that still holds, and says which version the line is about', () => {
    const shown = readerSource(document, source, pin);
    expect(shown).toMatchObject({ pinMissing: false, passageMissing: false, selector: pin.selector });
    expect(versionLine(shown, true, 'en-US')).toBe(`${PINNED_VERSION} · Mar 5, 2024 · Kim · Gazette · harbour.html`);
    expect(versionLine(readerSource(document, source, undefined), false, 'en-US')).toMatch(new RegExp(`^${SAVED_VERSION} · `));
  });

  it('tells a missing version from a passage that no longer matches', () => {
    expect(readerSource(document, source, { ...pin, revisionId: 'gone' })).toMatchObject({ pinMissing: true, revision: undefined });
    const moved = readerSource(document, source, { ...pin, selectedText: 'loud' });
    expect(moved).toMatchObject({ pinMissing: false, passageMissing: true, selector: undefined });
    expect(versionLine(moved, true, 'en-US')?.startsWith(SAVED_VERSION)).toBe(true);
  });

  it('uses an active revision only when it belongs to the material', () => {
    const other = buildMaterial('source', 'other', { activeRevisionId: 'r1' });
    expect(readerSource(document, other, undefined).revision).toBeUndefined();
  });
});

describe('notice line', () => {
  it.each([
    [0, ''],
    [1, '1 capture saved here and waiting to upload. '],
    [3, '3 captures saved here and waiting to upload. '],
  ])('%i pending', (count, expected) => {
    expect(pendingText(count)).toBe(expected);
  });
});
