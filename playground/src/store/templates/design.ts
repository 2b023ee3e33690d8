// Design and branding templates. The fictional examples follow a small
// ceramics studio choosing its name and look, and the redesign of its shop.

import { child, hiddenRecipe, kit, recipe } from './entries';
import { columns, kitBoard, mindMap, visualDirection, type CardSpec } from './layouts';
import type { TemplateEntry } from './types';

const brandNaming: TemplateEntry[] = [
  recipe(
    'brand-naming',
    1,
    {
      title: 'Brand Naming',
      description: 'Brainstorm names from what the brand stands for, then shortlist and test the strongest candidates.',
      categories: ['design', 'writing'],
      techniques: ['naming', 'brainstorm'],
      featured: true,
    },
    mindMap(
      { key: 'essence', title: 'What the brand stands for', body: 'Three words for what the brand is.', example: 'Handmade, calm, useful.' },
      [
        { card: { key: 'words', title: 'Word pools', body: 'Words, sounds and images around the essence.', example: 'Kiln, glaze, clay, slow, table, hand.' }, leaves: [{ key: 'invented', title: 'Invented names', body: 'Made-up words built from the pools.', example: 'Glazeway, Kilnly.' }] },
      ],
      [
        { card: { key: 'shortlist', title: 'Shortlist', body: 'The names worth testing.', example: 'Slow Table, Hand & Kiln, Quiet Glaze.' }, leaves: [{ key: 'tests', title: 'Tests', body: 'Say it aloud, spell it, check the domain and trade marks.', example: '“Slow Table” is easy to say; the domain is free.' }] },
      ],
    ),
  ),
];

const BM = {
  hero: { key: 'hero', title: 'Brand image', body: 'The one picture that feels like the brand.', example: 'A cup on a bare table in morning light.' },
  type: { key: 'type', title: 'Type', body: 'Typefaces that fit, and ones that do not.', example: 'A quiet serif for the name; no script fonts.' },
  colour: { key: 'colour', title: 'Colour', body: 'The palette.', example: 'Oatmeal, graphite, one sea-glass accent.' },
  tone: { key: 'tone', title: 'Feel', body: 'How the brand should feel to someone who meets it.', example: 'Unhurried, warm, a little plain.' },
} satisfies Record<string, CardSpec>;

const brandMoodboard: TemplateEntry[] = [
  recipe(
    'brand-moodboard',
    1,
    {
      title: 'Brand Moodboard',
      description: 'Set the look and feel of a brand: one image that sums it up, with type, colour and feel around it.',
      categories: ['design', 'photo'],
      techniques: ['mood'],
    },
    visualDirection(BM.hero, [BM.type, BM.colour, BM.tone]),
  ),
];

const voice: TemplateEntry[] = [
  hiddenRecipe('voice', 1, 'Voice & messaging', 'How the brand speaks.', columns([
    { key: 'voice', title: 'Voice', tone: 'linen', cards: [
      { key: 'is', title: 'We are', body: 'Words that describe how the brand speaks.', example: 'Plain, warm, specific.' },
      { key: 'not', title: 'We are not', body: 'Words the brand avoids.', example: 'Precious, salesy, vague.' },
    ] },
    { key: 'messages', title: 'Messages', tone: 'mist', cards: [
      { key: 'line', title: 'One line', body: 'The brand in one sentence.', example: 'Cups and trays made slowly, for tables used every day.' },
    ] },
  ])),
];

const competitors: TemplateEntry[] = [
  hiddenRecipe('competitors', 1, 'Competitive references', 'Brands nearby and where yours stands apart.', columns([
    { key: 'others', title: 'Others', tone: 'linen', cards: [
      { key: 'first', title: 'Reference brand', body: 'A brand nearby: what it does well and badly.', example: 'A large studio with beautiful photos and slow delivery.' },
    ] },
    { key: 'gap', title: 'Our place', tone: 'mist', cards: [
      { key: 'difference', title: 'Where we differ', body: 'What only your brand offers.', example: 'Every piece is signed and repairable: we re-glaze chips.' },
    ] },
  ])),
];

const BRAND_CHILDREN = [
  child('naming', 'brand-naming', 1, 'Brand Naming'),
  child('moodboard', 'brand-moodboard', 1, 'Brand Moodboard'),
  child('voice', 'voice', 1, 'Voice & messaging'),
  child('references', 'competitors', 1, 'Competitive references'),
];

const brandStrategy: TemplateEntry[] = [
  kit(
    'brand-strategy',
    1,
    {
      title: 'Brand Strategy',
      description: 'Build a brand step by step: its name, its look, its voice and how it stands apart from others.',
      categories: ['design'],
      techniques: ['plan', 'naming', 'mood'],
    },
    BRAND_CHILDREN,
    kitBoard(
      { key: 'brief', title: 'Brand brief', body: 'Who the brand is for and what it promises.', example: 'A two-person ceramics studio selling everyday tableware online.' },
      { key: 'focus', title: 'Decision due', body: 'The next decision and its date.', example: 'Pick the name by the end of the month.' },
      BRAND_CHILDREN,
      [],
    ),
  ),
];

const DESIGN_CHILDREN = [
  child('research', 'design-research', 1, 'Research & questions'),
  child('flows', 'user-flows', 1, 'User flows'),
  child('references', 'visual-references', 1, 'Visual references'),
  child('tasks', 'task-plan', 1, 'Task plan'),
];

const designResearch: TemplateEntry[] = [
  hiddenRecipe('design-research', 1, 'Research & questions', 'What to learn from users before designing.', columns([
    { key: 'ask', title: 'Questions', tone: 'linen', cards: [
      { key: 'goal', title: 'Research goal', body: 'What you need to learn.', example: 'Why half the visitors leave at the basket.' },
      { key: 'questions', title: 'Questions to ask', body: 'Questions for users.', example: 'What made you stop? What did you expect to see?' },
    ] },
    { key: 'learned', title: 'Findings', tone: 'mist', cards: [
      { key: 'finding', title: 'Finding', body: 'What you heard, and from how many people.', example: 'Four of six wanted delivery costs before the basket.' },
    ] },
  ])),
];

const userFlows: TemplateEntry[] = [
  hiddenRecipe('user-flows', 1, 'User flows', 'The steps a user takes, in order.', {
    cards: [
      { key: 'start', title: 'Start', kind: 'note', x: 0, y: 0, w: 240, h: 160, tone: 'linen', body: 'Where the user begins.', example: 'Lands on a product page from a search.' },
      { key: 'choose', title: 'Choose', kind: 'note', x: 300, y: 0, w: 240, h: 160, body: 'The choice they make.', example: 'Picks a colour and adds to basket.' },
      { key: 'pay', title: 'Pay', kind: 'note', x: 600, y: 0, w: 240, h: 160, body: 'How they finish.', example: 'Sees delivery cost, pays with a card.' },
      { key: 'friction', title: 'Friction', kind: 'note', x: 300, y: 220, w: 240, h: 160, tone: 'clay', body: 'Where the flow breaks.', example: 'Delivery cost appears too late.' },
    ],
    edges: [
      { from: 'start', to: 'choose', label: 'Then', fromSide: 'right', toSide: 'left' },
      { from: 'choose', to: 'pay', label: 'Then', fromSide: 'right', toSide: 'left' },
      { from: 'choose', to: 'friction', fromSide: 'bottom', toSide: 'top' },
    ],
  }),
];

const visualReferences: TemplateEntry[] = [
  hiddenRecipe('visual-references', 1, 'Visual references', 'Interfaces and images to learn from.', visualDirection(
    { key: 'hero', title: 'Main reference', body: 'The reference closest to what you want.', example: 'A bakery shop with big photos and the price under each.' },
    [
      { key: 'layout', title: 'Layout', body: 'How pages are arranged.', example: 'Two columns, photos left, text right.' },
      { key: 'type', title: 'Type', body: 'Type and spacing.', example: 'Large headings, generous line height.' },
    ],
  )),
];

const taskPlan: TemplateEntry[] = [
  hiddenRecipe('task-plan', 1, 'Task plan', 'Tasks from to-do to done.', columns([
    { key: 'todo', title: 'To do', tone: 'linen', cards: [{ key: 'task', title: 'Task', body: 'One task, small enough to finish in a day.', example: 'Show delivery cost on the product page.' }] },
    { key: 'doing', title: 'Doing', tone: 'mist', cards: [{ key: 'current', title: 'In progress', body: 'What is being worked on now.', example: 'New basket layout.' }] },
    { key: 'done', title: 'Done', tone: 'sage', cards: [{ key: 'finished', title: 'Finished', body: 'What is done and checked.', example: 'User interviews written up.' }] },
  ])),
];

const designPlanner: TemplateEntry[] = [
  kit(
    'design-planner',
    1,
    {
      title: 'Design Project Planner',
      description: 'Run a design project: research and questions, user flows, visual references and a task plan.',
      categories: ['design', 'planning'],
      techniques: ['plan', 'research'],
    },
    DESIGN_CHILDREN,
    kitBoard(
      { key: 'brief', title: 'Project brief', body: 'The problem, the people it affects and what success looks like.', example: 'Redesign the studio’s shop so fewer visitors leave at the basket.' },
      { key: 'focus', title: 'This week', body: 'What to do next.', example: 'Interview six customers; sketch the basket flow.' },
      DESIGN_CHILDREN,
      [],
    ),
  ),
];

export const DESIGN_TEMPLATES = {
  brandStrategy,
  brandNaming,
  brandMoodboard,
  voice,
  competitors,
  designPlanner,
  designResearch,
  userFlows,
  visualReferences,
  taskPlan,
};
