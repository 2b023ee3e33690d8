/**
 * Building blocks for starting boards: card presets with the sizes new
 * boards use, and a row of columns laid out the way the canvas lays out
 * columns, so that a board made from them looks as if it had been arranged
 * by hand.
 */

import type { EdgeSide, Id, Section } from '../model/document';
import type { MaterialKind } from '../model/material';
import { kColumnContentTopUnits, kColumnEmptyHeightUnits, kColumnPaddingUnits } from './layout';

/** A card of a starting board, named by a key the board's maker turns into ids. */
export interface CardPreset {
  readonly key: Id;
  readonly kind: MaterialKind;
  readonly w: number;
  readonly h: number;
  readonly x?: number;
  readonly y?: number;
  readonly slot?: boolean;
  readonly tone?: string;
  readonly [field: string]: unknown;
}

export interface EdgePreset {
  readonly from: Id;
  readonly to: Id;
  readonly fromSide: EdgeSide;
  readonly toSide: EdgeSide;
  readonly [field: string]: unknown;
}

export interface ColumnRecipe {
  readonly key: Id;
  readonly title: string;
  readonly cards: readonly CardPreset[];
  /** Defaults to the standard column width. */
  readonly width?: number;
}

export interface ColumnRow {
  readonly cards: CardPreset[];
  readonly sections: Section[];
  readonly edges: EdgePreset[];
  /** Where the next column would start. */
  readonly x: number;
}

export const kRecipeColumnWidthUnits = 340;
/** Horizontal space between neighbouring columns of a row. */
const kRecipeColumnSpacingUnits = 38;
/** Each card of a template column starts this much lower than the one before it. */
const kRecipeCardStepUnits = 19;
/** Tones of the columns of a row in turn; columns past the end have none. */
const kRecipeColumnTones: readonly (string | undefined)[] = ['linen', undefined, 'mist', undefined, 'sage', undefined];

type Overrides = Partial<CardPreset> & { readonly key: Id };

/** Width and height, in world units, of each preset card. */
export const kCardPresetSizes = {
  note: { w: 310, h: 166 },
  imageSlot: { w: 310, h: 174 },
  checklist: { w: 310, h: 140 },
  fileSlot: { w: 310, h: 134 },
  boardLink: { w: 310, h: 153 },
  swatch: { w: 155, h: 97 },
} as const;

export function notePreset(overrides: Overrides): CardPreset {
  return { kind: 'note', ...kCardPresetSizes.note, ...overrides };
}

export function imageSlotPreset(overrides: Overrides): CardPreset {
  return { kind: 'image', slot: true, ...kCardPresetSizes.imageSlot, tone: 'linen', ...overrides };
}

export function checklistPreset(overrides: Overrides): CardPreset {
  return { kind: 'checklist', ...kCardPresetSizes.checklist, ...overrides };
}

export function fileSlotPreset(overrides: Overrides): CardPreset {
  return { kind: 'file', slot: true, ...kCardPresetSizes.fileSlot, ...overrides };
}

export function boardLinkPreset(overrides: Overrides): CardPreset {
  return { kind: 'board', ...kCardPresetSizes.boardLink, ...overrides };
}

export function swatchPreset(overrides: Overrides): CardPreset {
  return { kind: 'swatch', ...kCardPresetSizes.swatch, ...overrides };
}

export function edgePreset(from: Id, to: Id, overrides: Partial<EdgePreset> = {}): EdgePreset {
  return { from, to, fromSide: 'right', toSide: 'left', ...overrides };
}

/**
 * Columns side by side from x 0 at `top`, each holding its cards in order,
 * with the cards placed where the column will draw them to start with.
 */
export function columnRow(recipes: readonly ColumnRecipe[], top = 0): ColumnRow {
  const cards: CardPreset[] = [];
  const sections: Section[] = [];
  let x = 0;
  recipes.forEach((recipe, columnIndex) => {
    const width = recipe.width ?? kRecipeColumnWidthUnits;
    const tone = kRecipeColumnTones[columnIndex];
    sections.push({
      id: recipe.key,
      title: recipe.title,
      x,
      y: top,
      w: width,
      h: kColumnEmptyHeightUnits,
      layout: 'vertical',
      children: recipe.cards.map((card) => card.key),
      ...(tone === undefined ? {} : { tone }),
    });
    recipe.cards.forEach((card, cardIndex) => {
      cards.push({
        ...card,
        x: x + kColumnPaddingUnits,
        y: top + kColumnContentTopUnits + kRecipeCardStepUnits * cardIndex,
      });
    });
    x += width + kRecipeColumnSpacingUnits;
  });
  return { cards, sections, edges: [], x };
}

/** Edges joining each column of the row to the next, right side to left side. */
export function chainColumns(sections: readonly Section[]): EdgePreset[] {
  const edges: EdgePreset[] = [];
  for (let index = 1; index < sections.length; index += 1) {
    const from = sections[index - 1];
    const to = sections[index];
    if (from !== undefined && to !== undefined) edges.push(edgePreset(from.id, to.id));
  }
  return edges;
}
