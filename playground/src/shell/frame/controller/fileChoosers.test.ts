// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildMaterial } from '../../../model/testing';
import { FileChoosers, type FileInput } from './fileChoosers';

function fileInput(): FileInput & { clicks: number } {
  const input = { accept: 'untouched', clicks: 0, click: () => (input.clicks += 1) };
  return input;
}

function harness(desktop: boolean) {
  const imports = {
    chooseAndImport: vi.fn(async () => undefined),
    importFile: vi.fn(async () => undefined),
    attachToSlot: vi.fn(async () => undefined),
  };
  const image = fileInput();
  const slot = fileInput();
  const choosers = new FileChoosers(imports, desktop, { image: () => image, slot: () => slot });
  return { choosers, imports, image, slot };
}

const photo = new File(['png'], 'heron.png', { type: 'image/png' });
const recording = new File(['m4a'], 'take.m4a', { type: 'audio/mp4' });

describe('choosing files', () => {
  it('puts the image a page chooses where it was asked for, and nothing when the choice is cancelled', () => {
    const { choosers, imports, image } = harness(false);
    choosers.imageChosen(photo);
    expect(imports.importFile).not.toHaveBeenCalled();

    choosers.addImage({ x: 120, y: 80 });
    expect(image.clicks).toBe(1);
    choosers.imageChosen(undefined);
    expect(imports.importFile).not.toHaveBeenCalled();
    choosers.imageChosen(photo);
    expect(imports.importFile).toHaveBeenCalledWith(photo, { x: 120, y: 80 });
    expect(imports.chooseAndImport).not.toHaveBeenCalled();
  });

  it('asks the desktop shell’s chooser instead of the page’s input', () => {
    const { choosers, imports, image } = harness(true);
    choosers.addImage({ x: 10, y: 20 });
    choosers.importSourceFile({ x: 30, y: 40 });
    expect(image.clicks).toBe(0);
    expect(imports.chooseAndImport.mock.calls).toEqual([
      [{ x: 10, y: 20 }, true],
      [{ x: 30, y: 40 }, false],
    ]);
  });

  it('fills the slot of the card that asked, taking only images for an image card', () => {
    const { choosers, imports, slot } = harness(false);
    choosers.slotFileChosen(recording);
    expect(imports.attachToSlot).not.toHaveBeenCalled();

    choosers.fillSlot(buildMaterial('image', 'picture'));
    expect(slot).toMatchObject({ accept: 'image/*', clicks: 1 });
    choosers.fillSlot(buildMaterial('audio', 'interview'));
    expect(slot).toMatchObject({ accept: '', clicks: 2 });
    choosers.slotFileChosen(recording);
    expect(imports.attachToSlot).toHaveBeenCalledWith(recording, 'interview');
  });
});
