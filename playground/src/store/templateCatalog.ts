// The board templates the front end carries: each a recipe that lays out one
// board of prompt cards, with fictional example answers to use instead.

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

export interface TemplateCard {
  readonly key: string;
  readonly title: string;
  readonly kind: 'note' | 'document';
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  /** The prompt. */
  readonly body: string;
  /** A fictional answer used in example mode. */
  readonly example: string;
  readonly tone?: string;
}

export interface TemplateSection {
  readonly key: string;
  readonly title: string;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

export interface TemplateEdge {
  readonly from: string;
  readonly to: string;
  readonly label?: string;
}

export interface TemplateEntry {
  readonly id: string;
  readonly version: number;
  readonly title: string;
  readonly description: string;
  readonly categories: readonly ProjectType[];
  readonly techniques: readonly Technique[];
  readonly featured?: true;
  readonly layout: {
    readonly cards: readonly TemplateCard[];
    readonly sections?: readonly TemplateSection[];
    readonly edges?: readonly TemplateEdge[];
  };
}

const NOTE = { w: 300, h: 216 } as const;
const BRANCH = { w: 238, h: 208 } as const;

export const TEMPLATE_CATALOG: readonly TemplateEntry[] = [
  {
    id: 'mind-map',
    version: 1,
    title: 'Mind Map',
    description: 'Start from one central question and branch out into themes, then into the ideas each theme holds.',
    categories: ['research', 'planning'],
    techniques: ['map', 'brainstorm'],
    featured: true,
    layout: {
      cards: [
        { key: 'topic', title: 'Central topic', kind: 'note', x: 0, y: 0, w: 252, h: 216, tone: 'ochre', body: 'Name the question or idea at the centre of this map.', example: 'How could a small town repair café reach more neighbours?' },
        { key: 'left', title: 'Theme', kind: 'note', x: -338, y: 4, ...BRANCH, body: 'One theme that grows from the centre.', example: 'Word of mouth' },
        { key: 'right', title: 'Theme', kind: 'note', x: 352, y: 4, ...BRANCH, body: 'Another theme that grows from the centre.', example: 'Opening hours' },
        { key: 'left-leaf', title: 'Idea', kind: 'note', x: -696, y: 8, w: 258, h: 199, body: 'A concrete idea under this theme.', example: 'Postcards left with every repaired item' },
        { key: 'right-leaf', title: 'Idea', kind: 'note', x: 690, y: 8, w: 258, h: 199, body: 'A concrete idea under this theme.', example: 'A Saturday morning session once a month' },
      ],
      edges: [
        { from: 'topic', to: 'left' },
        { from: 'topic', to: 'right' },
        { from: 'left', to: 'left-leaf' },
        { from: 'right', to: 'right-leaf' },
      ],
    },
  },
  {
    id: 'storyboard',
    version: 1,
    title: 'Storyboard',
    description: 'A premise above a sequence of shots, each with a frame for a sketch or still and notes on its direction.',
    categories: ['film', 'content', 'writing'],
    techniques: ['storyboard'],
    featured: true,
    layout: {
      cards: [
        { key: 'premise', title: 'Premise', kind: 'document', x: 0, y: 0, w: 410, h: 174, body: 'What happens in this sequence, and why it matters.', example: 'A repairer opens the workshop at dawn and finds a stranger waiting with a broken lamp.' },
        { key: 'frame-1', title: 'Shot 1', kind: 'note', x: 24, y: 251, w: 285, h: 180, tone: 'clay', body: 'Place a sketch or still above the shot notes.', example: 'Wide: the workshop door, first light.' },
        { key: 'direction-1', title: 'Direction', kind: 'note', x: 24, y: 443, w: 285, h: 217, body: 'Framing, movement and sound for this shot.', example: 'Static frame, birdsong, the key turning.' },
        { key: 'frame-2', title: 'Shot 2', kind: 'note', x: 360, y: 251, w: 285, h: 180, tone: 'mist', body: 'Place a sketch or still above the shot notes.', example: 'Close: the lamp in the stranger’s hands.' },
        { key: 'direction-2', title: 'Direction', kind: 'note', x: 360, y: 443, w: 285, h: 217, body: 'Framing, movement and sound for this shot.', example: 'Handheld, slow push in, no dialogue.' },
      ],
      sections: [{ key: 'sequence', title: 'Sequence', x: 0, y: 205, w: 672, h: 480 }],
    },
  },
  {
    id: 'second-brain',
    version: 1,
    title: 'Second Brain',
    description: 'Collect what you read and hear, distil it into notes of your own, and keep open questions in sight.',
    categories: ['research', 'writing'],
    techniques: ['research', 'map'],
    layout: {
      cards: [
        { key: 'capture', title: 'Captured', kind: 'note', x: 24, y: 46, ...NOTE, tone: 'linen', body: 'Something worth keeping, as you found it.', example: 'Talk notes: “Most things fail at the joints.”' },
        { key: 'distil', title: 'Distilled', kind: 'note', x: 384, y: 46, ...NOTE, tone: 'mist', body: 'The same idea in your own words.', example: 'Repairs start where parts meet: check joints first.' },
        { key: 'question', title: 'Open question', kind: 'note', x: 744, y: 46, ...NOTE, tone: 'sage', body: 'What you do not know yet.', example: 'Which joints fail first in flat-pack furniture?' },
      ],
      sections: [
        { key: 'inbox', title: 'Capture', x: 0, y: 0, w: 348, h: 315 },
        { key: 'notes', title: 'Distil', x: 360, y: 0, w: 348, h: 315 },
        { key: 'questions', title: 'Questions', x: 720, y: 0, w: 348, h: 315 },
      ],
      edges: [{ from: 'capture', to: 'distil', label: 'Becomes' }],
    },
  },
];
