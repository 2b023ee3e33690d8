// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildDocument, buildMaterial, buildPlacement, byId } from '../../../model/testing';
import { boardOf, type WorkspaceDocument } from '../../../model/document';
import type { StoredOriginal } from '../../uploads';
import { FileImports, type FileImportsHost } from './fileImports';
import { WorkspaceController } from './workspaceController';

function workspace(): WorkspaceDocument {
  return buildDocument({
    objects: byId(buildMaterial('image', 'empty-image', { slot: true }), buildMaterial('note', 'note')),
    placements: [buildPlacement('p-empty', 'empty-image'), buildPlacement('p-note', 'note', { x: 400 })],
  });
}

const stored = (file: File, mime = file.type): StoredOriginal => ({ hash: `hash-${file.name}`, mime, filename: file.name });

function harness(overrides: Partial<FileImportsHost> = {}) {
  const tasks: string[] = [];
  const messages: string[] = [];
  const announced: string[] = [];
  const notices: string[] = [];
  let ids = 0;
  const controller = new WorkspaceController(
    {
      mode: 'desktop',
      viewState: () => ({ savedCameras: {}, camera: { x: 0, y: 0, zoom: 1 }, boardTrail: ['root'], lastScreen: 'board' }),
      save: async () => undefined,
      storeInPage: () => true,
      boardCreationRunning: () => false,
      closing: () => false,
      syncedSavePending: () => false,
      boardChanging: () => undefined,
      showReplacement: () => undefined,
      announce: () => undefined,
    },
    workspace(),
    { past: [], future: [] },
  );
  const imports = new FileImports(controller, {
    desktop: true,
    runBusyTask: async (label, task) => {
      tasks.push(label);
      try {
        await task();
      } catch (failure) {
        messages.push(`${label} ${(failure as Error).message}`);
      }
    },
    uploadOriginal: async (file) => stored(file),
    chooseOriginal: async () => null,
    readMaterial: async (original, id) => ({
      object: buildMaterial(original.mime.startsWith('image/') ? 'image' : 'file', id, { mediaHash: original.hash }),
    }),
    makeImagePreview: async (_file, hash) => `preview-of-${hash}`,
    readDataUrl: async () => 'data:image/png;base64,iVBORw0KGgo=',
    newId: () => `id-${(ids += 1)}`,
    announce: (text) => announced.push(text),
    showFileMessage: (text) => messages.push(text),
    setCaptureNotice: (text) => notices.push(text),
    ...overrides,
  });
  return { controller, imports, tasks, messages, announced, notices };
}

const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' });

describe('file imports', () => {
  it('places a dropped file where it fell, as one undo step', async () => {
    const { controller, imports, tasks, announced } = harness();
    const placed = await imports.importFile(png('heron.png'), { x: 900, y: 300 });
    expect(tasks).toEqual(['Import source file']);
    expect(placed).toBe('p-id-1');
    expect(controller.document.placements.find((each) => each.id === placed)).toMatchObject({ x: 900, y: 300 });
    expect(controller.document.objects['id-1']?.mediaHash).toBe('hash-heron.png');
    expect(controller.history.past).toHaveLength(1);
    expect(announced).toEqual(['Original added to the board']);
  });

  it('imports several dropped files one after another and names those that failed together', async () => {
    const { controller, imports, tasks, messages } = harness({
      uploadOriginal: async (file) => {
        if (file.name === 'broken.png') throw new Error('unreadable');
        return stored(file, file.name === 'fake.png' ? 'text/plain' : file.type);
      },
    });
    await imports.importFiles([png('one.png'), png('broken.png'), png('fake.png'), png('two.png')], { x: 0, y: 0 });
    expect(tasks).toEqual(['Import source files']);
    expect(messages).toEqual(['Could not import broken.png, fake.png.']);
    const added = controller.document.placements.filter((each) => each.id.startsWith('p-id-'));
    expect(added).toHaveLength(2);
    expect(new Set(added.map((each) => `${each.x},${each.y}`)).size).toBe(2);
  });

  it('saves an original to the Inbox when its board is gone', async () => {
    const { controller, imports, notices, announced } = harness();
    const placed = await imports.importOriginalAt(stored(png('late.png')), { boardId: 'gone', name: 'Gone', point: { x: 0, y: 0 } });
    expect(placed).toBeUndefined();
    expect(controller.document.inbox).toContain('id-1');
    expect(notices).toEqual(['Saved to Inbox']);
    expect(announced).toEqual(['The original’s destination is unavailable. Saved to Inbox.']);
  });

  it('keeps an image in the page where no media library exists, and refuses what is no image', async () => {
    const { controller, imports, tasks, messages } = harness({ desktop: false });
    const placed = await imports.importFile(png('page.png'), { x: 10, y: 20 });
    expect(tasks).toEqual(['Add image']);
    const image = Object.values(controller.document.objects).find((each) => each.image !== undefined);
    expect(image?.image).toBe('data:image/png;base64,iVBORw0KGgo=');
    expect(boardOf(controller.document)?.placements.some((each) => each.id === placed)).toBe(true);

    await imports.importFile(new File(['text'], 'notes.txt', { type: 'text/plain' }), { x: 0, y: 0 });
    expect(messages).toHaveLength(1);
    expect(messages[0]).toMatch(/^Add image /);
  });

  it('fills an empty image slot with the stored original and its preview', async () => {
    const { controller, imports, tasks } = harness();
    await imports.attachToSlot(png('slot.png'), 'empty-image');
    expect(tasks).toEqual(['Attach file']);
    expect(controller.document.objects['empty-image']).toMatchObject({
      mediaHash: 'hash-slot.png',
      mediaType: 'image/png',
      filename: 'slot.png',
      posterHash: 'preview-of-hash-slot.png',
    });
  });
});
