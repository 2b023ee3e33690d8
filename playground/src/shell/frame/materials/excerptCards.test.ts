import { describe, expect, it } from 'vitest';
import type { WorkspaceDocument } from '../../../model/document';
import type { Material, PdfSelector, SourceRevision } from '../../../model/material';
import { CommandReducer } from '../../../model/reducer';
import { excerptCard } from './excerptCards';

const HASH = 'f'.repeat(64);
const revision: SourceRevision = { id: 'rev', sourceId: 'pdf', title: 'Survey', capturedAt: '2026-01-02T10:00:00Z', kind: 'pdf', mediaHash: HASH, mediaType: 'application/pdf' };
const source = { id: 'pdf', kind: 'pdf', title: 'Survey', mediaHash: HASH, mediaType: 'application/pdf', activeRevisionId: 'rev' } as Material;
const selector: PdfSelector = { kind: 'pdf', page: 1, rects: [{ x: 0.1, y: 0.2, w: 0.3, h: 0.02 }], offsets: { start: 0, end: 12 } };

function board(placements: WorkspaceDocument['placements']): WorkspaceDocument {
  return { version: 1, boardTitle: 'Estuary', objects: { pdf: source }, sourceRevisions: { rev: revision }, placements, edges: [] } as unknown as WorkspaceDocument;
}

describe('a PDF passage extracted to the board', () => {
  let counter = 0;
  const ids = () => `id-${(counter += 1)}`;

  it('becomes a quotation card to the right of the source card, at its top', () => {
    const shown = board([{ id: 'p-pdf', objectId: 'pdf', x: 100, y: 50, w: 320, h: 240, rotation: 0 }]);
    const { object, placement } = excerptCard(shown, revision, selector, 'A grey heron', ids);
    expect(object).toMatchObject({ kind: 'excerpt', role: 'Quotation', title: 'Survey · Page 2', body: 'A grey heron', sourceId: 'pdf', locator: 'Page 2' });
    expect(placement).toMatchObject({ x: 452, y: 50, w: 340, h: 205, rotation: 0, objectId: object.id });
    const saved = CommandReducer(shown, { type: 'saveExcerpt', object, placement });
    expect(saved).not.toBe(shown);
    expect(saved.placements.map((each) => each.objectId)).toContain(object.id);
  });
});
