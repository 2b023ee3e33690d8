// The document changes behind the transcript view's actions: a quote kept as
// a highlight of the recording, or also placed on the board as an excerpt
// card beside the recording's own card.

import type { Id, WorkspaceDocument } from '../../../model/document';
import { locatorLabel, type Material, type SourceRevision } from '../../../model/material';
import type { Command } from '../../../model/reducer';
import type { TranscriptQuoteResult } from './transcriptRows';

const QUOTE_LABEL = 'Quote';
const EXCERPT_SIZE = { w: 340, h: 205 };
const BESIDE_SOURCE_GAP = 32;

/** The quote as a media capture of the revision; with `toBoard`, also as an excerpt card on the board shown. */
export function transcriptCaptureCommand(
  document: WorkspaceDocument,
  revision: SourceRevision,
  quote: TranscriptQuoteResult,
  toBoard: boolean,
  newId: () => Id,
): Command {
  const capture = { id: newId(), label: QUOTE_LABEL, locator: quote.locator, text: quote.text };
  const command = { type: 'saveMediaCapture', revisionId: revision.id, capture } as const;
  if (!toBoard) return command;
  const label = locatorLabel(quote.locator);
  const object: Material = {
    id: newId(),
    kind: 'excerpt',
    role: 'Quotation',
    title: `${revision.title} · ${label}`,
    body: quote.text,
    sourceId: revision.sourceId,
    locator: label,
    evidence: { revisionId: revision.id, selector: quote.locator, selectedText: quote.text, mode: 'quotation' },
  };
  const sourceCard = document.placements.find((placement) => placement.objectId === revision.sourceId);
  const position = sourceCard === undefined ? { x: 0, y: 0 } : { x: sourceCard.x + sourceCard.w + BESIDE_SOURCE_GAP, y: sourceCard.y };
  const placement = { id: newId(), objectId: object.id, ...position, ...EXCERPT_SIZE, rotation: 0 };
  return { ...command, object, placement };
}
