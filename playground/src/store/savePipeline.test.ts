// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_CAMERA } from '../board/camera';
import type { Board } from '../model/document';
import { buildBoardCard, buildDocument, buildMaterial, buildPlacement, byId } from '../model/testing';
import {
  TypingSaveSchedule,
  cameraFor,
  persistedDocument,
  searchedContentChanged,
  type ViewState,
} from './savePipeline';

const nested: Board = { boardTitle: 'Nested', placements: [], edges: [] };
// The root board holds a card that opens "inner", so root → inner is a valid path.
const twoBoards = buildDocument({
  boardTitle: 'Root',
  objects: byId(buildBoardCard('card', 'inner')),
  placements: [buildPlacement('p-card', 'card')],
  boards: { inner: nested },
});

function view(overrides: Partial<ViewState> = {}): ViewState {
  return {
    document: twoBoards,
    savedCameras: {},
    camera: { x: 1, y: 2, zoom: 1 },
    boardTrail: ['root'],
    lastScreen: 'board',
    ...overrides,
  };
}

describe('persistedDocument', () => {
  it('adds the live camera of the current board to the remembered ones', () => {
    const saved = persistedDocument(view({ savedCameras: { inner: { x: 5, y: 5, zoom: 2 } } }));
    expect(saved.boardViews).toEqual({ inner: { x: 5, y: 5, zoom: 2 }, root: { x: 1, y: 2, zoom: 1 } });
    expect(saved.lastScreen).toBe('board');
  });

  it.each([
    ['keeps a trail that ends at the current board', ['root'], ['root']],
    ['finds the path afresh when the trail ends elsewhere', ['root', 'inner'], ['root']],
  ])('%s', (_, trail, expected) => {
    expect(persistedDocument(view({ boardTrail: trail })).boardTrail).toEqual(expected);
  });

  it('falls back to the current board alone when no path leads to it', () => {
    const orphan = buildDocument({ boardId: 'lonely', boards: { root: nested }, boardTitle: 'Lonely' });
    expect(persistedDocument(view({ document: orphan, boardTrail: [] })).boardTrail).toEqual(['lonely']);
  });
});

describe('cameraFor', () => {
  it.each([
    ['a usable camera', { x: 3, y: 4, zoom: 0.1 }, { x: 3, y: 4, zoom: 0.1 }],
    ['a zoom beyond the range', { x: 3, y: 4, zoom: 2.6 }, DEFAULT_CAMERA],
    ['a position that is not finite', { x: Number.NaN, y: 4, zoom: 1 }, DEFAULT_CAMERA],
  ])('takes %s as %j', (_, camera, expected) => {
    expect(cameraFor({ root: camera }, 'root')).toEqual(expected);
  });

  it('never reads a prototype member as a camera', () => {
    expect(cameraFor({}, 'constructor')).toEqual(DEFAULT_CAMERA);
  });
});

describe('searchedContentChanged', () => {
  const first = buildDocument({ objects: byId(buildMaterial('note', 'n')) });
  it.each([
    ['nothing saved before', undefined, first, true],
    ['only the board title changed', first, { ...first, boardTitle: 'Other' }, false],
    ['the materials were replaced', first, { ...first, objects: { ...first.objects } }, true],
    ['the Inbox was replaced', first, { ...first, inbox: [] }, true],
  ])('%s', (_, previous, saved, expected) => {
    expect(searchedContentChanged(previous, saved)).toBe(expected);
  });
});

describe('TypingSaveSchedule', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves a long burst every two seconds and once 350 ms after the last keystroke', () => {
    const saves: number[] = [];
    const schedule = new TypingSaveSchedule(() => saves.push(Date.now()));
    const start = Date.now();
    for (let elapsed = 0; elapsed < 5_000; elapsed += 100) {
      schedule.touch();
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(1_000);
    expect(saves.map((time) => time - start)).toEqual([2_000, 4_000, 5_250]);
  });

  it('flushes a waiting save at once and does nothing when none waits', () => {
    const requestSave = vi.fn();
    const schedule = new TypingSaveSchedule(requestSave);
    schedule.flush();
    expect(requestSave).not.toHaveBeenCalled();
    schedule.touch();
    schedule.flush();
    vi.advanceTimersByTime(5_000);
    expect(requestSave).toHaveBeenCalledTimes(1);
  });
});
