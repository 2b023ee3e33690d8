// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { layoutColumns } from '../../../board/layout';
import type { WorkspaceDocument } from '../../../model/document';
import type { PdfSelector } from '../../../model/material';
import { CommandReducer } from '../../../model/reducer';
import { buildColumn, buildDocument, buildMaterial, buildPlacement, buildRevision, byId } from '../../../model/testing';
import { EMPTY_UNDO_HISTORY, recordUndoStep, undo } from '../../../model/undo';
import { extractDestination, pdfExtractCommand, type BoardInView } from './pdfExtract';

const HASH = 'c'.repeat(64);
const pdf = buildMaterial('pdf', 'pdf', { title: 'Survey.pdf', mediaHash: HASH, mediaType: 'application/pdf', activeRevisionId: 'rev' });
const note = buildMaterial('note', 'note');
const revision = buildRevision('rev', 'pdf', { kind: 'pdf', title: 'Valley survey', mediaHash: HASH, mediaType: 'application/pdf', text: undefined });
const selector: PdfSelector = { kind: 'pdf', page: 2, rects: [{ x: 0.1, y: 0.4, w: 0.5, h: 0.02 }], offsets: { start: 3, end: 15 } };

/** A window of 1000 × 800 at zoom 1 with the board's origin in its corner: the centre is (500, 400). */
const VIEW: BoardInView = { camera: { x: 0, y: 0, zoom: 1 }, window: { width: 1000, height: 800 }, selection: [] };

function boardWith(overrides: Partial<WorkspaceDocument>): WorkspaceDocument {
  return buildDocument({ version: 2, boardTitle: 'Estuary', objects: byId(pdf, note), sourceRevisions: byId(revision), ...overrides });
}

describe('where an extracted PDF passage lands', () => {
  const cases: readonly [string, WorkspaceDocument, BoardInView, object][] = [
    [
      'beside the source card, level with its top',
      boardWith({ placements: [buildPlacement('p-pdf', 'pdf', { x: 100, y: 50, w: 320, h: 240 })] }),
      VIEW,
      { name: 'Estuary', point: { x: 452, y: 50 } },
    ],
    [
      'on an untitled board, named Board',
      boardWith({ boardTitle: '', placements: [buildPlacement('p-pdf', 'pdf', { x: 100, y: 50 })] }),
      VIEW,
      { name: 'Board', point: { x: 372, y: 50 } },
    ],
    [
      'without the source card, left of and above the window centre',
      boardWith({}),
      VIEW,
      { name: 'Estuary', point: { x: 335, y: 300 } },
    ],
    [
      'the window centre as the camera sees it',
      boardWith({}),
      { ...VIEW, camera: { x: -200, y: 100, zoom: 2 } },
      { point: { x: 185, y: 50 } },
    ],
    [
      // The area's top, 16 above the point, must clear the note's bottom at 600: three steps of 120.
      'below a card in the way, in whole steps',
      boardWith({ placements: [buildPlacement('p-note', 'note', { x: 400, y: 300, w: 200, h: 300 })] }),
      VIEW,
      { point: { x: 335, y: 660 } },
    ],
    [
      'below a second card met after passing the first',
      boardWith({
        placements: [buildPlacement('p-note', 'note', { x: 400, y: 300, w: 200, h: 300 }), buildPlacement('p-low', 'note', { x: 300, y: 1000, w: 100, h: 50 })],
      }),
      VIEW,
      { point: { x: 335, y: 1140 } },
    ],
    [
      'clear of a card that only touches the margin',
      boardWith({ placements: [buildPlacement('p-note', 'note', { x: 335 + 460 + 16, y: 300, w: 100, h: 100 })] }),
      VIEW,
      { point: { x: 335, y: 300 } },
    ],
  ];
  it.each(cases)('%s', (_name, document, view, expected) => {
    const destination = extractDestination(document, 'pdf', view);
    expect(destination).toMatchObject({ boardId: 'root', ...expected });
    expect(destination.sectionId).toBeUndefined();
  });

  it('passes cards in jumps that land where single steps of 120 would', () => {
    // The plain walk down, one step at a time, as the rule reads.
    const walk = (cards: readonly { x: number; y: number; w: number; h: number }[]) => {
      let y = 300;
      const blocked = () => cards.some((card) => 335 - 16 < card.x + card.w && card.x < 335 + 476 && y - 16 < card.y + card.h && card.y < y + 366);
      while (blocked()) y += 120;
      return y;
    };
    let seed = 7;
    const next = (range: number) => {
      seed = (seed * 48_271) % 2_147_483_647;
      return seed % range;
    };
    for (let board = 0; board < 200; board += 1) {
      const placements = Array.from({ length: 1 + next(8) }, (_, at) =>
        buildPlacement(`p-${at}`, 'note', { x: next(1200) - 200, y: next(2400), w: 20 + next(400), h: 20 + next(400) }),
      );
      expect(extractDestination(boardWith({ placements }), 'pdf', VIEW).point.y).toBe(walk(placements));
    }
  });

  it('goes into the column holding the source card, right after it', () => {
    const document = boardWith({
      placements: [buildPlacement('p-note', 'note'), buildPlacement('p-pdf', 'pdf'), buildPlacement('p-other', 'note')],
      sections: [buildColumn('reading', ['p-note', 'p-pdf', 'p-other'], { title: 'Reading' })],
    });
    const drawn = layoutColumns(document).placements.find((placement) => placement.id === 'p-pdf');
    expect(extractDestination(document, 'pdf', VIEW)).toEqual({
      boardId: 'root',
      name: 'Estuary / Reading',
      point: { x: (drawn?.x ?? NaN) + (drawn?.w ?? NaN) + 32, y: drawn?.y },
      sectionId: 'reading',
      sectionIndex: 2,
    });
  });

  it('without the source card, goes into the column of the first selected card found', () => {
    const document = boardWith({
      placements: [buildPlacement('p-note', 'note'), buildPlacement('p-loose', 'note', { x: 2000 })],
      sections: [buildColumn('reading', ['p-note'], { title: 'Reading' })],
    });
    const destination = extractDestination(document, 'pdf', { ...VIEW, selection: ['gone', 'p-note', 'p-loose'] });
    expect(destination).toMatchObject({ name: 'Estuary / Reading', point: { x: 335, y: 300 }, sectionId: 'reading', sectionIndex: 1 });
  });
});

describe('the quotation card of an extracted passage', () => {
  it('lands in the column as one undo step, quoting the passage with its page', () => {
    const document = boardWith({
      placements: [buildPlacement('p-pdf', 'pdf'), buildPlacement('p-note', 'note')],
      sections: [buildColumn('reading', ['p-pdf', 'p-note'], { title: 'Reading' })],
    });
    let counter = 0;
    const ids = () => `id-${(counter += 1)}`;
    const command = pdfExtractCommand(revision, selector, 'A grey heron', extractDestination(document, 'pdf', VIEW), ids);
    const saved = CommandReducer(document, command);
    const history = recordUndoStep(EMPTY_UNDO_HISTORY, document);

    expect(saved.objects[command.object.id]).toMatchObject({
      kind: 'excerpt',
      role: 'Quotation',
      title: 'Valley survey · Page 3',
      body: 'A grey heron',
      sourceId: 'pdf',
      locator: 'Page 3',
      evidence: { revisionId: 'rev', selector, selectedText: 'A grey heron', mode: 'quotation' },
    });
    expect(saved.placements.find((placement) => placement.objectId === command.object.id)).toMatchObject({ w: 340, h: 205, rotation: 0 });
    expect(saved.sections?.[0]?.children).toEqual(['p-pdf', command.placement.id, 'p-note']);
    expect(undo(history, saved)?.document).toBe(document);
  });

  it('lands loose at the point on a board without columns', () => {
    const document = boardWith({ placements: [buildPlacement('p-pdf', 'pdf', { x: 100, y: 50, w: 320, h: 240 })] });
    const command = pdfExtractCommand(revision, selector, 'A grey heron', extractDestination(document, 'pdf', VIEW));
    const saved = CommandReducer(document, command);
    expect(saved.placements.find((placement) => placement.objectId === command.object.id)).toMatchObject({ x: 452, y: 50, w: 340, h: 205 });
    expect(command.sectionId).toBeUndefined();
  });
});
