// What the source reader opens with. Apart from the reader's views because
// the media player's state is made from it and leads back to it.

import type { Id } from '../../../model/document';
import type { EvidenceSelector } from '../../../model/material';

export interface SourceReaderState {
  readonly id: Id;
  /** The revision shown; the material's active one when absent. */
  readonly revision?: Id;
  /** The passage or moment the reader was opened on, from an excerpt or a search hit. */
  readonly target?: EvidenceSelector;
  /** Start transcribing the recording as the reader opens. */
  readonly transcribe?: boolean;
  /** The excerpt whose pin the user is moving to a new passage or timecode. */
  readonly reanchor?: Id;
}
