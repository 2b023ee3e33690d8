// Film and video templates. The fictional examples follow one small
// documentary about a neighbourhood repair café, "Second Life".

import { child, hiddenRecipe, kit, recipe } from './entries';
import { columns, kitBoard, managedColumns, sequence, visualDirection, type CardSpec } from './layouts';
import type { TemplateEntry } from './types';

const FILM_LISTING = {
  categories: ['film', 'research'],
  techniques: ['research', 'plan'],
} as const;

// ---- Documentary Research -------------------------------------------------------

const RESEARCH_QUESTION: CardSpec = {
  key: 'question',
  title: 'Key question',
  kind: 'document',
  body: 'What does this film want to find out? Write it as one question.',
  example: 'Why do people keep bringing broken things to a café run by volunteers, when a new one costs less?',
};
const RESEARCH_CONTEXT: CardSpec = {
  key: 'context',
  title: 'Context',
  body: 'What is already known about the subject, and by whom?',
  example: 'The café opened in 2019 in a church hall; it fixes about 40 items a month, mostly lamps, toasters and trousers.',
};
const RESEARCH_PEOPLE: CardSpec = {
  key: 'people',
  title: 'People to ask',
  body: 'Who knows this story from the inside? Note how to reach them.',
  example: 'Ida, the founder; Marek, who fixes radios; two regulars who come every month.',
};
const RESEARCH_READING: CardSpec = {
  key: 'reading',
  title: 'Reading and archives',
  body: 'Articles, reports and archive material to look through.',
  example: 'Local paper, 2019: “Church hall becomes a workshop”. The council’s waste report on small appliances.',
};
const RESEARCH_FINDINGS: CardSpec = {
  key: 'findings',
  title: 'What we learned',
  body: 'Findings so far, each with where it came from.',
  example: 'Most visitors stay to watch the repair: the waiting is part of the point.',
};
const RESEARCH_GAPS: CardSpec = {
  key: 'gaps',
  title: 'Open questions',
  body: 'What is still unclear and who could answer it.',
  example: 'Does the café change what people buy afterwards?',
};

const documentaryResearch: TemplateEntry[] = [
  recipe(
    'documentary-research',
    1,
    {
      title: 'Documentary Research',
      description: 'Frame the question your film asks, list the people and archives to consult, and keep findings beside what is still open.',
      categories: ['film', 'research'],
      techniques: ['research', 'map'],
    },
    columns([
      { key: 'questions', title: 'Questions', tone: 'linen', cards: [RESEARCH_QUESTION, RESEARCH_CONTEXT] },
      { key: 'sources', title: 'Sources', tone: 'mist', cards: [RESEARCH_PEOPLE, RESEARCH_READING] },
      { key: 'findings-column', title: 'Findings', tone: 'sage', cards: [RESEARCH_FINDINGS, RESEARCH_GAPS] },
    ]),
  ),
  recipe(
    'documentary-research',
    2,
    {
      title: 'Documentary Research',
      description: 'Frame the question your film asks, list the people and archives to consult, and keep findings beside what is still open.',
      categories: ['film', 'research'],
      techniques: ['research', 'map'],
    },
    managedColumns(
      [
        { key: 'questions', title: 'Questions', cards: [RESEARCH_QUESTION, RESEARCH_CONTEXT] },
        {
          key: 'sources',
          title: 'Sources',
          cards: [
            RESEARCH_PEOPLE,
            { key: 'source-slot', title: 'Source to read', kind: 'source', slot: true, h: 150, body: 'Add an article or web page you want to keep.' },
            RESEARCH_READING,
            { key: 'archive-still', title: 'Archive still', kind: 'image', slot: true, exampleMedia: 'workshop', h: 180, body: 'Add a photograph from the archive or a location visit.' },
          ],
        },
        {
          key: 'findings-column',
          title: 'Findings',
          cards: [
            RESEARCH_FINDINGS,
            RESEARCH_GAPS,
            { key: 'to-check', title: 'Still to check', kind: 'checklist', h: 180, items: ['Confirm dates with the founder', 'Ask for archive photos', 'Check permissions to film'] },
          ],
        },
      ],
      true,
    ),
  ),
];

// ---- Film Moodboard ------------------------------------------------------------

const MOOD_HERO: CardSpec = {
  key: 'hero',
  title: 'The look in one frame',
  body: 'Describe the one image that sums up how the film should feel.',
  example: 'Low morning light across a cluttered bench; dust in the air; a hand steadying a lamp.',
};
const MOOD_LIGHT: CardSpec = {
  key: 'light',
  title: 'Light',
  body: 'Where does the light come from, and how hard is it?',
  example: 'Window light only; let the corners go dark.',
};
const MOOD_COLOUR: CardSpec = {
  key: 'colour',
  title: 'Colour',
  body: 'The palette, and colours to avoid.',
  example: 'Warm wood, faded blue overalls, no saturated reds.',
};
const MOOD_TEXTURE: CardSpec = {
  key: 'texture',
  title: 'Texture and sound',
  body: 'Surfaces and sounds the camera should find.',
  example: 'Worn tabletop, solder smoke, the radio playing under talk.',
};

const MOOD_DESCRIPTION = 'Gather the light, colour and texture you want on screen around one image that sums up the look of the film.';

const filmMoodboard: TemplateEntry[] = [
  recipe(
    'film-moodboard',
    1,
    { title: 'Film Moodboard', description: MOOD_DESCRIPTION, categories: ['film', 'design'], techniques: ['mood'] },
    visualDirection(MOOD_HERO, [MOOD_LIGHT, MOOD_COLOUR, MOOD_TEXTURE]),
  ),
  recipe(
    'film-moodboard',
    2,
    { title: 'Filmmaking Moodboard', description: MOOD_DESCRIPTION, categories: ['film', 'design'], techniques: ['mood'] },
    visualDirection({ ...MOOD_HERO, kind: 'image', slot: true }, [MOOD_LIGHT, MOOD_COLOUR, MOOD_TEXTURE], [
      { key: 'swatch-wood', title: 'Warm wood', kind: 'swatch', color: '#8a5a3b', x: 870, y: 0, w: 160, h: 120 },
      { key: 'swatch-overall', title: 'Faded blue', kind: 'swatch', color: '#5b6f8a', x: 870, y: 140, w: 160, h: 120 },
    ]),
  ),
  recipe(
    'film-moodboard',
    3,
    { title: 'Filmmaking Moodboard', description: MOOD_DESCRIPTION, categories: ['film', 'design'], techniques: ['mood'] },
    visualDirection({ ...MOOD_HERO, kind: 'image', slot: true, exampleMedia: 'workshop' }, [MOOD_LIGHT, MOOD_COLOUR, MOOD_TEXTURE], [
      { key: 'swatch-wood', title: 'Warm wood', kind: 'swatch', color: '#8a5a3b', x: 870, y: 0, w: 160, h: 120 },
      { key: 'swatch-overall', title: 'Faded blue', kind: 'swatch', color: '#5b6f8a', x: 870, y: 140, w: 160, h: 120 },
      { key: 'swatch-dawn', title: 'Dawn', kind: 'swatch', color: '#e8b77a', x: 870, y: 280, w: 160, h: 120 },
    ]),
  ),
];

// ---- Shotlist -------------------------------------------------------------------

const SHOT_ESTABLISH: CardSpec = {
  key: 'establish',
  title: 'Establishing shots',
  body: 'The wide shots that tell us where we are.',
  example: 'The church hall from across the street at opening time; the queue with broken things in bags.',
};
const SHOT_ACTION: CardSpec = {
  key: 'action',
  title: 'Action',
  body: 'What people do on camera, shot by shot.',
  example: 'Marek opens a radio; Ida greets a first-time visitor; a toaster works again.',
};
const SHOT_DETAIL: CardSpec = {
  key: 'detail',
  title: 'Details and inserts',
  body: 'Close-ups to cut to.',
  example: 'Screws in a saucer; a handwritten repair ticket; a multimeter needle.',
};
const SHOT_INTERVIEW: CardSpec = {
  key: 'interview',
  title: 'Interview setups',
  body: 'Where each interview is filmed and how it is framed.',
  example: 'Ida at the bench after closing, single camera, window behind her left shoulder.',
};

const SHOTLIST_LISTING = {
  title: 'Shotlist',
  description: 'List the shots you need by scene: establishing shots, action, details and interviews, with what each one must show.',
  categories: ['film', 'photo', 'content'],
  techniques: ['plan', 'storyboard'],
} as const;

const shotlist: TemplateEntry[] = [
  recipe(
    'shotlist',
    1,
    SHOTLIST_LISTING,
    columns([
      { key: 'scene', title: 'Scene', tone: 'linen', cards: [SHOT_ESTABLISH, SHOT_ACTION] },
      { key: 'coverage', title: 'Coverage', tone: 'mist', cards: [SHOT_DETAIL, SHOT_INTERVIEW] },
    ]),
  ),
  recipe(
    'shotlist',
    2,
    SHOTLIST_LISTING,
    managedColumns([
      { key: 'scene', title: 'Scene', cards: [SHOT_ESTABLISH, SHOT_ACTION] },
      { key: 'coverage', title: 'Coverage', cards: [SHOT_DETAIL, SHOT_INTERVIEW] },
      { key: 'day', title: 'On the day', cards: [{ key: 'must-get', title: 'Must get', kind: 'checklist', h: 180, items: ['Opening of the doors', 'One repair from start to finish', 'Room tone, one minute'] }] },
    ]),
  ),
];

// ---- Storyboard -------------------------------------------------------------------

const storyboard: TemplateEntry[] = [
  recipe(
    'storyboard',
    1,
    {
      title: 'Storyboard',
      description: 'A premise above a sequence of shots, each with a frame for a sketch or still and notes on its direction.',
      categories: ['film', 'content', 'writing'],
      techniques: ['storyboard'],
      featured: true,
    },
    sequence(
      {
        key: 'premise',
        title: 'Premise',
        body: 'What happens in this sequence, and why it matters to the whole.',
        example: 'A repairer opens the workshop at dawn and finds a stranger waiting with a broken lamp.',
      },
      [
        { frameExample: 'Wide: the workshop door, first light.', direction: 'Framing, movement and sound for this shot.', directionExample: 'Static frame, birdsong, the key turning.' },
        { frameExample: 'Medium: the stranger holding the lamp out.', direction: 'Framing, movement and sound for this shot.', directionExample: 'Over the repairer’s shoulder; hold until she speaks.' },
        { frameExample: 'Close: the frayed cable in the repairer’s hand.', direction: 'Framing, movement and sound for this shot.', directionExample: 'Handheld, slow push in, no dialogue.' },
      ],
    ),
  ),
];

// ---- Beat Sheet -----------------------------------------------------------------

const beatSheet: TemplateEntry[] = [
  recipe(
    'beat-sheet',
    1,
    {
      title: 'Beat Sheet',
      description: 'Break a story into its beats, from the opening image through the turning points to the final image.',
      categories: ['film', 'writing'],
      techniques: ['script', 'storyboard'],
    },
    columns(
      [
        {
          key: 'beginning',
          title: 'Beginning',
          tone: 'linen',
          cards: [
            { key: 'opening', title: 'Opening image', body: 'The first thing the audience sees, and the mood it sets.', example: 'A skip full of lamps outside the church hall.' },
            { key: 'inciting', title: 'Inciting moment', body: 'What sets the story going.', example: 'The hall’s lease is not renewed.' },
          ],
        },
        {
          key: 'middle',
          title: 'Middle',
          tone: 'mist',
          cards: [
            { key: 'rising', title: 'Rising stakes', body: 'What gets harder, and for whom.', example: 'Volunteers split over moving or closing.' },
            { key: 'midpoint', title: 'Midpoint', body: 'The turn that changes what the story is about.', example: 'A visitor offers her garage.' },
          ],
        },
        {
          key: 'end',
          title: 'End',
          tone: 'sage',
          cards: [
            { key: 'climax', title: 'Climax', body: 'The decisive moment.', example: 'The first Saturday in the garage: will anyone come?' },
            { key: 'final', title: 'Final image', body: 'How the last image answers the first.', example: 'The queue reaches down the street.' },
          ],
        },
      ],
      [
        { from: 'opening', to: 'inciting' },
        { from: 'midpoint', to: 'climax', label: 'Pays off in' },
      ],
    ),
  ),
];

// ---- Story Plan ----------------------------------------------------------------------

const STORY_LISTING = {
  title: 'Story Plan',
  description: 'Shape the story arc: who it follows, what they want, what stands in the way and how each act moves it on.',
  categories: ['writing', 'film'],
  techniques: ['script', 'plan'],
} as const;

const STORY_CARDS = {
  subject: { key: 'subject', title: 'Who we follow', body: 'The people at the centre and what they want.', example: 'Ida, 68, who wants the café to outlive her.' },
  obstacle: { key: 'obstacle', title: 'What stands in the way', body: 'The pressure on them.', example: 'The hall is being sold; the volunteers are ageing.' },
  act1: { key: 'act-1', title: 'Act one', body: 'Set up the world and the problem.', example: 'A normal Saturday, then the letter from the council.' },
  act2: { key: 'act-2', title: 'Act two', body: 'Complications and attempts.', example: 'Looking for a new space; a fundraiser that fails.' },
  act3: { key: 'act-3', title: 'Act three', body: 'The resolution and what has changed.', example: 'The move to the garage; a teenager learns to solder.' },
} satisfies Record<string, CardSpec>;

const storyPlan: TemplateEntry[] = [
  recipe(
    'story-plan',
    1,
    STORY_LISTING,
    columns(
      [
        { key: 'people', title: 'Characters', tone: 'linen', cards: [STORY_CARDS.subject, STORY_CARDS.obstacle] },
        { key: 'acts', title: 'Acts', tone: 'mist', cards: [STORY_CARDS.act1, STORY_CARDS.act2, STORY_CARDS.act3] },
      ],
      [{ from: 'obstacle', to: 'act-2', label: 'Drives' }],
    ),
  ),
  recipe(
    'story-plan',
    2,
    STORY_LISTING,
    managedColumns(
      [
        { key: 'people', title: 'Characters', cards: [STORY_CARDS.subject, STORY_CARDS.obstacle] },
        { key: 'act-one', title: 'Act one', cards: [STORY_CARDS.act1] },
        { key: 'act-two', title: 'Act two', cards: [STORY_CARDS.act2] },
        { key: 'act-three', title: 'Act three', cards: [STORY_CARDS.act3] },
      ],
      true,
    ),
  ),
];

// ---- Hidden working boards ---------------------------------------------------------

const INTERVIEW_CARDS = {
  list: { key: 'who', title: 'Interviewees', body: 'Who you will interview and why each one matters.', example: 'Ida (founder), Marek (radios), Sam (teenage volunteer).' },
  questions: { key: 'questions', title: 'Questions', kind: 'document', body: 'The questions, loosest first.', example: 'What was the first thing you ever fixed? What do people say when it works again?' },
  release: { key: 'release', title: 'Releases', body: 'Consent and release forms, and who still has to sign.', example: 'Ida signed; Marek wants to read the cut first.' },
} satisfies Record<string, CardSpec>;

const interviews: TemplateEntry[] = [
  hiddenRecipe('interviews', 1, 'Interviews', 'Interviewees, questions and releases.', columns([
    { key: 'people', title: 'People', tone: 'linen', cards: [INTERVIEW_CARDS.list, INTERVIEW_CARDS.release] },
    { key: 'ask', title: 'Questions', tone: 'mist', cards: [INTERVIEW_CARDS.questions] },
  ])),
  hiddenRecipe('interviews', 2, 'Interviews', 'Interviewees, questions and releases.', managedColumns([
    { key: 'people', title: 'People', cards: [INTERVIEW_CARDS.list, INTERVIEW_CARDS.release] },
    { key: 'ask', title: 'Questions', cards: [INTERVIEW_CARDS.questions, { key: 'recording', title: 'Recording', kind: 'file', slot: true, h: 150, body: 'Attach the interview recording once it exists.' }] },
  ])),
];

const POST_CARDS = {
  edit: { key: 'edit', title: 'Edit notes', body: 'Structure of the cut and what still does not work.', example: 'The fundraiser scene drags; try it as a montage.' },
  sound: { key: 'sound', title: 'Sound and music', body: 'Mix, music and rights.', example: 'Use the café’s own radio recordings under the titles.' },
  delivery: { key: 'delivery', title: 'Delivery', body: 'Formats, captions and where the film goes.', example: 'Festival DCP, a 1080p file with captions, a 60-second trailer.' },
} satisfies Record<string, CardSpec>;

const postDelivery: TemplateEntry[] = [
  hiddenRecipe('post-delivery', 1, 'Post & Delivery', 'Edit, sound and delivery.', columns([
    { key: 'post', title: 'Post', tone: 'linen', cards: [POST_CARDS.edit, POST_CARDS.sound] },
    { key: 'out', title: 'Delivery', tone: 'mist', cards: [POST_CARDS.delivery] },
  ])),
  hiddenRecipe('post-delivery', 2, 'Post & Delivery', 'Edit, sound and delivery.', managedColumns([
    { key: 'post', title: 'Post', cards: [POST_CARDS.edit, POST_CARDS.sound] },
    { key: 'out', title: 'Delivery', cards: [POST_CARDS.delivery, { key: 'deliverables', title: 'Deliverables', kind: 'checklist', h: 180, items: ['Final mix', 'Caption file', 'Trailer', 'Stills for press'] }] },
  ], true)),
];

const logistics: TemplateEntry[] = [
  hiddenRecipe('logistics', 1, 'Pre-production logistics', 'Schedule, permits and budget.', columns([
    { key: 'schedule', title: 'Schedule', tone: 'linen', cards: [
      { key: 'dates', title: 'Shoot dates', body: 'Days, call times and what is shot when.', example: 'Saturdays in March, 8:30 call, café opens at 10.' },
      { key: 'permits', title: 'Permits', body: 'Permissions needed to film each place.', example: 'Church hall: the warden’s written consent.' },
    ] },
    { key: 'budget', title: 'Budget', tone: 'mist', cards: [
      { key: 'costs', title: 'Costs', body: 'What you will pay for.', example: 'Sound recordist for four days; van hire; lunch for volunteers.' },
    ] },
  ])),
];

const locations: TemplateEntry[] = [
  hiddenRecipe('locations', 1, 'Locations', 'Places to film, with access and light.', columns([
    { key: 'places', title: 'Places', tone: 'linen', cards: [
      { key: 'main', title: 'Main location', body: 'The place most of the film happens, and what it looks like.', example: 'The church hall: high windows on the east side, tiled floor that echoes.' },
      { key: 'second', title: 'Second location', body: 'Another place the story needs.', example: 'Ida’s allotment shed, where she keeps spare parts.' },
    ] },
    { key: 'access', title: 'Access', tone: 'mist', cards: [
      { key: 'contacts', title: 'Contacts and keys', body: 'Who opens each place and when.', example: 'The warden, from 7:30 on Saturdays.' },
    ] },
  ])),
];

const peopleGear: TemplateEntry[] = [
  hiddenRecipe('people-gear', 1, 'People & gear', 'Crew, cast and equipment.', columns([
    { key: 'crew', title: 'People', tone: 'linen', cards: [
      { key: 'team', title: 'Crew', body: 'Who does what on the day.', example: 'Director and camera; sound; one runner.' },
    ] },
    { key: 'kit', title: 'Gear', tone: 'mist', cards: [
      { key: 'camera', title: 'Camera and lenses', body: 'Bodies, lenses and media.', example: 'One camera, 24–70 zoom, a 50 for interviews, four cards.' },
      { key: 'sound-kit', title: 'Sound', body: 'Microphones and recorders.', example: 'Boom, two lavaliers, recorder with timecode.' },
    ] },
  ])),
];

// ---- Kits -------------------------------------------------------------------------------

const DOC_CHILDREN_1 = [
  child('research', 'documentary-research', 1, 'Research'),
  child('interviews', 'interviews', 1, 'Interviews'),
  child('story', 'story-plan', 1, 'Story Plan'),
  child('moodboard', 'film-moodboard', 1, 'Film Moodboard'),
  child('shotlist', 'shotlist', 1, 'Shotlist'),
  child('logistics', 'logistics', 1, 'Pre-production logistics'),
  child('post', 'post-delivery', 1, 'Post & Delivery'),
];
const DOC_CHILDREN_2 = [
  child('research', 'documentary-research', 2, 'Research'),
  child('interviews', 'interviews', 2, 'Interviews'),
  child('story', 'story-plan', 2, 'Story Plan'),
  child('moodboard', 'film-moodboard', 3, 'Filmmaking Moodboard'),
  child('shotlist', 'shotlist', 2, 'Shotlist'),
  child('post', 'post-delivery', 2, 'Post & Delivery'),
];

const DOC_BRIEF: CardSpec = {
  key: 'brief',
  title: 'Film brief',
  body: 'What the film is about, who it is for and how long it runs.',
  example: '“Second Life”: a 20-minute documentary about a volunteer repair café, for local festivals and libraries.',
};
const DOC_FOCUS: CardSpec = {
  key: 'focus',
  title: 'This week',
  body: 'What needs doing next, and on which board.',
  example: 'Finish the research question, book the first interview, test the morning light.',
};
const DOC_LISTING = {
  title: 'Documentary Film',
  description: 'Plan a documentary from research and interviews through story, look and shots to delivery, one working board for each.',
  ...FILM_LISTING,
  featured: true,
} as const;

const documentaryFilm: TemplateEntry[] = [
  kit('documentary-film', 1, DOC_LISTING, DOC_CHILDREN_1, kitBoard(DOC_BRIEF, DOC_FOCUS, DOC_CHILDREN_1, [])),
  kit('documentary-film', 2, DOC_LISTING, DOC_CHILDREN_2, kitBoard(DOC_BRIEF, DOC_FOCUS, DOC_CHILDREN_2, []), [
    { fromBoard: 'root', toBoard: 'research', from: 'brief', to: 'question', label: 'The question behind the film' },
    { fromBoard: 'root', toBoard: 'moodboard', from: 'focus', to: 'hero', label: 'The look we are testing' },
    { fromBoard: 'research', toBoard: 'interviews', from: 'people', to: 'questions', label: 'Interview questions' },
  ]),
];

const PLAN_CHILDREN_1 = [
  child('research', 'documentary-research', 1, 'Documentary Research'),
  child('moodboard', 'film-moodboard', 1, 'Film Moodboard'),
  child('shotlist', 'shotlist', 1, 'Shotlist'),
];
const PLAN_CHILDREN_2 = [
  child('research', 'documentary-research', 2, 'Documentary Research'),
  child('moodboard', 'film-moodboard', 3, 'Filmmaking Moodboard'),
  child('shotlist', 'shotlist', 2, 'Shotlist'),
];
const PLAN_LISTING = {
  title: 'Film Plan',
  description: 'A lighter kit for a short film: research, a moodboard and a shotlist, linked from one brief.',
  categories: ['film', 'planning'],
  techniques: ['plan', 'storyboard'],
  featured: true,
} as const;
const PLAN_BRIEF: CardSpec = { key: 'brief', title: 'Brief', body: 'The film in a few sentences.', example: 'A three-minute portrait of Marek fixing one radio, start to finish.' };
const PLAN_FOCUS: CardSpec = { key: 'focus', title: 'Next step', body: 'The one thing to do next.', example: 'Ask Marek which radio he wants to fix on camera.' };

const filmPlan: TemplateEntry[] = [
  kit('film-plan', 1, PLAN_LISTING, PLAN_CHILDREN_1, kitBoard(PLAN_BRIEF, PLAN_FOCUS, PLAN_CHILDREN_1, [])),
  kit('film-plan', 2, PLAN_LISTING, PLAN_CHILDREN_2, kitBoard(PLAN_BRIEF, PLAN_FOCUS, PLAN_CHILDREN_2, [])),
];

const PRE_CHILDREN = [
  child('logistics', 'logistics', 1, 'Schedule & logistics'),
  child('locations', 'locations', 1, 'Locations'),
  child('people', 'people-gear', 1, 'People & gear'),
  child('shotlist', 'shotlist', 1, 'Shotlist'),
  child('storyboard', 'storyboard', 1, 'Storyboard'),
];

const preProduction: TemplateEntry[] = [
  kit(
    'pre-production',
    1,
    {
      title: 'Pre-Production Board',
      description: 'Everything to settle before the shoot: schedule, locations, people and gear, shots and storyboard.',
      categories: ['film', 'planning'],
      techniques: ['plan'],
    },
    PRE_CHILDREN,
    kitBoard(
      { key: 'brief', title: 'Production brief', body: 'What is being shot, when and by whom.', example: 'Four Saturdays at the repair café, a crew of three.' },
      { key: 'focus', title: 'Open decisions', body: 'What must be decided before the first shoot day.', example: 'Whether to film the visitors’ faces or only their hands.' },
      PRE_CHILDREN,
      [],
    ),
  ),
];

export const FILM_TEMPLATES = {
  documentaryFilm,
  filmPlan,
  storyboard,
  documentaryResearch,
  beatSheet,
  filmMoodboard,
  shotlist,
  logistics,
  interviews,
  storyPlan,
  postDelivery,
  preProduction,
  locations,
  peopleGear,
};
