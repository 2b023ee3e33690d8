// What the read-only board draws, worked out without the page: the board's
// columns laid out as the workspace window lays them out, the visible cards,
// the sections behind them and the connections between visible ends.

import { isDarkSurface, validAppearance } from '../../board/appearance';
import { displayEdges } from '../../board/connections';
import { visiblePlacements } from '../../board/groups';
import { canvasBoard, columnNodes, isColumn, layoutColumns, materialOf } from '../../board/layout';
import type { BoardAppearance, Edge, Id, Placement, Section, WorkspaceDocument } from '../../model/document';
import type { Material } from '../../model/material';

export const LINE_COLOR_ON_DARK = '#b1bcd0';
export const LINE_COLOR = '#718293';
export const LINE_WIDTH_PX = 1.5;
export const DOT_GAP = 23;
export const DOT_SIZE = 1;
export const DOT_COLOR = '#96826d50';

export interface SceneCard {
  readonly placement: Placement;
  readonly material: Material | undefined;
}

export interface SceneSection {
  readonly section: Section;
  readonly column: boolean;
}

export interface BoardScene {
  readonly boardId: Id;
  readonly cards: readonly SceneCard[];
  /** Plain sections first, then columns, so that columns draw above plain sections. */
  readonly sections: readonly SceneSection[];
  readonly edges: readonly Edge[];
  readonly appearance: BoardAppearance | undefined;
  readonly dark: boolean;
  readonly lineColor: string;
  readonly empty: boolean;
}

export function boardScene(document: WorkspaceDocument, boardId: Id): BoardScene | undefined {
  const board = canvasBoard(document, boardId);
  if (board === undefined) return undefined;
  const laid = layoutColumns(board);
  const visible = visiblePlacements(laid);
  const plain = (laid.sections ?? []).filter((section) => !isColumn(section)).map((section) => ({ section, column: false }));
  const columns = columnNodes(laid).map((section) => ({ section, column: true }));
  const appearance = validAppearance(laid.appearance);
  const dark = appearance !== undefined && isDarkSurface(appearance);
  return {
    boardId,
    cards: visible.map((placement) => ({ placement, material: materialOf(laid, placement) })),
    sections: [...plain, ...columns],
    edges: displayEdges(laid, visible),
    appearance,
    dark,
    lineColor: dark ? LINE_COLOR_ON_DARK : LINE_COLOR,
    empty: visible.length === 0 && (laid.sections ?? []).length === 0,
  };
}
