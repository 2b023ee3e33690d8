// What a card's text field is handed, shared by the drawn text and the
// editors, which load apart from the card on the first edit.

import type { Material } from '../../model/material';
import type { Placement } from '../../model/document';
import type { CardActions } from '../engineInput';

export interface WritingFieldProps {
  readonly material: Material;
  readonly placement: Placement;
  readonly actions: CardActions;
  readonly readOnly: boolean;
  readonly focus: boolean;
  readonly reportsHeight: boolean;
}

export function bodyLabel(material: Material): string {
  return material.kind === 'document' ? 'Document text' : 'Note text';
}

export interface EditingFieldProps extends WritingFieldProps {
  /** Runs after the edit ended, so the card can go back to its drawn text. */
  readonly onEnded: () => void;
}
