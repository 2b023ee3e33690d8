// The shape of a board template as the catalog writes it. Everything here is
// plain data, checked once when the front end loads.

export const PROJECT_TYPE_LABELS = {
  film: 'Film & video',
  content: 'Content creation',
  photo: 'Photography',
  writing: 'Writing & storytelling',
  design: 'Design & branding',
  research: 'Research & ideas',
  planning: 'Planning',
} as const;
export type ProjectType = keyof typeof PROJECT_TYPE_LABELS;

export const TECHNIQUE_LABELS = {
  research: 'Research',
  plan: 'Planning',
  storyboard: 'Storyboarding',
  mood: 'Moodboarding',
  script: 'Writing & scripting',
  map: 'Mind mapping',
  brainstorm: 'Brainstorming',
  naming: 'Naming',
} as const;
export type Technique = keyof typeof TECHNIQUE_LABELS;

export type ExampleImageKey = 'workshop' | 'desk' | 'ceramics';

export type CardKind = 'note' | 'document' | 'board' | 'image' | 'file' | 'source' | 'checklist' | 'swatch';
export type Side = 'left' | 'right' | 'top' | 'bottom';

export interface TemplateCard {
  readonly key: string;
  readonly title: string;
  readonly kind: CardKind;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  /** The prompt. */
  readonly body?: string;
  /** A fictional answer used instead of the prompt in example mode. */
  readonly example?: string;
  readonly tone?: string;
  /** Board cards: the child board they open. */
  readonly target?: string;
  readonly group?: string;
  readonly items?: readonly string[];
  readonly color?: string;
  readonly slot?: true;
  readonly rotation?: number;
  readonly exampleMedia?: ExampleImageKey;
}

export interface TemplateSection {
  readonly key: string;
  readonly title: string;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  readonly tone?: string;
  /** A managed column, whose members are the card keys in `children`, in order. */
  readonly layout?: 'vertical';
  readonly children?: readonly string[];
}

export interface TemplateEdge {
  readonly from: string;
  readonly to: string;
  readonly label?: string;
  readonly fromSide?: Side;
  readonly toSide?: Side;
}

export interface TemplateLayout {
  readonly cards: readonly TemplateCard[];
  readonly sections?: readonly TemplateSection[];
  readonly edges?: readonly TemplateEdge[];
}

export interface ChildReference {
  readonly key: string;
  readonly id: string;
  readonly version: number;
  readonly title: string;
}

/** In example mode the `from` card's text links to the `to` card's material. */
export interface ExampleLink {
  readonly fromBoard: string;
  readonly toBoard: string;
  readonly from: string;
  readonly to: string;
  readonly label: string;
}

export interface TemplateEntry {
  readonly schemaVersion: 1 | 2;
  readonly id: string;
  readonly version: number;
  readonly kind: 'recipe' | 'kit';
  readonly title: string;
  readonly description: string;
  readonly categories: readonly ProjectType[];
  readonly techniques: readonly Technique[];
  readonly featured?: true;
  /** Only ever made as a kit's child. */
  readonly hidden?: true;
  readonly children?: readonly ChildReference[];
  readonly layout: TemplateLayout;
  readonly exampleLinks?: readonly ExampleLink[];
}
