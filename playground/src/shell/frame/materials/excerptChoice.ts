// What the user picked to save as an excerpt or to move an excerpt's pin to:
// a passage or timecode in one saved version of a source. Apart from the
// excerpt dialog because moving a pin, which the dialog offers, reads it too.

import type { EvidenceSelector, SourceRevision } from '../../../model/material';

export interface ExcerptChoice {
  readonly revision: SourceRevision;
  readonly selector: EvidenceSelector;
  readonly text: string;
}
