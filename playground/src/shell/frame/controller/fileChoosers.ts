// How the window asks the user for a file. The desktop shell has native
// choosers; a page has two hidden file inputs, one for an image put on the
// board, one for the file an empty card slot waits for. Each input's choice
// lands where it was asked for.

import type { Point } from '../../../board/geometry';
import type { Id } from '../../../model/document';
import type { Material } from '../../../model/material';
import type { FileImports } from './fileImports';

/** The part of a file input the window drives. */
export type FileInput = Pick<HTMLInputElement, 'accept' | 'click'>;

export interface PageFileInputs {
  image(): FileInput | null;
  slot(): FileInput | null;
}

export class FileChoosers {
  private imagePoint: Point | undefined;
  // The card whose empty slot the "Attach to card" input fills.
  private slotMaterial: Id | undefined;

  constructor(
    private readonly imports: Pick<FileImports, 'chooseAndImport' | 'importFile' | 'attachToSlot'>,
    private readonly desktop: boolean,
    private readonly inputs: PageFileInputs,
  ) {}

  addImage(point: Point): void {
    if (!this.desktop) {
      this.imagePoint = point;
      this.inputs.image()?.click();
      return;
    }
    void this.imports.chooseAndImport(point, true);
  }

  importSourceFile(point: Point): void {
    void this.imports.chooseAndImport(point, false);
  }

  /** Asks for the file an empty card slot waits for; an image card takes images only. */
  fillSlot(material: Material): void {
    const input = this.inputs.slot();
    if (input === null) return;
    this.slotMaterial = material.id;
    input.accept = material.kind === 'image' ? 'image/*' : '';
    input.click();
  }

  imageChosen(file: File | undefined): void {
    const point = this.imagePoint;
    if (file !== undefined && point !== undefined) void this.imports.importFile(file, point);
  }

  slotFileChosen(file: File | undefined): void {
    const materialId = this.slotMaterial;
    if (file !== undefined && materialId !== undefined) void this.imports.attachToSlot(file, materialId);
  }
}
