// The text-edit operations a material view types through: one undo step for
// each run of editing one material.

import type { Id } from '../../../model/document';
import type { Material } from '../../../model/material';

export interface TextEditing {
  readonly beginText: (materialId: Id) => void;
  readonly draftText: (materialId: Id, fields: Partial<Material>) => void;
  readonly endText: () => void;
}
