// Builders for the action tests: a board document from cards, and the
// window's facts around it with ids that count up from "id-1".

import type { TestCard } from '../../board/testing';
import type { Edge, Id, Section, WorkspaceDocument } from '../../model/document';
import { buildDocument, byId } from '../../model/testing';
import type { BoardActionContext } from './boardActions';

export const TEST_TRASHED_AT = '2024-05-01T10:00:00.000Z';

export interface ActionBoardInput {
  readonly cards?: readonly TestCard[];
  readonly sections?: readonly Section[];
  readonly edges?: readonly Edge[];
  /** Ids of cards whose materials are in the Trash. */
  readonly trashed?: readonly Id[];
  readonly boardTitle?: string;
}

/** A version-2 document whose current board holds the cards. */
export function buildActionBoard({ cards = [], sections, edges = [], trashed = [], boardTitle }: ActionBoardInput = {}): WorkspaceDocument {
  return buildDocument({
    version: 2,
    placements: cards.map((card) => card.placement),
    objects: byId(...cards.map((card) => card.material)),
    edges: [...edges],
    ...(boardTitle === undefined ? {} : { boardTitle }),
    ...(sections === undefined ? {} : { sections: [...sections] }),
    ...(trashed.length === 0 ? {} : { trash: Object.fromEntries(trashed.map((id) => [id, TEST_TRASHED_AT])) }),
  });
}

/** The board at zoom 1 with its origin at the top-left of a 1000 × 800 canvas, nothing selected. */
export function buildActionContext(document: WorkspaceDocument, overrides: Partial<BoardActionContext> = {}): BoardActionContext {
  let counter = 0;
  return {
    document,
    selection: [],
    expanded: [],
    camera: { x: 0, y: 0, zoom: 1 },
    canvas: { width: 1000, height: 800 },
    newId: () => `id-${++counter}`,
    ...overrides,
  };
}
