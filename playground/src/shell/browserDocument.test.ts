import { afterEach, describe, expect, it } from 'vitest';
import { buildBoard, buildBoardCard, buildDocument, buildMaterial, byId } from '../model/testing';
import { browserDocumentOrDemo, kBrowserDocumentKey } from './browserDocument';

const demoBoard = buildDocument({
  boardTitle: 'Demo',
  objects: byId(buildBoardCard('future', 'later'), buildMaterial('note', 'n1')),
  boards: { later: buildBoard({ boardTitle: 'Later' }) },
});

function store(value: unknown) {
  window.localStorage.setItem(kBrowserDocumentKey, typeof value === 'string' ? value : JSON.stringify(value));
}

afterEach(() => window.localStorage.clear());

describe('browserDocumentOrDemo', () => {
  it('opens the stored study', () => {
    const study = buildDocument({ boardTitle: 'My study', version: 2 });
    store(study);
    expect(browserDocumentOrDemo(demoBoard)).toEqual(study);
  });

  it.each([
    ['nothing stored', undefined],
    ['unreadable text', '{"version":'],
    ['version 3', { ...buildDocument(), version: 3 }],
    ['no edges', { version: 1, objects: {}, placements: [] }],
    ['no objects', { version: 1, edges: [], placements: [] }],
    ['placements that are not a list', { ...buildDocument(), placements: {} }],
    ['a list', []],
  ])('starts from a copy of the demo board with %s', (_, stored) => {
    if (stored !== undefined) store(stored);
    const opened = browserDocumentOrDemo(demoBoard);
    expect(opened).toEqual(demoBoard);
    expect(opened).not.toBe(demoBoard);
    expect(opened.objects).not.toBe(demoBoard.objects);
  });

  it('brings a study of the earlier demo up to date', () => {
    const earlier = buildDocument({ boardTitle: 'Earlier', objects: byId(buildMaterial('board', 'future'), buildMaterial('note', 'mine')) });
    store(earlier);
    const opened = browserDocumentOrDemo(demoBoard);
    expect(opened.boardTitle).toBe('Earlier');
    expect(opened.boards).toEqual(demoBoard.boards);
    expect(opened.objects.future).toEqual(demoBoard.objects.future);
    expect(opened.objects.mine).toEqual(earlier.objects.mine);
  });

  it.each([
    ['has boards of its own', buildDocument({ objects: byId(buildMaterial('board', 'future')), boards: {} })],
    ['points its board card somewhere', buildDocument({ objects: byId(buildBoardCard('future', 'elsewhere')) })],
    ['has a note named future', buildDocument({ objects: byId(buildMaterial('note', 'future')) })],
  ])('leaves a study alone that %s', (_, study) => {
    store(study);
    expect(browserDocumentOrDemo(demoBoard)).toEqual(study);
  });
});
