// The built-in demo: a small research board that shows every common kind of
// material, a stack, labelled connections, a card placed twice and a nested
// board. The browser-only study and the benchmark mode start from it, and
// "Reset study" brings it back. Callers always get a fresh deep copy.

import type { Edge, Placement, WorkspaceDocument } from '../model/document';
import type { Credit, Material } from '../model/material';

const DEMO_LICENSE = 'CC0 1.0';
const DEMO_LICENSE_ADDRESS = 'https://creativecommons.org/publicdomain/zero/1.0/';
const DEMO_IMAGE_AUTHOR = 'Mivora demo';

const STREET_CREDIT: Credit = {
  author: DEMO_IMAGE_AUTHOR,
  source: 'https://mivora.invalid/demo/street',
  license: DEMO_LICENSE,
};

const FACADE_CREDIT: Credit = {
  author: DEMO_IMAGE_AUTHOR,
  source: 'https://mivora.invalid/demo/facade',
  license: DEMO_LICENSE,
};

/** Where a licence named in a demo photograph's credit can be read; unknown licences have no address. */
export function licenseAddress(license: string): string | undefined {
  return license === DEMO_LICENSE ? DEMO_LICENSE_ADDRESS : undefined;
}

function material(id: string, kind: Material['kind'], role: string, title: string, body: string, extra: Partial<Material> = {}): Material {
  return { id, kind, title, body, role, ...extra };
}

const MATERIALS: readonly Material[] = [
  material('question', 'note', 'Working question', 'Why does the work that keeps a city running stay out of sight?', 'A documentary about the people who clean, mend and maintain streets before anyone else is awake.', {
    tone: 'cream',
    presentation: 'title',
  }),
  material('economics', 'note', 'Hypothesis', 'Unseen work is cheaper work', '**Hypothesis:** maintenance is scheduled at night and contracted out because visible work costs more to buy.\n\n- Compare night and day shift rates\n- Read three cleaning contracts', {
    tone: 'sage',
  }),
  material('street', 'image', 'Visual reference', 'Street before the shops open', 'The light the film should open in: empty pavement, a crew already at work.', {
    image: './paris.jpg',
    credit: STREET_CREDIT,
  }),
  material('varrow', 'source', 'Unverified source lead', 'The Maintenance City', 'A book on urban upkeep mentioned in an interview; not yet found in a library.', {
    url: 'https://openlibrary.org/search?q=the+maintenance+city',
  }),
  material('excerpt', 'excerpt', 'Illustrative excerpt', 'Nobody photographs a clean street', '"Nobody photographs a street that was cleaned; they photograph the one that was not."', {
    sourceId: 'varrow',
    locator: 'No page or passage verified',
  }),
  material('attention', 'note', 'Open question', 'Whose attention counts?', 'Residents, shop owners or the city council: who notices when the work stops?', { tone: 'rose' }),
  material('counter', 'note', 'Counterargument', 'Some crews choose to stay unseen', 'Working before traffic is safer and draws fewer complaints; invisibility is not only imposed.', {
    tone: 'cream',
  }),
  material('facade', 'image', 'Visual reference', 'Facade under repair', 'Scaffolding as a frame: repair that is visible for months.', {
    image: './boston.jpg',
    credit: FACADE_CREDIT,
  }),
  material('outline', 'document', 'Draft document', 'Film outline', '# Outline\n\n## Night\nThe first crew, the first truck, the first street.\n\n## Morning\nThe city arrives; the crew leaves.\n\n## Evening\nWhat was cleaned is already forgotten.'),
  material('materials', 'note', 'Research prompt', 'Collect the schedules', 'Shift plans, route maps and contracts for one district, for one week.', { tone: 'sage' }),
  material('measure', 'document', 'Method note', 'How to measure visibility', '## Method\n\n1. Count passers-by during each shift.\n2. Note who greets the crew.\n3. Compare with the hours of the complaints line.'),
  material('future', 'board', 'Nested board', 'An alternative: visible care', 'What changes when upkeep is done in plain view?', {
    targetBoardId: 'visible-care',
  }),
  material('pile1', 'source', 'Collection prompt', 'Municipal annual reports', 'Budget lines for street cleaning over ten years.'),
  material('pile2', 'note', 'Counterexample', 'A festival for street crews', 'One town holds a yearly parade for its cleaning teams.', { tone: 'cream' }),
  material('pile3', 'note', 'Open question', 'Does being seen change the pay?', 'Look for a district that moved its cleaning to daytime.', { tone: 'rose' }),
];

const READING_PILE = 'reading-pile';

function placement(id: string, objectId: string, x: number, y: number, w: number, h: number, rotation = 0, stackId?: string): Placement {
  return { id, objectId, x, y, w, h, rotation, ...(stackId !== undefined && { stackId }) };
}

/** Array order is drawing order. */
const MAIN_PLACEMENTS: readonly Placement[] = [
  placement('p-question', 'question', 75, 42, 1020, 140),
  placement('p-street', 'street', 75, 250, 540, 410),
  placement('p-economics', 'economics', 660, 295, 290, 245),
  placement('p-facade', 'facade', 1040, 225, 620, 380),
  placement('p-counter', 'counter', 710, 610, 295, 245),
  placement('p-varrow', 'varrow', 100, 760, 310, 340),
  placement('p-excerpt', 'excerpt', 465, 865, 330, 290),
  placement('p-attention', 'attention', 1110, 720, 310, 245),
  placement('p-outline', 'outline', 1730, 285, 355, 465),
  placement('p-materials', 'materials', 1480, 850, 305, 245),
  placement('p-measure', 'measure', 925, 1120, 355, 430),
  placement('p-future', 'future', 1510, 1240, 295, 180),
  placement('p-pile1', 'pile1', 400, 1330, 300, 180, 0, READING_PILE),
  placement('p-pile2', 'pile2', 415, 1345, 300, 180, -3, READING_PILE),
  placement('p-pile3', 'pile3', 430, 1360, 300, 180, 3, READING_PILE),
  placement('p-counter-reuse', 'counter', 1360, 1560, 310, 200),
];

const MAIN_EDGES: readonly Edge[] = [
  { id: 'e1', from: 'p-street', to: 'p-economics', label: 'investigate' },
  { id: 'e2', from: 'p-varrow', to: 'p-excerpt', label: 'source lead' },
  { id: 'e3', from: 'p-excerpt', to: 'p-economics', label: 'test against' },
  { id: 'e4', from: 'p-counter', to: 'p-attention', label: 'challenges' },
  { id: 'e5', from: 'p-materials', to: 'p-future', label: 'explore' },
  { id: 'e6', from: 'p-measure', to: 'p-counter-reuse', label: 'guardrail' },
];

const DEMO_DOCUMENT: WorkspaceDocument = {
  version: 1,
  objects: Object.fromEntries(MATERIALS.map((each) => [each.id, each])),
  placements: MAIN_PLACEMENTS,
  edges: MAIN_EDGES,
  boards: {
    'visible-care': {
      boardTitle: 'An alternative: visible care',
      placements: [placement('care-pile1', 'pile1', 150, 180, 320, 210), placement('care-pile2', 'pile2', 550, 240, 320, 240, -2)],
      edges: [],
    },
  },
};

/** A fresh deep copy of the demo workspace. */
export function demoDocument(): WorkspaceDocument {
  return structuredClone(DEMO_DOCUMENT);
}
