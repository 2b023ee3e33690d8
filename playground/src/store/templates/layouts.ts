// The layout styles the catalog draws its boards in, so each template names
// only its cards and the geometry stays consistent across the catalog.

import type { ChildReference, TemplateCard, TemplateEdge, TemplateLayout, TemplateSection } from './types';

/** A card before it is placed: size defaults to a note's. */
export type CardSpec = Omit<TemplateCard, 'x' | 'y' | 'w' | 'h' | 'kind'> & {
  readonly kind?: TemplateCard['kind'];
  readonly w?: number;
  readonly h?: number;
};

const NOTE_W = 300;
const NOTE_H = 216;

function placed(spec: CardSpec, x: number, y: number, w = spec.w ?? NOTE_W, h = spec.h ?? NOTE_H): TemplateCard {
  return { ...spec, kind: spec.kind ?? 'note', x, y, w, h };
}

export interface ColumnSpec {
  readonly key: string;
  readonly title: string;
  readonly tone?: string;
  readonly cards: readonly CardSpec[];
}

const COLUMN_W = 348;
const COLUMN_STEP = 360;
const COLUMN_CARD_INSET = 24;
const COLUMN_CARD_TOP = 46;
const COLUMN_CARD_STEP = 238;
const COLUMN_FOOT = 53;

/** Plain sections side by side, cards stacked in each; only a column's first card takes its tone. */
export function columns(specs: readonly ColumnSpec[], edges: readonly TemplateEdge[] = []): TemplateLayout {
  const cards: TemplateCard[] = [];
  const sections: TemplateSection[] = [];
  specs.forEach((column, index) => {
    const x = index * COLUMN_STEP;
    column.cards.forEach((card, row) => {
      const tone = row === 0 && column.tone !== undefined ? { tone: column.tone } : {};
      cards.push(placed({ ...card, ...tone }, x + COLUMN_CARD_INSET, COLUMN_CARD_TOP + row * COLUMN_CARD_STEP, NOTE_W, NOTE_H));
    });
    sections.push({ key: column.key, title: column.title, x, y: 0, w: COLUMN_W, h: column.cards.length * COLUMN_CARD_STEP + COLUMN_FOOT });
  });
  return { cards, sections, ...(edges.length > 0 ? { edges } : {}) };
}

export interface ManagedColumnSpec extends ColumnSpec {
  readonly w?: number;
}

const MANAGED_W = 340;
const MANAGED_GAP = 38;
const MANAGED_H = 132;
const MANAGED_INSET = 14;
const MANAGED_TOP = 56;
const MANAGED_STEP = 19;
const MANAGED_TONES: readonly (string | undefined)[] = ['linen', undefined, 'mist', undefined, 'sage'];

/** Columns whose members the board keeps in order; `joined` links each column to the next. */
export function managedColumns(specs: readonly ManagedColumnSpec[], joined = false, extraEdges: readonly TemplateEdge[] = []): TemplateLayout {
  const cards: TemplateCard[] = [];
  const sections: TemplateSection[] = [];
  let x = 0;
  specs.forEach((column, index) => {
    const w = column.w ?? MANAGED_W;
    let y = MANAGED_TOP;
    for (const card of column.cards) {
      const size = { w: card.w ?? w - 2 * MANAGED_INSET, h: card.h ?? NOTE_H };
      cards.push(placed(card, x + MANAGED_INSET, y, size.w, size.h));
      y += size.h + MANAGED_STEP;
    }
    const tone = column.tone ?? MANAGED_TONES[index];
    sections.push({
      key: column.key,
      title: column.title,
      x,
      y: 0,
      w,
      h: MANAGED_H,
      ...(tone === undefined ? {} : { tone }),
      layout: 'vertical',
      children: column.cards.map((card) => card.key),
    });
    x += w + MANAGED_GAP;
  });
  const links: TemplateEdge[] = joined
    ? specs.slice(1).map((column, index) => ({ from: specs[index]!.key, to: column.key, fromSide: 'right', toSide: 'left' }))
    : [];
  const edges = [...links, ...extraEdges];
  return { cards, sections, ...(edges.length > 0 ? { edges } : {}) };
}

const PREMISE = { w: 410, h: 174 };
const SEQUENCE_TOP = 205;
const SHOT_STEP = 336;
const FRAME = { w: 285, h: 180 };
const DIRECTION = { w: 285, h: 217 };
const FRAME_TONES = ['clay', 'mist', 'iris'] as const;
export const FRAME_PROMPT = 'Place a sketch or still above the shot notes.';

export interface ShotSpec {
  readonly frameExample: string;
  readonly direction: string;
  readonly directionExample: string;
}

/** A premise above a section of shots, each a frame grouped with its direction. */
export function sequence(premise: CardSpec, shots: readonly ShotSpec[]): TemplateLayout {
  const cards: TemplateCard[] = [placed({ ...premise, kind: 'document' }, 0, 0, PREMISE.w, PREMISE.h)];
  shots.forEach((shot, index) => {
    const x = COLUMN_CARD_INSET + index * SHOT_STEP;
    const group = `shot-${index + 1}`;
    cards.push(
      placed({ key: `frame-${index + 1}`, title: `Shot ${index + 1}`, body: FRAME_PROMPT, example: shot.frameExample, tone: FRAME_TONES[index % 3]!, group }, x, SEQUENCE_TOP + 46, FRAME.w, FRAME.h),
      placed({ key: `direction-${index + 1}`, title: 'Direction', body: shot.direction, example: shot.directionExample, group }, x, SEQUENCE_TOP + 46 + FRAME.h + 12, DIRECTION.w, DIRECTION.h),
    );
  });
  const sections: TemplateSection[] = [
    { key: 'sequence', title: 'Sequence', x: 0, y: SEQUENCE_TOP, w: shots.length * SHOT_STEP + 2 * COLUMN_CARD_INSET - (SHOT_STEP - FRAME.w), h: 46 + FRAME.h + 12 + DIRECTION.h + 29 },
  ];
  return { cards, sections };
}

const VISUAL = { w: 847, h: 557 };
const HERO = { w: 465, h: 263 };
const REFERENCE_H = 203;
const GAP = 19;

/** One "Visual direction" section: a hero, one reference under it and the rest in a right-hand column. */
export function visualDirection(hero: CardSpec, references: readonly CardSpec[], extra: readonly TemplateCard[] = []): TemplateLayout {
  const left = COLUMN_CARD_INSET;
  const top = COLUMN_CARD_TOP;
  const rightX = left + HERO.w + GAP;
  const rightW = VISUAL.w - rightX - COLUMN_CARD_INSET;
  const cards: TemplateCard[] = [placed(hero, left, top, HERO.w, HERO.h)];
  references.forEach((reference, index) => {
    if (index === 0) cards.push(placed(reference, left, top + HERO.h + GAP, HERO.w, REFERENCE_H));
    else cards.push(placed(reference, rightX, top + (index - 1) * (REFERENCE_H + GAP), rightW, REFERENCE_H));
  });
  return { cards: [...cards, ...extra], sections: [{ key: 'visual', title: 'Visual direction', x: 0, y: 0, ...VISUAL }] };
}

export interface BranchSpec {
  readonly card: CardSpec;
  readonly leaves: readonly CardSpec[];
}

const TOPIC_W = 252;
const BRANCH = { w: 238, h: 208 };
const LEAF = { w: 258, h: 199 };
const MAP_GAP = 100;
const MAP_ROW = 240;

/** A central topic with branches to its left and right, each with leaves further out. */
export function mindMap(topic: CardSpec, left: readonly BranchSpec[], right: readonly BranchSpec[]): TemplateLayout {
  const cards: TemplateCard[] = [placed({ ...topic, tone: 'ochre' }, 0, 0, TOPIC_W, NOTE_H)];
  const edges: TemplateEdge[] = [];
  const side = (branches: readonly BranchSpec[], toward: -1 | 1) => {
    branches.forEach((branch, row) => {
      const y = (row - (branches.length - 1) / 2) * MAP_ROW + (NOTE_H - BRANCH.h) / 2;
      const branchX = toward > 0 ? TOPIC_W + MAP_GAP : -MAP_GAP - BRANCH.w;
      cards.push(placed(branch.card, branchX, y, BRANCH.w, BRANCH.h));
      const facing = toward > 0 ? { fromSide: 'right', toSide: 'left' } as const : { fromSide: 'left', toSide: 'right' } as const;
      edges.push({ from: topic.key, to: branch.card.key, ...facing });
      branch.leaves.forEach((leaf, index) => {
        const leafX = toward > 0 ? branchX + BRANCH.w + MAP_GAP : branchX - MAP_GAP - LEAF.w;
        const leafY = y + (index - (branch.leaves.length - 1) / 2) * (LEAF.h + GAP);
        cards.push(placed(leaf, leafX, leafY, LEAF.w, LEAF.h));
        edges.push({ from: branch.card.key, to: leaf.key, ...facing });
      });
    });
  };
  side(left, -1);
  side(right, 1);
  return { cards, edges };
}

const BRIEF = { w: 461, h: 249 };
const FOCUS = { w: 461, h: 212 };
const LINK = { w: 246, h: 173 };
const LINK_TONES = ['mist', 'iris', 'linen', 'iris', 'linen', 'mist'] as const;

/** A kit's main board: the brief, the focus below it and a link card per child in two columns. */
export function kitBoard(brief: CardSpec, focus: CardSpec, children: readonly ChildReference[], linkBodies: readonly string[]): TemplateLayout {
  const sectionX = BRIEF.w + 48;
  const rows = Math.ceil(children.length / 2);
  const cards: TemplateCard[] = [
    placed({ ...brief, kind: 'document' }, 0, 0, BRIEF.w, BRIEF.h),
    placed({ ...focus, tone: 'ochre' }, 0, BRIEF.h + 24, FOCUS.w, FOCUS.h),
    ...children.map((child, index) =>
      placed(
        { key: `link-${child.key}`, title: child.title, kind: 'board', target: child.key, tone: LINK_TONES[index % LINK_TONES.length]!, ...(linkBodies[index] === undefined ? {} : { body: linkBodies[index] }) },
        sectionX + COLUMN_CARD_INSET + (index % 2) * (LINK.w + COLUMN_CARD_INSET),
        COLUMN_CARD_TOP + Math.floor(index / 2) * (LINK.h + COLUMN_CARD_INSET),
        LINK.w,
        LINK.h,
      ),
    ),
  ];
  const sections: TemplateSection[] = [
    { key: 'working', title: 'Working boards', x: sectionX, y: 0, w: 3 * COLUMN_CARD_INSET + 2 * LINK.w, h: COLUMN_CARD_TOP + rows * (LINK.h + COLUMN_CARD_INSET) + 29 },
  ];
  return { cards, sections };
}

/** Cards laid one by one where they are given, for collages. */
export function freeLayout(cards: readonly TemplateCard[], edges: readonly TemplateEdge[] = []): TemplateLayout {
  return { cards, ...(edges.length > 0 ? { edges } : {}) };
}
