/**
 * What a section does to the cards and sections around it: a frame carries
 * what lies entirely inside it, a frame turns into a column of its cards, and
 * a duplicated column finds room beside the original.
 */

import { COLUMN_MIN_WIDTH_UNITS, type Id, type Section } from '../model/document';
import { type Bounds, type Point, boundsWithin, rectBounds, rotatedBounds } from './geometry';
import { membershipKey, visiblePlacements } from './groups';
import {
  type CanvasBoard,
  columnMemberIds,
  isColumn,
  isLoose,
  isTrashed,
  kColumnDuplicateClearanceUnits,
  kColumnDuplicateSpacingUnits,
  kSectionMinHeightUnits,
  kSectionMinWidthUnits,
  layoutColumns,
  orderForColumn,
} from './layout';

function moved<T extends { readonly x: number; readonly y: number }>(record: T, dx: number, dy: number): T {
  return { ...record, x: record.x + dx, y: record.y + dy };
}

/** Sections smaller than the frame, inside it as drawn, other than the frame itself. */
function carriedSections(laidOut: CanvasBoard, frame: Section): Set<number> {
  const frameBounds = rectBounds(frame);
  const carried = new Set<number>();
  (laidOut.sections ?? []).forEach((section, index) => {
    const smaller = section.w < frame.w || section.h < frame.h;
    if (section.id !== frame.id && smaller && boundsWithin(rectBounds(section), frameBounds)) carried.add(index);
  });
  return carried;
}

/**
 * Ids of the placements the frame carries: loose drawn cards inside it, and
 * whole groups and stacks whose drawn members are all inside it.
 */
function carriedPlacements(
  board: CanvasBoard,
  laidOut: CanvasBoard,
  frame: Section,
  expandedStacks: readonly Id[],
): Set<Id> {
  const frameBounds = rectBounds(frame);
  const visible = visiblePlacements(laidOut, expandedStacks);
  const inside = new Set(
    visible.filter((placement) => boundsWithin(rotatedBounds(placement), frameBounds)).map((placement) => placement.id),
  );
  const outsideKeys = new Set(
    visible.filter((placement) => !inside.has(placement.id)).flatMap((placement) => membershipKey(placement) ?? []),
  );
  const members = columnMemberIds(board);
  const carriedKeys = new Set<string>();
  const carried = new Set<Id>();
  for (const placement of visible) {
    if (members.has(placement.id) || !inside.has(placement.id)) continue;
    const key = membershipKey(placement);
    if (key === undefined) carried.add(placement.id);
    else if (!outsideKeys.has(key)) carriedKeys.add(key);
  }
  for (const placement of board.placements) {
    const key = membershipKey(placement);
    if (key !== undefined && carriedKeys.has(key)) carried.add(placement.id);
  }
  return carried;
}

/**
 * The board with what lies inside `oldSection` moved by the displacement from
 * `oldSection` to `newSection`. Column members follow their column through
 * the layout, so their stored geometry stays as it is.
 */
export function moveSectionContents<B extends CanvasBoard>(
  board: B,
  oldSection: Section,
  newSection: Section,
  expandedStacks: readonly Id[] = [],
): B {
  const dx = newSection.x - oldSection.x;
  const dy = newSection.y - oldSection.y;
  if (dx === 0 && dy === 0) return board;
  const laidOut = layoutColumns(board);
  const sectionIndexes = carriedSections(laidOut, oldSection);
  const placementIds = carriedPlacements(board, laidOut, oldSection, expandedStacks);
  if (sectionIndexes.size === 0 && placementIds.size === 0) return board;
  const sections = board.sections?.map((section, index) =>
    sectionIndexes.has(index) ? moved(section, dx, dy) : section,
  );
  const placements = board.placements.map((placement) =>
    placementIds.has(placement.id) ? moved(placement, dx, dy) : placement,
  );
  return {
    ...board,
    placements: placementIds.size === 0 ? board.placements : placements,
    sections: sectionIndexes.size === 0 ? board.sections : sections,
  };
}

/**
 * The column a frame becomes: at least the minimum column width, holding in
 * reading order the loose cards (in no group, stack or column, not in the
 * Trash) that lie entirely inside it. None for a missing frame or a column.
 */
export function columnFromFrame(board: CanvasBoard, sectionId: Id): Section | undefined {
  const frame = (board.sections ?? []).find((section) => section.id === sectionId);
  if (frame === undefined || isColumn(frame)) return undefined;
  const frameBounds = rectBounds(frame);
  const members = columnMemberIds(board);
  const inside = layoutColumns(board)
    .placements.filter(
      (placement) =>
        isLoose(placement) &&
        !members.has(placement.id) &&
        !isTrashed(board, placement.objectId) &&
        boundsWithin(rotatedBounds(placement), frameBounds),
    )
    .map((placement) => placement.id);
  return {
    ...frame,
    w: Math.max(COLUMN_MIN_WIDTH_UNITS, frame.w),
    layout: 'vertical',
    children: orderForColumn(board, inside),
  };
}

function overlapsBand(bounds: Bounds, top: number, bottom: number): boolean {
  return bounds.top < bottom && bounds.bottom > top;
}

/**
 * Where a copy of the column goes: the duplicate spacing right of it, and
 * further right past each drawn card or section in the column's vertical band
 * that would come within the clearance of the copy, checked from left to
 * right. None for a missing column.
 */
export function duplicateColumnX(board: CanvasBoard, columnId: Id): number | undefined {
  const laidOut = layoutColumns(board);
  const column = (laidOut.sections ?? []).find((section) => section.id === columnId && isColumn(section));
  if (column === undefined) return undefined;
  const top = column.y;
  const bottom = column.y + column.h;
  const items = [
    ...visiblePlacements(laidOut).map(rotatedBounds),
    ...(laidOut.sections ?? []).map(rectBounds),
  ]
    .filter((bounds) => overlapsBand(bounds, top, bottom))
    .sort((a, b) => a.left - b.left);
  let x = column.x + column.w + kColumnDuplicateSpacingUnits;
  for (const item of items) {
    const spanLeft = x - kColumnDuplicateClearanceUnits;
    const spanRight = x + column.w + kColumnDuplicateClearanceUnits;
    if (item.left < spanRight && item.right > spanLeft) x = item.right + kColumnDuplicateSpacingUnits;
  }
  return x;
}

/** Arrow keys move a section by this much, or by the large step with Shift. */
export const kSectionNudgeUnits = 1;
export const kSectionLargeNudgeUnits = 10;
/** Arrow keys change a column's width by this much, or by the large step with Shift. */
export const kColumnWidthStepUnits = 8;
export const kColumnLargeWidthStepUnits = 24;
/** The longest section or column title. */
export const kSectionTitleMaxLength = 100;

export type SectionKindWord = 'column' | 'section';

export function sectionKindWord(section: Section): SectionKindWord {
  return isColumn(section) ? 'column' : 'section';
}

export function movedSection(section: Section, dx: number, dy: number): Section {
  return { ...section, x: section.x + dx, y: section.y + dy };
}

/** A resize by a world displacement: a column changes only its width, a frame both sides, each above its minimum. */
export function resizedSection(section: Section, dx: number, dy: number): Section {
  if (isColumn(section)) return { ...section, w: Math.max(COLUMN_MIN_WIDTH_UNITS, section.w + dx) };
  return {
    ...section,
    w: Math.max(kSectionMinWidthUnits, section.w + dx),
    h: Math.max(kSectionMinHeightUnits, section.h + dy),
  };
}

const ARROW_STEPS: Readonly<Record<string, Point>> = {
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
};

/** The section an arrow key on its move button leaves, or none for other keys. */
export function nudgedSection(section: Section, key: string, largeStep: boolean): Section | undefined {
  const step = ARROW_STEPS[key];
  if (step === undefined) return undefined;
  const distance = largeStep ? kSectionLargeNudgeUnits : kSectionNudgeUnits;
  return movedSection(section, step.x * distance, step.y * distance);
}

/** The column a Left or Right key on its resize handle leaves, or none for other keys and for frames. */
export function keyResizedColumn(section: Section, key: string, largeStep: boolean): Section | undefined {
  if (!isColumn(section) || (key !== 'ArrowLeft' && key !== 'ArrowRight')) return undefined;
  const step = largeStep ? kColumnLargeWidthStepUnits : kColumnWidthStepUnits;
  return resizedSection(section, key === 'ArrowLeft' ? -step : step, 0);
}

/** The title a finished edit stores: trimmed, the kind's name when empty; none when nothing changed. */
export function editedSectionTitle(section: Section, draft: string): string | undefined {
  const trimmed = draft.trim().slice(0, kSectionTitleMaxLength);
  const title = trimmed === '' ? (isColumn(section) ? 'Column' : 'Section') : trimmed;
  return title === section.title ? undefined : title;
}
