// Passages taken from a source onto the board shown: a quotation excerpt card
// beside the source's own card, and, for a transcript quote, the quote kept
// as a highlight of the recording as well.

import type { Id, WorkspaceDocument } from '../../../model/document';
import { locatorLabel, type EvidenceSelector, type Material, type SourceRevision } from '../../../model/material';
import type { Placement } from '../../../model/document';
import type { Command } from '../../../model/reducer';
import type { TranscriptQuoteResult } from './transcriptRows';

const QUOTE_LABEL = 'Quote';
const EXCERPT_SIZE = { w: 340, h: 205 };
const BESIDE_SOURCE_GAP = 32;

/** A quotation card of `text` at `selector`, beside the source's card on the board shown. */
export function excerptCard(
  document: WorkspaceDocument,
  revision: SourceRevision,
  selector: EvidenceSelector,
  text: string,
  newId: () => Id,
): { object: Material; placement: Placement } {
  const label = locatorLabel(selector);
  const object: Material = {
    id: newId(),
    kind: 'excerpt',
    role: 'Quotation',
    title: `${revision.title} · ${label}`,
    body: text,
    sourceId: revision.sourceId,
    locator: label,
    evidence: { revisionId: revision.id, selector, selectedText: text, mode: 'quotation' },
  };
  const sourceCard = document.placements.find((placement) => placement.objectId === revision.sourceId);
  const position = sourceCard === undefined ? { x: 0, y: 0 } : { x: sourceCard.x + sourceCard.w + BESIDE_SOURCE_GAP, y: sourceCard.y };
  return { object, placement: { id: newId(), objectId: object.id, ...position, ...EXCERPT_SIZE, rotation: 0 } };
}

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
  return toBoard ? { ...command, ...excerptCard(document, revision, quote.locator, quote.text, newId) } : command;
}
