// A passage taken from a source onto the board shown: a quotation excerpt
// card at the place the window chose for it.

import type { Point } from '../../../board/geometry';
import type { Id, Placement } from '../../../model/document';
import { locatorLabel, type EvidenceSelector, type Material, type SourceRevision } from '../../../model/material';

const EXCERPT_SIZE = { w: 340, h: 205 };

/** A quotation card of `text` at `selector`, with its corner at `at`. */
export function excerptCard(revision: SourceRevision, selector: EvidenceSelector, text: string, at: Point, newId: () => Id): { object: Material; placement: Placement } {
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
  return { object, placement: { id: newId(), objectId: object.id, x: at.x, y: at.y, ...EXCERPT_SIZE, rotation: 0 } };
}
