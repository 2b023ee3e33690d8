// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { allBoards, boardOf, currentBoardId, switchBoard, type BoardAppearance } from '../../model/document';
import { DEFAULT_CAMERA } from '../../board/camera';
import { fitBoard } from '../actions/boardActions';
import type { UploadFile } from '../../media/uploads';
import { EXAMPLE_IMAGES, EXAMPLE_IMAGE_URLS } from '../../store/templateCatalog';
import { buildDocument } from '../../model/testing';
import {
  EXAMPLE_IMAGE_MISMATCH,
  EXAMPLE_IMAGE_UNAVAILABLE,
  NEW_BOARD_CAMERA,
  keptDocument,
  nestedBoardCommand,
  prepareExampleImages,
  submittedBoardName,
  templateBoardBuilder,
  topLevelBoardBuilder,
} from './boardCreation';

const APPEARANCE = { surface: 'paper' } as never;

function ids() {
  let next = 0;
  return () => {
    next += 1;
    return `id-${next}`;
  };
}

describe('top-level boards', () => {
  it('makes an empty workspace root its first board, named and styled, without adding a project', async () => {
    const empty = buildDocument({ boardTitle: '' });
    const built = await topLevelBoardBuilder('Tide study', APPEARANCE, ids())(empty);
    expect(built.id).toBe('root');
    expect(built.path).toEqual(['root']);
    expect(built.candidate.projects ?? {}).toEqual({});
    expect(boardOf(built.candidate, 'root')?.boardTitle).toBe('Tide study');
    expect(built.initialViews).toEqual({ root: NEW_BOARD_CAMERA });
  });

  it('adds a project with its own root board once the workspace has a board, keeping the shown board current', async () => {
    const first = buildDocument({ boardTitle: 'Field notes' });
    const built = await topLevelBoardBuilder('Second', APPEARANCE, ids())(first);
    expect(built.id).not.toBe('root');
    expect(Object.values(built.candidate.projects ?? {})).toEqual([{ id: 'id-2', title: 'Second', rootBoardId: built.id }]);
    expect(boardOf(built.candidate, built.id)).toBeDefined();
    expect(currentBoardId(built.candidate)).toBe(currentBoardId(first));
  });

  it('keeps the new board shown, with the saved cameras, its own camera and its trail', async () => {
    const first = buildDocument({ boardTitle: 'Field notes' });
    const built = await topLevelBoardBuilder('Second', APPEARANCE, ids())(first);
    const kept = keptDocument(built, { root: { x: 1, y: 2, zoom: 1 } });
    expect(currentBoardId(kept)).toBe(built.id);
    expect(kept.boardViews).toEqual({ root: { x: 1, y: 2, zoom: 1 }, [built.id]: NEW_BOARD_CAMERA });
    expect(kept.boardTrail).toEqual([built.id]);
    expect(kept.lastScreen).toBe('board');
  });
});

describe('board names', () => {
  it.each([
    ['  Tide  ', false, 'Tide'],
    ['   ', false, undefined],
    ['   ', true, 'Untitled board'],
    ['Inner', true, 'Inner'],
  ])('%j nested=%s creates %j', (typed, nested, expected) => {
    expect(submittedBoardName(typed, nested)).toBe(expected);
  });
});

describe('nested boards', () => {
  it('places a board card of 315 × 175 at the point, its placement named after its material', () => {
    const { command, boardId } = nestedBoardCommand('Inner', { x: 10, y: 20 }, APPEARANCE, ids(), undefined);
    expect(boardId).toBe('id-1');
    expect(command).toMatchObject({
      type: 'addBoard',
      boardId: 'id-1',
      object: { id: 'id-2', kind: 'board', title: 'Inner', body: '', role: 'Nested board' },
      placement: { id: 'p-id-2', objectId: 'id-2', x: 10, y: 20, w: 315, h: 175, rotation: 0 },
    });
  });
});

describe('boards from templates', () => {
  const uuid = (() => {
    let next = 0;
    return () => `00000000-0000-4000-8000-${(next += 1).toString(16).padStart(12, '0')}`;
  })();
  const REQUEST = '4d3c2b1a-0f9e-4d8c-8b7a-6f5e4d3c2b1a';
  const STYLE: BoardAppearance = { version: 1, surface: 'sand', texture: 'grain', intensity: 0.2 };
  const canvas = { width: 1200, height: 800 };
  const workshop = EXAMPLE_IMAGES.find((image) => image.key === 'workshop')!;

  function storeDouble(answer: (name: string) => string = () => workshop.hash) {
    const stored: { name: string; type: string; size: number }[] = [];
    const store = async (file: UploadFile) => {
      const blob = file.slice(0, file.size);
      stored.push({ name: file.name, type: blob.type, size: file.size });
      return { hash: answer(file.name) };
    };
    return { stored, store };
  }

  it('stores each example image of a kit once, styles every new board and fits a camera to each', async () => {
    const { stored, store } = storeDouble();
    const choice = { id: 'documentary-film', version: 2, title: 'Second Life', contentMode: 'example' as const, requestId: REQUEST };
    const built = await templateBoardBuilder(choice, { trail: [] }, STYLE, canvas, uuid, store)(buildDocument({ boardTitle: 'Field notes' }));
    expect(stored).toEqual([{ name: 'workshop-at-dawn.jpg', type: 'image/jpeg', size: expect.any(Number) }]);
    expect(built.id).toBe(REQUEST);
    expect(built.path).toEqual([REQUEST]);
    const newBoards = allBoards(built.candidate).map(([id]) => id).filter((id) => id !== 'root');
    expect(newBoards).toHaveLength(7);
    for (const id of newBoards) {
      expect(boardOf(built.candidate, id)?.appearance).toEqual(STYLE);
      expect(built.initialViews[id]?.zoom).toBeGreaterThan(0);
    }
    expect(boardOf(built.candidate, 'root')?.appearance).toBeUndefined();
    const images = Object.values(built.candidate.objects).filter((material) => material.kind === 'image' && material.mediaHash !== undefined);
    expect(images.map((material) => material.mediaHash)).toEqual([workshop.hash, workshop.hash]);
  });

  it('opens each new board with the camera that fits it as drawn, columns laid out and turned cards included', async () => {
    const kits = [
      { id: 'documentary-film', version: 2 },
      { id: 'youtube-video', version: 2 },
      { id: 'video-script', version: 2 },
    ];
    for (const kit of kits) {
      const choice = { ...kit, title: 'Kit', contentMode: 'structure' as const, requestId: REQUEST };
      const built = await templateBoardBuilder(choice, { trail: [] }, STYLE, canvas, uuid)(buildDocument({ boardTitle: 'Field notes' }));
      for (const [id, camera] of Object.entries(built.initialViews)) {
        const shown = switchBoard(built.candidate, id);
        const fitted = fitBoard({ document: shown, selection: [], expanded: [], camera: DEFAULT_CAMERA, canvas, newId: uuid }).camera;
        expect(camera, `${kit.id}: board ${id}`).toEqual(fitted);
      }
    }
  });

  it('keeps example images inline where there is no media library, and stores nothing for prompts', async () => {
    const choice = { id: 'film-moodboard', version: 3, title: 'Look', contentMode: 'example' as const, requestId: REQUEST };
    const built = await templateBoardBuilder(choice, { trail: [] }, STYLE, canvas, uuid)(buildDocument({ boardTitle: 'Field notes' }));
    const slot = Object.values(built.candidate.objects).find((material) => material.kind === 'image');
    expect(slot?.image).toMatch(/^data:image\/jpeg;base64,/);
    expect(slot?.mediaHash).toBeUndefined();
    const { stored, store } = storeDouble();
    await templateBoardBuilder({ ...choice, contentMode: 'structure' }, { trail: [] }, STYLE, canvas, uuid, store)(buildDocument({ boardTitle: 'Field notes' }));
    expect(stored).toEqual([]);
  });

  it('refuses an example image that is missing or stored under another hash', async () => {
    await expect(prepareExampleImages([workshop], new Map(), undefined)).rejects.toThrow(EXAMPLE_IMAGE_UNAVAILABLE);
    const { store } = storeDouble(() => 'f'.repeat(64));
    await expect(prepareExampleImages([workshop], EXAMPLE_IMAGE_URLS, store)).rejects.toThrow(EXAMPLE_IMAGE_MISMATCH);
  });

  it('nests under the trail, and only navigates when the same request was already made', async () => {
    const choice = { id: 'mind-map', version: 1, title: 'Ideas', contentMode: 'structure' as const, requestId: REQUEST };
    const target = { parent: { boardId: 'root', point: { x: 600, y: 0 } }, trail: ['root'] };
    const first = await templateBoardBuilder(choice, target, STYLE, canvas, uuid)(buildDocument({ boardTitle: 'Field notes' }));
    expect(first.path).toEqual(['root', REQUEST]);
    const again = await templateBoardBuilder(choice, target, STYLE, canvas, uuid)(first.candidate);
    expect(again).toEqual({ candidate: first.candidate, id: REQUEST, path: ['root', REQUEST], initialViews: {} });
  });
});
